#include "linkparser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <QStringDecoder>
#include <QStringView>

#include "addressattributes.h"
#include "addressindex.h"
#include "characterreferences.h"
#include "htmltokenizer.h"
#include "siteaddress.h"

namespace {

// The page as the scan reads it: its UTF-16 text, or its bytes in an encoding that writes
// ASCII as ASCII, whose pieces are read in that encoding as they are needed.
template <typename Char>
using PageView = std::conditional_t<std::is_same_v<Char, char>, QByteArrayView, QStringView>;

// The code unit at i: a UTF-16 unit, or a byte.
inline char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}
inline char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return uchar(text[i]);
}

// "</a>" (any case) begins at lt.
template <typename View>
bool isAnchorEnd(View text, qsizetype lt)
{
    return lt + 3 < text.size() && unitAt(text, lt + 1) == u'/' && (unitAt(text, lt + 2) | 0x20) == u'a'
           && unitAt(text, lt + 3) == u'>';
}

// The next "</a>" (any case) at or after from, or -1.
template <typename View>
qsizetype findAnchorEnd(View text, qsizetype from)
{
    using Char = std::remove_cv_t<std::remove_reference_t<decltype(text[0])>>;
    for (qsizetype i = text.indexOf(Char('<'), from); i >= 0; i = text.indexOf(Char('<'), i + 1)) {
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

template <typename View>
View trimmedSpaces(View text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && unitAt(text, begin) == u' ')
        ++begin;
    while (end > begin && unitAt(text, end - 1) == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

// Reads pieces of the page as text: UTF-16 as it is, bytes in the page's encoding.
class PieceReader
{
public:
    explicit PieceReader(QByteArrayView charset = {})
    {
        const auto known = QStringConverter::encodingForName(charset.toByteArray().constData());
        if (known == QStringConverter::Latin1)
            m_kind = Kind::Latin1;
        else if (!charset.isEmpty() && !known) {
            m_decoder = QStringDecoder(charset.toByteArray().constData(), QStringDecoder::Flag::Stateless);
            if (m_decoder.isValid())
                m_kind = Kind::Other;
        } else if (known && *known != QStringConverter::Utf8) {
            m_decoder = QStringDecoder(*known, QStringDecoder::Flag::Stateless);
            m_kind = Kind::Other;
        }
    }

    QString operator()(QStringView piece) const { return piece.toString(); }
    QString operator()(QByteArrayView piece) const
    {
        switch (m_kind) {
        case Kind::Utf8:
            return QString::fromUtf8(piece);
        case Kind::Latin1:
            return QString::fromLatin1(piece);
        case Kind::Other:
            break;
        }
        return m_decoder.decode(piece);
    }

private:
    enum class Kind { Utf8, Latin1, Other };
    Kind m_kind = Kind::Utf8;
    mutable QStringDecoder m_decoder;
};

// Text with its references decoded and surrounding spaces trimmed. Trimming before
// decoding as well spares a copy; a decoded space is trimmed after.
template <typename View>
QString captionOf(View text, CharacterReferences::Where where, const PieceReader& read)
{
    const QString plain = read(trimmedSpaces(text));
    if (!plain.contains(u'&'))
        return plain;
    const QString decoded = CharacterReferences::decode(plain, where);
    const QStringView caption = trimmedSpaces(QStringView(decoded));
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
template <typename Char>
class LinkScan
{
public:
    using View = PageView<Char>;

    LinkScan(View page, const PieceReader& read, QStringList& urls, QStringList& captions)
        : m_text(page)
        , m_read(read)
        , m_tokens(reinterpret_cast<const Char*>(page.data()), page.size())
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
                        m_alt = alt ? valueOf(*alt) : View(m_text.data(), 0);
                    }
                } else if (t.element == HtmlElement::Base && declaredBase) {
                    const HtmlAttribute* href = m_tokens.attribute(AddressAttributes::kBase);
                    if (!href)
                        break;
                    const QString address = CharacterReferences::decode(m_read(valueOf(*href)), CharacterReferences::Where::Attribute);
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
        if (lt + 2 > m_text.size() || (unitAt(m_text, lt + 1) | 0x20) != u'a')
            return false;
        if (lt + 2 == m_text.size())
            return true;
        const char16_t c = unitAt(m_text, lt + 2);
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u'/' || c == u'>';
    }

    View valueOf(const HtmlAttribute& a) const { return m_text.sliced(a.valueStart, a.valueEnd - a.valueStart); }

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
        const HtmlAttribute* href = m_tokens.attribute(AddressAttributes::kLink);
        const HtmlAttribute* title = m_tokens.attribute("title");
        m_open = true;
        m_hasHref = href != nullptr;
        m_href = href ? valueOf(*href) : View();
        m_title = title ? valueOf(*title) : View();
        m_alt = View();
        m_pieces.clear();
    }

    void closeAnchor()
    {
        m_open = false;
        if (!m_hasHref)
            return;
        const QString href = m_read(m_href);
        const QString url = href.contains(u'&')
                                ? ResolveLink(CharacterReferences::decode(href, CharacterReferences::Where::Attribute), m_base)
                                : ResolveLink(href, m_base);
        if (!m_seen.appendIfNew(url))
            return;
        QString caption;
        if (m_pieces.size() == 1) {
            caption = captionOf(m_text.sliced(m_pieces[0].first, m_pieces[0].second - m_pieces[0].first),
                                CharacterReferences::Where::Text, m_read);
        } else if (!m_pieces.empty()) {
            // A reference never runs from one piece of text into the next.
            QString joined;
            for (const auto& [from, to] : m_pieces) {
                const QString piece = m_read(m_text.sliced(from, to - from));
                joined += piece.contains(u'&') ? CharacterReferences::decode(piece) : piece;
            }
            caption = trimmedSpaces(QStringView(joined)).toString();
        }
        // An anchor without text, an image link most often, is named by the image's
        // alternative text or else by its own title. Line breaks around the image are
        // no text.
        if (isBlank(caption) && !m_alt.isNull() && !isBlank(m_read(m_alt)))
            caption = captionOf(m_alt, CharacterReferences::Where::Attribute, m_read);
        if (isBlank(caption) && !isBlank(m_read(m_title)))
            caption = captionOf(m_title, CharacterReferences::Where::Attribute, m_read);
        m_captions.append(caption);
    }

    const View m_text;
    const PieceReader& m_read;
    HtmlTokenizer<Char> m_tokens;
    AddressIndex m_seen;
    QStringList& m_captions;
    QString m_base;
    bool m_anchorsMet = false;
    // The anchor open at the scan's place, if any: its href, its title, the alt text of its
    // first image and the pieces of its text so far.
    bool m_open = false;
    bool m_hasHref = false;
    View m_href;
    View m_title;
    View m_alt; // null until an image is met
    std::vector<std::pair<qsizetype, qsizetype>> m_pieces;
    qsizetype m_nextEnd = -2; // the next "</a>" after some earlier place; -1: none; -2: not looked for
};

} // namespace

