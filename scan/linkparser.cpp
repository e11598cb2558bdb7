#include "linkparser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <QHash>
#include <QStringView>

#include "addressindex.h"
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

const QHash<QString, char32_t>& namedReferences()
{
    static const QHash<QString, char32_t> table = [] {
        // Latin-1 from U+00A0 on, in code point order.
        static const char* const latin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
            "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
            "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
            "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
            "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
            "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
            "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
            "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
            "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
            "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
        };
        static const struct {
            const char* name;
            char32_t code;
        } others[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
            {"AMP", '&'}, {"LT", '<'}, {"GT", '>'}, {"QUOT", '"'},
            // A caption is one line of plain text: a no-break space is a space there.
            {"nbsp", ' '},
            {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161},
            {"Yuml", 0x178}, {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC},
            {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C},
            {"zwj", 0x200D}, {"lrm", 0x200E}, {"rlm", 0x200F}, {"ndash", 0x2013},
            {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
            {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"dagger", 0x2020},
            {"Dagger", 0x2021}, {"bull", 0x2022}, {"hellip", 0x2026}, {"permil", 0x2030},
            {"prime", 0x2032}, {"Prime", 0x2033}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
            {"euro", 0x20AC}, {"trade", 0x2122}, {"larr", 0x2190}, {"uarr", 0x2191},
            {"rarr", 0x2192}, {"darr", 0x2193}, {"harr", 0x2194}, {"minus", 0x2212},
        };
        QHash<QString, char32_t> t;
        char32_t code = 0xA0;
        for (const char* name : latin1)
            t.insert(QString::fromLatin1(name), code++);
        for (const auto& entry : others)
            t.insert(QString::fromLatin1(entry.name), entry.code);
        return t;
    }();
    return table;
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

int digitValue(QChar c, int radix)
{
    const char16_t u = c.unicode();
    int d = 16;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    return d < radix ? d : -1;
}

void appendCodePoint(QString& out, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(char16_t(code));
    }
}

// Decodes the character reference that starts with the "&" at amp into out and returns
// the position after its ";", or -1 (out untouched) when the text there is none.
qsizetype decodeReference(QStringView text, qsizetype amp, QString& out)
{
    qsizetype i = amp + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        int radix = 10;
        if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
            radix = 16;
            ++i;
        }
        const qsizetype digits = i;
        char32_t code = 0;
        for (int d; i < text.size() && (d = digitValue(text[i], radix)) >= 0; ++i) {
            if (code <= 0x10FFFF)
                code = code * radix + d;
        }
        if (i == digits || i >= text.size() || text[i] != u';')
            return -1;
        // What no character can be becomes the replacement character, as in browsers.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        appendCodePoint(out, code);
        return i + 1;
    }
    constexpr qsizetype longestName = 8;
    while (i < text.size() && i - amp <= longestName && isAsciiAlnum(text[i]))
        ++i;
    if (i == amp + 1 || i >= text.size() || text[i] != u';')
        return -1;
    const auto found = namedReferences().constFind(text.mid(amp + 1, i - amp - 1).toString());
    if (found == namedReferences().constEnd())
        return -1;
    appendCodePoint(out, found.value());
    return i + 1;
}

// Named (a common set), decimal and hexadecimal references; others stay as written.
QString decodeReferences(QStringView text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (amp >= 0) {
        out += text.mid(done, amp - done);
        const qsizetype next = decodeReference(text, amp, out);
        if (next < 0) {
            out += u'&';
            done = amp + 1;
        } else {
            done = next;
        }
        amp = text.indexOf(u'&', done);
    }
    out += text.mid(done);
    return out;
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
    const QString decoded = decodeReferences(text);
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
            ? ResolveLink(decodeReferences(tag.href), pageUrl)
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
