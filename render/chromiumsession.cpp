#include "chromiumsession.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "devtoolspipe.h"

namespace {

// How long a killed Chromium is given to be reaped before its folder goes anyway.
constexpr int kReapMs = 5000;
// How long an exit is awaited after the pipe closed, for its reason.
constexpr int kExitWaitMs = 500;

} // namespace

ChromiumSession::ChromiumSession(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
}

ChromiumSession::~ChromiumSession()
{
    // No callback may run into an owner that is going.
    m_waiting.clear();
    end(QStringLiteral("Chromium ended"));
}

QStringList ChromiumSession::arguments(const Options& options, const QString& profileFolder)
{
    QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--mute-audio"),
        QStringLiteral("--hide-scrollbars"),
        // Boxes a page's scripts size to the window are kept at that size: too tall, they
        // scroll in a smaller window; too short, they would leave a taller one empty.
        QStringLiteral("--window-size=1280,2000"),
        // Fewer of Chromium's own calls home (phishing lists, crash reports, pings). Its
        // --disable-features is left alone: setting it here loses cross-site frames' requests
        // to the page's watch.
        QStringLiteral("--disable-client-side-phishing-detection"),
        QStringLiteral("--disable-domain-reliability"),
        QStringLiteral("--disable-breakpad"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--metrics-recording-only"),
        QStringLiteral("--safebrowsing-disable-auto-update"),
        QStringLiteral("--user-data-dir=") + profileFolder,
    };
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    if (!options.proxy.isEmpty())
        arguments << QStringLiteral("--proxy-server=") + options.proxy;
    if (!options.userAgent.isEmpty())
        arguments << QStringLiteral("--user-agent=") + options.userAgent;
    if (options.localNetwork)
        arguments << QStringLiteral("--disable-features=LocalNetworkAccessChecks");
    // The first page is opened by Target.createTarget, not on the command line.
    arguments << QStringLiteral("about:blank");
    return arguments;
}

bool ChromiumSession::start(QString* error)
{
    if (m_state != State::Idle) {
        *error = QStringLiteral("Chromium was started already");
        return false;
    }
    m_state = State::Ended;
    // Without XDG_RUNTIME_DIR Qt would make a folder of its own in /tmp, with a warning.
    QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        ? QString()
        : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !QDir(runtime).exists())
        runtime = QStringLiteral("/tmp");
    // QTemporaryDir makes the folder owner-only (0700).
    m_profile = std::make_unique<QTemporaryDir>(runtime + QStringLiteral("/quorvel-chromium-XXXXXX"));
    if (!m_profile->isValid()) {
        m_failure = QStringLiteral("no profile folder for Chromium in %1: %2").arg(runtime, m_profile->errorString());
        m_profile.reset();
        *error = m_failure;
        return false;
    }
    m_process = new QProcess(this);
    m_process->setProgram(m_options.program);
    m_process->setArguments(arguments(m_options, m_profile->path()));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // What Chromium keeps beside its profile (crash reports, caches, settings of its
    // toolkit) goes into the profile folder too, which is removed with it: a render
    // leaves nothing in the user's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString profile = m_profile->path();
    environment.insert(QStringLiteral("HOME"), profile);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/.local/share"));
    m_process->setProcessEnvironment(environment);
    m_pipe = new DevToolsPipe(m_options.maxMessageBytes, this);
    m_exitWait.setSingleShot(true);
    m_exitWait.setInterval(kExitWaitMs);
    connect(&m_exitWait, &QTimer::timeout, this, [this] { end(m_pipeFailure); });
    QString pipeError;
    if (!m_pipe->prepare(m_process, &pipeError)) {
        m_failure = pipeError;
        stopProcess();
        *error = m_failure;
        return false;
    }
    connect(m_pipe, &DevToolsPipe::messageReceived, this, &ChromiumSession::onMessage);
    connect(m_pipe, &DevToolsPipe::failed, this, &ChromiumSession::onPipeFailed);
    connect(m_process, &QProcess::finished, this, &ChromiumSession::onFinished);
    m_process->start();
    if (!m_process->waitForStarted()) {
        m_failure = QStringLiteral("Chromium could not be started: %1").arg(m_process->errorString());
        stopProcess();
        *error = m_failure;
        return false;
    }
    m_pipe->childStarted();
    m_state = State::Running;
    return true;
}

QString ChromiumSession::profileFolder() const
{
    return m_profile ? m_profile->path() : QString();
}

int ChromiumSession::send(const QString& method, const QJsonObject& params, const QString& sessionId, Callback done)
{
    const int id = m_nextId++;
    if (m_state != State::Running) {
        if (done)
            done(QJsonObject(), m_failure.isEmpty() ? QStringLiteral("Chromium is not running") : m_failure);
        return id;
    }
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    if (done)
        m_waiting.insert(id, std::move(done));
    m_pipe->send(message);
    return id;
}

void ChromiumSession::end(const QString& reason)
{
    if (m_state == State::Ended && !m_process && !m_profile)
        return;
    const bool wasRunning = m_state == State::Running;
    m_exitWait.stop();
    m_state = State::Ended;
    if (m_failure.isEmpty())
        m_failure = reason;
    stopProcess();
    const QHash<int, Callback> waiting = std::exchange(m_waiting, {});
    for (const Callback& done : waiting)
        done(QJsonObject(), m_failure);
    if (!waiting.isEmpty())
        Q_EMIT replied();
    if (wasRunning)
        Q_EMIT ended();
}

void ChromiumSession::onMessage(const QJsonObject& message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (id.isUndefined()) {
        const QString method = message.value(QStringLiteral("method")).toString();
        if (!method.isEmpty())
            Q_EMIT eventReceived(method, message.value(QStringLiteral("sessionId")).toString(),
                                 message.value(QStringLiteral("params")).toObject());
        return;
    }
    const Callback done = m_waiting.take(id.toInt());
    if (!done)
        return;
    if (message.contains(QStringLiteral("error"))) {
        const QJsonObject error = message.value(QStringLiteral("error")).toObject();
        const QString text = error.value(QStringLiteral("message")).toString();
        done(QJsonObject(), text.isEmpty() ? QStringLiteral("Chromium refused the command") : text);
    } else {
        done(message.value(QStringLiteral("result")).toObject(), QString());
    }
    Q_EMIT replied();
}

void ChromiumSession::onPipeFailed(const QString& reason)
{
    // A Chromium that ends closes its pipe first: its exit, when it follows soon, says more.
    if (reason == DevToolsPipe::kClosed && m_process && m_process->state() != QProcess::NotRunning) {
        m_pipeFailure = reason;
        m_exitWait.start();
        return;
    }
    end(reason);
}

void ChromiumSession::onFinished()
{
    if (m_state != State::Running)
        return;
    const bool crashed = m_process->exitStatus() == QProcess::CrashExit;
    end(crashed ? QStringLiteral("Chromium crashed") : QStringLiteral("Chromium ended (exit code %1)").arg(m_process->exitCode()));
}

// Kills the process and its helpers, waits for it and removes its profile.
void ChromiumSession::stopProcess()
{
    if (m_pipe) {
        m_pipe->disconnect(this);
        m_pipe->close();
        m_pipe->deleteLater();
        m_pipe = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        const qint64 pid = m_process->processId();
        if (pid > 0) {
            // The group of its own (DevToolsPipe::prepare): the helpers end with it.
            ::kill(-pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGKILL);
        }
        if (m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(kReapMs);
        m_process->deleteLater();
        m_process = nullptr;
    }
    if (m_profile) {
        m_profile->remove();
        m_profile.reset();
    }
}
