// How often the programs wake while they wait, and what a paced job costs: for each
// build given (a folder holding its fetcher and quorvel; this build's when none is given),
// side by side in one run,
//   (a) the wake-ups a second of a fetcher in its one-second pause between pages and of a
//       quorvel main window at rest: returns from poll, ppoll, epoll_wait and select,
//       counted by strace -f -ttt in those spans alone;
//   (b) the CPU time (user + system, from the reaped child's rusage) and the wall time of
//       a fetcher job of 30 small pages from a loopback server with --wait 1.
//   bench_wakeups [RUN_DIR...]
#include <cstdio>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "eventwait.h"
#include "testhttpserver.h"

namespace {

constexpr int kJobPages = 30;
constexpr int kPausePages = 6;

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An environment of its own for each program: a fresh home, offscreen, no display.
QProcessEnvironment environmentIn(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QUORVDB", "QUORVEL_DDE_SOCKET"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QDir(home.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return environment;
}

// Runs program to its end (or timeoutMs), serving this process's events meanwhile.
bool runToEnd(QProcess& process, qint64 timeoutMs)
{
    EventWait::Waiter waiter;
    waiter.wakeOn(&process, &QProcess::stateChanged);
    const bool ended = waiter.waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ended && process.exitStatus() == QProcess::NormalExit;
}

// A span of real time, in seconds since 1970.
struct Span {
    double from;
    double to;
};

// Returns from the waiting calls in strace's log (strace -f -ttt) within the spans.
qint64 wakeUpsIn(const QString& log, const QList<Span>& spans)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression call(
        QStringLiteral("^\\d+\\s+(\\d+\\.\\d+)\\s+(<\\.\\.\\. )?(poll|ppoll|epoll_wait|epoll_pwait|select|pselect6)\\b"));
    qint64 count = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine());
        if (line.contains(QLatin1String("<unfinished")))
            continue; // counted where it returns
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch())
            continue;
        const double at = m.captured(1).toDouble();
        for (const Span& span : spans) {
            if (at >= span.from && at < span.to) {
                ++count;
                break;
            }
        }
    }
    return count;
}

QStringList straceArguments(const QString& log)
{
    return {QStringLiteral("-f"), QStringLiteral("-ttt"), QStringLiteral("-e"),
            QStringLiteral("trace=poll,ppoll,epoll_wait,epoll_pwait,select,pselect6"), QStringLiteral("-o"), log};
}

QStringList jobArguments(const QString& folder, const TestHttpServer& web, int pages, const QString& first)
{
    QStringList arguments{QStringLiteral("--dir"), folder, QStringLiteral("--wait"), QStringLiteral("1"),
                          QStringLiteral("--no-requisites")};
    for (int k = 0; k < pages; ++k)
        arguments << web.url(QStringLiteral("/%1%2.htm").arg(first).arg(k));
    return arguments;
}

