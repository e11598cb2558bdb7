/*
 * Turns what a user typed into an address to load. The command line form first looks for an
 * existing file, then falls back on the Location box rules.
 */
#include "typedaddress.h"

#include <QDir>
#include <QFileInfo>

#include "paths.h"

namespace TypedAddress {

QString fromLocation(const QString& typed)
{
    if (typed.startsWith(QLatin1Char('/')))
        return Paths::fileUrl(typed); // an absolute path names a local file, as in a file manager
    if (!typed.contains(QLatin1String("file:///"), Qt::CaseInsensitive) && !typed.contains(QLatin1String("http://"), Qt::CaseInsensitive)
        && !typed.contains(QLatin1String("https://"), Qt::CaseInsensitive))
        return QStringLiteral("http://") + typed;
    return typed;
}

QString fromCommandLine(const QString& given, const QString& currentDir)
{
    if (!given.isEmpty() && !given.contains(QLatin1String("://"))) {
        const QFileInfo file(QDir(currentDir), given);
        if (file.isFile())
            return Paths::fileUrl(file.absoluteFilePath());
    }
    return fromLocation(given);
}

} // namespace TypedAddress
