#include "linkparser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <QStringView>

#include "addressindex.h"
#include "characterreferences.h"
#include "htmltokenizer.h"
#include "siteaddress.h"

namespace {

// "</a>" (any case) begins at lt.
bool isAnchorEnd(QStringView text, qsizetype lt)
{
    return lt + 3 < text.size() && text[lt + 1] == u'/' && (text[lt + 2] == u'a' || text[lt + 2] == u'A')
           && text[lt + 3] == u'>';
}

// The next "</a>" (any case) at or after from, or -1.
qsizetype findAnchorEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = text.indexOf(QChar(u'<'), from); i >= 0; i = text.indexOf(QChar(u'<'), i + 1)) {
        if (isAnchorEnd(text, i))
            return i;
    }
    return -1;
}

// Nothing but white space (space, tab, line feed, form feed, carriage return), or nothing.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
    });
}

QStringView trimmedSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Text with its references decoded and surrounding spaces trimmed. Trimming before
// decoding as well spares a copy; a decoded space is trimmed after.
QString captionOf(QStringView text, CharacterReferences::Where where)
{
    text = trimmedSpaces(text);
    if (!text.contains(u'&'))
        return text.toString();
    const QString decoded = CharacterReferences::decode(text, where);
    const QStringView caption = trimmedSpaces(decoded);
    return caption.size() == decoded.size() ? decoded : caption.toString();
}

// The removal as a stack: each character is pushed with the matching state (the length of
// the longest prefix of e that the output ends with); reaching the whole of e pops it, and
// the state below is where the search resumes. State is the smallest type that holds e's
// length: the stack has one entry per character of s. Work starts at first, the first
// place where e's first character occurs.
template <typename State>
void eliminateByStack(QString& s, const QString& e, qsizetype first)
{
    const qsizetype m = e.size();
    const QChar* pattern = e.constData();
    std::vector<State> fail(m, 0);
    for (qsizetype q = 1, k = 0; q < m; ++q) {
        while (k > 0 && pattern[k] != pattern[q])
            k = fail[k - 1];
        if (pattern[k] == pattern[q])
            ++k;
        fail[q] = State(k);
    }

    const qsizetype n = s.size();
    QChar* text = s.data();
    std::vector<State> state(n);
    qsizetype w = first;
    for (qsizetype r = first; r < n; ++r) {
        qsizetype k = w > 0 ? state[w - 1] : 0;
        if (k == 0) {
            // Nothing matched so far: the run up to the next first character of e keeps
            // state 0 and moves down as a whole.
            qsizetype next = QStringView(text + r, n - r).indexOf(pattern[0]);
            next = next < 0 ? n : r + next;
            if (next > r) {
                if (w != r)
                    std::copy(text + r, text + next, text + w);
                std::fill(state.begin() + w, state.begin() + w + (next - r), State(0));
                w += next - r;
                r = next;
                if (r == n)
                    break;
            }
        }
        const QChar c = text[r];
        while (k > 0 && pattern[k] != c)
            k = fail[k - 1];
        if (pattern[k] == c)
            ++k;
        text[w] = c;
        state[w] = State(k);
        ++w;
        if (k == m)
            w -= m;
    }
    s.truncate(w);
}

// One pass over the page's tokens that lists its links against a base.
class LinkScan
{
public:
    LinkScan(const QString& page, QStringList& urls, QStringList& captions)
        : m_text(page)
        , m_tokens(reinterpret_cast<const char16_t*>(page.constData()), page.size())
        , m_seen(urls)
        , m_captions(captions)
    {
    }

