/*
 * Builds the per-user folders from the environment, falling back to a folder under HOME.
 */
#include "paths.h"

#include <QDir>

namespace Paths {
namespace {

QString xdgDir(const char* variable, const QString& homeFallback)
{
    QString base = qEnvironmentVariable(variable);
    // A relative value counts as unset. With XDG_CONFIG_HOME=/x the result is /x/quorvel/; with it
    // unset and HOME=/home/u, /home/u/.config/quorvel/.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return QString();
        base = home + homeFallback;
    }
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("quorvel/");
}

} // namespace

QString configDir()
{
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString dataDir()
{
    return xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString fileUrl(const QString& absolutePath)
{
    return QStringLiteral("file://") + absolutePath;
}

} // namespace Paths
