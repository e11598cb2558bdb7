#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// One end of a Unix domain stream connection, non-blocking and driven by the event
// loop's socket notifiers; nothing here waits or runs a thread. Written bytes go to the
// peer at once as far as it takes them, and the rest waits in a queue; bytes read wait
// until readAll(). It takes the place of Qt Network's QLocalSocket, whose library (with
// the Kerberos, proxy and resolver libraries it brings) made a large part of the start-up
// of both programs.
class LocalSocket : public QObject
{
    Q_OBJECT

public:
    enum class State { Unconnected, Connecting, Connected, Closing };

    explicit LocalSocket(QObject* parent = nullptr);
    // Takes over fd, a connected stream socket (a server's accepted one), made non-blocking here.
    LocalSocket(int fd, QObject* parent);
    // Closes at once: what is still queued is lost.
    ~LocalSocket() override;

    // Connects to the socket at path. Returns at once, Connected, or Unconnected with
    // errorString() saying why; or Connecting while the server has a full queue of
    // connections waiting, tried again until it takes this one or abort() is called.
    void connectToServer(const QString& path);
    State state() const { return m_state; }
    // The connection's descriptor; -1 when there is none.
    int socketDescriptor() const { return m_fd; }

    // Queues bytes for the peer and writes what it takes now. False, with nothing queued,
    // unless connecting or connected. A peer found gone ends the connection from the event
    // loop afterwards (disconnected()), never inside this call.
    bool write(const QByteArray& bytes);
    // Bytes queued and not yet taken by the peer.
    qint64 bytesToWrite() const { return m_out.size() - m_outDone; }
    // Bytes read and not yet taken by readAll().
    qint64 bytesAvailable() const { return m_in.size(); }
    QByteArray readAll();

    // Closes once every queued byte has gone (or the peer is gone), then disconnected().
    void disconnectFromServer();
    // Closes at once, dropping what is queued; disconnected() when it was connected.
    void abort();
    QString errorString() const { return m_error; }

Q_SIGNALS:
    // New bytes wait for readAll(). Never emitted again from inside its own handler; bytes
    // that arrive meanwhile are announced once the handler has returned.
    void readyRead();
    // The connection has ended: the peer closed it, failed, or this side closed it.
    void disconnected();
    // A connection left Connecting by connectToServer is Connected now, or Unconnected
    // (errorString() says why, or abort() ended the try).
    void connectingEnded();

private:
    void attach(int fd);
    void tryConnect();
    void onReadable();
    void onWritable();
    // Writes from the queue until it is empty or the peer takes no more.
    void flush();
    // Ends the connection after a failure, from the event loop.
    void failLater(int error);
    void closeNow();
    void finish(); // closeNow() and disconnected()

    int m_fd = -1;
    State m_state = State::Unconnected;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_retry = nullptr;
    QByteArray m_path;
    QByteArray m_in;
    QByteArray m_out;
    qsizetype m_outDone = 0;
    bool m_emitting = false;
    bool m_readWhileEmitting = false;
    bool m_peerClosed = false;
    QString m_error;
};
