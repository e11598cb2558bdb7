/*
 * Listens on a Unix domain socket and queues the connections that arrive. listen() binds the path
 * and sets a notifier on the descriptor; onReadable() then accepts in batches, wraps each
 * descriptor in a LocalSocket and announces the batch with one newConnection(). The receiver
 * should call nextPendingConnection() until it returns null, since one signal may stand for
 * several connections.
 */
#include "localserver.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "localsocket.h"
#include "outputfile.h"

namespace {

// Connections taken at one notification, so that a flood of them cannot hold the window's thread.
constexpr int kMaxAcceptAtOnce = 64;
// How long accepting rests when the process is out of descriptors: the notifier would
// otherwise fire again at once, for as long as the shortage lasts.
constexpr int kOutOfDescriptorsRestMs = 100;

} // namespace

LocalServer::LocalServer(QObject* parent)
    : QObject(parent)
{
}

LocalServer::~LocalServer()
{
    // Connections still owned by this server are its children, and QObject's destructor deletes
    // them afterwards.
    close();
}

bool LocalServer::listen(const QString& path)
{
    // A second listen() gives up the old socket and its path first, even if the new attempt then
    // fails.
    close();
    m_error.clear();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The size must be strictly less than the field, so that the zero left by memset() ends the
    // path.
    if (native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path)) {
        m_error = QStringLiteral("The socket path %1 is empty or too long").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot make a socket: %1").arg(OutputFile::systemReason(errno));
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // errno is read before close(), which may change it. The path is not unlinked here, as
        // bind() may have failed because somebody else's socket is there.
        m_error = OutputFile::systemReason(errno);
        ::close(fd);
        return false;
    }
    // Nobody can connect before listen(), so the mode is right before the first connection.
    if (::chmod(native.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_error = OutputFile::systemReason(errno);
        ::close(fd);
        ::unlink(native.constData());
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalServer::onReadable);
    return true;
}

void LocalServer::close()
{
    if (m_notifier) {
        // Disabled before the descriptor is closed, so the notifier does not watch a closed
        // number; deleteLater() allows a call from its own handler.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    m_fd = -1;
    m_path.clear();
}

LocalSocket* LocalServer::nextPendingConnection()
{
    return m_pending.isEmpty() ? nullptr : m_pending.takeFirst();
}

void LocalServer::onReadable()
{
    int accepted = 0;
    while (m_fd >= 0 && accepted < kMaxAcceptAtOnce) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            m_pending.append(new LocalSocket(fd, this));
            ++accepted;
            continue;
        }
        // An interrupted call, or a peer that left before being accepted, says nothing about the
        // connections behind it, so accepting goes on.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && m_notifier) {
            QSocketNotifier* notifier = m_notifier;
            notifier->setEnabled(false);
            // The notifier is also the timer's context object, so its deletion by close() cancels
            // the pending restart.
            QTimer::singleShot(kOutOfDescriptorsRestMs, notifier, [notifier] { notifier->setEnabled(true); });
        }
        break;
    }
    // After a full batch of 64, the notifier fires again for those still waiting in the kernel.
    if (!m_pending.isEmpty())
        Q_EMIT newConnection();
}
