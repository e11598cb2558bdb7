/*
 * Cuts the host or the folder out of an address and joins link values to a page's address, working
 * on text positions that AddressParts finds. GetBaseUrl and the last step of ResolveLink share
 * baseUrlPlus, so both mean the same folder. The helpers pass views of the caller's text, and
 * joining them copies the characters into the returned QString.
 */
#include "siteaddress.h"

#include <QStringBuilder>

#include "addressparts.h"

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

// Where the authority of a web address (http or https, any letter case) begins, or -1.
qsizetype webAuthorityStart(QStringView address)
{
    const qsizetype start = AddressParts::authorityStart(address);
    if (start < 0 || !AddressParts::isWebScheme(address.left(start - 3)))
        return -1;
    return start;
}

// Gives the text's length when none of chars occurs, so that left() with the result keeps the
// whole text.
qsizetype firstOf(QStringView text, QStringView chars)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (const QChar c : chars) {
            if (text[i] == c)
                return i;
        }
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
        const qsizetype end = AddressParts::authorityEnd(pageUrl, start);
        if (end == pageUrl.size() || pageUrl[end] != u'/')
            return QStringView(pageUrl).left(end) % u'/' % value;
    }
    // Without a slash lastIndexOf gives -1, so left(0) is empty and the value stands alone.
    const qsizetype slash = pageUrl.lastIndexOf(u'/');
    return QStringView(pageUrl).left(slash + 1) % value;
}

} // namespace

QString GetSiteKey(const QString& address)
{
    const qsizetype start = webAuthorityStart(address);
    if (start < 0)
        return QString();
    const QStringView text(address);
    return AddressParts::host(text.mid(start, AddressParts::authorityEnd(text, start) - start)).toString();
}

QString GetBaseUrl(const QString& address)
{
    return baseUrlPlus(address, QStringView());
}

QString ResolveLink(QStringView value, const QString& pageUrl)
{
    const QStringView link = trimmedAscii(value);
    // This return also guards front() below, which needs a character.
    if (link.isEmpty())
        return pageUrl;
    if (AddressParts::schemeLength(link) > 0)
        return link.toString();

    const QStringView page(pageUrl);
    const qsizetype pageScheme = AddressParts::schemeLength(page);
    switch (link.front().unicode()) {
    case u'#':
        return page.left(firstOf(page, u"#")) % link;
    case u'?':
        return page.left(firstOf(page, u"?#")) % link;
    case u'/':
        if (pageScheme == 0)
            break;
        // Tested before the single slash, which "//x" begins with as well.
        if (link.startsWith(u"//"))
            return page.left(pageScheme + 1) % link;
        if (page.left(pageScheme).compare(u"file", Qt::CaseInsensitive) == 0)
            return page.left(pageScheme) % u"://" % link;
        {
            const qsizetype start = AddressParts::authorityStart(page);
            const QStringView authority = start < 0
                ? QStringView()
                : page.mid(start, AddressParts::authorityEnd(page, start) - start);
            return page.left(pageScheme) % u"://" % authority % link;
        }
    default:
        break;
    }
    return baseUrlPlus(pageUrl, link);
}
