/*
 * Offers one text item to local clients over a socket in a folder private to the user. listen
 * checks the folder, then binds a path ending in the process number. Each accepted peer gets a
 * DdeMessageReader, and onReadyRead answers the messages it yields. A poke stores the new text and
 * notifies the linked clients, as setItemText does. An accepted connection ends in drop, whether
 * the client leaves, breaks the form or the server is destroyed.
 */
#include "ddeserver.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>

#include "ddemessagereader.h"
#include "ddeprotocol.h"

namespace {

// sun_path holds 108 bytes, the terminating zero included.
constexpr qsizetype kMaxSocketPath = 107;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isUtf8(const QByteArray& bytes)
{
    // QString::fromUtf8 replaces bad bytes without a word, so the decoder's error flag is asked
    // instead.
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
    connect(&m_server, &QLocalServer::newConnection, this, &DdeServer::onNewConnection);
}

DdeServer::~DdeServer()
{
    // The keys are copied first because drop erases from m_connections; it also frees the readers,
    // which are plain pointers.
    const QList<QLocalSocket*> sockets = m_connections.keys();
    for (QLocalSocket* socket : sockets)
        drop(socket);
    m_server.close();
}

QString DdeServer::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative XDG_RUNTIME_DIR falls back to /tmp, where the user number in the name
    // keeps users' folders apart.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + (runtime.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QStringLiteral("quorvel/");
    return QStringLiteral("/tmp/quorvel-%1/").arg(::geteuid());
}

bool DdeServer::preparePrivateFolder(const QString& folder, QString* error)
{
    // With a trailing slash lstat would follow a symbolic link rather than examine it. A lone "/"
    // is kept.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken more than we asked for: the owner must be able to enter.
        ::chmod(native.constData(), 0700);
    } else if (errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1: %2").arg(path, systemError(errno));
        return false;
    }
    // A folder that was just made and one that already existed pass the same checks.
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
    // No group or other bit may be set: 0700 passes, while 0750 leaves 050 and is refused.
    if ((info.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("The folder %1 is open to other users").arg(path);
        return false;
    }
    return true;
}

bool DdeServer::listen(const QString& folder)
{
    close();
    m_error.clear();
    QString dir = folder.isEmpty() ? defaultFolder() : folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!preparePrivateFolder(dir, &m_error))
        return false;
    const QString path = dir + QStringLiteral("quorvel-%1").arg(QCoreApplication::applicationPid());
    // The limit counts encoded bytes, not characters: 107 still fit, 108 do not.
    if (QFile::encodeName(path).size() > kMaxSocketPath) {
        m_error = QStringLiteral("The socket path %1 is too long").arg(path);
        return false;
    }
    // A socket left behind by an earlier process of the same number; the folder is ours.
    QLocalServer::removeServer(path);
    // Has to come before listen, which applies the access rights as it creates the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        m_error = m_server.errorString();
        return false;
    }
    m_path = path;
    return true;
}

bool DdeServer::isListening() const
{
    return m_server.isListening();
}

// Ends only the listening; connections already accepted stay in m_connections and are still
// served.
void DdeServer::close()
{
    if (m_server.isListening())
        m_server.close();
    m_path.clear();
}

// Empty until listen succeeds, and again after close or a failed listen.
QString DdeServer::socketPath() const
{
    return m_path;
}

// An installed getter takes the place of m_text, which is then not read.
QString DdeServer::itemText() const
{
    return m_get ? m_get() : m_text;
}

void DdeServer::setItemText(const QString& text)
{
    storeItemText(text);
    notifyLinked();
}

// Either function may be empty; reading or storing then uses m_text for that direction.
void DdeServer::setItemAccessors(std::function<QString()> get, std::function<void(const QString&)> set)
{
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
    for (const Connection& c : std::as_const(m_connections)) {
        if (c.linked)
            c.socket->write(notify);
    }
}

void DdeServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Checked before the peer is stored or given a reader, so nothing a refused peer sends is
        // parsed.
        if (!DdeProtocol::peerIsUser(socket->socketDescriptor(), m_expectedUid)) {
            socket->abort();
            socket->deleteLater();
            Q_EMIT peerRefused();
            continue;
        }
        Connection connection;
        connection.socket = socket;
        connection.reader = new DdeMessageReader;
        m_connections.insert(socket, connection);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // Bytes that came before readyRead was connected would otherwise wait for the next
        // arrival.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// May be called twice for one socket; the second call finds no entry and does nothing.
void DdeServer::drop(QLocalSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    delete it->reader;
    m_connections.erase(it);
    // Disconnected first, so that abort does not call back into drop. The deletion is deferred
    // because drop can run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void DdeServer::onReadyRead(QLocalSocket* socket)
{
    QPointer<QLocalSocket> guard(socket);
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->reader->append(socket->readAll());
    for (;;) {
        // A slot of ours may have ended this connection meanwhile.
        if (!guard)
            return;
        // Looked up afresh each round, as handling the last message may have changed m_connections
        // and left the iterator stale.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        DdeProtocol::Message message;
        const DdeMessageReader::Status status = it->reader->next(&message);
        if (status == DdeMessageReader::Status::NeedMore)
            return;
        const QByteArray& verb = message.verb;
        // These three verbs must come with an empty body; a poke carries the text and may be
        // empty.
        const bool bodiless = verb == DdeProtocol::kAdvise || verb == DdeProtocol::kUnadvise || verb == DdeProtocol::kRequest;
        if (status == DdeMessageReader::Status::Malformed || (bodiless && !message.body.isEmpty())
            || (!bodiless && verb != DdeProtocol::kPoke)) {
            // Not our conversation: a client speaks only these four verbs, in this form.
            drop(socket);
            return;
        }
        if (verb == DdeProtocol::kAdvise) {
            it->linked = true;
            socket->write(DdeProtocol::encode(DdeProtocol::kAck));
        } else if (verb == DdeProtocol::kUnadvise) {
            it->linked = false;
            socket->write(DdeProtocol::encode(DdeProtocol::kAck));
        } else if (verb == DdeProtocol::kRequest) {
            socket->write(DdeProtocol::encode(DdeProtocol::kData, itemText().toUtf8()));
        } else if (!isUtf8(message.body)) {
            // Bad text is refused but the connection stays, unlike a message that breaks the form.
            socket->write(DdeProtocol::encode(DdeProtocol::kNack, QByteArrayLiteral("the text is not UTF-8")));
        } else {
            const QString text = QString::fromUtf8(message.body);
            // The acknowledgement goes out before the notices, so a linked client that pokes sees
            // its answer first and then its own notice. The signal comes last, when the text is
            // stored and a slot may end the connection.
            socket->write(DdeProtocol::encode(DdeProtocol::kAck));
            storeItemText(text);
            notifyLinked();
            Q_EMIT itemPoked(text);
        }
    }
}
