/*
 * Carries a byte stream over a Unix domain socket without blocking the event loop.
 * connectToServer() settles at once or leaves a timer calling tryConnect() while the server's
 * queue is full; attach() then sets up the two notifiers that drive the rest. Written bytes pass
 * through m_out, which flush() empties from write() and from onWritable(); received bytes gather
 * in m_in until readAll(). A connection ends through closeNow(), reached by abort(), finish() or
 * the destructor, and m_fd is -1 from then on until the next attach().
 */
#include "localsocket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "outputfile.h"

namespace {

// Read at most this much at one notification, so that a fast peer cannot keep the
// window's thread in one handler.
constexpr qsizetype kMaxReadAtOnce = 1024 * 1024;
constexpr qsizetype kReadChunk = 64 * 1024;
// How soon a connection refused for a full queue of waiting connections is tried again:
// the socket gives no notice when a place comes free.
constexpr int kRetryMs = 20;

} // namespace

LocalSocket::LocalSocket(QObject* parent)
    : QObject(parent)
{
}

LocalSocket::LocalSocket(int fd, QObject* parent)
    : QObject(parent)
{
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    attach(fd);
}

LocalSocket::~LocalSocket()
{
    // No signal goes out from here: closeNow() emits none, unlike abort().
    closeNow();
}

void LocalSocket::attach(int fd)
{
    m_fd = fd;
    m_state = State::Connected;
    m_peerClosed = false;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A stream socket with room in its buffer is writable all the time, so this notifier would
    // fire without end. flush() turns it on only when the peer takes no more.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalSocket::onWritable);
}

void LocalSocket::connectToServer(const QString& path)
{
    abort();
    m_error.clear();
    m_in.clear();
    m_out.clear();
    m_outDone = 0;
    m_path = QFile::encodeName(path);
    sockaddr_un address;
    // sun_path must also hold the ending null byte, so the length has to stay below its size: on
    // Linux, with 108 bytes, a name of 107 passes and one of 108 is refused.
    if (m_path.isEmpty() || size_t(m_path.size()) >= sizeof(address.sun_path)) {
        m_error = QStringLiteral("Cannot connect to %1: the name is empty or too long").arg(path);
        return;
    }
    m_state = State::Connecting;
    tryConnect();
}

void LocalSocket::tryConnect()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_state = State::Unconnected;
        m_error = QStringLiteral("Cannot make a socket: %1").arg(OutputFile::systemReason(errno));
        return;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    if (result == 0) {
        attach(fd);
        flush(); // what was written while connecting
        return;
    }
    ::close(fd);
    if (error == EAGAIN) {
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(kRetryMs);
            connect(m_retry, &QTimer::timeout, this, [this] {
                if (m_state != State::Connecting)
                    return;
                tryConnect();
                // tryConnect() has either started the timer again, the state then still
                // Connecting, or settled the matter. Only a try made from the timer announces the
                // end; one settled inside connectToServer() is seen from state().
                if (m_state != State::Connecting)
                    Q_EMIT connectingEnded();
            });
        }
        m_retry->start();
        return;
    }
    m_state = State::Unconnected;
    m_error = QStringLiteral("Cannot connect to %1: %2").arg(QFile::decodeName(m_path), OutputFile::systemReason(error));
}

bool LocalSocket::write(const QByteArray& bytes)
{
    if (m_state != State::Connected && m_state != State::Connecting)
        return false;
    m_out.append(bytes);
    if (m_state == State::Connected)
        flush();
    return true;
}

QByteArray LocalSocket::readAll()
{
    return std::exchange(m_in, QByteArray());
}

