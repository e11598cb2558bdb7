#pragma once

#include <QList>
#include <QObject>
#include <QString>

class LocalSocket;
class QSocketNotifier;

// A Unix domain stream socket that takes connections, driven by the event loop's socket
// notifier: it accepts what comes, hands each connection out as a LocalSocket and never
// waits. It takes the place of Qt Network's QLocalServer (see LocalSocket for why).
class LocalServer : public QObject
{
    Q_OBJECT

public:
    explicit LocalServer(QObject* parent = nullptr);
    // Stops listening, as close().
    ~LocalServer() override;

    // Listens at path, a new socket open to its own user only (mode 0600 before any
    // connection can be made). False, with errorString() saying why, when something is
    // there already, the path is too long or the socket cannot be made.
    bool listen(const QString& path);
    bool isListening() const { return m_fd >= 0; }
    // Stops listening and removes the socket; connections handed out stay open.
    void close();
    // The path listened at; empty when not listening.
    QString fullServerName() const { return m_path; }
    QString errorString() const { return m_error; }

    // The oldest connection accepted and not yet taken, a child of this server; null when
    // none waits. The taker deletes it.
    LocalSocket* nextPendingConnection();

Q_SIGNALS:
    // One or more connections wait for nextPendingConnection().
    void newConnection();

private:
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QList<LocalSocket*> m_pending;
    QString m_path;
    QString m_error;
};
