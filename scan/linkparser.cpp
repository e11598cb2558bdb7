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
    for (qsizetype i = text.indexOf(u'<', from); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (i + 3 < text.size() && text[i + 1] == u'/' && isLetterA(text[i + 2]) && text[i + 3] == u'>')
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
            const qsizetype open = text.indexOf(u'<', i);
            const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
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

} // namespace

int Parse(QString& page, const QString& pageUrl, QStringList& urlArray, QStringList& captionArray)
{
    urlArray.clear();
    captionArray.clear();
    Eliminate(page, QStringLiteral("\r\n"));
    Eliminate(page, QStringLiteral("\r"));

    const QStringView text(page);
    const QString declaredBase = HtmlMarkup::declaredBase(text);
    const QString base = declaredBase.isNull() ? pageUrl : ResolveLink(declaredBase, pageUrl);
    AddressIndex seen(urlArray);

    // The anchor open at pos, if any: its href, and its content read so far. Content is a
    // plain range of the page unless a comment or unshown element lay inside it.
    bool open = false;
    bool openHasHref = false;
    QStringView openHref;
    qsizetype contentStart = 0;
    QString piecedContent;
    bool pieced = false;
    const auto closeAnchor = [&](qsizetype at) {
        open = false;
        if (!openHasHref)
            return;
        const QString url = openHref.contains(u'&') ? ResolveLink(CharacterReferences::decode(openHref), base)
                                                    : ResolveLink(openHref, base);
        if (!seen.appendIfNew(url))
            return;
        if (pieced) {
            piecedContent += text.mid(contentStart, at - contentStart);
            captionArray.append(captionOf(piecedContent));
        } else {
            captionArray.append(captionOf(text.mid(contentStart, at - contentStart)));
        }
    };

    qsizetype nextEnd = -2; // the next "</a>" at or after some earlier place; -1: none; -2: not looked for
    qsizetype pos = 0;
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', pos)) {
        pos = i + 1;
        const qsizetype skip = HtmlMarkup::skipUnshown(text, i);
        if (skip >= 0) {
            if (open) {
                // What a comment or script holds is no part of the caption.
                if (!pieced) {
                    piecedContent.clear();
                    pieced = true;
                }
                piecedContent += text.mid(contentStart, i - contentStart);
                contentStart = skip;
            }
            if (skip >= text.size())
                break;
            pos = skip;
            continue;
        }
        if (isAnchorEnd(text, i)) {
            if (open)
                closeAnchor(i);
            pos = i + 4;
            continue;
        }
        if (!isAnchorStart(text, i))
            continue;
        // A new anchor ends the one still open, as in HTML.
        if (open)
            closeAnchor(i);
        if (nextEnd == -2 || (nextEnd >= 0 && nextEnd < i))
            nextEnd = findAnchorEnd(text, i + 2);
        HtmlMarkup::StartTag tag;
        if (!HtmlMarkup::readStartTag(text, i, 1, nextEnd < 0 ? text.size() : nextEnd, tag)) {
            // The opening tag cannot be taken apart: nothing up to its "</a>" counts.
            if (nextEnd < 0)
                break;
            pos = nextEnd + 4;
            continue;
        }
        open = true;
        openHasHref = tag.hasHref;
        openHref = tag.href;
        contentStart = tag.end + 1;
        pieced = false;
        pos = tag.end + 1;
    }
    // An anchor the page never ends gives no link.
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
