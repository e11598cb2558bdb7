#include "outputfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

namespace OutputFile {
namespace {

Identity identityOf(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

int openRetrying(int dir, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Gives the descriptor up without closing it.
    void release() { m_fd = -1; }
    // Closes it now; false when the system reports the close failed (a write that did
    // not reach the disk).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Why the file now at a name is not the one expected; "" when it is. info is what a
// look at the name, without following a link, found.
QString notTheFile(const struct stat& info, const Identity* expected)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link is in its place");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (expected && identityOf(info) != *expected)
        return QStringLiteral("another file is in its place");
    return QString();
}

// Checks that the file at name in dir is still the expected one, through a descriptor
// opened without following a link; "" when it is.
QString stillTheFile(int dir, const char* name, const Identity& expected)
{
    const Descriptor fd(openRetrying(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen())
        return errno == ELOOP ? QStringLiteral("a symbolic link is in its place") : systemReason(errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return systemReason(errno);
    return notTheFile(info, &expected);
}

} // namespace

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString failureReason(const QFile& file)
{
    return errno != 0 ? systemReason(errno) : file.errorString();
}

namespace {

// Opens path with flags (O_NONBLOCK is added) into file, only when it is a regular file:
// opened without waiting, so that a FIFO or a device put in its place cannot hold the
// program. False with the reason in error.
bool openRegular(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    Descriptor fd(openRetrying(AT_FDCWD, native.constData(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd.isOpen()) {
        *error = systemReason(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("Not a regular file");
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    fd.release(); // the file closes it
    return true;
}

} // namespace

bool openForAppending(QFile& file, const QString& path, QString* error)
{
    return openRegular(file, path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, QIODevice::WriteOnly | QIODevice::Append,
                       error);
}

bool openForReading(QFile& file, const QString& path, QString* error)
{
    return openRegular(file, path, O_RDONLY | O_NOCTTY, QIODevice::ReadOnly, error);
}

bool createNew(QFile& file, const QString& path, Identity* identity, bool* taken, QString* error)
{
    *taken = false;
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    // O_EXCL fails on any name that exists, a link too, whatever it points at.
    Descriptor fd(openRetrying(AT_FDCWD, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (!fd.isOpen()) {
        *taken = errno == EEXIST;
        *error = systemReason(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        *error = systemReason(errno);
        return false;
    }
    file.setFileName(path);
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    fd.release(); // the file closes it
    *identity = identityOf(info);
    return true;
}

bool renameNew(const QString& from, const QString& to, bool* taken, QString* error)
{
    *taken = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (source.isEmpty() || target.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link is made only under a free name,
        // and never follows a link at from.
        result = ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0);
        if (result == 0)
            ::unlink(source.constData());
    }
    if (result != 0) {
        *taken = errno == EEXIST;
        *error = systemReason(errno);
        return false;
    }
    return true;
}

bool keepCopy(const QString& from, const QString& to, Identity* identity, bool* taken, QString* error)
{
    *taken = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const Descriptor in(source.isEmpty() ? -1 : openRetrying(AT_FDCWD, source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info;
    if (!in.isOpen() || ::fstat(in.get(), &info) != 0) {
        *error = errno == ELOOP ? QStringLiteral("a symbolic link is in its place") : systemReason(errno);
        return false;
    }
    *error = notTheFile(info, nullptr);
    if (!error->isEmpty())
        return false;
    *identity = identityOf(info);
    // linkat never follows a link at from; the check above saw a regular file there.
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) == 0) {
        const QString changed = stillTheFile(AT_FDCWD, source.constData(), *identity);
        if (changed.isEmpty())
            return true;
        ::unlink(target.constData());
        *error = changed;
        return false;
    }
    if (errno == EEXIST) {
        *taken = true;
        *error = systemReason(errno);
        return false;
    }
    // No hard links here (FAT, some network folders): a copy, read from the file opened above.
    QFile out;
    Identity made;
    if (!createNew(out, to, &made, taken, error))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 && finish(out, error))
                return true;
            if (n < 0)
                *error = systemReason(errno);
            out.close();
            discardNew(to, made);
            return false;
        }
        if (!write(out, QByteArray::fromRawData(buffer, n), error)) {
            out.close();
            discardNew(to, made);
            return false;
        }
    }
}

void discardNew(const QString& path, const Identity& identity)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (native.isEmpty() || ::lstat(native.constData(), &info) != 0)
        return;
    if (notTheFile(info, &identity).isEmpty())
        ::unlink(native.constData());
}

bool makeFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
        *error = systemReason(errno);
        return false;
    }
    struct stat info;
    if (::lstat(native.constData(), &info) != 0) {
        *error = systemReason(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link is in its place") : QStringLiteral("not a folder");
        return false;
    }
    return true;
}

bool readExisting(const QString& path, const Identity& identity, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    const Descriptor fd(openRetrying(AT_FDCWD, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen()) {
        *error = errno == ELOOP ? QStringLiteral("a symbolic link is in its place") : systemReason(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        *error = systemReason(errno);
        return false;
    }
    *error = notTheFile(info, &identity);
    if (!error->isEmpty())
        return false;
    bytes->clear();
    const qint64 wanted = maxBytes + 1;
    // Room for what the file holds now, so that reading it takes its size once, not more.
    bytes->reserve(qsizetype(qMin<qint64>(qMax<qint64>(info.st_size, 0), wanted)) + 1);
    constexpr qint64 kPiece = 1 << 16;
    while (bytes->size() < wanted) {
        const qsizetype had = bytes->size();
        const qsizetype piece = qsizetype(qMin(kPiece, wanted - had));
        bytes->resize(had + piece);
        const ssize_t n = ::read(fd.get(), bytes->data() + had, size_t(piece));
        if (n < 0 && errno == EINTR) {
            bytes->resize(had);
            continue;
        }
        if (n < 0) {
            *error = systemReason(errno);
            bytes->clear();
            return false;
        }
        bytes->resize(had + n);
        if (n == 0)
            break;
    }
    return true;
}

bool readRegular(const QString& path, qint64 maxBytes, QByteArray* bytes, Identity* identity, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    Descriptor fd(openRetrying(AT_FDCWD, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info;
    if (!fd.isOpen() || ::fstat(fd.get(), &info) != 0) {
        *error = errno == ELOOP ? QStringLiteral("a symbolic link is in its place") : systemReason(errno);
        return false;
    }
    *error = notTheFile(info, nullptr);
    if (!error->isEmpty())
        return false;
    if (info.st_size > maxBytes) {
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    *identity = identityOf(info);
    fd.reset();
    if (!readExisting(path, *identity, maxBytes, bytes, error))
        return false;
    if (bytes->size() > maxBytes) {
        bytes->clear();
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    return true;
}

bool replace(const QString& path, const QByteArray& bytes, const Identity* expected, QString* error, int mode)
{
    return replaceWith(
        path, [&](const PieceWriter& write) { return write(bytes); }, expected, error, mode);
}

bool replaceWith(const QString& path, const std::function<bool(const PieceWriter& write)>& produce,
                 const Identity* expected, QString* error, int mode, Identity* made,
                 const std::function<bool()>& commit)
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        *error = QStringLiteral("not a file name");
        return false;
    }
    // Everything below happens in this folder, whatever becomes of the path's name for it.
    const Descriptor dir(openRetrying(AT_FDCWD, folder.constData(), O_RDONLY | O_DIRECTORY));
    if (!dir.isOpen()) {
        *error = systemReason(errno);
        return false;
    }
    struct stat current;
    const bool exists = ::fstatat(dir.get(), name.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && (errno != ENOENT || expected)) {
        *error = systemReason(errno);
        return false;
    }
    if (exists) {
        *error = notTheFile(current, expected);
        if (!error->isEmpty())
            return false;
    }
    if (mode < 0 && exists)
        mode = int(current.st_mode & 0777);

    // The new contents go beside it under a name of their own, made here and nowhere else.
    QByteArray temporary;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        temporary = "." + name.left(200) + "." + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        out.reset(openRetrying(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                               mode < 0 ? 0666 : 0600));
        if (!out.isOpen() && errno != EEXIST)
            break;
    }
    if (!out.isOpen()) {
        *error = systemReason(errno);
        return false;
    }
    const auto giveUp = [&](const QString& reason) {
        *error = reason;
        out.reset();
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return false;
    };
    if (mode >= 0 && ::fchmod(out.get(), mode_t(mode)) != 0)
        return giveUp(systemReason(errno));
    int writeError = 0;
    const PieceWriter write = [&](QByteArrayView piece) {
        if (writeError == 0 && !writeAll(out.get(), piece))
            writeError = errno;
        return writeError == 0;
    };
    if (!produce(write))
        return giveUp(writeError != 0 ? systemReason(writeError) : QString());
    if (writeError != 0)
        return giveUp(systemReason(writeError));
    if (::fsync(out.get()) != 0)
        return giveUp(systemReason(errno));
    struct stat written;
    if (made && ::fstat(out.get(), &written) == 0)
        *made = identityOf(written);
    if (!out.close())
        return giveUp(systemReason(errno));
    // Just before the rename: what is at the name now must still be what may be replaced.
    if (expected) {
        const QString changed = stillTheFile(dir.get(), name.constData(), *expected);
        if (!changed.isEmpty())
            return giveUp(changed);
    } else {
        struct stat now;
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            const QString changed = notTheFile(now, nullptr);
            if (!changed.isEmpty())
                return giveUp(changed);
        } else if (errno != ENOENT) {
            return giveUp(systemReason(errno));
        }
    }
    if (commit && !commit())
        return giveUp(QString());
    // A rename replaces the name itself: it never writes through a link.
    if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        return giveUp(systemReason(errno));
    return true;
}

bool write(QFile& file, const QByteArray& bytes, QString* error)
{
    errno = 0;
    if (file.write(bytes) == bytes.size())
        return true;
    *error = failureReason(file);
    return false;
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
    errno = 0;
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *error = failureReason(file);
        return false;
    }
    return true;
}

} // namespace OutputFile
