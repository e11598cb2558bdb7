#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QString>

#include "ddeprotocol.h"
#include "localserver.h"

class LocalSocket;
class DdeMessageReader;

// The main program's side of the conversation with its fetchers: it serves the one
// item txtDDE, whose text clients poke and request and on which they hold notify links.
// It listens inside a folder only its user can enter, and talks only to processes of
// that user. It never waits for a peer: a peer that does not read what it is sent is
// dropped once too much is queued for it, and connections past a number are closed at once.
class DdeServer : public QObject
{
    Q_OBJECT

public:
    // Connections served at one time; a fetcher keeps one only for its hand-off.
    static constexpr int kMaxConnections = 32;
    // Bytes queued for one peer before it is dropped: room for two of the largest messages.
    static constexpr qint64 kMaxQueuedBytes = 2 * DdeProtocol::kMaxMessageLength;

    explicit DdeServer(QObject* parent = nullptr);
    ~DdeServer() override;

    // $XDG_RUNTIME_DIR/quorvel/, or /tmp/quorvel-<uid>/ when that variable is unset.
    static QString defaultFolder();
    // Makes folder (mode 0700) if it is missing; true when it is then a real directory
    // owned by this user and open to no one else. Otherwise error says why.
    static bool preparePrivateFolder(const QString& folder, QString* error);

    // Listens at a path of its own inside folder (the default folder when empty):
    // "quorvel-<pid>". A socket left there by a program that died (connecting to it is
    // refused) is replaced, and so are those of other instances that died; a socket
    // that answers is never removed, the next free name is taken instead.
    // False, with errorString() saying why, when the folder is refused or the socket
    // cannot be made.
    bool listen(const QString& folder = QString());
    bool isListening() const;
    void close();
    // The path that fetchers are given in QUORVEL_DDE_SOCKET.
    QString socketPath() const;
    QString errorString() const { return m_error; }

    // The item's text; "txtDDE" until the first exchange.
    QString itemText() const;
    // The program's own change of the item: every linked client is notified. False, with
    // nothing changed, for a text longer than a message carries (DdeProtocol::kMaxBodyLength
    // bytes of UTF-8).
    bool setItemText(const QString& text);
    // Lets a control hold the item's text instead of the server (a hidden text box, say).
    // get reads it; set is called with a client's poke.
    void setItemAccessors(std::function<QString()> get, std::function<void(const QString&)> set);

    int connectionCount() const { return int(m_connections.size()); }
    int linkCount() const;

    // The user whose processes may connect; this process's own user unless a test says otherwise.
    void setExpectedPeerUid(uint uid) { m_expectedUid = uid; }

Q_SIGNALS:
    // A client's poke has set the item's text.
    void itemPoked(const QString& text);
    // A connection was refused because it came from another user.
    void peerRefused();

private:
    struct Connection {
        LocalSocket* socket = nullptr;
        DdeMessageReader* reader = nullptr;
        bool linked = false;
    };

    void onNewConnection();
    void onReadyRead(LocalSocket* socket);
    void drop(LocalSocket* socket);
    // Queues bytes for socket; drops the peer instead when too much waits for it already.
    bool send(LocalSocket* socket, const QByteArray& bytes);
    void storeItemText(const QString& text);
    void notifyLinked();

    LocalServer m_server;
    QHash<LocalSocket*, Connection> m_connections;
    QString m_text = QStringLiteral("txtDDE");
    std::function<QString()> m_get;
    std::function<void(const QString&)> m_set;
    QString m_error;
    QString m_path;
    uint m_expectedUid;
};