    // Lists the page's links against base. With declaredBase given, a <base> with an href
    // found after a link ends the pass with false and its href in *declaredBase; one found
    // before any link becomes the base from there on.
    bool run(const QString& base, QString* declaredBase)
    {
        m_base = base;
        HtmlToken t;
        while (m_tokens.next(t)) {
            switch (t.kind) {
            case HtmlTokenKind::Text:
                // Comments, raw text and RCDATA are no part of a caption.
                if (m_open && t.textKind == HtmlTextKind::Data)
                    m_pieces.push_back({t.innerStart, t.innerEnd});
                break;
            case HtmlTokenKind::StartTag:
                if (t.element == HtmlElement::A) {
                    startAnchor(t);
                } else if (t.element == HtmlElement::Img) {
                    if (m_open && m_alt.isNull()) {
                        const HtmlAttribute* alt = m_tokens.attribute("alt");
                        m_alt = alt ? valueOf(*alt) : QStringView(u"");
                    }
                } else if (t.element == HtmlElement::Base && declaredBase) {
                    const HtmlAttribute* href = m_tokens.attribute("href");
                    if (!href)
                        break;
                    const QString address = CharacterReferences::decode(valueOf(*href), CharacterReferences::Where::Attribute);
                    if (m_anchorsMet) {
                        *declaredBase = address;
                        return false;
                    }
                    m_base = UsableBase(address, m_base);
                    declaredBase = nullptr; // only the first counts
                }
                break;
            case HtmlTokenKind::EndTag:
                if (t.element == HtmlElement::A && m_open)
                    closeAnchor();
                break;
            case HtmlTokenKind::Cut:
                // A tag the page never ends holds the rest of it, as in browsers; an anchor's
                // opening tag gives none up to the next "</a>".
                if (!isAnchorStart(t.begin) || !skipMalformedAnchor(t.begin, t.end))
                    return true;
                break;
            default:
                break;
            }
        }
        // An anchor the page never ends gives no link.
        return true;
    }

private:
    // "<a" and the end of the name: an anchor's start tag, whole or cut.
    bool isAnchorStart(qsizetype lt) const
    {
        if (lt + 2 > m_text.size() || (m_text[lt + 1] != u'a' && m_text[lt + 1] != u'A'))
            return false;
        if (lt + 2 == m_text.size())
            return true;
        const char16_t c = m_text[lt + 2].unicode();
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u'/' || c == u'>';
    }

    QStringView valueOf(const HtmlAttribute& a) const { return m_text.mid(a.valueStart, a.valueEnd - a.valueStart); }

    // The anchor's opening tag runs from lt to end, past the next "</a>": it gives no link,
    // and reading goes on after that "</a>". False when there is none.
    bool skipMalformedAnchor(qsizetype lt, qsizetype end)
    {
        if (m_nextEnd == -2 || (m_nextEnd >= 0 && m_nextEnd < lt))
            m_nextEnd = findAnchorEnd(m_text, lt + 2);
        if (m_nextEnd < 0 || m_nextEnd >= end)
            return m_nextEnd >= 0;
        m_tokens.restartAt(m_nextEnd + 4);
        return true;
    }

    void startAnchor(const HtmlToken& t)
    {
        m_anchorsMet = true;
        // A new anchor ends the one still open, as in HTML.
        if (m_open)
            closeAnchor();
        if (m_nextEnd == -2 || (m_nextEnd >= 0 && m_nextEnd < t.begin))
            m_nextEnd = findAnchorEnd(m_text, t.begin + 2);
        if (m_nextEnd >= 0 && m_nextEnd < t.end) {
            skipMalformedAnchor(t.begin, t.end);
            return;
        }
        const HtmlAttribute* href = m_tokens.attribute("href");
        const HtmlAttribute* title = m_tokens.attribute("title");
        m_open = true;
        m_hasHref = href != nullptr;
        m_href = href ? valueOf(*href) : QStringView();
        m_title = title ? valueOf(*title) : QStringView();
        m_alt = QStringView();
        m_pieces.clear();
    }

