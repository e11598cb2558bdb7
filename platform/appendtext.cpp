#include "appendtext.h"

#include <QFile>

bool AppendTextToFile(const QString& path, const QString& text, QString* errorText)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (errorText)
            *errorText = path.isEmpty() ? QStringLiteral("No file name") : file.errorString();
        return false;
    }
    file.write(text.toUtf8());
    file.write("\r\n", 2);
    file.close();
    return true;
}
