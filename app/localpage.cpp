/*
 * Describes the local pages as plain values and finds the file for one by trying candidate paths
 * in turn, the first usable one winning.
 */
#include "localpage.h"

#include <QFileInfo>

#include "settingsstore.h"

namespace {

// Directories and zero-length files are refused, so choosePath() moves on to its next candidate.
bool isGood(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.size() != 0;
}

} // namespace

LocalPage LocalPage::startup()
{
    return {ConfigField::StartupFile, QStringLiteral("/startup.htm"), QStringLiteral("Startup")};
}

LocalPage LocalPage::databases()
{
    return {ConfigField::HomePage, QStringLiteral("/dbs.htm"), QStringLiteral("Databases")};
}

LocalPage LocalPage::help()
{
    return {ConfigField::HelpPage, QStringLiteral("/help.htm"), QStringLiteral("Help")};
}

QString LocalPage::choosePath(const QString& stored, const QString& deliveredDir, const QString& currentDir) const
{
    if (isGood(stored))
        return stored;
    // Without this test an empty folder would leave "/startup.htm", a file in the root directory.
    if (!deliveredDir.isEmpty()) {
        QString delivered = deliveredDir;
        // defaultName brings its own slash: "/opt/pages/" and "/help.htm" give
        // "/opt/pages/help.htm".
        while (delivered.endsWith(QLatin1Char('/')))
            delivered.chop(1);
        delivered += defaultName;
        if (isGood(delivered))
            return delivered;
    }
    const QString local = currentDir + defaultName;
    return isGood(local) ? local : QString();
}

QString LocalPage::missingMessage() const
{
    return word + QStringLiteral(" file cannot be found") + QLatin1Char('\r') + QStringLiteral("Please set '") + word
           + QStringLiteral(" file' in configuration popup");
}
