#include "devtoolspipe.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>

namespace {

// Read at most this much per wake, so that a flood leaves the event loop live.
constexpr qsizetype kReadChunk = 1024 * 1024;
// Descriptors below this are the child's 0 to 4: ours are moved above, so that the dup2
// in the child never overwrites one end with another.
constexpr int kFirstFreeFd = 10;

// fd moved to a close-on-exec descriptor at kFirstFreeFd or above; -1 on failure.
int moveUp(int fd)
{
    if (fd < 0)
        return -1;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeFd);
    ::close(fd);
    return moved;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

const QString DevToolsPipe::kClosed = QStringLiteral("Chromium closed its pipe");

DevToolsPipe::DevToolsPipe(qint64 maxMessageBytes, QObject* parent)
    : QObject(parent)
    , m_reader(maxMessageBytes)
{
}

DevToolsPipe::~DevToolsPipe()
{
    close();
}

bool DevToolsPipe::prepare(QProcess* process, QString* error)
{
    close();
    // The commands go over a socket pair rather than a pipe: a write after Chromium's end
    // then fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE, which ends this program.
    int commands[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        *error = QStringLiteral("no pipe for Chromium: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        for (int& fd : commands)
            closeFd(fd);
        return false;
    }
    m_writeFd = moveUp(commands[0]);
    m_childRead = moveUp(commands[1]);
    m_readFd = moveUp(replies[0]);
    m_childWrite = moveUp(replies[1]);
    if (m_writeFd < 0 || m_childRead < 0 || m_readFd < 0 || m_childWrite < 0) {
        *error = QStringLiteral("no pipe for Chromium: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close();
        return false;
    }
    fcntl(m_writeFd, F_SETFL, fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    fcntl(m_readFd, F_SETFL, fcntl(m_readFd, F_GETFL) | O_NONBLOCK);
    const int childRead = m_childRead;
    const int childWrite = m_childWrite;
    // Runs in the child between fork and exec: only async-signal-safe calls. dup2 clears
    // close-on-exec on the new descriptors; every other one of ours closes at the exec.
    // A group of its own lets the end take Chromium's helper processes with it.
    process->setChildProcessModifier([childRead, childWrite] {
        setpgid(0, 0);
        dup2(childRead, 3);
        dup2(childWrite, 4);
    });
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onReadable);
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onWritable);
    return true;
}

void DevToolsPipe::childStarted()
{
    closeFd(m_childRead);
    closeFd(m_childWrite);
}

void DevToolsPipe::send(const QJsonObject& message)
{
    if (m_writeFd < 0)
        return;
    m_out += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_out += '\0';
    flush();
}

void DevToolsPipe::close()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    closeFd(m_readFd);
    closeFd(m_writeFd);
    closeFd(m_childRead);
    closeFd(m_childWrite);
    m_out.clear();
    m_outPos = 0;
}

void DevToolsPipe::onReadable()
{
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    const ssize_t got = ::read(m_readFd, chunk.data(), size_t(chunk.size()));
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        fail(QStringLiteral("the pipe from Chromium broke: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    if (got == 0) {
        fail(kClosed);
        return;
    }
    chunk.truncate(got);
    m_reader.append(chunk);
    for (;;) {
        QJsonObject message;
        switch (m_reader.next(&message)) {
        case DevToolsMessageReader::Status::NeedMore:
            return;
        case DevToolsMessageReader::Status::Malformed:
            fail(QStringLiteral("Chromium sent a malformed message"));
            return;
        case DevToolsMessageReader::Status::TooLong:
            fail(QStringLiteral("Chromium sent a message over %1 MiB").arg(m_reader.maxMessageBytes() / (1024 * 1024)));
            return;
        case DevToolsMessageReader::Status::Message:
            // A handler may close the pipe.
            Q_EMIT messageReceived(message);
            if (m_readFd < 0)
                return;
            break;
        }
    }
}

void DevToolsPipe::onWritable()
{
    flush();
}

void DevToolsPipe::flush()
{
    while (m_outPos < m_out.size()) {
        const ssize_t put = ::send(m_writeFd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            fail(QStringLiteral("the pipe to Chromium broke: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        m_outPos += put;
    }
    m_out.clear();
    m_outPos = 0;
    m_writeNotifier->setEnabled(false);
}

void DevToolsPipe::fail(const QString& reason)
{
    if (m_readFd < 0)
        return;
    close();
    Q_EMIT failed(reason);
}
