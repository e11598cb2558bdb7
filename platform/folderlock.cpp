/*
 * Holds a folder by an exclusive flock on a file inside it, and counts the holds within this
 * process. acquire() identifies the folder, then either adds to a hold the program has already or
 * opens and locks the file; release() counts down and closes the descriptor at zero. All
 * FolderLock objects share the table of holds, which has no mutex, so calls must not overlap
 * between threads.
 */
#include "folderlock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>

#include "outputfile.h"

const QString FolderLock::kFileName = QStringLiteral(".quorvel.lock");

namespace {

// The lock files this program holds, by folder: their descriptor and how many hold them.
struct Held {
    int fd = -1;
    int count = 0;
};

QHash<QString, Held>& heldFolders()
{
    static QHash<QString, Held> held;
    return held;
}

} // namespace

bool FolderLock::acquire(const QString& folder, QString* error)
{
    if (m_held)
        return true;
    const QByteArray native = QFile::encodeName(folder);
    int dir;
    do {
        dir = ::open(native.isEmpty() ? "." : native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        *error = OutputFile::systemReason(errno);
        return false;
    }
    struct stat info;
    if (::fstat(dir, &info) != 0) {
        *error = OutputFile::systemReason(errno);
        ::close(dir);
        return false;
    }
    // Device and inode name the folder itself, so two spellings of its path, or a symbolic link to
    // it, find the same entry.
    const QString key = QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    auto held = heldFolders().find(key);
    if (held != heldFolders().end()) {
        ::close(dir);
        // flock belongs to the open file, so opening and locking it a second time would conflict
        // with this program's own lock. Counting avoids that.
        ++held->count;
        m_key = key;
        m_held = true;
        return true;
    }
    const QByteArray name = QFile::encodeName(kFileName);
    int fd;
    do {
        // Opened relative to dir, so the lock file lands in the folder just identified even if its
        // path is renamed meanwhile.
        fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // Kept now, because close() may change errno.
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        *error = openError == ELOOP ? QStringLiteral("a symbolic link is in the place of its lock file")
                                    : OutputFile::systemReason(openError);
        return false;
    }
    struct stat lockInfo;
    if (::fstat(fd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        *error = QStringLiteral("its lock file is not a regular file");
        ::close(fd);
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = errno == EWOULDBLOCK ? QStringLiteral("another job is using it") : OutputFile::systemReason(errno);
        ::close(fd);
        return false;
    }
    heldFolders().insert(key, {fd, 1});
    m_key = key;
    m_held = true;
    return true;
}

void FolderLock::release()
{
    if (!m_held)
        return;
    m_held = false;
    auto held = heldFolders().find(m_key);
    // With two holders the count drops from 2 to 1 and the lock stays.
    if (held == heldFolders().end() || --held->count > 0)
        return;
    // Closing the last descriptor of the lock file ends the lock.
    ::close(held->fd);
    heldFolders().erase(held);
}
