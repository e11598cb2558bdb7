#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class DevToolsPipe;
class QProcess;
class QTemporaryDir;

// One headless Chromium process driven over the DevTools pipe: commands with ids and
// their replies, events by method and session. Replies come to callbacks, never to a
// wait of its own, so that the caller decides how and how long it waits. A Chromium
// that crashes, closes its pipe or sends a malformed or oversized message is ended, and
// every command still waiting fails with the reason; its profile folder is removed
// at the end in every case.
class ChromiumSession : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QString program;
        QString proxy;      // "" for a direct connection
        QString userAgent;  // "" keeps Chromium's own
        qint64 maxMessageBytes = 128 * 1024 * 1024;
        // The pages come from a loopback or private server: their parts on other such hosts
        // are let through, which Chromium refuses a page it takes for one of the internet.
        bool localNetwork = false;
    };
    // Given the command's result, or a reason when it failed ("" on success).
    using Callback = std::function<void(const QJsonObject& result, const QString& error)>;

    explicit ChromiumSession(const Options& options, QObject* parent = nullptr);
    ~ChromiumSession() override;

    // The flags a Chromium is started with for options, its profile in profileFolder.
    static QStringList arguments(const Options& options, const QString& profileFolder);

    // Starts the process with a fresh profile folder; false, with a reason, when it
    // cannot. Whether it answers shows in the first command's reply.
    bool start(QString* error);
    bool isRunning() const { return m_state == State::Running; }
    // Why the session ended; "" while it runs.
    QString failure() const { return m_failure; }
    QString profileFolder() const;

    // Sends method with params, to the page session sessionId ("" for the browser);
    // done is called once, with the reply, or with the reason when the session ends
    // first (at once when it ended already). Gives the command's id.
    int send(const QString& method, const QJsonObject& params, const QString& sessionId, Callback done = {});

    // Ends Chromium (killed with its helpers, then reaped), fails every command
    // waiting with reason and removes the profile folder. Nothing happens when it ended.
    void end(const QString& reason);

Q_SIGNALS:
    void eventReceived(const QString& method, const QString& sessionId, const QJsonObject& params);
    // A command's callback ran.
    void replied();
    // The session ended (crash, broken pipe, end()); failure() says why. Once.
    void ended();

private:
    enum class State {
        Idle,    // not started
        Running, // the process runs and the pipe is open
        Ended,   // it ended, or never started; failure() says why
    };

    void onMessage(const QJsonObject& message);
    void onPipeFailed(const QString& reason);
    void onFinished();
    void stopProcess();

    Options m_options;
    State m_state = State::Idle;
    QString m_failure;
    QProcess* m_process = nullptr;
    DevToolsPipe* m_pipe = nullptr;
    std::unique_ptr<QTemporaryDir> m_profile;
    QString m_pipeFailure;  // the pipe closed: the reason, unless the exit comes soon
    QTimer m_exitWait;
    QHash<int, Callback> m_waiting;
    int m_nextId = 1;
};
