#include "siteaddress.h"

#include <QStringBuilder>

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

bool isSchemeChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'+' || u == u'-' || u == u'.';
}

// Length of the scheme the text begins with ("mailto" for "mailto:x"), 0 when it has none.
qsizetype schemeLength(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    return (i > 0 && i < text.size() && text[i] == u':') ? i : 0;
}

// Where the authority of a "scheme://" address begins, or -1 when the text has no "//"
// after its scheme.
qsizetype authorityStart(QStringView address)
{
    const qsizetype scheme = schemeLength(address);
    if (scheme == 0 || !address.mid(scheme).startsWith(u"://"))
        return -1;
    return scheme + 3;
}

// Where the authority of a web address (http or https, any letter case) begins, or -1.
qsizetype webAuthorityStart(QStringView address)
{
    const qsizetype start = authorityStart(address);
    if (start < 0)
        return -1;
    const QStringView scheme = address.left(start - 3);
    if (scheme.compare(u"http", Qt::CaseInsensitive) != 0
        && scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        return -1;
    return start;
}

// The end of the authority that begins at start: the first "/", "?" or "#", or the end.
qsizetype authorityEnd(QStringView address, qsizetype start)
{
    qsizetype i = start;
    while (i < address.size() && address[i] != u'/' && address[i] != u'?' && address[i] != u'#')
        ++i;
    return i;
}

qsizetype firstOf(QStringView text, QStringView chars)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (chars.contains(text[i]))
            return i;
    }
    return text.size();
}

QStringView trimmedAscii(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString baseUrlPlus(const QString& pageUrl, QStringView value)
{
    const qsizetype start = webAuthorityStart(pageUrl);
    if (start >= 0) {
        const qsizetype end = authorityEnd(pageUrl, start);
        if (end == pageUrl.size() || pageUrl[end] != u'/')
            return QStringView(pageUrl).left(end) % u'/' % value;
    }
    const qsizetype slash = pageUrl.lastIndexOf(u'/');
    return QStringView(pageUrl).left(slash + 1) % value;
}

} // namespace

QString GetSiteKey(const QString& address)
{
    const qsizetype start = webAuthorityStart(address);
    if (start < 0)
        return QString();
    QStringView host = QStringView(address).mid(start, authorityEnd(address, start) - start);
    const qsizetype at = host.lastIndexOf(u'@');
    if (at >= 0)
        host = host.mid(at + 1);
    if (host.startsWith(u'[')) {
        // An IPv6 literal has colons of its own; the port follows the "]".
        const qsizetype close = host.indexOf(u']');
        return (close < 0 ? host : host.left(close + 1)).toString();
    }
    const qsizetype colon = host.indexOf(u':');
    return (colon < 0 ? host : host.left(colon)).toString();
}

QString GetBaseUrl(const QString& address)
{
    return baseUrlPlus(address, QStringView());
}

QString ResolveLink(QStringView value, const QString& pageUrl)
{
    const QStringView link = trimmedAscii(value);
    if (link.isEmpty())
        return pageUrl;
    if (schemeLength(link) > 0)
        return link.toString();

    const QStringView page(pageUrl);
    const qsizetype pageScheme = schemeLength(page);
    switch (link.front().unicode()) {
    case u'#':
        return page.left(firstOf(page, u"#")) % link;
    case u'?':
        return page.left(firstOf(page, u"?#")) % link;
    case u'/':
        if (pageScheme == 0)
            break;
        if (link.startsWith(u"//"))
            return page.left(pageScheme + 1) % link;
        if (page.left(pageScheme).compare(u"file", Qt::CaseInsensitive) == 0)
            return page.left(pageScheme) % u"://" % link;
        {
            const qsizetype start = authorityStart(page);
            const QStringView authority = start < 0
                ? QStringView()
                : page.mid(start, authorityEnd(page, start) - start);
            return page.left(pageScheme) % u"://" % authority % link;
        }
    default:
        break;
    }
    return baseUrlPlus(pageUrl, link);
}
