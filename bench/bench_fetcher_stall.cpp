// Runs the real fetcher on a job whose first server never answers (the link time-out
// is 10 seconds) followed by one quick page, and prints the CPU time the fetcher used
// for the job. Waits must sleep: the figure should be a small fraction of a second.

#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>

#include "ddeprotocol.h"
#include "ddeserver.h"
#include "eventwait.h"
#include "fetchrequest.h"
#include "testhttpserver.h"

namespace {

// User plus system CPU seconds of a process, from /proc.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the file (utime, stime) are 11 and 12 after the command name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestHttpServer web;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/stall"), silent);
    web.setHtml(QStringLiteral("/quick"), "<p>quick</p>");

    QTemporaryDir dir;
    DdeServer server;
    if (!dir.isValid() || !server.listen(dir.path() + QStringLiteral("/rt"))) {
        std::fprintf(stderr, "cannot serve the conversation: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QProcess fetcher;
    fetcher.setProgram(QStringLiteral(FETCHER_PATH));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(DdeProtocol::kSocketVariable), server.socketPath());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    fetcher.setProcessEnvironment(environment);
    fetcher.start();
    EventWait::Waiter poked;
    poked.wakeOn(&server, &DdeServer::itemPoked);
    if (!fetcher.waitForStarted() || !poked.waitUntil([&] { return server.itemText() == QLatin1String("started"); }, 10000)) {
        std::fprintf(stderr, "the fetcher did not start\n");
        return 1;
    }
    const double before = cpuSeconds(fetcher.processId());

    FetchOptions options;
    options.linkTimeout = QStringLiteral("10");
    options.maxDownloadSize = QStringLiteral("1000000");
    options.originalPage = 2;
    options.indexFileName = QStringLiteral("index.htm");
    server.setItemText(FetchRequest::build(dir.path(), options, {web.url(QStringLiteral("/stall")), web.url(QStringLiteral("/quick"))}));
    QElapsedTimer clock;
    clock.start();
    const QString index = dir.path() + QStringLiteral("/index.htm");
    // The index appears in the folder once the job is over.
    QFileSystemWatcher folder({dir.path()});
    EventWait::Waiter written;
    written.wakeOn(&folder, &QFileSystemWatcher::directoryChanged);
    if (!written.waitUntil([&] { return QFile::exists(index); }, 30000)) {
        std::fprintf(stderr, "the job did not finish\n");
        fetcher.kill();
        return 1;
    }
    const double wall = clock.elapsed() / 1000.0;
    EventWait::Waiter().sleep(300); // the "Done" step
    const double after = cpuSeconds(fetcher.processId());
    std::printf("fetcher start-up CPU:            %.3f s\n", before);
    std::printf("job with a 10 s stall: wall      %.1f s\n", wall);
    std::printf("job with a 10 s stall: CPU time  %.3f s (%.2f%% of the wall time)\n", after - before,
                100.0 * (after - before) / wall);
    fetcher.kill();
    fetcher.waitForFinished();
    return 0;
}
