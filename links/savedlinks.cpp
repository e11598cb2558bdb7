#include "savedlinks.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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
    // The folder may be shared: a link planted under the file's name is not followed, and
    // a FIFO there cannot hold the dialog (opened without waiting, then refused).
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = native.isEmpty() ? -1
                              : ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(native.isEmpty() ? ENOENT : errno));
        return AppendResult::CannotOpen;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = QStringLiteral("Not a regular file");
        return AppendResult::CannotOpen;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return AppendResult::CannotOpen;
    }
    // close() keeps quiet about a failed flush, so every step is checked on its own.
    // Qt keeps no reason when a write stops part way (a full disk, a size limit): the
    // error number the system left says it.
    auto systemsWord = [&file] { return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString(); };
    errno = 0;
    bool whole = file.write(bytes) == bytes.size() && file.flush() && file.error() == QFileDevice::NoError;
    if (!whole)
        why = systemsWord();
    errno = 0;
    file.close();
    if (whole && file.error() != QFileDevice::NoError) {
        whole = false;
        why = systemsWord();
    }
    return whole ? AppendResult::Written : AppendResult::CannotWrite;
}

} // namespace SavedLinks