void LocalSocket::flush()
{
    while (m_fd >= 0 && m_outDone < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outDone, size_t(m_out.size() - m_outDone),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outDone += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            // Keeps the queue from holding what was written long ago.
            if (m_outDone > m_out.size() / 2) {
                // With 100 bytes queued and 60 taken, the 60 are cut off and 40 stay with
                // m_outDone 0; at 50 taken nothing moves yet, which keeps the copying rare.
                m_out.remove(0, m_outDone);
                m_outDone = 0;
            }
            return;
        }
        // A send() that takes 0 bytes sets no errno, so EPIPE stands in for it.
        failLater(n < 0 ? errno : EPIPE);
        return;
    }
    m_out.clear();
    m_outDone = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void LocalSocket::onWritable()
{
    flush();
    if (m_state == State::Closing && bytesToWrite() == 0 && m_fd >= 0)
        finish();
}

void LocalSocket::onReadable()
{
    if (m_fd < 0)
        return;
    qsizetype got = 0;
    // The cap is tested before a chunk is read, so one notification can go past it by up to a
    // chunk less one byte: with 1048575 bytes got, another 65536 may follow.
    while (got < kMaxReadAtOnce) {
        const qsizetype old = m_in.size();
        m_in.resize(old + kReadChunk);
        const ssize_t n = ::recv(m_fd, m_in.data() + old, size_t(kReadChunk), MSG_DONTWAIT);
        m_in.resize(old + qMax<ssize_t>(n, 0));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0)
            m_error = QStringLiteral("The connection failed: %1").arg(OutputFile::systemReason(errno));
        m_peerClosed = true;
        // Nothing more will come: the notifier would only fire again and again.
        m_readNotifier->setEnabled(false);
        break;
    }
    if (m_emitting) {
        // The handler of readyRead() runs an event loop of its own; it hears of these once it returns.
        m_readWhileEmitting = m_readWhileEmitting || got > 0;
        return;
    }
    // A handler of readyRead() may delete this object; no member may be touched after the signal
    // until self has been checked.
    QPointer<LocalSocket> self(this);
    if (got > 0) {
        m_emitting = true;
        // Bytes read by a nested event loop bring another round, unless the handler has already
        // taken them or closed the connection.
        do {
            m_readWhileEmitting = false;
            Q_EMIT readyRead();
        } while (self && m_fd >= 0 && m_readWhileEmitting && !m_in.isEmpty());
        if (!self)
            return;
        m_emitting = false;
    }
    // Comes last, so that the final bytes are announced before disconnected().
    if (m_peerClosed && m_fd >= 0)
        finish();
}

void LocalSocket::failLater(int error)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("The connection failed: %1").arg(OutputFile::systemReason(error));
    m_out.clear();
    m_outDone = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    const int fd = m_fd;
    // Queued, so that write() returns to its caller before disconnected() goes out, whose handler
    // may delete this object.
    QMetaObject::invokeMethod(
        this,
        [this, fd] {
            // Unless this connection has ended already, or a new one has taken its place.
            if (m_fd == fd && m_fd >= 0)
                finish();
        },
        Qt::QueuedConnection);
}

void LocalSocket::disconnectFromServer()
{
    if (m_state == State::Connected && bytesToWrite() > 0) {
        m_state = State::Closing;
        // From here onWritable() brings the end, through the notifier flush() left on; bytes the
        // peer still sends are not read.
        m_readNotifier->setEnabled(false);
        return;
    }
    abort();
}

void LocalSocket::abort()
{
    // Both are asked first, since closeNow() resets them.
    const bool wasConnected = m_fd >= 0;
    const bool wasConnecting = m_state == State::Connecting;
    closeNow();
    m_out.clear();
    m_outDone = 0;
    if (wasConnected)
        Q_EMIT disconnected();
    else if (wasConnecting)
        Q_EMIT connectingEnded();
}

void LocalSocket::finish()
{
    closeNow();
    Q_EMIT disconnected();
}

// Emits nothing; that is left to the callers. m_in and m_error stay, so unread bytes and the
// reason can still be taken after disconnected().
void LocalSocket::closeNow()
{
    if (m_retry)
        m_retry->stop();
    // A notifier may be the very one whose handler is running: it goes once that has returned.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_state = State::Unconnected;
    m_emitting = false;
}
