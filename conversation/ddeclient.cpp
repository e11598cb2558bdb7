/*
 * Joins a conversation over a local socket and turns its messages into blocking calls that keep
 * the event loop running. Each call goes through send(), which queues a Pending entry, writes the
 * request and sleeps until onReadyRead() or a closing connection settles that entry. Answers carry
 * no number, so the order of m_pending is what matches them to requests. Socket, reader, link flag
 * and queue belong to one connection and are reset together by disconnectFromServer(), which can
 * run while a call is still waiting.
 */
#include "ddeclient.h"

#include <unistd.h>

#include <QPointer>

#include "ddemessagereader.h"
#include "ddeprotocol.h"
#include "eventwait.h"
#include "localsocket.h"

DdeClient::DdeClient(QObject* parent)
    : QObject(parent)
{
}

DdeClient::~DdeClient()
{
    // The socket's signals are cut off before abort(), so closing it cannot call onDisconnected()
    // on an object that is being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
    delete m_reader;
}

QString DdeClient::socketPathFromEnvironment()
{
    return qEnvironmentVariable(DdeProtocol::kSocketVariable);
}

bool DdeClient::connectToServer(const QString& path, int timeoutMs)
{
    // Any earlier connection is given up first, which also fails the calls still waiting on it;
    // the error text is cleared only afterwards, so the new try starts without one.
    disconnectFromServer();
    m_error.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("No conversation to join: %1 is not set").arg(QLatin1String(DdeProtocol::kSocketVariable));
        return false;
    }
    m_socket = new LocalSocket(this);
    m_reader = new DdeMessageReader;
    connect(m_socket, &LocalSocket::readyRead, this, &DdeClient::onReadyRead);
    connect(m_socket, &LocalSocket::disconnected, this, &DdeClient::onDisconnected);
    m_socket->connectToServer(path);
    {
        // Asleep until the try ends (a server with a full queue takes it later, or not).
        EventWait::Waiter waiter;
        waiter.wakeOn(m_socket, &LocalSocket::connectingEnded);
        // The wait runs the event loop, where onDisconnected() may set m_socket to null, so both
        // this condition and the test after it look at the pointer before the state.
        waiter.waitUntil([this] { return !m_socket || m_socket->state() != LocalSocket::State::Connecting; }, timeoutMs);
    }
    if (!m_socket || m_socket->state() != LocalSocket::State::Connected) {
        // The socket's error text has to be copied before disconnectFromServer() lets go of the
        // socket.
        m_error = m_socket ? m_socket->errorString() : QStringLiteral("The connection was closed");
        disconnectFromServer();
        return false;
    }
    // Only a program of our own user may hand us work.
    if (!DdeProtocol::peerIsUser(m_socket->socketDescriptor(), uint(::geteuid()))) {
        m_error = QStringLiteral("The other program belongs to another user");
        disconnectFromServer();
        return false;
    }
    return true;
}

bool DdeClient::isConnected() const
{
    return m_socket && m_socket->state() == LocalSocket::State::Connected;
}

// Ends the connection from either side and may be called when there is none. The members are
// cleared first, so isConnected() is already false while the old socket finishes on its own.
void DdeClient::disconnectFromServer()
{
    m_linked = false;
    if (m_socket) {
        LocalSocket* socket = m_socket;
        m_socket = nullptr;
        // From here on the old socket can no longer reach onReadyRead() or onDisconnected(), so
        // its late signals cannot disturb a connection made afterwards.
        socket->disconnect(this);
        // What was written is still delivered before the connection closes.
        socket->disconnectFromServer();
        // A socket that is already unconnected will not signal disconnected again, so it is
        // deleted at once through the event loop; a closing one deletes itself when it is done.
        // Plain delete would be wrong here, since this may run inside one of the socket's own
        // signals.
        if (socket->state() == LocalSocket::State::Unconnected)
            socket->deleteLater();
        else
            connect(socket, &LocalSocket::disconnected, socket, &QObject::deleteLater);
    }
    delete m_reader;
    m_reader = nullptr;
    failAll(QStringLiteral("The connection was closed"));
}

bool DdeClient::advise(int timeoutMs)
{
    if (!send(DdeProtocol::kAdvise, QByteArray(), DdeProtocol::kAck, timeoutMs, nullptr))
        return false;
    // The link counts only once the ACK has come; after a NACK or a timeout m_linked stays as it
    // was.
    m_linked = true;
    return true;
}

bool DdeClient::unadvise(int timeoutMs)
{
    // The link ends here, whatever the answer: no later change reaches us.
    m_linked = false;
    return send(DdeProtocol::kUnadvise, QByteArray(), DdeProtocol::kAck, timeoutMs, nullptr);
}

bool DdeClient::poke(const QString& text, int timeoutMs)
{
    return send(DdeProtocol::kPoke, text.toUtf8(), DdeProtocol::kAck, timeoutMs, nullptr);
}