// (a) for the fetcher: a job of a few pages under strace; the pause is the time from a
// little after one page was asked for until a little before the next one was.
void fetcherPause(const QString& runDir, TestHttpServer& web, const QString& strace)
{
    QTemporaryDir home;
    const QString log = home.filePath(QStringLiteral("strace.log"));
    static int runs = 0;
    const QString tag = QStringLiteral("pause%1-").arg(++runs);
    const qsizetype before = web.requests().size();
    QProcess process;
    process.setProcessEnvironment(environmentIn(home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(strace, straceArguments(log) + QStringList{runDir + QStringLiteral("/fetcher")}
                              + jobArguments(home.filePath(QStringLiteral("job")), web, kPausePages, tag));
    if (!runToEnd(process, 120000)) {
        std::printf("  fetcher pause: the job did not end cleanly\n");
        return;
    }
    QList<double> asked;
    for (const TestHttpServer::Request& r : web.requests().mid(before)) {
        if (r.target.contains(tag.toLatin1()))
            asked << r.receivedAt / 1000.0;
    }
    QList<Span> spans;
    double seconds = 0;
    for (qsizetype k = 1; k < asked.size(); ++k) {
        const Span span{asked.at(k - 1) + 0.3, asked.at(k) - 0.1};
        if (span.to > span.from) {
            spans << span;
            seconds += span.to - span.from;
        }
    }
    const qint64 count = wakeUpsIn(log, spans);
    if (seconds <= 0 || count < 0) {
        std::printf("  fetcher pause: no pause seen (%lld pages asked for)\n", qint64(asked.size()));
        return;
    }
    std::printf("  fetcher in its pause between pages: %.1f wake-ups a second (%lld in %.1f s)\n", count / seconds, count,
                seconds);
}

// (a) for the main window: quorvel under strace, left alone; counted from 3 s after its
// start (its start-up page shown) for 4 s.
void windowAtRest(const QString& runDir, const QString& strace)
{
    QTemporaryDir home;
    const QString log = home.filePath(QStringLiteral("strace.log"));
    QProcess process;
    process.setProcessEnvironment(environmentIn(home));
    process.setWorkingDirectory(home.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // timeout(1) ends it; it waits without polling, so it adds nothing to the count.
    process.start(strace, straceArguments(log) + QStringList{QStringLiteral("timeout"), QStringLiteral("8"),
                                                             runDir + QStringLiteral("/quorvel")});
    QElapsedTimer clock;
    clock.start();
    runToEnd(process, 30000);
    if (clock.elapsed() < 7500) {
        std::printf("  quorvel at rest: the program ended by itself after %lld ms (exit %d)\n", clock.elapsed(), process.exitCode());
        return;
    }
    const qint64 count = wakeUpsIn(log, {Span{started + 3.0, started + 7.0}});
    std::printf("  quorvel main window at rest: %.1f wake-ups a second (%lld in 4 s)\n", count / 4.0, count);
}

// (b) the CPU time of a paced job of kJobPages pages, without strace.
void pacedJob(const QString& runDir, TestHttpServer& web)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environmentIn(home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    process.start(runDir + QStringLiteral("/fetcher"),
                  jobArguments(home.filePath(QStringLiteral("job")), web, kJobPages, QStringLiteral("j")));
    if (!runToEnd(process, 600000) || process.exitCode() != 0) {
        std::printf("  %d-page job: did not end cleanly (exit %d)\n", kJobPages, process.exitCode());
        return;
    }
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = childCpuSeconds() - cpuBefore;
    std::printf("  %d-page job with --wait 1: CPU %.3f s (user + system), wall %.1f s, %.1f ms CPU a page\n", kJobPages, cpu,
                wall, 1000.0 * cpu / kJobPages);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList runDirs;
    for (const QString& dir : app.arguments().mid(1))
        runDirs << QFileInfo(dir).absoluteFilePath(); // the programs run in homes of their own
    if (runDirs.isEmpty())
        runDirs << QStringLiteral(QUORVEL_RUN_DIR);
    for (const QString& dir : std::as_const(runDirs)) {
        if (!QFileInfo(dir + QStringLiteral("/fetcher")).isExecutable() || !QFileInfo(dir + QStringLiteral("/quorvel")).isExecutable()) {
            std::fprintf(stderr, "bench_wakeups: %s holds no fetcher and quorvel\n", qPrintable(dir));
            return 1;
        }
    }
    TestHttpServer web;
    QByteArray page = "<html><head><title>Small page</title></head><body>\r\n";
    for (int k = 0; k < 40; ++k)
        page += "<p>Paragraph " + QByteArray::number(k) + " with <a href=\"x.htm\">a link</a>.</p>\r\n";
    page += "</body></html>\r\n";
    web.setHtml(QStringLiteral("*"), page);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        std::printf("strace not found: wake-ups not counted\n");

    for (const QString& dir : std::as_const(runDirs)) {
        std::printf("%s:\n", qPrintable(dir));
        std::fflush(stdout);
        if (!strace.isEmpty()) {
            fetcherPause(dir, web, strace);
            std::fflush(stdout);
            windowAtRest(dir, strace);
            std::fflush(stdout);
        }
        pacedJob(dir, web);
        std::fflush(stdout);
    }
    return 0;
}
