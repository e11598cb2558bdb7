/*
 * Turns HTML character references into characters and escapes text the other way. Both read
 * overloads feed one template, readAt, which works on UTF-16 units or bytes and reports where the
 * reference ends and its one or two code points. decode copies the text between references, calls
 * read at each "&" and carries on after what was consumed. A negative end means there is no
 * reference there, and the "&" is kept as text.
 */
#include "characterreferences.h"

#include <algorithm>
#include <cstring>

#include "namedreferences.h"

namespace CharacterReferences {
namespace {

// A plain char may be signed; going through unsigned char keeps a byte such as 0xE9 at 0xE9
// instead of 0xFFE9.
template <typename Char>
char16_t unit(Char c)
{
    if constexpr (sizeof(Char) == 1)
        return char16_t(static_cast<unsigned char>(c));
    else
        return char16_t(c);
}

bool isAsciiAlnum(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

int digitValue(char16_t u, int radix)
{
    // 16 marks a character that is no digit, as it fails the test against either radix. An "a" is
    // 10, so it counts in hexadecimal and gives -1 in decimal.
    int d = 16;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'f')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        d = u - u'A' + 10;
    return d < radix ? d : -1;
}

// What browsers put for a number in 0x80-0x9F: the windows-1252 character; 0 keeps it.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// The entry named exactly name[0, length), or null. Among the names that begin with it,
// the name itself sorts first.
const NamedReferences::Entry* findName(const char* name, std::size_t length)
{
    const auto* end = NamedReferences::kEntries + NamedReferences::kCount;
    // The comparison looks at the first length characters only, so name needs no terminating zero.
    // The binary search relies on kEntries being sorted by character code.
    const auto* found = std::lower_bound(NamedReferences::kEntries, end, name,
                                         [length](const NamedReferences::Entry& e, const char* key) {
                                             return std::strncmp(e.name, key, length) < 0;
                                         });
    if (found != end && std::strncmp(found->name, name, length) == 0 && found->name[length] == '\0')
        return found;
    return nullptr;
}

template <typename Char>
Reference readAt(const Char* text, qsizetype size, qsizetype amp, Where where)
{
    Reference r;
    qsizetype i = amp + 1;
    if (i >= size)
        return r;
    if (unit(text[i]) == u'#') {
        ++i;
        int radix = 10;
        // Setting bit 0x20 makes "X" into "x", so both spellings are taken.
        if (i < size && (unit(text[i]) | 0x20) == u'x') {
            radix = 16;
            ++i;
        }
        const qsizetype digits = i;
        char32_t code = 0;
        for (int d; i < size && (d = digitValue(unit(text[i]), radix)) >= 0; ++i) {
            // Once the value is past the last code point it stops growing, so a long number cannot
            // wrap round to a valid one. The loop still consumes the remaining digits.
            if (code <= 0x10FFFF)
                code = code * radix + d;
        }
        if (i == digits)
            return r; // "&#" or "&#x" with no digit stays as written
        if (i < size && unit(text[i]) == u';')
            ++i;
        // Zero, surrogates and values out of range become the replacement character U+FFFD. For
        // 0x80 the table gives 0x20AC, the euro sign; for 0x81 it holds 0, so the code stays.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        else if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80])
            code = kWindows1252[code - 0x80];
        r.end = i;
        r.first = code;
        return r;
    }
    // The name as ASCII, with a ";" after it when one follows.
    char name[NamedReferences::kLongestName + 1];
    qsizetype length = 0;
    while (length < NamedReferences::kLongestName && i + length < size && isAsciiAlnum(unit(text[i + length]))) {
        name[length] = char(unit(text[i + length]));
        ++length;
    }
    if (length == 0)
        return r;
    const NamedReferences::Entry* found = nullptr;
    qsizetype used = 0;
    // The spelling with ";" is tried first, being the longest match. The buffer has one place more
    // than kLongestName, so the semicolon fits.
    if (length < NamedReferences::kLongestName && i + length < size && unit(text[i + length]) == u';') {
        name[length] = ';';
        if ((found = findName(name, std::size_t(length + 1))))
            used = length + 1;
    }
    // Falls back to names without ";", longest first, so that text may follow directly: for
    // "&notit;" it tries "notit", "noti" and then "not", which leaves "it;" as text.
    for (qsizetype k = std::min<qsizetype>(length, NamedReferences::kLongestLegacyName); !found && k > 0; --k) {
        if ((found = findName(name, std::size_t(k))))
            used = k;
    }
    if (!found)
        return r;
    if (name[used - 1] != ';' && where == Where::Attribute && i + used < size) {
        const char16_t after = unit(text[i + used]);
        if (after == u'=' || isAsciiAlnum(after))
            return r;
    }
    r.end = i + used;
    r.first = found->first;
    r.second = found->second;
    return r;
}

void appendCodePoint(QString& out, char32_t code)
{
    // A code point above 0xFFFF takes two UTF-16 units: 0x1F600 becomes 0xD83D and 0xDE00.
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(char16_t(code));
    }
}

} // namespace

// Apostrophes pass unchanged, so the result suits element text and attribute values in double
// quotes.
QString escape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

Reference read(QStringView text, qsizetype amp, Where where)
{
    return readAt(text.utf16(), text.size(), amp, where);
}

Reference read(QByteArrayView text, qsizetype amp, Where where)
{
    return readAt(text.data(), text.size(), amp, where);
}

void append(QString& out, const Reference& reference)
{
    appendCodePoint(out, reference.first);
    // Some names stand for two code points; 0 means there is no second one.
    if (reference.second)
        appendCodePoint(out, reference.second);
}

// Goes over the text once and never reads its own output again, so "&amp;lt;" gives "&lt;" and not
// "<". The test for "n" after the "&" limits the change to a plain space to names such as
// "&nbsp;"; "&#160;" keeps its no-break space.
QString decode(QStringView text, Where where)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (amp >= 0) {
        out += text.mid(done, amp - done);
        const Reference r = read(text, amp, where);
        if (r.end < 0) {
            out += u'&';
            // Only the "&" is passed over, so a reference right behind it is still found: "&&amp;"
            // gives "&&".
            done = amp + 1;
        } else {
            // Decoded text is one line of plain text: a no-break space is a space there.
            if (r.first == 0xA0 && text[amp + 1] == u'n')
                out += u' ';
            else
                append(out, r);
            done = r.end;
        }
        amp = text.indexOf(u'&', done);
    }
    out += text.mid(done);
    return out;
}

} // namespace CharacterReferences
