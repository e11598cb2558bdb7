/*
 * Plays an HTTP server inside the test's own event loop. Bytes from a connection gather in
 * m_pending until a header is whole; the request is then logged, counted as open under its Host
 * field, and either held or answered at once by sendReply(), which picks the scripted reply and
 * acts out its delays and failures. Sockets can vanish at any point in between, so the disconnect
 * handler clears them from the tables and delayed work goes through a QPointer. Replies must be
 * set before the request comes, as the choice is made when answering starts.
 */
#include "testhttpserver.h"

#include <cctype>

#include <sys/socket.h>

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port; port() tells which.
    m_server.listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer()
{
    // The sockets die with the server member; they must not call back into a half-destroyed object.
    const QList<QTcpSocket*> sockets = m_server.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TestHttpServer::setReply(const QString& path, const Reply& reply)
{
    // Turns left from an earlier setReplies() would otherwise be served before this reply.
    m_turns.remove(path);
    m_replies.insert(path, reply);
}

void TestHttpServer::setReplies(const QString& path, const QList<Reply>& replies)
{
    if (replies.isEmpty())
        return;
    // Replies A, B, C are kept as C in m_replies and A, B in m_turns, so C remains once the turns
    // are used up. An empty list leaves the earlier script in place.
    m_replies.insert(path, replies.last());
    m_turns.insert(path, replies.first(replies.size() - 1));
}

void TestHttpServer::setHtml(const QString& path, const QByteArray& html, const QByteArray& contentType)
{
    setReply(path, makeReply("HTTP/1.1 200 OK", html, {"Content-Type: " + contentType}));
}

bool TestHttpServer::wasRequested(const QString& path) const
{
    for (const Request& r : m_requests) {
        // An ending is enough, so "/a" also matches a proxy request's whole address, and "/x/a"
        // too.
        if (QString::fromLatin1(r.target) == path || QString::fromLatin1(r.target).endsWith(path))
            return true;
    }
    return false;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            closeOpen(socket);
            // The entry stays in the list with a null socket, which releaseHeld() skips.
            for (auto& held : m_held) {
                if (held.first == socket)
                    held.first = nullptr;
            }
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    // A method name starts with a letter, while a TLS handshake starts with byte 22.
    if (!buffer.isEmpty() && !std::isalpha(static_cast<unsigned char>(buffer.at(0)))) {
        // Not HTTP (a TLS handshake, say): answer as a plain server would and hang up.
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The header may arrive in several pieces; what has come so far stays in m_pending for the
    // next call.
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    request.raw = buffer.left(end + 4);
    buffer.remove(0, end + 4);
    // "GET /a HTTP/1.1" gives the method "GET" and the target "/a"; value() gives an empty array
    // where a short line lacks a part.
    const QList<QByteArray> parts = request.raw.left(request.raw.indexOf("\r\n")).split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    request.receivedAt = QDateTime::currentMSecsSinceEpoch();
    if (m_keepsRequests)
        m_requests.append(request);
    QByteArray host;
    for (const QByteArray& line : request.raw.split('\n')) {
        if (line.toLower().startsWith("host:"))
            host = line.mid(5).trimmed();
    }
    // A connection counts for one open request at most, so an earlier one still open on this
    // socket is taken off before the new one is added.
    closeOpen(socket);
    m_openHost.insert(socket, host);
    const int open = ++m_open[host];
    m_mostOpen[host] = qMax(m_mostOpen.value(host), open);
    answer(socket, request);
}

void TestHttpServer::closeOpen(QTcpSocket* socket)
{
    const auto found = m_openHost.find(socket);
    if (found == m_openHost.end())
        return;
    --m_open[found.value()];
    m_openHost.erase(found);
}

QByteArray TestHttpServer::hostField(const QString& name) const
{
    return name.toLatin1() + ':' + QByteArray::number(port());
}

void TestHttpServer::releaseHeld()
{
    // The list is emptied before anything is sent, so requests that come later are held in a fresh
    // list.
    const auto held = std::exchange(m_held, {});
    for (const auto& h : held) {
        if (h.first)
            sendReply(h.first, h.second);
    }
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    if (m_holding) {
        m_held.append({socket, request});
        return;
    }
    sendReply(socket, request);
}

void TestHttpServer::sendReply(QTcpSocket* socket, const Request& request)
{
    QString path = QString::fromLatin1(request.target);
    // An address with the path /a and the query b=1 becomes "/a?b=1", the form in which replies
    // are keyed.
    if (!path.startsWith(QLatin1Char('/'))) // a proxy request names the whole address
        path = QUrl(path).path(QUrl::FullyEncoded) + (QUrl(path).hasQuery() ? QLatin1Char('?') + QUrl(path).query(QUrl::FullyEncoded) : QString());
    Reply reply;
    // Turns come first, then the exact path, then "*", and 404 last. value() looks without adding
    // an empty entry for the path.
    if (!m_turns.value(path).isEmpty())
        reply = m_turns[path].takeFirst();
    else if (m_replies.contains(path))
        reply = m_replies.value(path);
    else if (m_replies.contains(QStringLiteral("*")))
        reply = m_replies.value(QStringLiteral("*"));
    else
        reply = makeReply("HTTP/1.1 404 Not Found", "<html><body>Not found</body></html>", {"Content-Type: text/html"});

    if (reply.neverAnswer)
        return;

    // The send may run after a delay, when the socket has already been deleted; the guard is null
    // by then.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, reply] {
        if (!guard)
            return;
        // The request stops being open when its reply starts, not when the body is complete. One
        // that is never answered stays open until its socket disconnects.
        closeOpen(guard);
        if (reply.reset) {
            // No lingering: the close sends RST, as a server whose process died would.
            const linger now{1, 0};
            ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            guard->abort();
            return;
        }
        if (reply.raw) {
            guard->write(reply.body);
            // Closes only after the queued bytes have been written, unlike abort(), which throws
            // them away.
            guard->disconnectFromHost();
            return;
        }
        QByteArray head = reply.statusLine + "\r\n";
        for (const QByteArray& h : reply.headers)
            head += h + "\r\n";
        if (reply.addContentLength && !reply.endless)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "\r\n";
        guard->write(head);
        if (reply.endless) {
            sendEndless(guard, reply.body.isEmpty() ? QByteArray(65536, 'x') : reply.body);
            return;
        }
        // The header has announced the full size: of a 10-byte body 5 bytes go out. The flush is
        // needed because abort() discards what is still queued.
        if (reply.closeMidBody) {
            guard->write(reply.body.left(reply.body.size() / 2));
            guard->flush();
            guard->abort();
            return;
        }
        if (reply.chunkSize > 0) {
            sendChunks(guard, reply.body, reply);
            return;
        }
        guard->write(reply.body);
        // Without a Content-Length, only the close tells the client that the body has ended.
        if (!reply.addContentLength)
            guard->disconnectFromHost();
    };
    if (reply.firstByteDelayMs > 0)
        QTimer::singleShot(reply.firstByteDelayMs, this, send);
    else
        send();
}

// Sends one piece and books the next: 10 bytes with chunkSize 4 go out as 4, 4 and 2, with two
// waits between. rest is a copy, so each timer owns what is still to come.
void TestHttpServer::sendChunks(QTcpSocket* socket, QByteArray rest, const Reply& reply)
{
    QPointer<QTcpSocket> guard(socket);
    if (!guard)
        return;
    guard->write(rest.left(reply.chunkSize));
    guard->flush();
    rest.remove(0, reply.chunkSize);
    if (rest.isEmpty()) {
        if (!reply.addContentLength)
            guard->disconnectFromHost();
        return;
    }
    QTimer::singleShot(reply.chunkDelayMs, this, [this, guard, rest, reply] { sendChunks(guard, rest, reply); });
}

void TestHttpServer::sendEndless(QTcpSocket* socket, const QByteArray& piece)
{
    // Keeps about a megabyte queued: as fast as the peer reads, without filling the test's memory.
    auto topUp = [socket, piece] {
        while (socket->bytesToWrite() < 1024 * 1024 && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(piece);
    };
    // Each write the peer makes room for tops the queue up again. The socket is the context
    // object, so the connection ends with it.
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

TestHttpServer::Reply makeReply(const QByteArray& statusLine, const QByteArray& body, const QList<QByteArray>& headers)
{
    TestHttpServer::Reply reply;
    reply.statusLine = statusLine;
    reply.body = body;
    reply.headers = headers;
    return reply;
}

quint16 TestHttpServer::closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that is not listening reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}
