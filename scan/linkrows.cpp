#include "linkrows.h"

#include <QStringBuilder>

namespace {

constexpr qsizetype kAddressColumns = 40;

} // namespace

QString MakeLinkRow(const QString& rawAddress, const QString& rawCaption)
{
    // The address is read back up to the row's first space, and a row is one line:
    // white space inside an address is sent as a browser sends it, and a caption's
    // line breaks and tabs become spaces.
    QString address;
    address.reserve(rawAddress.size());
    for (const QChar c : rawAddress) {
        if (c == u' ')
            address += QLatin1String("%20");
        else if (c == u'\t')
            address += QLatin1String("%09");
        else if (c == u'\n')
            address += QLatin1String("%0A");
        else
            address += c;
    }
    QString caption = rawCaption;
    for (QChar& c : caption) {
        if (c == u'\n' || c == u'\t' || c == u'\r')
            c = u' ';
    }
    if (address.size() < kAddressColumns)
        return address % u' ' % QString(kAddressColumns - address.size(), u'-') % u' ' % caption;
    return address % QLatin1String(" --- ") % caption;
}

QString LinkRowAddress(const QString& row)
{
    const qsizetype space = row.indexOf(u' ');
    return space < 0 ? row : row.left(space);
}
