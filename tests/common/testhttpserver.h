#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small scripted HTTP/1.1 server on 127.0.0.1 for tests: every path gets a reply
// that may be delayed, trickled, cut off or never sent at all.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Reply {
        QByteArray statusLine = "HTTP/1.1 200 OK";
        QList<QByteArray> headers;   // "Name: value" lines, without CR LF
        QByteArray body;
        int firstByteDelayMs = 0;    // wait before anything is sent
        bool neverAnswer = false;    // keep the connection open and silent
        int chunkSize = 0;           // > 0: send the body in pieces ...
        int chunkDelayMs = 0;        // ... this far apart
        bool closeMidBody = false;   // drop the connection after half the body
        bool reset = false;          // send nothing and reset the connection (a TCP RST)
        bool addContentLength = true;
        bool endless = false;        // after the header, send the body over and over until the peer goes
        bool raw = false;            // body is the whole reply, sent exactly as given (no header is built)
    };

    struct Request {
        QByteArray method;
        QByteArray target;           // as sent: a path, or a whole address for a proxy
        QByteArray raw;              // request line and header
        qint64 receivedAt = 0;       // when its header was whole: ms since 1970 (UTC)
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const;
    QString url(const QString& path = QStringLiteral("/")) const;

    // A reply for an exact path (query included); "*" answers every other path.
    void setReply(const QString& path, const Reply& reply);
    void setHtml(const QString& path, const QByteArray& html, const QByteArray& contentType = "text/html");
    // Replies for an exact path in turn: the first request gets the first, and so on; the
    // last answers every request after.
    void setReplies(const QString& path, const QList<Reply>& replies);

    const QList<Request>& requests() const { return m_requests; }
    bool wasRequested(const QString& path) const;
    // Whether requests are kept for requests() and wasRequested (they are unless told):
    // a long benchmark keeps none, so that what it measures is the client's memory.
    void setKeepsRequests(bool keep) { m_keepsRequests = keep; }

    // While holding, every request waits unanswered until releaseHeld() answers those that
    // came so far; later ones wait again.
    void setHolding(bool hold) { m_holding = hold; }
    void releaseHeld();
    // Requests whose reply has not started, by the Host field the client sent
    // ("127.0.0.1:port"), and the most there were at once.
    int openRequests(const QByteArray& host) const { return m_open.value(host); }
    int mostOpenRequests(const QByteArray& host) const { return m_mostOpen.value(host); }
    // The Host field for this server under another name for 127.0.0.1 ("localhost:port").
    QByteArray hostField(const QString& name = QStringLiteral("127.0.0.1")) const;

    // A port on 127.0.0.1 where nothing listens (it did a moment ago): a connection is refused.
    static quint16 closedPort();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void sendReply(QTcpSocket* socket, const Request& request);
    // The request on socket is answered (or gone): it is no longer open.
    void closeOpen(QTcpSocket* socket);
    void sendChunks(QTcpSocket* socket, QByteArray rest, const Reply& reply);
    void sendEndless(QTcpSocket* socket, const QByteArray& piece);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QHash<QString, QList<Reply>> m_turns; // replies still to come before m_replies's
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
    bool m_holding = false;
    bool m_keepsRequests = true;
    QList<QPair<QTcpSocket*, Request>> m_held;
    QHash<QTcpSocket*, QByteArray> m_openHost;
    QHash<QByteArray, int> m_open;
    QHash<QByteArray, int> m_mostOpen;
};

// Builds an HTTP reply with the given status and body for a scripted server.
TestHttpServer::Reply makeReply(const QByteArray& statusLine, const QByteArray& body,
                                const QList<QByteArray>& headers = {});