bool DdeClient::request(QString* text, int timeoutMs)
{
    return send(DdeProtocol::kRequest, QByteArray(), DdeProtocol::kData, timeoutMs, text);
}

// Writes one request and waits for its answer, which must have the verb in expected. False leaves
// the reason in m_error: not connected, no answer in time, or the text the entry was settled with.
// The answer's text is copied out only on success, and answer may be null.
bool DdeClient::send(const QByteArray& verb, const QByteArray& body, const QByteArray& expected, int timeoutMs,
                     QString* answer)
{
    if (!isConnected()) {
        m_error = QStringLiteral("Not connected");
        return false;
    }
    // The entry is shared between this call and m_pending, so it stays valid in the queue when the
    // call gives up before the answer arrives.
    auto pending = std::make_shared<Pending>();
    pending->expected = expected;
    // Answers come in the order of the requests, so each takes the oldest waiting place.
    m_pending.append(pending);
    m_socket->write(DdeProtocol::encode(verb, body));
    EventWait::Waiter waiter;
    pending->waiter = &waiter;
    waiter.waitUntil([&pending] { return pending->done; }, timeoutMs);
    // The waiter lives on this stack frame, so the entry must forget it before the call returns;
    // an answer settled later would otherwise wake an object that is gone.
    pending->waiter = nullptr;
    if (!pending->done) {
        // Its answer may still come; it keeps its place in the queue and is thrown away then.
        m_error = QStringLiteral("No answer from the other program");
        return false;
    }
    if (!pending->ok) {
        m_error = pending->text;
        return false;
    }
    if (answer)
        *answer = pending->text;
    return true;
}

void DdeClient::onReadyRead()
{
    if (!m_socket || !m_reader)
        return;
    m_reader->append(m_socket->readAll());
    // One read may bring several messages or only part of one, so messages are taken until the
    // reader needs more. The reader is checked again each round because disconnectFromServer()
    // deletes it.
    for (;;) {
        if (!m_reader)
            return;
        DdeProtocol::Message message;
        const DdeMessageReader::Status status = m_reader->next(&message);
        if (status == DdeMessageReader::Status::NeedMore)
            return;
        if (status == DdeMessageReader::Status::Malformed) {
            protocolError(QStringLiteral("The other program broke the conversation"));
            return;
        }
        const QByteArray& verb = message.verb;
        if (verb == DdeProtocol::kNotify) {
            if (!m_linked)
                continue;
            // Handed on once this handler has returned: the handler of notified() may
            // run for long, and the socket must go on delivering meanwhile.
            QPointer<DdeClient> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // The link is checked again at delivery, so a notification queued just before
                    // unadvise() or a disconnect is dropped.
                    if (self && self->m_linked)
                        Q_EMIT self->notified();
                },
                Qt::QueuedConnection);
            continue;
        }
        if (verb != DdeProtocol::kAck && verb != DdeProtocol::kNack && verb != DdeProtocol::kData) {
            protocolError(QStringLiteral("The other program sent %1").arg(QString::fromLatin1(verb)));
            return;
        }
        if (m_pending.isEmpty()) {
            protocolError(QStringLiteral("An answer came to no question"));
            return;
        }
        // Taking the oldest entry keeps late answers apart: if a poke timed out and a request
        // followed, the poke's late ACK removes the poke's entry, and the DATA after it still
        // meets the request.
        const std::shared_ptr<Pending> pending = m_pending.takeFirst();
        if (verb == DdeProtocol::kNack)
            settle(*pending, false, QString::fromUtf8(message.body));
        else if (verb != pending->expected)
            settle(*pending, false, QStringLiteral("The answer did not fit the question"));
        else
            settle(*pending, true, QString::fromUtf8(message.body));
    }
}

void DdeClient::onDisconnected()
{
    // The pointer has to be tested before disconnectFromServer() sets it to null.
    const bool wasConnected = m_socket != nullptr;
    disconnectFromServer();
    if (wasConnected)
        Q_EMIT disconnected();
}

void DdeClient::protocolError(const QString& reason)
{
    m_error = reason;
    disconnectFromServer();
    Q_EMIT disconnected();
}

void DdeClient::failAll(const QString& reason)
{
    // The list is moved out before anything is woken, so m_pending is already empty while the
    // entries are settled.
    const QList<std::shared_ptr<Pending>> pending = std::move(m_pending);
    m_pending.clear();
    for (const std::shared_ptr<Pending>& p : pending)
        settle(*p, false, reason);
}

void DdeClient::settle(Pending& pending, bool ok, const QString& text)
{
    // The result is filled in before the wake, because the waiting send() reads done to decide
    // whether to go on. An entry whose call has timed out has no waiter and is merely marked.
    pending.done = true;
    pending.ok = ok;
    pending.text = text;
    if (pending.waiter)
        pending.waiter->wake();
}
