#pragma once

#include <functional>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "outputfile.h"

class QFile;

// A folder opened once, every file in it then made, read, named and removed through that
// opening: when the folder's name (or one above it) is swapped for a link afterwards,
// nothing lands anywhere but in the folder that was opened. Names are plain names in the
// folder, never paths: "", ".", ".." and anything with "/" are refused. Each operation
// keeps the contract of OutputFile's function of the same name.
class OutputFolder
{
public:
    // A closed folder: every operation fails until open() or openFolder() opens one.
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the folder at path, never through a symbolic link in its last part (those
    // before it are followed, as in any path), in place of what this held. False with the
    // reason in error.
    bool open(const QString& path, QString* error);
    // Opens a folder someone chose by its path, such as a job's download folder, which may
    // well be a link to where they keep it: every link on the way is followed, once. What
    // is then made in it stays there, whatever becomes of its name. False with the reason.
    bool openChosen(const QString& path, QString* error);
    // Opens the folder that holds path's last part (every link on the way followed) and
    // gives that part in name: for functions that take a whole path. False with the
    // reason in error, also when path ends in no file name.
    bool openParent(const QString& path, QString* name, QString* error);
    bool isOpen() const { return m_fd >= 0; }
    // The path it was opened by, for messages and QFile names only: never used to reach
    // a file again.
    const QString& path() const { return m_path; }
    // path() and name joined, for messages.
    QString filePath(const QString& name) const;

    // Makes the folder name here (or takes the one already there) and opens it into
    // folder, never a symbolic link or anything else in its place. False with the reason.
    bool openFolder(const QString& name, OutputFolder* folder, QString* error) const;

    // What a name holds, looked at without following a link.
    struct Status {
        bool exists = false;
        bool isFile = false;   // a regular file
        bool isLink = false;   // a symbolic link, wherever it points
        bool isFolder = false;
        qint64 size = 0;
        OutputFile::Identity identity;
    };
    // Looks at name. A free name is no failure (exists stays false); false with the
    // reason when name cannot be looked at.
    bool status(const QString& name, Status* status, QString* error) const;

    bool createNew(QFile& file, const QString& name, OutputFile::Identity* identity, bool* taken, QString* error) const;
    // Both names here, or to in target, a folder of the same file system.
    bool renameNew(const QString& from, const QString& to, bool* taken, QString* error) const;
    bool renameNew(const QString& from, const OutputFolder& target, const QString& to, bool* taken,
                   QString* error) const;
    bool keepCopy(const QString& from, const QString& to, OutputFile::Identity* identity, bool* taken,
                  QString* error) const;
    bool keepCopy(const QString& from, const OutputFolder& target, const QString& to, OutputFile::Identity* identity,
                  bool* taken, QString* error) const;
    void discardNew(const QString& name, const OutputFile::Identity& identity) const;
    bool readExisting(const QString& name, const OutputFile::Identity& identity, qint64 maxBytes, QByteArray* bytes,
                      QString* error) const;
    bool readRegular(const QString& name, qint64 maxBytes, QByteArray* bytes, OutputFile::Identity* identity,
                     QString* error) const;
    bool replace(const QString& name, const QByteArray& bytes, const OutputFile::Identity* expected, QString* error,
                 int mode = -1) const;
    bool replaceWith(const QString& name, const std::function<bool(const OutputFile::PieceWriter& write)>& produce,
                     const OutputFile::Identity* expected, QString* error, int mode = -1,
                     OutputFile::Identity* made = nullptr, const std::function<bool()>& commit = {}) const;
    bool openForAppending(QFile& file, const QString& name, QString* error) const;
    // Opens name for reading only when it is a regular file, itself and not through a
    // link, without waiting: a FIFO or a device is refused like a file that cannot be
    // opened. False with the reason.
    bool openForReading(QFile& file, const QString& name, QString* error) const;
    // As openForReading, but a symbolic link at name is followed to the regular file it
    // names: for a user's own files, which may be kept as links; never for a job's.
    bool openLinkedForReading(QFile& file, const QString& name, QString* error) const;

private:
    // name in the system's encoding when it is a plain name and the folder is open, else ""
    // with the reason.
    QByteArray nativeName(const QString& name, QString* error) const;
    bool openRegular(QFile& file, const QString& name, int flags, QIODevice::OpenMode mode, QString* error) const;
    void reset(int fd = -1, const QString& path = QString());

    // Keeps why opening failed, for the operations then asked; false.
    bool failed(const QString& error);

    int m_fd = -1;
    QString m_path;
    QString m_openError;
};
