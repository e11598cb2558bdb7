#include "characterreferences.h"

#include <QHash>

namespace CharacterReferences {
namespace {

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
            // Decoded text is one line of plain text: a no-break space is a space there.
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

} // namespace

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

QString decode(QStringView text)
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

} // namespace CharacterReferences
