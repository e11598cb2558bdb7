/*
 * Cuts an address into parts by scanning for its delimiters. The results are lengths, positions or
 * views into the caller's text, so that text must outlive a returned view. authorityStart builds
 * on schemeLength, and its result goes to authorityEnd once it is known not to be -1.
 */
#include "addressparts.h"

namespace AddressParts {
namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isSchemeChar(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiLetter(c) || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
}

} // namespace

qsizetype schemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.front()))
        return 0;
    qsizetype i = 1;
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    // Without the colon the run is just a word: "mailto:x" gives 6, "mailto" gives 0.
    return (i < text.size() && text[i] == u':') ? i : 0;
}

bool isWebScheme(QStringView scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

qsizetype authorityStart(QStringView address)
{
    const qsizetype scheme = schemeLength(address);
    if (scheme == 0 || !address.mid(scheme).startsWith(u"://"))
        return -1;
    return scheme + 3;
}

qsizetype authorityEnd(QStringView address, qsizetype start)
{
    qsizetype i = start;
    while (i < address.size() && address[i] != u'/' && address[i] != u'?' && address[i] != u'#')
        ++i;
    return i;
}

QStringView host(QStringView authority)
{
    // The user part goes first, since it may hold a colon: "me:pw@host:80" would otherwise be cut
    // to "me".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        // An IPv6 literal has colons of its own; the port follows the "]".
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.indexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace AddressParts
