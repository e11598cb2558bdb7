#include "linkparser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <QStringView>

#include "addressindex.h"
#include "characterreferences.h"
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

// The next "<a" followed by white space or ">" at or after from, or -1. Tags that merely
// begin with "a" (abbr, area, ...) are passed over.
qsizetype findAnchorStart(QStringView text, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'<', from); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (i + 2 < text.size() && isLetterA(text[i + 1])
            && (isAsciiSpace(text[i + 2]) || text[i + 2] == u'>'))
            return i;
    }
    return -1;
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

struct OpeningTag {
    qsizetype end = -1;   // position of the tag's ">" in the block
    bool hasHref = false;
    QStringView href;
};

// Reads the attributes of the opening tag at the start of block ("<a" and the text up to,
// not including, its "</a>"). False when the tag has no ">" outside a quoted value inside
// the block: the block cannot be taken apart.
bool readOpeningTag(QStringView block, OpeningTag& tag)
{
    const qsizetype n = block.size();
    qsizetype i = 2;
    for (;;) {
        while (i < n && isAsciiSpace(block[i]))
            ++i;
        if (i >= n)
            return false;
        if (block[i] == u'>') {
            tag.end = i;
            return true;
        }
        if (block[i] == u'/') {
            ++i;
            continue;
        }
        // The name takes at least one character, so that a stray "=" or quote moves on.
        const qsizetype nameStart = i++;
        while (i < n && !isAsciiSpace(block[i]) && block[i] != u'=' && block[i] != u'>' && block[i] != u'/')
            ++i;
        const QStringView name = block.mid(nameStart, i - nameStart);
        while (i < n && isAsciiSpace(block[i]))
            ++i;
        QStringView value;
        if (i < n && block[i] == u'=') {
            ++i;
            while (i < n && isAsciiSpace(block[i]))
                ++i;
            if (i < n && (block[i] == u'"' || block[i] == u'\'')) {
                const qsizetype close = block.indexOf(block[i], i + 1);
                if (close < 0)
                    return false;
                value = block.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !isAsciiSpace(block[i]) && block[i] != u'>')
                    ++i;
                value = block.mid(valueStart, i - valueStart);
            }
        }
        // As in browsers, a repeated attribute does not override the first.
        if (!tag.hasHref && name.compare(u"href", Qt::CaseInsensitive) == 0) {
            tag.hasHref = true;
            tag.href = value;
        }
    }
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
    AddressIndex seen(urlArray);
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = findAnchorStart(text, from);
        if (start < 0)
            break;
        const qsizetype end = findAnchorEnd(text, start + 2);
        if (end < 0)
            break;
        from = end + 4;

        const QStringView block = text.mid(start, end - start);
        OpeningTag tag;
        if (!readOpeningTag(block, tag) || !tag.hasHref)
            continue;
        const QString url = tag.href.contains(u'&')
            ? ResolveLink(CharacterReferences::decode(tag.href), pageUrl)
            : ResolveLink(tag.href, pageUrl);
        if (!seen.appendIfNew(url))
            continue;
        captionArray.append(captionOf(block.mid(tag.end + 1)));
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
