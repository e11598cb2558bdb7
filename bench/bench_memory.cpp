// Peak memory of the two programs on one big page, against the page's size: `fetcher
// --dir` storing and linking it (images adjusted, pages linked), and `quorvel --scan`
// listing its links. Each figure is the program's peak resident size (VmHWM, read
// while it runs) divided by the page's size. Usage: bench_memory [MEGABYTES] (default 47).

#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "testhttpserver.h"

extern char** environ;

namespace {

// A page of paragraphs, each with a link and a picture, of at least bytes bytes.
QByteArray bigPage(qint64 bytes)
{
    QByteArray page = "<html><head><title>Big page</title></head><body>\n";
    page.reserve(bytes + 4096);
    for (qint64 i = 0; page.size() < bytes; ++i) {
        page += "<p>Paragraph " + QByteArray::number(i) + " with some text and a <a href=\"page"
                + QByteArray::number(i % 5000) + ".html\">link " + QByteArray::number(i) + "</a> and <img src=\"pic"
                + QByteArray::number(i % 300) + ".png\"> more words here.</p>\n";
    }
    return page + "</body></html>\n";
}

// The process's peak resident size so far (VmHWM), in KiB; 0 once it has ended.
long highWaterKiB(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    std::FILE* status = std::fopen(path, "r");
    if (!status)
        return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

// Runs the program to its end on a thread of its own while the event loop serves the
// page; its peak resident size in KiB, -1 when it could not run or failed.
long peakKiB(const QStringList& arguments, const QByteArray& input)
{
    long peak = -1;
    QEventLoop loop;
    std::thread runner([&] {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        QList<QByteArray> bytes;
        for (const QString& argument : arguments)
            bytes.append(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[0]);
        if (spawned == 0) {
            (void)!::write(pipeFds[1], input.constData(), size_t(input.size()));
            ::close(pipeFds[1]);
            // wait4's maxrss would count this program's own pages, shared until the exec:
            // the child's high-water mark is read while it runs instead.
            long highest = 0;
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                highest = qMax(highest, highWaterKiB(pid));
                ::usleep(2000);
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                peak = highest;
        } else {
            ::close(pipeFds[1]);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    runner.join();
    return peak;
}

void report(const char* what, long kib, qint64 pageBytes)
{
    if (kib < 0) {
        std::printf("%-34s failed\n", what);
        return;
    }
    std::printf("%-34s %8.1f MB  %5.2f x the page\n", what, kib / 1024.0, kib * 1024.0 / double(pageBytes));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 47;
    const QByteArray page = bigPage(qMax<qint64>(1, megabytes) * 1000 * 1000);
    TestHttpServer web;
    web.setHtml(QStringLiteral("/big.html"), page);
    const QString address = web.url(QStringLiteral("/big.html"));

    QTemporaryDir dir;
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::printf("page: %.1f MB\n", page.size() / 1e6);
    report("fetcher --dir (store and link)",
           peakKiB({QStringLiteral(FETCHER_PATH), QStringLiteral("--dir"), dir.path(), QStringLiteral("--max-size"),
                    QStringLiteral("67108864"), QStringLiteral("-")},
                   address.toUtf8() + '\n'),
           page.size());
    report("quorvel --scan --no-filters",
           peakKiB({QStringLiteral(QUORVEL_PATH), QStringLiteral("--scan"), address, QStringLiteral("--no-filters")}, QByteArray()),
           page.size());
    report("fetcher --version (no page)", peakKiB({QStringLiteral(FETCHER_PATH), QStringLiteral("--version")}, QByteArray()), page.size());
    return 0;
}
