#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QFile;

// The one way the programs create and replace files in folders that others may share
// (a download folder, the user's own folders): never through a symbolic link in the last
// part of a path, never over a file they did not mean. Each path is taken apart once, its
// folder opened and the work done there (OutputFolder, which callers use themselves to do
// several things in one folder).
namespace OutputFile {

// Which file a path named when it was opened: its device and inode number.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool isSet() const { return device != 0 || inode != 0; }
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const Identity& other) const { return !(*this == other); }
};

// Creates path as a new, empty file and opens it for writing: never over an existing name
// and never through a link (a link, even one that points nowhere, counts as taken). On
// success identity holds the file's identity, to be compared when it is replaced later.
// False with the system's reason in error; taken is set when the name already existed.
bool createNew(QFile& file, const QString& path, Identity* identity, bool* taken, QString* error);

// Gives the file at from (made by createNew) the name to, in the same folder or file system,
// only while nothing has that name: never over a file, a link or anything else. False with
// the reason in error, from then left as it was; taken is set when to already existed.
bool renameNew(const QString& from, const QString& to, bool* taken, QString* error);

// Keeps the regular file at from also under the new name to (a hard link, or a copy where
// the file system has none), never over anything at to and never through a link at
// either; identity then holds the file at from, to be replaced with that expectation.
// False with the reason in error; taken is set when to already existed.
bool keepCopy(const QString& from, const QString& to, Identity* identity, bool* taken, QString* error);

// Removes the file at path when it is still the one identity names (a file made by
// createNew and given up); anything else at that name is left alone.
void discardNew(const QString& path, const Identity& identity);

// Makes the folder path, or takes the folder already there, but never a symbolic link or
// anything else in its place. False with the reason in error.
bool makeFolder(const QString& path, QString* error);

// Reads path, opened without following a link, only while it is the regular file
// identity names: at most maxBytes + 1 bytes, so that a caller sees a file that grew.
// False with a reason in error for a link, another file in its place or a read that fails.
bool readExisting(const QString& path, const Identity& identity, qint64 maxBytes, QByteArray* bytes, QString* error);

// Reads path, opened without following a link, when it is a regular file of at most
// maxBytes bytes: its bytes and identity. False with a reason in error for a link, a FIFO,
// a device, a folder, a larger file or a read that fails.
bool readRegular(const QString& path, qint64 maxBytes, QByteArray* bytes, Identity* identity, QString* error);

// Puts bytes in place of path atomically: written to a new file in the same folder and
// renamed over path, so that path holds the old contents or the new, never a part. A
// symbolic link or anything but a regular file at path is refused, never followed nor
// replaced. With expected set, the file at path must still be that one (read through a
// descriptor opened without following links, just before the rename), else it is left
// alone. The new file gets mode when it is not -1, else the mode of the file it replaces,
// else the usual one for a new file. False with a reason in error; path is then untouched.
bool replace(const QString& path, const QByteArray& bytes, const Identity* expected, QString* error, int mode = -1);

// Writes one piece of the new contents; false when it did not all go out.
using PieceWriter = std::function<bool(QByteArrayView piece)>;
// As replace, with the new contents written piece by piece as produce makes them, so that
// they are never held whole. When produce returns false, path is left as it was: error is
// then the write's reason when a write failed, else empty (the producer chose to stop).
// made, when given, gets the new file's identity. commit, when given, is asked once the
// new contents are whole on disk, just before the rename: false gives the replacement up
// (error then empty), so that what describes the new file can be written first.
bool replaceWith(const QString& path, const std::function<bool(const PieceWriter& write)>& produce,
                 const Identity* expected, QString* error, int mode = -1, Identity* made = nullptr,
                 const std::function<bool()>& commit = {});

// Opens path for appending, creating it when absent, without following a symbolic link
// in its last part (a link planted there is refused like a file that cannot be opened).
// False with the system's reason in error.
bool openForAppending(QFile& file, const QString& path, QString* error);

// Opens path for reading only when it is a regular file, without waiting: a FIFO or a
// device in its place is refused like a file that cannot be opened. False with the reason.
bool openForReading(QFile& file, const QString& path, QString* error);

// At most cap + 1 bytes of file, open for reading (one more than cap says it is larger),
// in a buffer sized by the file rather than by cap: a small file costs its own size.
QByteArray readAtMost(QFile& file, qint64 cap);

// Writes bytes; false with the system's reason when they did not all go out.
bool write(QFile& file, const QByteArray& bytes, QString* error);

// Hands everything still buffered to the system and closes the file; false with the
// system's reason when that fails, in which case the file is not whole.
bool finish(QFile& file, QString* error);

// Hands what is buffered of file, open for writing, to the system and has the system put
// it on its disk before returning (fdatasync); false with the system's reason.
bool sync(QFile& file, QString* error);

// The system's text for the error number.
QString systemReason(int error);

// Why a write or flush of file just failed. Qt keeps no reason when a write stops part way
// (a full disk, a size limit), so the error number the system left is asked first; errno
// is to be cleared before the step.
QString failureReason(const QFile& file);

} // namespace OutputFile
