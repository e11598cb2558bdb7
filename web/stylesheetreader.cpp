#include "stylesheetreader.h"

#include <algorithm>

#include "csscharacters.h"

namespace StyleSheetReader {

namespace {

constexpr int kEnd = -1; // at() past the text

// A NUL byte reads as U+FFFD, which is not ASCII, so it starts a name like any byte
// of a non-ASCII character.
bool isNameStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 || c == 0;
}

bool isNameChar(int c)
{
    return isCssNameChar(c) || c == 0;
}

// What makes a url token bad; NUL is not among them (it reads as U+FFFD).
bool isNonPrintable(int c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendByte(QByteArray* out, int c)
{
    if (!out)
        return;
    if (c == 0)
        appendUtf8(*out, 0xFFFD);
    else
        *out += char(c);
}

// ASCII letters of a in any case equal b (lower case).
bool equalsKeyword(const QByteArray& a, const char* b)
{
    qsizetype k = 0;
    for (; b[k]; ++k) {
        if (k >= a.size())
            return false;
        char c = a.at(k);
        if (c >= 'A' && c <= 'Z')
            c = char(c | 0x20);
        if (c != b[k])
            return false;
    }
    return k == a.size();
}

// Names are decoded only this far: the keywords looked for are shorter.
constexpr qsizetype kKeywordLength = 16;

class Reader
{
public:
    Reader(QByteArrayView css, qsizetype cap, bool declarations)
        : m_data(css.data())
        , m_size(css.size())
        , m_cap(std::max<qsizetype>(cap, 0))
        , m_declarations(declarations)
    {
    }

    Result read()
    {
        qsizetype i = 0;
        while (i < m_size && m_result.complete) {
            const int c = at(i);
            if (isCssWhite(c)) {
                ++i;
                continue;
            }
            if (c == '/' && at(i + 1) == '*') {
                i = cssCommentEnd(QByteArrayView(m_data, m_size), i);
                continue;
            }
            // Only white space and comments may stand between @import and its address.
            const bool import = m_afterImport;
            m_afterImport = false;
            if (c == '"' || c == '\'') {
                QByteArray value;
                bool bad = false;
                const qsizetype end = string(i, import ? &value : nullptr, bad);
                if (import && !bad)
                    add(i, end, value, true, true);
                i = end;
            } else if (startsNumber(i)) {
                i = number(i);
            } else if (c == '-' && at(i + 1) == '-' && at(i + 2) == '>') {
                i += 3;
            } else if (c == '<' && at(i + 1) == '!' && at(i + 2) == '-' && at(i + 3) == '-') {
                i += 4;
            } else if (startsName(i)) {
                i = identLike(i, import);
            } else if (c == '#' && (isNameChar(at(i + 1)) || validEscape(i + 1))) {
                i = name(i + 1, nullptr);
            } else if (c == '@' && startsName(i + 1)) {
                QByteArray keyword;
                i = name(i + 1, &keyword);
                m_afterImport = !m_declarations && equalsKeyword(keyword, "import");
                if (!m_declarations && equalsKeyword(keyword, "namespace"))
                    m_inNamespace = true;
            } else {
                if (c == ';' || c == '{' || c == '}')
                    m_inNamespace = false;
                ++i;
            }
        }
        if (m_result.complete)
            m_result.end = m_size;
        return std::move(m_result);
    }

private:
    int at(qsizetype i) const { return i < m_size ? static_cast<unsigned char>(m_data[i]) : kEnd; }

    bool validEscape(qsizetype i) const { return at(i) == '\\' && !isCssNewline(at(i + 1)); }

    bool startsName(qsizetype i) const
    {
        const int c = at(i);
        if (c == '-') {
            const int next = at(i + 1);
            return (next != kEnd && isNameStart(next)) || next == '-' || validEscape(i + 1);
        }
        if (c == '\\')
            return validEscape(i);
        return c != kEnd && isNameStart(c);
    }

    bool startsNumber(qsizetype i) const
    {
        int c = at(i);
        if (c == '+' || c == '-')
            c = at(++i);
        if (c == '.')
            return isCssDigit(at(i + 1));
        return isCssDigit(c);
    }

    // Past the escape whose "\" is at i (a valid escape); its character goes to out when
    // there is one. One white space after a hex escape belongs to it (CR LF counts as one).
    qsizetype escape(qsizetype i, QByteArray* out) const
    {
        ++i;
        const int c = at(i);
        if (c == kEnd) {
            if (out)
                appendUtf8(*out, 0xFFFD);
            return i;
        }
        if (cssHexValue(c) < 0) {
            appendByte(out, c);
            return i + 1;
        }
        char32_t value = 0;
        for (int digits = 0; digits < 6 && cssHexValue(at(i)) >= 0; ++digits, ++i)
            value = value * 16 + char32_t(cssHexValue(at(i)));
        if (at(i) == '\r' && at(i + 1) == '\n')
            i += 2;
        else if (isCssWhite(at(i)))
            ++i;
        if (out)
            appendUtf8(*out, cssEscapedCharacter(value));
        return i;
    }

    // Past the name that begins at i; its first bytes, decoded, go to keyword.
    qsizetype name(qsizetype i, QByteArray* keyword) const
    {
        for (;;) {
            QByteArray* out = keyword && keyword->size() < kKeywordLength ? keyword : nullptr;
            const int c = at(i);
            if (c != kEnd && isNameChar(c)) {
                appendByte(out, c);
                ++i;
            } else if (validEscape(i)) {
                i = escape(i, out);
            } else {
                return i;
            }
        }
    }

    // Past the number, percentage or dimension that begins at i.
    qsizetype number(qsizetype i) const
    {
        if (at(i) == '+' || at(i) == '-')
            ++i;
        while (isCssDigit(at(i)))
            ++i;
        if (at(i) == '.' && isCssDigit(at(i + 1)))
            for (i += 1; isCssDigit(at(i)); ++i) { }
        if ((at(i) == 'e' || at(i) == 'E')
            && (isCssDigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && isCssDigit(at(i + 2)))))
            for (i += 2; isCssDigit(at(i)); ++i) { }
        if (startsName(i))
            return name(i, nullptr);
        return at(i) == '%' ? i + 1 : i;
    }

    // Past the string whose quote is at i: after its closing quote, at the end of the text,
    // or before a line end, which makes it bad. Its value goes to value when given.
    qsizetype string(qsizetype i, QByteArray* value, bool& bad) const
    {
        const int quote = at(i++);
        for (;;) {
            const int c = at(i);
            if (c == kEnd)
                return i;
            if (c == quote)
                return i + 1;
            if (isCssNewline(c)) {
                bad = true;
                return i;
            }
            if (c != '\\') {
                appendByte(value, c);
                ++i;
                continue;
            }
            const int next = at(i + 1);
            if (next == kEnd)
                return i + 1;
            if (isCssNewline(next)) // an escaped line end continues the string
                i += next == '\r' && at(i + 2) == '\n' ? 3 : 2;
            else
                i = escape(i, value);
        }
    }

    // A name that begins at i: a url(...), a url("...") or any other name or function.
    qsizetype identLike(qsizetype i, bool import)
    {
        const qsizetype start = i;
        QByteArray keyword;
        i = name(i, &keyword);
        if (at(i) != '(' || !equalsKeyword(keyword, "url"))
            return i;
        ++i;
        qsizetype j = i;
        while (isCssWhite(at(j)))
            ++j;
        QByteArray value;
        bool bad = false;
        if (at(j) == '"' || at(j) == '\'') {
            // A function: the string is its address; the rest is read as any other text.
            const qsizetype end = string(j, &value, bad);
            if (!bad)
                add(j, end, value, true, import);
            return end;
        }
        const qsizetype end = urlToken(j, value, bad);
        if (!bad)
            add(start, end, value, false, import);
        return end;
    }

    // Past the url token whose address begins at i (after "url(" and white space).
    qsizetype urlToken(qsizetype i, QByteArray& value, bool& bad) const
    {
        for (;;) {
            const int c = at(i);
            if (c == ')')
                return i + 1;
            if (c == kEnd)
                return i;
            if (isCssWhite(c)) {
                while (isCssWhite(at(i)))
                    ++i;
                if (at(i) == ')')
                    return i + 1;
                if (at(i) == kEnd)
                    return i;
                bad = true;
                return badUrlEnd(i);
            }
            if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c) || (c == '\\' && !validEscape(i))) {
                bad = true;
                return badUrlEnd(i);
            }
            if (c == '\\')
                i = escape(i, &value);
            else {
                appendByte(&value, c);
                ++i;
            }
        }
    }

    // A bad url runs to the next ")" that no escape takes.
    qsizetype badUrlEnd(qsizetype i) const
    {
        for (;;) {
            const int c = at(i);
            if (c == kEnd)
                return i;
            if (c == ')')
                return i + 1;
            i = validEscape(i) ? escape(i, nullptr) : i + 1;
        }
    }

    void add(qsizetype begin, qsizetype end, QByteArray& value, bool quoted, bool import)
    {
        if (value.isEmpty() || m_inNamespace)
            return;
        if (m_result.references.size() >= m_cap) {
            m_result.complete = false;
            m_result.end = begin;
            return;
        }
        m_result.references.append({begin, end - begin, std::move(value), quoted, import});
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_cap;
    bool m_declarations;        // a style attribute's value: no at-rules
    bool m_afterImport = false; // the last token was "@import"
    bool m_inNamespace = false; // within the prelude of an @namespace, up to its ";" or "{"
    Result m_result;
};

} // namespace

Result read(QByteArrayView css, qsizetype cap)
{
    return Reader(css, cap, false).read();
}

Result readDeclarations(QByteArrayView declarations, qsizetype cap)
{
    return Reader(declarations, cap, true).read();
}

QByteArray quoted(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        // A hex escape ends at its space, so a hex digit after it stays itself.
        case '\n': out += "\\a "; break;
        case '\r': out += "\\d "; break;
        case '\f': out += "\\c "; break;
        case '\0': appendUtf8(out, 0xFFFD); break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray rewritten(QByteArrayView css, const QList<Reference>& references, const QMap<qsizetype, QByteArray>& values)
{
    QByteArray out;
    out.reserve(css.size());
    qsizetype from = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() < 0 || it.key() >= references.size())
            continue;
        const Reference& r = references.at(it.key());
        if (r.begin < from || r.length < 0 || r.begin + r.length > css.size())
            continue; // not read from this text
        out += css.sliced(from, r.begin - from);
        if (r.quoted)
            out += quoted(it.value());
        else
            out += "url(" + quoted(it.value()) + ')';
        from = r.begin + r.length;
    }
    out += css.sliced(from);
    return out;
}

} // namespace StyleSheetReader
