#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "curllibrary.h"

class QTimer;

// One fetch of an http, https or file address through libcurl, reporting the same
// load states as the browser component: 1 connecting, 2 waiting for the reply,
// 3 receiving, 0 done, 5 failed to reach the server, 6 cancelled, 7 other failure.
class Transfer : public QObject
{
    Q_OBJECT

public:
    enum State {
        Done = 0,
        Connecting = 1,
        Waiting = 2,
        Receiving = 3,
        Failed = 5,
        Cancelled = 6,
        OtherFailure = 7,
    };

    // proxy: "host:port" or "host"; empty for a direct connection.
    Transfer(const QString& url, const QString& proxy, QObject* parent = nullptr);
    ~Transfer() override;

    void start();
    void cancel();

    QString url() const { return m_url; }
    // The address after redirects.
    QString effectiveUrl() const { return m_effectiveUrl; }
    // Before start(): false leaves a redirect to the owner: the transfer ends with the
    // redirect's reply, and redirectUrl() holds where it leads.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }
    // Once finished without following: the absolute address a 3xx reply leads to; "" for none.
    QString redirectUrl() const { return m_redirectUrl; }
    State state() const { return m_state; }
    bool isBusy() const { return m_state >= Connecting && m_state <= Receiving; }
    const QByteArray& body() const { return m_body; }
    // The final reply's header as the server sent it, status line first; empty for a file.
    const QByteArray& header() const { return m_header; }
    QString errorText() const { return m_errorText; }
    bool isFileAddress() const { return m_isFile; }

    // One request the transfer sent and the reply to it, as they crossed the wire: a
    // redirect is a hop of its own, the last hop is the final reply's.
    struct Hop {
        QString address;    // the address asked
        QDateTime sent;     // when the request went out, UTC
        QString ip;         // the server's (or the proxy's) as curl tells it; "" when unknown
        QByteArray request; // request line and fields as sent, the Cookie field left out
        QByteArray reply;   // status line and fields as received, ending in an empty line
    };
    // The hops of the last start(), in order; none for a file. Bounded like the header:
    // at most kMaxHops, their request text at most kMaxHeaderBytes in all.
    static constexpr int kMaxHops = 16;
    const QList<Hop>& hops() const { return m_hops; }
    // The body was decoded of a content coding (gzip, br...) the final reply named: body()
    // is not the bytes that crossed the wire.
    bool bodyDecoded() const { return m_bodyDecoded; }

    static State stateForError(CURLcode code);
    // The local path a file address names ("file://" or "file://localhost", percent-decoded),
    // or an empty string when it names none.
    static QString localPath(const QString& url);

    // A page's bytes stop here unless the owner sets another limit: past it the transfer
    // ends as Cancelled with what arrived, so no reply (however compressed) can grow without end.
    static constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;
    // The body's limit in decoded bytes, counted as they arrive: a smaller limit than
    // kMaxPageBytes, never a larger one; a figure that is not positive means kMaxPageBytes.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes > 0 && bytes < kMaxPageBytes ? bytes : kMaxPageBytes; }
    qint64 maxBytes() const { return m_maxBytes; }
    // The most header text one transfer takes in (every reply of it, trailers included);
    // past it the transfer fails (7), so an endless header cannot grow memory.
    static constexpr qint64 kMaxHeaderBytes = 256 * 1024;
    // True when the body reached the limit and the rest was not read.
    bool wasCut() const { return m_cut; }
    // Bytes of the body so far, decoded: those in body() or handed to the sink.
    qint64 receivedBytes() const { return m_received; }

