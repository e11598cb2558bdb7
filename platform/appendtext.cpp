/*
 * Adds one line of text to a file through OutputFile's open, write and finish steps.
 */
#include "appendtext.h"

#include <QFile>

#include "outputfile.h"

bool AppendTextToFile(const QString& path, const QString& text, QString* errorText)
{
    QString ignored;
    QString& why = errorText ? *errorText : ignored;
    if (path.isEmpty()) {
        why = QStringLiteral("No file name");
        return false;
    }
    QFile file;
    if (!OutputFile::openForAppending(file, path, &why))
        return false;
    const bool whole = OutputFile::write(file, text.toUtf8() + "\r\n", &why);
    QString closing;
    // finish runs even after a failed write, whose reason is then kept over the closing one.
    if (!OutputFile::finish(file, &closing) && whole) {
        why = closing;
        return false;
    }
    return whole;
}
