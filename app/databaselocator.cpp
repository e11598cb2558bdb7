/*
 * Decides which settings database the program uses and, on a user's first start, makes a private
 * copy of the delivered one. The path comes from the environment variable, then the per-user
 * folder, then a system path, with the current folder as the last resort. Opening makes the
 * first-start copy before the lookup, so that the lookup finds it; the reading variant returns the
 * delivered file itself and writes nothing.
 */
#include "databaselocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "outputfile.h"
#include "paths.h"
#include "recordset.h"
#include "settingsstore.h"

namespace DatabaseLocator {
namespace {

// The delivered settings database is far smaller; a file past this is not it.
constexpr qint64 kMaxDeliveredBytes = 64 * 1024 * 1024;

} // namespace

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
    // isFile refuses folders, so a QUORVDB that names a folder or a missing file falls through to
    // the current folder.
    if (!located.isEmpty() && QFileInfo(located).isFile())
        return located;
    const QString local = currentDir + QLatin1Char('/') + kDatabaseName;
    return QFileInfo(local).isFile() ? local : QString();
}

bool FirstStartDue()
{
    if (!qEnvironmentVariable("QUORVDB").isEmpty())
        return false;
    // Tested with exists, not isFile: anything of that name, even a folder, means no first start
    // and no copy over it.
    const QString dir = GetWindowsDir();
    return !dir.isEmpty() && !QFileInfo::exists(dir + kDatabaseName);
}

bool CopyForFirstStart(const QString& delivered, const QString& downloadDir)
{
    if (delivered.isEmpty() || !FirstStartDue())
        return false;
    const QString dir = GetWindowsDir();
    if (!QDir().mkpath(dir))
        return false;
    QFile source(delivered);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // One byte past the limit is asked for, so that an oversized file shows as 67108865 bytes
    // instead of passing as a copy cut short.
    const QByteArray bytes = source.read(kMaxDeliveredBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxDeliveredBytes || source.error() != QFileDevice::NoError)
        return false;
    // Written under a temporary name and renamed, so that two programs starting at once
    // never see half a database; the user's alone.
    QString error;
    if (!OutputFile::replace(dir + kDatabaseName, bytes, nullptr, &error, 0600))
        return false;
    if (!downloadDir.isEmpty() && QDir().mkpath(downloadDir)) {
        try {
            RecordSet settings(QStringLiteral("config"));
            settings.setDatabaseName(dir + kDatabaseName);
            settings.Refresh();
            // A download folder already present in the delivered database is kept; downloadDir
            // fills only an empty field.
            if (settings.Text(ConfigField::DownloadDir).isEmpty()) {
                settings.Edit();
                settings.SetValue(ConfigField::DownloadDir, downloadDir);
                settings.Update();
            }
        } catch (const std::exception&) {
            // The copy works without it: the links window then starts in the current folder.
        }
    }
    return true;
}

QString OpenableDatabase(const QString& currentDir, const QString& deliveredFolder)
{
    if (!deliveredFolder.isEmpty())
        CopyForFirstStart(deliveredFolder + kDatabaseName, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    return FindDatabaseFile(LocateDatabase(), currentDir);
}

QString ReadableDatabase(const QString& currentDir, const QString& deliveredFolder)
{
    const QString delivered = deliveredFolder + kDatabaseName;
    if (!deliveredFolder.isEmpty() && FirstStartDue() && QFileInfo(delivered).isFile())
        return delivered;
    return FindDatabaseFile(LocateDatabase(), currentDir);
}

} // namespace DatabaseLocator
