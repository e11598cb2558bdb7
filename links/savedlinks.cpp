#include "savedlinks.h"

#include <QFile>

#include "outputfile.h"

namespace SavedLinks {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// Only the space character counts: a comment of empty lines is still a comment.
QString trimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

bool hasComments(const QString& comments)
{
    return !trimSpaces(comments).isEmpty();
}

QString trimmedName(const QString& name)
{
    return trimSpaces(name);
}

QByteArray block(const QDateTime& now, const QString& comments, const QStringList& rows)
{
    const QString dashes(39, u'-');
    QString text;
    text += dashes + kLineEnd;
    text += now.toString(QStringLiteral("MM-dd-yyyy")) + kLineEnd;
    text += now.toString(QStringLiteral("HH:mm:ss")) + kLineEnd;
    text += kLineEnd;
    if (hasComments(comments)) {
        // The text box separates lines with LF alone; the file's lines end in CR LF.
        QString lines = comments;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines.replace(u'\n', kLineEnd);
        text += lines + kLineEnd;
    }
    text += dashes + kLineEnd;
    for (const QString& row : rows)
        text += row + kLineEnd;
    text += kLineEnd + kLineEnd;
    return text.toUtf8();
}

AppendResult append(const QString& path, const QByteArray& bytes, QString* reason)
{
    QString ignored;
    QString& why = reason ? *reason : ignored;
    QFile file;
    if (!OutputFile::openForAppending(file, path, &why))
        return AppendResult::CannotOpen;
    const bool whole = OutputFile::write(file, bytes, &why);
    QString closing;
    if (!OutputFile::finish(file, &closing) && whole) {
        why = closing;
        return AppendResult::CannotWrite;
    }
    return whole ? AppendResult::Written : AppendResult::CannotWrite;
}

} // namespace SavedLinks
