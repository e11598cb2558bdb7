/*
 * Serves the item to fetchers over a Unix domain socket, with signals from the sockets driving the
 * work. listen() first makes sure of a private folder, then picks a name in it by probing what is
 * there. Each accepted peer gets an entry in m_connections with its own reader; onReadyRead()
 * feeds that reader and answers the messages it yields. A poke, like the program's own
 * setItemText(), goes through storeItemText() and then notifyLinked(). drop() is the one place
 * where an entry ends, and send() may call it, so code that sends must expect its connection to be
 * gone afterwards.
 */
#include "ddeserver.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include "ddemessagereader.h"
#include "ddeprotocol.h"
#include "localsocket.h"

namespace {

// sun_path holds 108 bytes, the terminating zero included.
constexpr qsizetype kMaxSocketPath = 107;
// Names tried in the folder when sockets that answer hold the first ones.
constexpr int kSocketNames = 8;
const QString kSocketPrefix = QStringLiteral("quorvel-");

// What a name in the socket folder holds.
enum class SocketState {
    Free,     // nothing
    Live,     // a socket that takes connections
    Stale,    // a socket of ours that refuses them: its program died
    Foreign,  // anything else: not ours to remove
};

// Finds out by a trial connection whether a program still listens at path. Every doubtful case
// ends as Foreign, because callers unlink only what is Stale.
SocketState probeSocket(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? SocketState::Free : SocketState::Foreign;
    // lstat() does not follow a symbolic link, so a link to a socket is Foreign too. The length
    // test also keeps the memcpy() below inside sun_path, with a zero left after the name.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid() || native.size() > kMaxSocketPath)
        return SocketState::Foreign;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SocketState::Foreign;
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int result = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof(address));
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS)
        return SocketState::Live; // EAGAIN: listening, with a full backlog
    return error == ECONNREFUSED ? SocketState::Stale : SocketState::Foreign;
}

