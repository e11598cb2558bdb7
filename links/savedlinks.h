#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The saved-links file: UTF-8 text with CR LF line ends, only ever appended to.
namespace SavedLinks {

// One block: a line of 39 "-", the date as mm-dd-yyyy, the time as hh:mm:ss (24 hours),
// an empty line, the comments with their own line breaks (only when something other than
// spaces is in them), a line of 39 "-", one line per row, and two empty lines.
QByteArray block(const QDateTime& now, const QString& comments, const QStringList& rows);

// Whether the comments have anything in them besides leading and trailing spaces.
bool hasComments(const QString& comments);

// The name typed for the file, without leading and trailing spaces.
QString trimmedName(const QString& name);

enum class AppendResult {
    Written,
    CannotOpen,  // nothing was written
    CannotWrite, // opened, but the block did not all reach the file (full disk, I/O error)
};

// Appends bytes to the file at path, creating it when absent. A symbolic link or anything
// but a regular file at path is not opened. On failure reason holds the system's text.
AppendResult append(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

} // namespace SavedLinks
