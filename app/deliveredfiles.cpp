/*
 * Finds the folder of delivered files by looking for the settings database beside the program
 * first, then in the installed share folder.
 */
#include "deliveredfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "databaselocator.h"

namespace DeliveredFiles {

QString folder(const QString& programDir)
{
    if (programDir.isEmpty())
        return QString();
    const QDir dir(programDir);
    for (const QString& candidate : {QStringLiteral("."), QStringLiteral("../share/quorvel")}) {
        // cleanPath folds the dots, so /opt/q/bin with the second candidate gives
        // /opt/q/share/quorvel.
        const QString path = QDir::cleanPath(dir.absoluteFilePath(candidate));
        if (QFileInfo(path + QLatin1Char('/') + DatabaseLocator::kDatabaseName).isFile())
            return path + QLatin1Char('/');
    }
    return QString();
}

QString folder()
{
    return folder(QCoreApplication::applicationDirPath());
}

} // namespace DeliveredFiles
