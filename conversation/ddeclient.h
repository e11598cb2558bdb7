#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QString>

class LocalSocket;
class DdeMessageReader;
namespace EventWait {
class Waiter;
}

// The fetcher's side of the conversation: it connects to the main program's socket,
// holds a notify link on the item txtDDE, pokes it and requests its text. Every call
// that waits for an answer waits on the event loop, so windows stay live and
// notifications are still delivered meanwhile; a notification is signalled only
// after the socket's own handler has returned, so a handler of notified() may run
// a long job and still be handed the next notification.
class DdeClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit DdeClient(QObject* parent = nullptr);
    ~DdeClient() override;

    // The path in QUORVEL_DDE_SOCKET.
    static QString socketPathFromEnvironment();

    bool connectToServer(const QString& path, int timeoutMs = kDefaultTimeoutMs);
    bool isConnected() const;
    void disconnectFromServer();

    // Starts the notify link on the item.
    bool advise(int timeoutMs = kDefaultTimeoutMs);
    // Ends the link; no notification is signalled after it.
    bool unadvise(int timeoutMs = kDefaultTimeoutMs);
    bool isLinked() const { return m_linked; }
    // Sets the item's text; false when refused (NACK), unanswered or the connection is gone.
    bool poke(const QString& text, int timeoutMs = kDefaultTimeoutMs);
    // The item's current text.
    bool request(QString* text, int timeoutMs = kDefaultTimeoutMs);

    QString errorString() const { return m_error; }

Q_SIGNALS:
    // The item's text has changed; request it to read the new text.
    void notified();
    void disconnected();

private:
    struct Pending {
        QByteArray expected;   // ACK or DATA
        bool done = false;
        bool ok = false;
        QString text;
        EventWait::Waiter* waiter = nullptr; // the send() waiting for it, woken once it is done
    };

    bool send(const QByteArray& verb, const QByteArray& body, const QByteArray& expected, int timeoutMs,
              QString* answer);
    void onReadyRead();
    void onDisconnected();
    void failAll(const QString& reason);
    // Settles an answer and wakes its wait.
    static void settle(Pending& pending, bool ok, const QString& text);
    void protocolError(const QString& reason);

    LocalSocket* m_socket = nullptr;
    DdeMessageReader* m_reader = nullptr;
    QList<std::shared_ptr<Pending>> m_pending;
    bool m_linked = false;
    QString m_error;
};
