#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Files the fetcher writes into a download folder that others may share.
namespace OutputFile {

// Opens path for appending, creating it when absent, without following a symbolic link
// in its last part (a link planted there is refused like a file that cannot be opened).
// False with the system's reason in error.
bool openForAppending(QFile& file, const QString& path, QString* error);

// Writes bytes; false with the system's reason when they did not all go out.
bool write(QFile& file, const QByteArray& bytes, QString* error);

// Hands everything still buffered to the system and closes the file; false with the
// system's reason when that fails, in which case the file is not whole.
bool finish(QFile& file, QString* error);

// The system's text for the error number.
QString systemReason(int error);

// Why a write or flush of file just failed. Qt keeps no reason when a write stops part way
// (a full disk, a size limit), so the error number the system left is asked first; errno
// is to be cleared before the step.
QString failureReason(const QFile& file);

} // namespace OutputFile
