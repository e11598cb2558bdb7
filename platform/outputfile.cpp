/*
 * Does one file operation for a path given as a string, and offers helpers for a QFile already
 * open. The path functions share a pattern: openParent() splits the path and opens its folder,
 * then an OutputFolder method works on the last part; the && stops at the first failure, whose
 * reason is then in error. Folders opened here are closed on return, while a QFile handed out
 * stays open. For writing, the order is write(), then sync() if wanted, then finish(), since
 * write() alone may leave bytes in the QFile's buffer.
 */
#include "outputfile.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QFile>

#include "outputfolder.h"

namespace OutputFile {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString failureReason(const QFile& file)
{
    return errno != 0 ? systemReason(errno) : file.errorString();
}

// Each path function opens the folder that holds the path's last part once and works
// there, so that whatever becomes of the path's folders meanwhile, one folder is used.

bool openForAppending(QFile& file, const QString& path, QString* error)
{
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.openForAppending(file, name, error);
}

// Unlike openForAppending(), this follows a link at the last part; what it leads to must then be a
// regular file.
bool openForReading(QFile& file, const QString& path, QString* error)
{
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.openLinkedForReading(file, name, error);
}

bool createNew(QFile& file, const QString& path, Identity* identity, bool* taken, QString* error)
{
    *taken = false;
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.createNew(file, name, identity, taken, error);
}

bool renameNew(const QString& from, const QString& to, bool* taken, QString* error)
{
    *taken = false;
    OutputFolder source;
    OutputFolder target;
    QString fromName;
    QString toName;
    return source.openParent(from, &fromName, error) && target.openParent(to, &toName, error)
        && source.renameNew(fromName, target, toName, taken, error);
}

bool keepCopy(const QString& from, const QString& to, Identity* identity, bool* taken, QString* error)
{
    *taken = false;
    OutputFolder source;
    OutputFolder target;
    QString fromName;
    QString toName;
    return source.openParent(from, &fromName, error) && target.openParent(to, &toName, error)
        && source.keepCopy(fromName, target, toName, identity, taken, error);
}

void discardNew(const QString& path, const Identity& identity)
{
    OutputFolder folder;
    QString name;
    QString error;
    // Nothing is reported: a folder that cannot be opened leaves the file where it is.
    if (folder.openParent(path, &name, &error))
        folder.discardNew(name, identity);
}

bool makeFolder(const QString& path, QString* error)
{
    OutputFolder parent;
    OutputFolder made;
    QString name;
    // Only the last folder is made, its parents must exist; made is opened just for the check and
    // closed on return.
    return parent.openParent(path, &name, error) && parent.openFolder(name, &made, error);
}

bool readExisting(const QString& path, const Identity& identity, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.readExisting(name, identity, maxBytes, bytes, error);
}

bool readRegular(const QString& path, qint64 maxBytes, QByteArray* bytes, Identity* identity, QString* error)
{
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.readRegular(name, maxBytes, bytes, identity, error);
}

bool replace(const QString& path, const QByteArray& bytes, const Identity* expected, QString* error, int mode)
{
    // The whole contents go out as one piece, so a failed write is also what produce returns.
    return replaceWith(
        path, [&](const PieceWriter& write) { return write(bytes); }, expected, error, mode);
}

bool replaceWith(const QString& path, const std::function<bool(const PieceWriter& write)>& produce,
                 const Identity* expected, QString* error, int mode, Identity* made,
                 const std::function<bool()>& commit)
{
    OutputFolder folder;
    QString name;
    return folder.openParent(path, &name, error) && folder.replaceWith(name, produce, expected, error, mode, made, commit);
}

QByteArray readAtMost(QFile& file, qint64 cap)
{
    // QIODevice::read(n) reserves n bytes first; the file's size bounds what it can give.
    // A file that grows meanwhile is read on in pieces, up to the same bound.
    const qint64 limit = qMax<qint64>(0, cap) + 1;
    // With cap 100 the limit is 101: a file of 40 bytes is read whole, one of 500 gives 101 bytes,
    // which tells the caller it is over the cap. A negative cap counts as 0.
    QByteArray bytes = file.read(qBound<qint64>(0, file.size() - file.pos(), limit));
    constexpr qint64 kPiece = 64 * 1024;
    while (bytes.size() < limit) {
        const QByteArray more = file.read(qMin(kPiece, limit - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    return bytes;
}

bool write(QFile& file, const QByteArray& bytes, QString* error)
{
    // Cleared so that an old error number is not taken for the reason of this write.
    errno = 0;
    if (file.write(bytes) == bytes.size())
        return true;
    *error = failureReason(file);
    return false;
}

bool sync(QFile& file, QString* error)
{
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        *error = failureReason(file);
        return false;
    }
    // fdatasync() knows nothing of bytes still in the QFile's buffer, so the flush has to come
    // first.
    if (::fdatasync(file.handle()) != 0) {
        *error = systemReason(errno);
        return false;
    }
    return true;
}

bool finish(QFile& file, QString* error)
{
    // close() keeps quiet about a failed flush, so the flush is asked for on its own first.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        *error = failureReason(file);
        file.close();
        return false;
    }
    // The flush may have left an error number though it succeeded, so close() starts from a clear
    // one.
    errno = 0;
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *error = failureReason(file);
        return false;
    }
    return true;
}

} // namespace OutputFile
