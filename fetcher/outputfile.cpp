#include "outputfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace OutputFile {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString failureReason(const QFile& file)
{
    return errno != 0 ? systemReason(errno) : file.errorString();
}

bool openForAppending(QFile& file, const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        *error = systemReason(ENOENT);
        return false;
    }
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = systemReason(errno);
        return false;
    }
    // Opened without waiting, so that a FIFO put in its place cannot hold the program;
    // only a regular file is written to.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("Not a regular file");
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(fd);
        return false;
    }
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
