#pragma once

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <QString>

// A Unix socket server whose queue of connections waiting to be taken is full: a new
// connection to it stays Connecting until takeOne() makes room.
class FullQueue
{
public:
    FullQueue() = default;
    ~FullQueue()
    {
        for (int fd : std::as_const(m_fds))
            ::close(fd);
    }
    FullQueue(const FullQueue&) = delete;
    FullQueue& operator=(const FullQueue&) = delete;

    // Listens at path with the shortest queue and fills it; false when that fails.
    bool open(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const auto* a = reinterpret_cast<const sockaddr*>(&address);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0)
            return false;
        m_fds.append(m_listener);
        if (::bind(m_listener, a, sizeof(address)) != 0 || ::listen(m_listener, 0) != 0)
            return false;
        for (int k = 0; k < 64; ++k) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            m_fds.append(fd);
            if (::connect(fd, a, sizeof(address)) != 0)
                return errno == EAGAIN;
        }
        return false;
    }
    // Takes the oldest waiting connection, which makes room for one more.
    void takeOne()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            m_fds.append(fd);
    }

private:
    int m_listener = -1;
    QList<int> m_fds;
};