    // Takes a piece of the body as it arrives, in order; false stops the transfer.
    using BodySink = std::function<bool(QByteArrayView piece)>;
    // Before start(): the body goes to sink piece by piece instead of into body(), which
    // stays empty, so a large reply is never held whole. The limit still counts the bytes:
    // the sink gets what fits and the transfer ends cut. The sink is called from inside
    // libcurl: it must not delete, cancel or restart the transfer. When it returns false
    // the transfer ends as OtherFailure and stoppedBySink() holds.
    void setBodySink(BodySink sink) { m_sink = std::move(sink); }
    bool stoppedBySink() const { return m_sinkStopped; }
    // Before start(): give up (OtherFailure, timedOut()) when the server is not reached
    // within seconds, or when the reply, first byte included, stalls: less than
    // kStallBytes arrive in stallSeconds(seconds). Not positive: no time-out, as before.
    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }
    // A reply that sends less than this in a span of stallSeconds() has stalled; a slow
    // reply that keeps coming has not.
    static constexpr qint64 kStallBytes = 1024;
    // The span in which a stall is judged: the time-out, but never so short that a reply
    // coming at a few hundred bytes a second counts as stalled.
    static constexpr int kMinStallSeconds = 3;
    static int stallSeconds(qint64 timeoutSeconds) { return int(qBound(qint64(kMinStallSeconds), timeoutSeconds, qint64(86400))); }
    bool timedOut() const { return m_timedOut; }
    // The server's side broke the connection: reset it, or closed it before the reply or
    // in its middle (a Failed transfer). Such a failure is often gone on the next try.
    bool connectionLost() const { return m_connectionLost; }
    // Before start(): false keeps the cookie jar out of the transfer, which then neither
    // sends cookies nor takes any, as for a part from another site than its page (true).
    void setSendCookies(bool send) { m_sendCookies = send; }
    // Before start(): the Referer field sent with every request of the transfer; "" sends none.
    void setReferer(const QString& address) { m_refererBytes = address.toUtf8(); }
    // Before start(): ask for the body only when it changed since the copy these validators
    // came with (If-None-Match, If-Modified-Since; a 304 reply then comes without one). Each
    // is sent exactly as the server gave it, and only as 1 to 256 printable ASCII characters;
    // "" sends none.
    void setValidators(const QByteArray& etag, const QByteArray& lastModified);

Q_SIGNALS:
    void stateChanged(int state);
    // While Receiving: the body has grown to bytes (receivedBytes()); emitted from the
    // event loop, never from inside libcurl, so a handler may cancel the transfer.
    void received(qint64 bytes);
    void finished();

private:
    friend class CurlMulti;
    CURL* handle() const { return m_easy; }
    // Loads libcurl and makes this transfer's handle, the first time; false, with the
    // reason in m_errorText, when libcurl cannot be had. File addresses never need it.
    bool prepareHandle();
    // Called by CurlMulti outside curl's own callbacks.
    void refreshState();
    void finish(CURLcode code);

    static size_t writeCallback(char* data, size_t size, size_t count, void* userp);
    static size_t headerCallback(char* data, size_t size, size_t count, void* userp);
    static int debugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
    // A request header curl has sent: a new hop.
    void takeRequestHeader(QByteArrayView header);
    // A line of reply header for the hop under way.
    void takeReplyLine(QByteArrayView line, bool statusLine);

    void setState(State state);
    // Emits received() when the body grew since it last did.
    void reportReceived();
    // Hands the body's next bytes on (sink or body()) within the limit; false when the
    // transfer is to stop (cut at the limit or refused by the sink).
    bool takeBody(const char* data, qint64 n);

    // File addresses are read here, not by curl: curl opens them with a blocking open(),
    // which would hang the event loop on a FIFO, and reads devices without end.
    void fileStep();
    void openFile();
    void readFilePiece();
    void endFile(State state, const QString& reason);
    void closeFile();

    QString m_url;
    QString m_effectiveUrl;
    QString m_redirectUrl;
    bool m_followRedirects = true;
    QByteArray m_urlBytes;
    QByteArray m_proxyBytes;
    QByteArray m_refererBytes;
    QList<QByteArray> m_requestFields; // whole header lines sent besides curl's own
    struct curl_slist* m_requestHeaders = nullptr;
    BodySink m_sink;
    qint64 m_received = 0;
    qint64 m_reportedBytes = 0; // the last figure received() gave
    int m_timeoutSeconds = 0;
    bool m_sinkStopped = false;
    bool m_sendCookies = true;
    bool m_timedOut = false;
    bool m_connectionLost = false;
    const CurlLibrary::Functions* m_curl = nullptr;
    CURL* m_easy = nullptr;
    State m_state = Done;
    QByteArray m_body;
    QByteArray m_header;
    bool m_headerComplete = false;
    bool m_headerTooLarge = false;
    qint64 m_headerBytes = 0;
    QList<Hop> m_hops;
    qint64 m_requestBytes = 0; // of every hop's request
    bool m_hopReplyComplete = false;
    bool m_inTunnelRequest = false; // a CONNECT was sent: what answers it is the proxy's
    bool m_bodyDecoded = false;
    bool m_gotReplyByte = false;
    bool m_isFile = false;
    bool m_inMulti = false;
    bool m_cut = false;
    qint64 m_maxBytes = kMaxPageBytes;
    QString m_errorText;
    QTimer* m_fileTimer = nullptr;
    int m_fd = -1;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};
