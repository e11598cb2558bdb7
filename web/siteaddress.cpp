/*
 * Builds absolute addresses by cutting and joining text as written, without normalizing it.
 * ResolveLink is the centre: it trims and cleans the value, chooses by its first characters how
 * much of the page address to keep, joins the two and lets encoded() percent-encode the result.
 * UsableBase sends a declared base through ResolveLink and falls back to the page address when
 * nothing relative can resolve against it; ImageBase applies the same rule. The remaining
 * functions read one part out of a WrittenAddress.
 */
#include "siteaddress.h"

#include <algorithm>

#include <QStringBuilder>

#include "webaddress.h"
#include "writtenaddress.h"

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

// The result is a view into text and lives only as long as text does. For white space alone the
// first loop reaches end and the view is empty.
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

// The value with tabs and line breaks dropped, as browsers do, and with "\" as "/"
// before its query when web is set.
QString cleanedValue(QStringView value, bool web)
{
    QString out;
    out.reserve(value.size());
    bool beforeQuery = true;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r')
            continue;
        // The first "?" or "#" switches the rewriting off for the rest of the value: with web set,
        // "a\b?c\d" becomes "a/b?c\d".
        if (u == u'?' || u == u'#')
            beforeQuery = false;
        out += (web && beforeQuery && u == u'\\') ? QChar(u'/') : c;
    }
    return out;
}

// "%" is 0x25 and passes, so an address that is already percent-encoded is not encoded twice:
// "%20" stays "%20".
bool needsEncoding(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() >= 0x7F;
}

// The address with the path and the query percent-encoded from UTF-8 where they hold
// anything but printable ASCII, whatever the page's own encoding: browsers fetch that.
// An address without an authority (mailto:, javascript:) is left as it is.
QString encoded(QString address)
{
    if (std::none_of(address.cbegin(), address.cend(), needsEncoding))
        return address;
    const WrittenAddress parts(address);
    if (!parts.hasAuthority())
        return address;
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype from = parts.pathStart();
    // The fragment lies past to and is copied unencoded at the end.
    const qsizetype to = parts.withoutFragment().size();
    QString out;
    out.reserve(address.size() + 16);
    out += QStringView(address).left(from);
    for (qsizetype i = from; i < to;) {
        if (!needsEncoding(address[i])) {
            out += address[i++];
            continue;
        }
        qsizetype j = i; // a run, so that a surrogate pair is encoded whole
        while (j < to && needsEncoding(address[j]))
            ++j;
        for (const char b : QStringView(address).mid(i, j - i).toUtf8()) {
            out += QLatin1Char('%');
            // "é" is the bytes C3 A9 in UTF-8 and gives "%C3%A9". Without uchar a byte above 0x7F
            // could become a negative index.
            out += QLatin1Char(hex[uchar(b) >> 4]);
            out += QLatin1Char(hex[uchar(b) & 0xF]);
        }
        i = j;
    }
    out += QStringView(address).mid(to);
    return out;
}

} // namespace

QString GetSiteKey(const QString& address)
{
    const WrittenAddress parts(address);
    return parts.isWeb() && parts.hasAuthority() ? parts.host().toString() : QString();
}

QString GetBaseUrl(const QString& address)
{
    return WrittenAddress(address).folder();
}

QString ResolveLink(QStringView value, const QString& pageUrl)
{
    const QStringView trimmed = trimmedAscii(value);
    if (trimmed.isEmpty())
        return pageUrl;
    const WrittenAddress page(pageUrl);
    const qsizetype scheme = WrittenAddress::schemeLength(trimmed);
    const QString link = cleanedValue(trimmed, scheme > 0 ? WrittenAddress::isWebScheme(trimmed.left(scheme)) : page.isWeb());
    if (scheme > 0)
        return encoded(link);

    // link is never empty here: the trimmed value begins with a character that is not white space,
    // and cleanedValue drops only tabs and line breaks.
    switch (link.front().unicode()) {
    case u'#':
        return encoded(page.withoutFragment() % link);
    case u'?':
        return encoded(page.withoutQuery() % link);
    case u'/':
        if (!page.hasScheme())
            break;
        if (link.startsWith(u"//"))
            return encoded(page.scheme() % u':' % link);
        if (!page.hasAuthority() || page.scheme().compare(u"file", Qt::CaseInsensitive) == 0)
            return encoded(page.scheme() % u"://" % link);
        return encoded(page.origin() % link);
    default:
        break;
    }
    const QStringView rest = link.startsWith(u"./") ? QStringView(link).mid(2) : QStringView(link);
    return encoded(page.folder() % rest);
}

QString UsableBase(const QString& declaredHref, const QString& pageUrl)
{
    if (declaredHref.isNull() || trimmedAscii(declaredHref).isEmpty())
        return pageUrl;
    const QString base = ResolveLink(declaredHref, pageUrl);
    // A page address without a scheme keeps the old text rules.
    if (WrittenAddress::schemeLength(base) == 0)
        return base;
    return WebAddress::parse(base).canBeBase() ? base : pageUrl;
}

QString GetAddress(const QString& url)
{
    return WrittenAddress(url).host().toString();
}

QString ImageBase(const QString& declaredBase, const QString& url)
{
    return UsableBase(declaredBase, url);
}
