/*
 * Keeps one folder open by descriptor and makes, reads, links, renames and replaces files in it by
 * plain name. open(), openChosen() or openParent() gives the object its folder; the file
 * operations then go through nativeName(), which refuses a name with a slash and gives the kept
 * reason when the folder did not open. Names are used with the *at calls on m_fd, so a folder
 * moved or renamed meanwhile makes no difference. Files are compared by device and inode, on an
 * opened descriptor where that can be done. The operations return false with a reason in error,
 * except discardNew(), which reports nothing.
 */
#include "outputfolder.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

using OutputFile::Identity;
using OutputFile::systemReason;

namespace {

const QString kLinkInPlace = QStringLiteral("a symbolic link is in its place");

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
    // fd must not be the descriptor already held: it would be closed and then kept.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes it now; false when the system reports the close failed (a write that did
    // not reach the disk).
    bool close()
    {
        // Given up before ::close(), so the destructor does not close the number again, even when
        // close() fails.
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
            // A write of nothing sets no errno, yet callers read the reason from it.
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
    // The link comes first, as it would otherwise be told only as not a regular file. Without
    // expected, any regular file will do.
    if (S_ISLNK(info.st_mode))
        return kLinkInPlace;
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (expected && identityOf(info) != *expected)
        return QStringLiteral("another file is in its place");
    return QString();
}

// The reason an open without following a link failed with error.
QString openFailure(int error)
{
    // With O_NOFOLLOW the open of a link fails with ELOOP, which strerror() would describe as too
    // many levels of links.
    return error == ELOOP ? kLinkInPlace : systemReason(error);
}

// Checks that the file at name in dir is still the expected one, through a descriptor
// opened without following a link; "" when it is.
QString stillTheFile(int dir, const char* name, const Identity& expected)
{
    // O_NONBLOCK lets the open of a FIFO return at once; its type is then refused below.
    const Descriptor fd(openRetrying(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen())
        return openFailure(errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return systemReason(errno);
    return notTheFile(info, &expected);
}

// Opens name in dir as a folder, never through a link; -1 with the reason in error.
int openFolderAt(int dir, const char* name, QString* error)
{
    // O_NONBLOCK: a FIFO in its place never holds the open, whatever the order of checks.
    const int fd = openRetrying(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0)
        return fd;
    // Kept because fstatat() may overwrite errno.
    const int failed = errno;
    struct stat info;
    // Either error may mean a link: which one depends on what it points at.
    if ((failed == ELOOP || failed == ENOTDIR) && ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        *error = S_ISLNK(info.st_mode) ? kLinkInPlace : QStringLiteral("not a folder");
    else
        *error = systemReason(failed);
    return -1;
}

// name in the system's encoding when it is a plain name in a folder, else "" with the reason.
QByteArray plainName(const QString& name, QString* error)
{
    const QByteArray native = QFile::encodeName(name);
    // A slash would lead out of the folder or deeper into it, "." and ".." name folders, and a
    // null byte would cut the name short in the system call.
    if (native.isEmpty() || native == "." || native == ".." || native.contains('/') || native.contains('\0')) {
        *error = QStringLiteral("not a file name");
        return QByteArray();
    }
    return native;
}

// path in the system's encoding without the slashes that end it ("/" stays), which would
// make the system follow a link at its last part.
QByteArray withoutEndingSlashes(const QString& path)
{
    QByteArray native = QFile::encodeName(path);
    // "a/b//" becomes "a/b", and "//" becomes "/".
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

} // namespace

OutputFolder::~OutputFolder()
{
    reset();
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept
{
    // Moved onto itself, the object would clear its own path below.
    if (this != &other) {
        reset(std::exchange(other.m_fd, -1), other.m_path);
        other.m_path.clear();
    }
    return *this;
}

void OutputFolder::reset(int fd, const QString& path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_path = path;
    m_openError.clear();
}

bool OutputFolder::failed(const QString& error)
{
    // Kept for nativeName(), which gives it as the reason for each later operation on this folder
    // until the next reset().
    m_openError = error;
    return false;
}

bool OutputFolder::open(const QString& path, QString* error)
{
    // The folder held before is given up first, so a failed open leaves none rather than the old
    // one.
    reset();
    const QByteArray native = withoutEndingSlashes(path);
    if (native.isEmpty() || native.contains('\0')) {
        *error = systemReason(ENOENT);
        return failed(*error);
    }
    const int fd = openFolderAt(AT_FDCWD, native.constData(), error);
    if (fd < 0)
        return failed(*error);
    reset(fd, path);
    return true;
}

bool OutputFolder::openChosen(const QString& path, QString* error)
{
    reset();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        *error = systemReason(ENOENT);
        return failed(*error);
    }
    // No O_NOFOLLOW here, unlike in open(): a link at path is followed to its folder.
    const int fd = openRetrying(AT_FDCWD, native.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        *error = systemReason(errno);
        return failed(*error);
    }
    reset(fd, path);
    return true;
}

bool OutputFolder::openParent(const QString& path, QString* name, QString* error)
{
    reset();
    const QByteArray native = withoutEndingSlashes(path);
    // "/a/b.txt" gives folder "/a" and name "b.txt"; "/b.txt" gives folder "/"; "b.txt" has no
    // slash and gives ".". A path of "/" leaves an empty name, which plainName() refuses.
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    *name = QFile::decodeName(native.mid(slash + 1));
    if (plainName(*name, error).isEmpty() || folder.contains('\0'))
        return failed(*error);
    // Only a place to work in: the *at calls need no right to list the folder.
    const int fd = openRetrying(AT_FDCWD, folder.constData(), O_PATH | O_DIRECTORY);
    if (fd < 0) {
        *error = systemReason(errno);
        return failed(*error);
    }
    // A slash at 0 keeps one byte, "/"; without a slash the path stays empty and filePath() gives
    // the bare name.
    reset(fd, slash < 0 ? QString() : QFile::decodeName(native.left(qMax<qsizetype>(slash, 1))));
    return true;
}

QString OutputFolder::filePath(const QString& name) const
{
    if (m_path.isEmpty())
        return name;
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

QByteArray OutputFolder::nativeName(const QString& name, QString* error) const
{
    // A folder that could not be opened says why, for each file asked of it.
    if (m_fd < 0) {
        *error = m_openError.isEmpty() ? QStringLiteral("the folder is not open") : m_openError;
        return QByteArray();
    }
    return plainName(name, error);
}

bool OutputFolder::openFolder(const QString& name, OutputFolder* folder, QString* error) const
{
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    // A name already taken is not a failure yet: openFolderAt() decides whether it is a folder and
    // refuses a link or a file. The umask narrows 0777.
    if (::mkdirat(m_fd, native.constData(), 0777) != 0 && errno != EEXIST) {
        *error = systemReason(errno);
        return false;
    }
    const int fd = openFolderAt(m_fd, native.constData(), error);
    if (fd < 0)
        return false;
    folder->reset(fd, filePath(name));
    return true;
}

bool OutputFolder::status(const QString& name, Status* status, QString* error) const
{
    *status = Status();
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    struct stat info;
    if (::fstatat(m_fd, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is an answer, not a failure: the result is true, with status as Status()
        // made it.
        if (errno == ENOENT)
            return true;
        *error = systemReason(errno);
        return false;
    }
    status->exists = true;
    status->isFile = S_ISREG(info.st_mode);
    status->isLink = S_ISLNK(info.st_mode);
    status->isFolder = S_ISDIR(info.st_mode);
    status->size = qint64(info.st_size);
    status->identity = identityOf(info);
    return true;
}

bool OutputFolder::createNew(QFile& file, const QString& name, Identity* identity, bool* taken, QString* error) const
{
    *taken = false;
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    // O_EXCL fails on any name that exists, a link too, whatever it points at.
    Descriptor fd(openRetrying(m_fd, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (!fd.isOpen()) {
        *taken = errno == EEXIST;
        *error = systemReason(errno);
        return false;
    }
    // Taken from the descriptor, so it is the file made here, whatever the name has come to mean
    // since.
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        *error = systemReason(errno);
        return false;
    }
    file.setFileName(filePath(name));
    // Until this succeeds fd still owns the descriptor and closes it on the way out; release()
    // comes only afterwards, or it would be closed twice.
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    fd.release(); // the file closes it
    *identity = identityOf(info);
    return true;
}

bool OutputFolder::renameNew(const QString& from, const QString& to, bool* taken, QString* error) const
{
    return renameNew(from, *this, to, taken, error);
}

bool OutputFolder::renameNew(const QString& from, const OutputFolder& target, const QString& to, bool* taken,
                             QString* error) const
{
    *taken = false;
    const QByteArray source = nativeName(from, error);
    const QByteArray destination = target.nativeName(to, error);
    if (source.isEmpty() || destination.isEmpty())
        return false;
    // RENAME_NOREPLACE makes the check for a free name and the rename one step, which a look
    // followed by a rename could not be.
    int result = ::renameat2(m_fd, source.constData(), target.m_fd, destination.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link is made only under a free name,
        // and never follows a link at from.
        result = ::linkat(m_fd, source.constData(), target.m_fd, destination.constData(), 0);
        if (result == 0)
            ::unlinkat(m_fd, source.constData(), 0);
    }
    if (result != 0) {
        *taken = errno == EEXIST;
        *error = systemReason(errno);
        return false;
    }
    return true;
}

bool OutputFolder::keepCopy(const QString& from, const QString& to, Identity* identity, bool* taken,
                            QString* error) const
{
    return keepCopy(from, *this, to, identity, taken, error);
}

bool OutputFolder::keepCopy(const QString& from, const OutputFolder& target, const QString& to, Identity* identity,
                            bool* taken, QString* error) const
{
    *taken = false;
    const QByteArray source = nativeName(from, error);
    const QByteArray destination = target.nativeName(to, error);
    if (source.isEmpty() || destination.isEmpty())
        return false;
    // Stays open to the end, so the copy further down reads the very file whose identity was
    // taken, even if the name changes.
    const Descriptor in(openRetrying(m_fd, source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info;
    if (!in.isOpen() || ::fstat(in.get(), &info) != 0) {
        *error = openFailure(errno);
        return false;
    }
    *error = notTheFile(info, nullptr);
    if (!error->isEmpty())
        return false;
    *identity = identityOf(info);
    // linkat never follows a link at from; the check above saw a regular file there.
    if (::linkat(m_fd, source.constData(), target.m_fd, destination.constData(), 0) == 0) {
        // linkat() went by name, so the file may have been exchanged since it was opened; a link
        // to another file is taken away again.
        const QString changed = stillTheFile(m_fd, source.constData(), *identity);
        if (changed.isEmpty())
            return true;
        ::unlinkat(target.m_fd, destination.constData(), 0);
        *error = changed;
        return false;
    }
    // errno is still that of linkat(): nothing else has run since it failed.
    if (errno == EEXIST) {
        *taken = true;
        *error = systemReason(errno);
        return false;
    }
    // No hard links here (FAT, some network folders): a copy, read from the file opened above.
    QFile out;
    // Lets discardNew() remove the copy only while it is still the file made here.
    Identity made;
    if (!target.createNew(out, to, &made, taken, error))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // finish() also flushes and closes out, so a full disk found only at the end fails the
            // copy and has it removed.
            if (n == 0 && OutputFile::finish(out, error))
                return true;
            if (n < 0)
                *error = systemReason(errno);
            out.close();
            target.discardNew(to, made);
            return false;
        }
        if (!OutputFile::write(out, QByteArray::fromRawData(buffer, n), error)) {
            out.close();
            target.discardNew(to, made);
            return false;
        }
    }
}

void OutputFolder::discardNew(const QString& name, const Identity& identity) const
{
    QString error;
    const QByteArray native = nativeName(name, &error);
    struct stat info;
    if (native.isEmpty() || ::fstatat(m_fd, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A link, another kind of file or another file at the name makes notTheFile() answer with a
    // reason, and it stays.
    if (notTheFile(info, &identity).isEmpty())
        ::unlinkat(m_fd, native.constData(), 0);
}

bool OutputFolder::readExisting(const QString& name, const Identity& identity, qint64 maxBytes, QByteArray* bytes,
                                QString* error) const
{
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    const Descriptor fd(openRetrying(m_fd, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen()) {
        *error = openFailure(errno);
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
    // With maxBytes 10, up to 11 bytes are read: a file of 50 bytes gives 11 and true, and the
    // caller sees from the size that it is larger.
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
            // Undoes the resize, else bytes never read would count as contents.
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

bool OutputFolder::readRegular(const QString& name, qint64 maxBytes, QByteArray* bytes, Identity* identity,
                               QString* error) const
{
    // The name is looked at before it is opened, so a FIFO, device or link found here is refused
    // without an open.
    Status status;
    if (!this->status(name, &status, error))
        return false;
    if (!status.exists) {
        *error = systemReason(ENOENT);
        return false;
    }
    if (status.isLink || !status.isFile) {
        *error = status.isLink ? QStringLiteral("a symbolic link is in its place") : QStringLiteral("not a regular file");
        return false;
    }
    if (status.size > maxBytes) {
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    *identity = status.identity;
    if (!readExisting(name, *identity, maxBytes, bytes, error))
        return false;
    // It may have grown since the look: with maxBytes 100 and a size of 80 then, 300 bytes now
    // come back as 101 and are refused.
    if (bytes->size() > maxBytes) {
        bytes->clear();
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    return true;
}

bool OutputFolder::replace(const QString& name, const QByteArray& bytes, const Identity* expected, QString* error,
                           int mode) const
{
    return replaceWith(
        name, [&](const OutputFile::PieceWriter& write) { return write(bytes); }, expected, error, mode);
}

bool OutputFolder::replaceWith(const QString& name,
                               const std::function<bool(const OutputFile::PieceWriter& write)>& produce,
                               const Identity* expected, QString* error, int mode, Identity* made,
                               const std::function<bool()>& commit) const
{
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    const int dir = m_fd;
    struct stat current;
    const bool exists = ::fstatat(dir, native.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0;
    // A missing file is fine for a new one, but not when expected names the file to be replaced.
    if (!exists && (errno != ENOENT || expected)) {
        *error = systemReason(errno);
        return false;
    }
    if (exists) {
        *error = notTheFile(current, expected);
        if (!error->isEmpty())
            return false;
    }
    // Of the old file's mode only the permission bits are taken, so 0100640 gives 0640.
    if (mode < 0 && exists)
        mode = int(current.st_mode & 0777);

    // The new contents go beside it under a name of their own, made here and nowhere else.
    QByteArray temporary;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        // At most 1 + 200 + 1 + 8 = 210 bytes, since 32 random bits make up to eight hex digits;
        // that stays under the 255 that Linux file systems commonly allow a name.
        temporary = "." + native.left(200) + "." + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // With a mode to set later, only the owner has access until fchmod(); otherwise 0666 is
        // narrowed by the umask.
        out.reset(openRetrying(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                               mode < 0 ? 0666 : 0600));
        if (!out.isOpen() && errno != EEXIST)
            break;
    }
    if (!out.isOpen()) {
        *error = systemReason(errno);
        return false;
    }
    // Failures from here on go through this, so that the temporary file is removed. reason is
    // built before the call, while errno is still that of the failed step.
    const auto giveUp = [&](const QString& reason) {
        *error = reason;
        out.reset();
        ::unlinkat(dir, temporary.constData(), 0);
        return false;
    };
    if (mode >= 0 && ::fchmod(out.get(), mode_t(mode)) != 0)
        return giveUp(systemReason(errno));
    int writeError = 0;
    const OutputFile::PieceWriter write = [&](QByteArrayView piece) {
        // The first failure is kept and later pieces are refused, so a producer that ignores a
        // false answer cannot hide a gap in the contents.
        if (writeError == 0 && !writeAll(out.get(), piece))
            writeError = errno;
        return writeError == 0;
    };
    if (!produce(write))
        return giveUp(writeError != 0 ? systemReason(writeError) : QString());
    if (writeError != 0)
        return giveUp(systemReason(writeError));
    // The contents must be on disk before the name points at them, else a crash soon after the
    // rename could leave an empty or partial file.
    if (::fsync(out.get()) != 0)
        return giveUp(systemReason(errno));
    struct stat written;
    // Set before commit is called, so commit can use it; it is no sign that the replacement
    // succeeded.
    if (made && ::fstat(out.get(), &written) == 0)
        *made = identityOf(written);
    if (!out.close())
        return giveUp(systemReason(errno));
    // Just before the rename: what is at the name now must still be what may be replaced.
    if (expected) {
        const QString changed = stillTheFile(dir, native.constData(), *expected);
        if (!changed.isEmpty())
            return giveUp(changed);
    } else {
        // Without expected, a regular file that appeared or changed meanwhile is still replaced,
        // while a link or folder is not.
        struct stat now;
        if (::fstatat(dir, native.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            const QString changed = notTheFile(now, nullptr);
            if (!changed.isEmpty())
                return giveUp(changed);
        } else if (errno != ENOENT) {
            return giveUp(systemReason(errno));
        }
    }
    // An empty reason tells a stop by commit from a failure. After true the rename can still fail,
    // so only the result of this method says that the file is in place.
    if (commit && !commit())
        return giveUp(QString());
    // A rename replaces the name itself: it never writes through a link.
    if (::renameat(dir, temporary.constData(), dir, native.constData()) != 0)
        return giveUp(systemReason(errno));
    return true;
}

bool OutputFolder::openRegular(QFile& file, const QString& name, int flags, QIODevice::OpenMode mode,
                               QString* error) const
{
    const QByteArray native = nativeName(name, error);
    if (native.isEmpty())
        return false;
    // Opened without waiting, so that a FIFO or a device put in its place cannot hold the
    // program.
    Descriptor fd(openRetrying(m_fd, native.constData(), flags | O_NONBLOCK, 0666));
    if (!fd.isOpen()) {
        *error = systemReason(errno);
        return false;
    }
    struct stat info;
    // Asked of the opened descriptor, so the file checked is the file used. O_NONBLOCK is taken
    // off only after this, for the ordinary reads and writes that follow.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("Not a regular file");
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    file.setFileName(filePath(name));
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        return false;
    }
    fd.release(); // the file closes it
    return true;
}

bool OutputFolder::openForAppending(QFile& file, const QString& name, QString* error) const
{
    // O_APPEND puts each write at the end of the file as it is then, also when another process
    // appends. O_NOFOLLOW makes a link at the name fail the open.
    return openRegular(file, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                       QIODevice::WriteOnly | QIODevice::Append, error);
}

bool OutputFolder::openForReading(QFile& file, const QString& name, QString* error) const
{
    return openRegular(file, name, O_RDONLY | O_NOCTTY | O_NOFOLLOW, QIODevice::ReadOnly, error);
}

bool OutputFolder::openLinkedForReading(QFile& file, const QString& name, QString* error) const
{
    // Without O_NOFOLLOW a link is followed, and the check for a regular file falls on what it
    // points at.
    return openRegular(file, name, O_RDONLY | O_NOCTTY, QIODevice::ReadOnly, error);
}
