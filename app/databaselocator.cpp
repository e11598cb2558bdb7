#include "databaselocator.h"

#include <QFileInfo>

#include "paths.h"

namespace DatabaseLocator {

QString GetWindowsDir()
{
    QString dir = Paths::configDir();
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString LocateDatabase()
{
    const QString fromEnvironment = qEnvironmentVariable("QUORVDB");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString dir = GetWindowsDir();
    if (dir.isEmpty())
        return QStringLiteral("/etc/quorvel/") + kDatabaseName;
    return dir + kDatabaseName;
}

QString FindDatabaseFile(const QString& located, const QString& currentDir)
{
    if (!located.isEmpty() && QFileInfo(located).isFile())
        return located;
    const QString local = currentDir + QLatin1Char('/') + kDatabaseName;
    return QFileInfo(local).isFile() ? local : QString();
}

} // namespace DatabaseLocator