// True when name is "quorvel-<pid>..." of a process that no longer runs here.
bool processHasEnded(const QString& name)
{
    // For "quorvel-412-3" the digits end at the second hyphen, which gives process 412. Signal 0
    // delivers nothing and only tests for the process; a failure other than ESRCH, such as EPERM,
    // means that it exists.
    qsizetype end = kSocketPrefix.size();
    while (end < name.size() && name.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 pid = name.mid(kSocketPrefix.size(), end - kSocketPrefix.size()).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes the sockets that instances which died left in folder.
void removeStaleSockets(const QString& folder)
{
    // QDir lists sockets only when System is among the filters.
    const QStringList names = QDir(folder).entryList({kSocketPrefix + QLatin1Char('*')}, QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = folder + name;
        // Both tests must agree: a process number may have been reused, and a socket that still
        // answers must stay whatever its name says.
        if (processHasEnded(name) && probeSocket(path) == SocketState::Stale)
            ::unlink(QFile::encodeName(path).constData());
    }
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isUtf8(const QByteArray& bytes)
{
    // QString::fromUtf8() replaces bad bytes without reporting them, so a decoder that remembers
    // errors is run here and its text is thrown away.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

DdeServer::DdeServer(QObject* parent)
    : QObject(parent)
    , m_expectedUid(uint(::geteuid()))
{
    connect(&m_server, &LocalServer::newConnection, this, &DdeServer::onNewConnection);
}

DdeServer::~DdeServer()
{
    // A copy of the keys, since drop() erases from m_connections.
    const QList<LocalSocket*> sockets = m_connections.keys();
    for (LocalSocket* socket : sockets)
        drop(socket);
    m_server.close();
}

QString DdeServer::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + (runtime.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QStringLiteral("quorvel/");
    return QStringLiteral("/tmp/quorvel-%1/").arg(::geteuid());
}

bool DdeServer::preparePrivateFolder(const QString& folder, QString* error)
{
    // With a slash at the end, lstat() would follow a symbolic link and examine its target instead
    // of the link itself.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    // A folder that exists already is no error here; it goes through the same checks below as a
    // new one.
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken more than we asked for: the owner must be able to enter.
        ::chmod(native.constData(), 0700);
    } else if (errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1: %2").arg(path, systemError(errno));
        return false;
    }
    struct stat info;
    if (::lstat(native.constData(), &info) != 0) {
        if (error)
            *error = QStringLiteral("Cannot examine the folder %1: %2").arg(path, systemError(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        if (error)
            *error = QStringLiteral("The folder %1 belongs to another user").arg(path);
        return false;
    }
    // The mask 077 picks the group and other bits: mode 0750 leaves 050 and is refused, 0700
    // leaves nothing and passes.
    if ((info.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("The folder %1 is open to other users").arg(path);
        return false;
    }
    return true;
}

bool DdeServer::listen(const QString& folder)
{
    // Gives up an earlier listening socket first. Entries in m_connections stay, so peers accepted
    // before are still served.
    close();
    m_error.clear();
    QString dir = folder.isEmpty() ? defaultFolder() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!preparePrivateFolder(dir, &m_error))
        return false;
    const QString base = dir + kSocketPrefix + QString::number(QCoreApplication::applicationPid());
    QString path;
    // Process 412 tries quorvel-412, then quorvel-412-1 up to quorvel-412-7. A name that is Live
    // or Foreign leaves path empty, and that keeps the loop going.
    for (int n = 0; n < kSocketNames && path.isEmpty(); ++n) {
        const QString candidate = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
        if (QFile::encodeName(candidate).size() > kMaxSocketPath) {
            // Later candidates are never shorter, so there is no point in trying them.
            m_error = QStringLiteral("The socket path %1 is too long").arg(candidate);
            return false;
        }
        switch (probeSocket(candidate)) {
        case SocketState::Stale:
            ::unlink(QFile::encodeName(candidate).constData());
            path = candidate;
            break;
        case SocketState::Free:
            path = candidate;
            break;
        case SocketState::Live:
        case SocketState::Foreign:
            break;
        }
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("The folder %1 holds no free name for a socket").arg(dir);
        return false;
    }
    if (!m_server.listen(path)) {
        m_error = QStringLiteral("Cannot listen at %1: %2").arg(path, m_server.errorString());
        return false;
    }
    m_path = path;
    // Our own socket survives this sweep because its name carries the number of a running process.
    removeStaleSockets(dir);
    return true;
}

bool DdeServer::isListening() const
{
    return m_server.isListening();
}

void DdeServer::close()
{
    if (m_server.isListening())
        m_server.close();
    m_path.clear();
}

QString DdeServer::socketPath() const
{
    return m_path;
}

QString DdeServer::itemText() const
{
    return m_get ? m_get() : m_text;
}

bool DdeServer::setItemText(const QString& text)
{
    // A UTF-16 unit takes at most three bytes of UTF-8: most texts need no counting.
    if (text.size() > DdeProtocol::kMaxBodyLength / 3 && QStringView(text).toUtf8().size() > DdeProtocol::kMaxBodyLength)
        return false;
    // Stored before the notice goes out, so that a client which answers NOTIFY with REQUEST reads
    // the new text.
    storeItemText(text);
    notifyLinked();
    return true;
}

void DdeServer::setItemAccessors(std::function<QString()> get, std::function<void(const QString&)> set)
{
    // The two belong together: with only one of them set, texts would be stored in one place and
    // read from another.
    m_get = std::move(get);
    m_set = std::move(set);
}

int DdeServer::linkCount() const
{
    int count = 0;
    for (const Connection& c : m_connections) {
        if (c.linked)
            ++count;
    }
    return count;
}

void DdeServer::storeItemText(const QString& text)
{
    if (m_set)
        m_set(text);
    else
        m_text = text;
}

void DdeServer::notifyLinked()
{
    const QByteArray notify = DdeProtocol::encode(DdeProtocol::kNotify);
    // Collected first because send() may drop a peer, and that erases from the hash this loop
    // walks.
    QList<LocalSocket*> linked;
    for (const Connection& c : std::as_const(m_connections)) {
        if (c.linked)
            linked.append(c.socket);
    }
    for (LocalSocket* socket : std::as_const(linked))
        send(socket, notify);
}

bool DdeServer::send(LocalSocket* socket, const QByteArray& bytes)
{
    // Tested before writing, so the queue never passes the limit. After false the socket is out of
    // m_connections and its reader is deleted; the caller must not use that entry again.
    if (socket->bytesToWrite() + bytes.size() > kMaxQueuedBytes) {
        drop(socket);
        return false;
    }
    socket->write(bytes);
    return true;
}

void DdeServer::onNewConnection()
{
    while (LocalSocket* socket = m_server.nextPendingConnection()) {
        // Checked before a reader exists or a byte is read. Only a peer of another user raises
        // peerRefused(); one too many is closed without a signal.
        const bool ours = DdeProtocol::peerIsUser(socket->socketDescriptor(), m_expectedUid);
        if (!ours || m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            if (!ours)
                Q_EMIT peerRefused();
            continue;
        }
        Connection connection;
        connection.socket = socket;
        // Owned by the entry and deleted in drop().
        connection.reader = new DdeMessageReader;
        m_connections.insert(socket, connection);
        connect(socket, &LocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &LocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // Bytes that came in before the connect() above announce themselves no more, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void DdeServer::drop(LocalSocket* socket)
{
    const auto it = m_connections.find(socket);
    // A second call for the same socket ends here, which lets several paths drop a peer without
    // asking first.
    if (it == m_connections.end())
        return;
    delete it->reader;
    m_connections.erase(it);
    // Cut off before abort(), whose disconnected signal would otherwise lead back into this
    // method.
    socket->disconnect(this);
    socket->abort();
    // Deleted later, not now, because the call may come from inside one of this socket's own
    // signals.
    socket->deleteLater();
}

void DdeServer::onReadyRead(LocalSocket* socket)
{
    QPointer<LocalSocket> guard(socket);
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // One arrival can hold several messages or part of one: the bytes go in once, and the loop
    // then takes messages out until the reader needs more.
    it->reader->append(socket->readAll());
    for (;;) {
        // A slot of ours may have ended this connection meanwhile.
        if (!guard)
            return;
        // Looked up again on each round, since handling a message can change the hash and leave
        // the old iterator invalid.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        DdeProtocol::Message message;
        const DdeMessageReader::Status status = it->reader->next(&message);
        if (status == DdeMessageReader::Status::NeedMore)
            return;
        const QByteArray& verb = message.verb;
        // The reader accepts all eight verbs, so an ACK sent by a client gets this far. It is
        // neither bodiless nor a poke, and the connection is dropped for it.
        const bool bodiless = verb == DdeProtocol::kAdvise || verb == DdeProtocol::kUnadvise || verb == DdeProtocol::kRequest;
        if (status == DdeMessageReader::Status::Malformed || (bodiless && !message.body.isEmpty())
            || (!bodiless && verb != DdeProtocol::kPoke)) {
            // Not our conversation: a client speaks only these four verbs, in this form.
            drop(socket);
            return;
        }
        if (verb == DdeProtocol::kAdvise) {
            it->linked = true;
            send(socket, DdeProtocol::encode(DdeProtocol::kAck));
        } else if (verb == DdeProtocol::kUnadvise) {
            it->linked = false;
            send(socket, DdeProtocol::encode(DdeProtocol::kAck));
        } else if (verb == DdeProtocol::kRequest) {
            const QByteArray text = itemText().toUtf8();
            // A text too long for one message (set past setItemText) is refused, never cut.
            send(socket, text.size() > DdeProtocol::kMaxBodyLength
                             ? DdeProtocol::encode(DdeProtocol::kNack, QByteArrayLiteral("the text is too long"))
                             : DdeProtocol::encode(DdeProtocol::kData, text));
        } else if (!isUtf8(message.body)) {
            // A refused poke changes nothing in the item, and the client stays connected and may
            // try again.
            send(socket, DdeProtocol::encode(DdeProtocol::kNack, QByteArrayLiteral("the text is not UTF-8")));
        } else {
            const QString text = QString::fromUtf8(message.body);
            // The ACK is queued ahead of the NOTIFY that a linked poker also receives. If the peer
            // is dropped here, its text is not stored.
            if (!send(socket, DdeProtocol::encode(DdeProtocol::kAck)))
                return;
            storeItemText(text);
            notifyLinked();
            // Comes last because a slot may close this connection or change the item; the checks
            // at the top of the loop cover the first case.
            Q_EMIT itemPoked(text);
        }
    }
}
