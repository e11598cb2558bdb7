#include "linkparser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <QStringView>

#include "addressindex.h"
#include "characterreferences.h"
#include "htmlmarkup.h"
#include "siteaddress.h"

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

bool isLetterA(QChar c)
{
    return c == u'a' || c == u'A';
}

// An anchor's start tag begins at lt: "<a" followed by white space or ">". Tags that
// merely begin with "a" (abbr, area, ...) do not.
bool isAnchorStart(QStringView text, qsizetype lt)
{
    return lt + 2 < text.size() && isLetterA(text[lt + 1]) && (isAsciiSpace(text[lt + 2]) || text[lt + 2] == u'>');
}

// "</a>" (any case) begins at lt.
bool isAnchorEnd(QStringView text, qsizetype lt)
{
    return lt + 3 < text.size() && text[lt + 1] == u'/' && isLetterA(text[lt + 2]) && text[lt + 3] == u'>';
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

// Markup goes first so that a decoded "&lt;" is not taken for the start of a tag.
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

QString captionOf(QStringView text)
{
    QString plain;
    if (text.contains(u'<')) {
        plain.reserve(text.size());
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype open = text.indexOf(QChar(u'<'), i);
            const qsizetype close = open < 0 ? -1 : text.indexOf(QChar(u'>'), open + 1);
            if (close < 0) {
                // A "<" with no ">" after it ends the removal; the rest stays as it is.
                plain += text.mid(i);
                break;
            }
            plain += text.mid(i, open - i);
            i = close + 1;
        }
        text = plain;
    }
    // Trimming before decoding as well spares a copy; a decoded space is trimmed after.
    text = trimmedSpaces(text);
    if (!text.contains(u'&'))
        return text.toString();
    const QString decoded = CharacterReferences::decode(text);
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

// One pass over the page's text that lists its links against a base. Each "<" is looked
// at once, by the character after it; only the few tags that matter are read further.
class LinkScan
{
public:
    LinkScan(const QString& page, QStringList& urls, QStringList& captions)
        : m_text(page)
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
        qsizetype pos = 0;
        for (qsizetype i = m_text.indexOf(QChar(u'<')); i >= 0 && i + 1 < m_text.size(); i = m_text.indexOf(QChar(u'<'), pos)) {
            pos = i + 1;
            switch (m_text[i + 1].unicode() | 0x20) {
            case u'a':
                if (isAnchorStart(m_text, i) && !startAnchor(i, pos))
                    return true;
                break;
            case u'/':
                if (isAnchorEnd(m_text, i)) {
                    if (m_open)
                        closeAnchor(i);
                    pos = i + 4;
                }
                break;
            case u'b':
                if (declaredBase && HtmlMarkup::isStartTag(m_text, i, u"base")) {
                    HtmlMarkup::StartTag tag;
                    if (!HtmlMarkup::readStartTag(m_text, i, 4, m_text.size(), tag)) {
                        declaredBase = nullptr; // its quote holds the rest of the page
                        break;
                    }
                    pos = tag.end + 1;
                    if (!tag.hasHref)
                        break;
                    const QString href = CharacterReferences::decode(tag.href);
                    if (m_anchorsMet) {
                        *declaredBase = href;
                        return false;
                    }
                    m_base = ResolveLink(href, m_base);
                    declaredBase = nullptr; // only the first counts
                }
                break;
            default:
                if (HtmlMarkup::mayBeUnshown(m_text, i)) {
                    const qsizetype skip = HtmlMarkup::skipUnshown(m_text, i);
                    if (skip >= 0) {
                        skipUnshown(i, skip);
                        pos = skip;
                    }
                }
                break;
            }
        }
        // An anchor the page never ends gives no link.
        return true;
    }

private:
    // An anchor starts at lt; false when the scan ends there.
    bool startAnchor(qsizetype lt, qsizetype& pos)
    {
        m_anchorsMet = true;
        // A new anchor ends the one still open, as in HTML.
        if (m_open)
            closeAnchor(lt);
        if (m_nextEnd == -2 || (m_nextEnd >= 0 && m_nextEnd < lt))
            m_nextEnd = findAnchorEnd(m_text, lt + 2);
        HtmlMarkup::StartTag tag;
        if (!HtmlMarkup::readStartTag(m_text, lt, 1, m_nextEnd < 0 ? m_text.size() : m_nextEnd, tag)) {
            // The opening tag cannot be taken apart: nothing up to its "</a>" counts.
            if (m_nextEnd < 0)
                return false;
            pos = m_nextEnd + 4;
            return true;
        }
        m_open = true;
        m_hasHref = tag.hasHref;
        m_href = tag.href;
        m_contentStart = tag.end + 1;
        m_pieced = false;
        pos = tag.end + 1;
        return true;
    }

    // A comment or unshown element runs from lt to end: no part of an open anchor's caption.
    void skipUnshown(qsizetype lt, qsizetype end)
    {
        if (!m_open)
            return;
        if (!m_pieced) {
            m_piecedContent.clear();
            m_pieced = true;
        }
        m_piecedContent += m_text.mid(m_contentStart, lt - m_contentStart);
        m_contentStart = end;
    }

    void closeAnchor(qsizetype at)
    {
        m_open = false;
        if (!m_hasHref)
            return;
        const QString url = m_href.contains(u'&') ? ResolveLink(CharacterReferences::decode(m_href), m_base)
                                                  : ResolveLink(m_href, m_base);
        if (!m_seen.appendIfNew(url))
            return;
        const QStringView rest = m_text.mid(m_contentStart, at - m_contentStart);
        if (m_pieced) {
            m_piecedContent += rest;
            m_captions.append(captionOf(m_piecedContent));
        } else {
            m_captions.append(captionOf(rest));
        }
    }

    const QStringView m_text;
    AddressIndex m_seen;
    QStringList& m_captions;
    QString m_base;
    bool m_anchorsMet = false;
    // The anchor open at the scan's place, if any: its href and its content so far. The
    // content is a plain range of the page unless a comment or unshown element lay in it.
    bool m_open = false;
    bool m_hasHref = false;
    QStringView m_href;
    qsizetype m_contentStart = 0;
    QString m_piecedContent;
    bool m_pieced = false;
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
        again.run(ResolveLink(declaredBase, pageUrl), nullptr);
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