namespace {

template <typename Char>
int parseView(PageView<Char> page, const PieceReader& read, const QString& pageUrl, QStringList& urlArray,
              QStringList& captionArray)
{
    urlArray.clear();
    captionArray.clear();
    LinkScan<Char> scan(page, read, urlArray, captionArray);
    QString declaredBase;
    if (!scan.run(pageUrl, &declaredBase)) {
        // The page declares its base after links it has: they are read again against it.
        // Rare, and at most one more pass.
        urlArray.clear();
        captionArray.clear();
        LinkScan<Char> again(page, read, urlArray, captionArray);
        again.run(UsableBase(declaredBase, pageUrl), nullptr);
    }
    return int(urlArray.size());
}

// Removes every CR LF pair, then every CR, in place: as Eliminate does, a removal that
// joins a new pair ("\r\r\n\n") removes that one too.
void eliminateCarriageReturns(QByteArray& page)
{
    if (!page.contains('\r'))
        return;
    char* text = page.data();
    const qsizetype n = page.size();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n; ++r) {
        if (text[r] == '\n' && w > 0 && text[w - 1] == '\r')
            --w;
        else
            text[w++] = text[r];
    }
    qsizetype kept = 0;
    for (qsizetype r = 0; r < w; ++r) {
        if (text[r] != '\r')
            text[kept++] = text[r];
    }
    page.truncate(kept);
}

} // namespace

int Parse(QString& page, const QString& pageUrl, QStringList& urlArray, QStringList& captionArray)
{
    // Most pages have no CR at all: one look spares the second pass over them.
    if (page.contains(QChar(u'\r'))) {
        Eliminate(page, QStringLiteral("\r\n"));
        Eliminate(page, QStringLiteral("\r"));
    }
    return parseView<char16_t>(page, PieceReader(), pageUrl, urlArray, captionArray);
}

int Parse(QByteArray& page, QByteArrayView charset, const QString& pageUrl, QStringList& urlArray,
          QStringList& captionArray)
{
    eliminateCarriageReturns(page);
    return parseView<char>(page, PieceReader(charset), pageUrl, urlArray, captionArray);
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
