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
        bool addContentLength = true;
        bool endless = false;        // after the header, send the body over and over until the peer goes
        bool raw = false;            // body is the whole reply, sent exactly as given (no header is built)
    };

    struct Request {
        QByteArray method;
        QByteArray target;           // as sent: a path, or a whole address for a proxy
        QByteArray raw;              // request line and header
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const;
    QString url(const QString& path = QStringLiteral("/")) const;

    // A reply for an exact path (query included); "*" answers every other path.
    void setReply(const QString& path, const Reply& reply);
    void setHtml(const QString& path, const QByteArray& html, const QByteArray& contentType = "text/html");

    const QList<Request>& requests() const { return m_requests; }
    bool wasRequested(const QString& path) const;

    // A port on 127.0.0.1 where nothing listens (it did a moment ago): a connection is refused.
    static quint16 closedPort();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void sendChunks(QTcpSocket* socket, QByteArray rest, const Reply& reply);
    void sendEndless(QTcpSocket* socket, const QByteArray& piece);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// Builds an HTTP reply with the given status and body for a scripted server.
TestHttpServer::Reply makeReply(const QByteArray& statusLine, const QByteArray& body,
                                const QList<QByteArray>& headers = {});