    void closeAnchor()
    {
        m_open = false;
        if (!m_hasHref)
            return;
        const QString url = m_href.contains(u'&')
                                ? ResolveLink(CharacterReferences::decode(m_href, CharacterReferences::Where::Attribute), m_base)
                                : ResolveLink(m_href.toString(), m_base);
        if (!m_seen.appendIfNew(url))
            return;
        QString caption;
        if (m_pieces.size() == 1) {
            caption = captionOf(m_text.mid(m_pieces[0].first, m_pieces[0].second - m_pieces[0].first),
                                CharacterReferences::Where::Text);
        } else if (!m_pieces.empty()) {
            // A reference never runs from one piece of text into the next.
            QString joined;
            for (const auto& [from, to] : m_pieces) {
                const QStringView piece = m_text.mid(from, to - from);
                joined += piece.contains(u'&') ? CharacterReferences::decode(piece) : piece.toString();
            }
            caption = trimmedSpaces(joined).toString();
        }
        // An anchor without text, an image link most often, is named by the image's
        // alternative text or else by its own title. Line breaks around the image are
        // no text.
        if (isBlank(caption) && !isBlank(m_alt))
            caption = captionOf(m_alt, CharacterReferences::Where::Attribute);
        if (isBlank(caption) && !isBlank(m_title))
            caption = captionOf(m_title, CharacterReferences::Where::Attribute);
        m_captions.append(caption);
    }

    const QStringView m_text;
    HtmlTokenizer<char16_t> m_tokens;
    AddressIndex m_seen;
    QStringList& m_captions;
    QString m_base;
    bool m_anchorsMet = false;
    // The anchor open at the scan's place, if any: its href, its title, the alt text of its
    // first image and the pieces of its text so far.
    bool m_open = false;
    bool m_hasHref = false;
    QStringView m_href;
    QStringView m_title;
    QStringView m_alt; // null until an image is met
    std::vector<std::pair<qsizetype, qsizetype>> m_pieces;
    qsizetype m_nextEnd = -2; // the next "</a>" after some earlier place; -1: none; -2: not looked for
};

} // namespace

int Parse(QString& page, const QString& pageUrl, QStringList& urlArray, QStringList& captionArray)
{
    urlArray.clear();
    captionArray.clear();
    // Most pages have no CR at all: one look spares the second pass over them.
    if (page.contains(QChar(u'\r'))) {
        Eliminate(page, QStringLiteral("\r\n"));
        Eliminate(page, QStringLiteral("\r"));
    }

    LinkScan scan(page, urlArray, captionArray);
    QString declaredBase;
    if (!scan.run(pageUrl, &declaredBase)) {
        // The page declares its base after links it has: they are read again against it.
        // Rare, and at most one more pass.
        urlArray.clear();
        captionArray.clear();
        LinkScan again(page, urlArray, captionArray);
        again.run(UsableBase(declaredBase, pageUrl), nullptr);
    }
    return int(urlArray.size());
}

QString ExtractFromTo(const QString& buf, const QString& st, const QString& en, qsizetype& loc)
{
    if (loc < 0)
        return QString();
    const qsizetype start = buf.indexOf(st, loc, Qt::CaseInsensitive);
    if (start < 0)
        return QString();
    const qsizetype end = buf.indexOf(en, start + 1, Qt::CaseInsensitive);
    if (end < 0)
        return QString();
    loc = start;
    return buf.mid(start, end + en.size() - start);
}

void Eliminate(QString& s, const QString& e)
{
    if (e.isEmpty())
        return;
    const qsizetype first = s.indexOf(e.front());
    if (first < 0)
        return;
    if (e.size() == 1) {
        // Removing a single character cannot join a new occurrence of it.
        s.remove(e.front());
        return;
    }
    if (e.size() <= std::numeric_limits<std::uint8_t>::max())
        eliminateByStack<std::uint8_t>(s, e, first);
    else if (e.size() <= std::numeric_limits<std::uint16_t>::max())
        eliminateByStack<std::uint16_t>(s, e, first);
    else
        eliminateByStack<qsizetype>(s, e, first);
}
