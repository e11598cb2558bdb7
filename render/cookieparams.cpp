#include "cookieparams.h"

#include <QJsonObject>
#include <QString>

#include "cookiefile.h"
#include "site.h"
#include "webaddress.h"

namespace {

const QByteArray kHttpOnlyPrefix = "#HttpOnly_";

} // namespace

QJsonArray CookieParams::forSite(const QList<QByteArray>& lines, const WebAddress& page)
{
    QJsonArray cookies;
    const QString pageSite = Site::of(page);
    if (pageSite.isEmpty())
        return cookies;
    // Read again, so that only lines of the form get here whatever the caller passed.
    const CookieFile::Result read = CookieFile::read(lines.join('\n'));
    for (const QByteArray& line : read.lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 7)
            continue;
        QByteArray domain = fields.at(0);
        const bool httpOnly = domain.startsWith(kHttpOnlyPrefix);
        if (httpOnly)
            domain.remove(0, kHttpOnlyPrefix.size());
        const bool shared = fields.at(1).toUpper() == "TRUE";
        while (domain.startsWith('.'))
            domain.remove(0, 1);
        const bool secure = fields.at(3).toUpper() == "TRUE";
        const WebAddress host =
            WebAddress::parse(QString::fromLatin1((secure ? "https://" : "http://") + domain + fields.at(2)));
        if (!host.isValid() || Site::of(host) != pageSite)
            continue;
        QJsonObject cookie{
            {QStringLiteral("name"), QString::fromUtf8(fields.at(5))},
            {QStringLiteral("value"), QString::fromUtf8(fields.at(6))},
            {QStringLiteral("path"), QString::fromUtf8(fields.at(2))},
            {QStringLiteral("secure"), secure},
            {QStringLiteral("httpOnly"), httpOnly},
        };
        if (shared)
            cookie.insert(QStringLiteral("domain"), QStringLiteral(".") + host.host());
        else
            cookie.insert(QStringLiteral("url"), host.normalForm());
        const qint64 expires = fields.at(4).toLongLong();
        if (expires > 0)
            cookie.insert(QStringLiteral("expires"), double(expires));
        cookies.append(cookie);
    }
    return cookies;
}
