// Times a fetcher job of 200 small pages from a loopback server and prints the time per
// page: once with the pause between pages taken out (the program's own overhead), and,
// unless --quick is given, once with the normal pause of one clock second, for
// comparison with "wget -w 1 -i list" fetching the same pages. First it times storing
// one 50 MB page with image adjustment against writing the same bytes plainly. With
// --big it also fetches that page through the fetcher, load and display included.
// Each job also reports how far the process's memory grew at its peak against its largest
// page: the fetcher's growth, as the site's pages are in memory before the job starts and
// the loopback server keeps no log of the requests. With --docs ROOT it fetches the first 200 HTML files under ROOT (for instance Debian's
// Python documentation, /usr/share/doc/python3.11/html) from the loopback server with
// the job's pages linked to each other, and prints the linking's time per MB beside the
// job's own time. With --requisites it fetches 20 pages with their pictures, style sheets
// and a font (one picture of 20 MB among them) with the pause of one second, and times
// "wget -i LIST -w 1 -p -k -E -H" on the same list, and reports how far memory grew
// against the largest single file; --pages N and --wait SECONDS change the count and the
// pause (past 20 pages each picture is a tenth the size), and it then also reports each
// program's time per page over the first and the last 200 pages and the bytes each
// wrote (as the file system counts the bytes made dirty). With --update it fetches 200 pages (each with an ETag
// and a Last-Modified) and then times an update of them where nothing changed (every page
// answered 304) with the pause taken out, counting the requests and the bytes the server
// took in, and times "wget -N -i LIST" updating its own copy of the same pages.

#include <cstdio>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ddeserver.h"
#include "eventwait.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "jobrecord.h"
#include "frmfetcher.h"
#include "storedpage.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

double cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's resident size now and its peak since resetPeak, in KiB (Linux).
long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A field of /proc/self/io (Linux), in bytes.
qint64 ioBytes(const char* field)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().toLongLong();
    }
    return 0;
}

// Bytes the children waited for so far wrote, as the system counts blocks.
qint64 childrenWritten()
{
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return qint64(usage.ru_oublock) * 512;
}

// Milliseconds per page over the first and the last 200 of the times each page came at.
QString perPage(const QList<qint64>& times, qint64 end)
{
    const qsizetype n = qMin<qsizetype>(200, times.size() / 2);
    if (n < 1)
        return QStringLiteral("-");
    const double first = double(times.at(n) - times.at(0)) / n;
    const double last = double(end - times.at(times.size() - n)) / n;
    return QStringLiteral("%1 / %2 ms per page (first / last %3, %4 x)")
        .arg(first, 0, 'f', 2)
        .arg(last, 0, 'f', 2)
        .arg(n)
        .arg(first > 0 ? last / first : 0.0, 0, 'f', 2);
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Whether the fetcher window said "started" to server within 5 s.
bool joined(DdeServer& server)
{
    EventWait::Waiter waiter;
    waiter.wakeOn(&server, &DdeServer::itemPoked);
    return waiter.waitUntil([&] { return server.itemText() == QLatin1String("started"); }, 5000);
}

// Until the fetcher window's job is over: it runs inside the wait, which its reports wake.
void waitForJob(frmFetcher& fetcher, qint64 timeoutMs)
{
    EventWait::Waiter waiter;
    waiter.wakeOn(&fetcher, &frmFetcher::statusWritten);
    waiter.wakeOn(&fetcher, &frmFetcher::progressShown);
    waiter.waitUntil([&] { return fetcher.isFinished(); }, timeoutMs);
}

bool waitForExit(QProcess& process, qint64 timeoutMs)
{
    EventWait::Waiter waiter;
    waiter.wakeOn(&process, &QProcess::stateChanged);
    return waiter.waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

QByteArray bigPage()
{
    QByteArray page;
    const QByteArray line = "<p>Text with <a href=\"/a/b.htm\">a link</a>, <img src=\"pics/p.gif\" alt=\"x\"> and more text "
                            "\xc3\xa9\xc3\xa0 to fill the line up.</p>\r\n";
    while (page.size() < 50'000'000)
        page += line;
    return page;
}

void runJob(TestHttpServer& web, int pages, qint64 pause, bool adjust, const QString& path = QStringLiteral("/page%1.htm"))
{
    QTemporaryDir dir;
    DdeServer server;
    server.listen(dir.path() + QStringLiteral("/rt"));
    frmFetcher fetcher;
    fetcher.setPagePause(pause);
    if (!fetcher.Load(server.socketPath()) || !joined(server)) {
        std::fprintf(stderr, "the fetcher could not join\n");
        return;
    }
    QStringList addresses;
    for (int k = 0; k < pages; ++k)
        addresses << web.url(path.contains(QLatin1String("%1")) ? path.arg(k) : path);
    FetchOptions options;
    options.linkTimeout = QStringLiteral("10");
    options.maxDownloadSize = QString::number(FetchRequest::kMaxDownloadBytes);
    options.originalPage = 0;
    options.adjustImageLinks = adjust;
    options.indexFileName = QStringLiteral("index.htm");
    options.linkPages = true;
    const double cpu = cpuSeconds();
    const long residentBefore = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    server.setItemText(FetchRequest::build(dir.path(), options, addresses));
    waitForJob(fetcher, pages * 3000 + 600000);
    const double wall = clock.elapsed() / 1000.0;
    const double used = cpuSeconds() - cpu;
    const long grown = statusKiB("VmHWM:") - residentBefore;
    const QFileInfoList stored = QDir(dir.path()).entryInfoList({QStringLiteral("quorvel*.htm")}, QDir::Files);
    qint64 largest = 0;
    for (const QFileInfo& info : stored)
        largest = qMax(largest, info.size());
    const qint64 record = QFileInfo(dir.path() + QStringLiteral("/quorvel-job.json")).size();
    std::printf("%d pages, pause %lld s%s: %.2f s wall, %.1f ms per page, %.2f ms CPU per page (server included), %lld stored,"
                " record %lld bytes; memory grew by %.1f MB at its peak (the site held before, no request log),"
                " %.2f x the largest page\n",
                pages, pause, adjust ? ", images adjusted" : "", wall, 1000.0 * wall / pages, 1000.0 * used / pages,
                qint64(stored.size()), record, grown / 1024.0, largest > 0 ? grown * 1024.0 / double(largest) : 0.0);
}

void timeLinking(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    files = files.mid(0, 200);
    TestHttpServer web;
    web.setKeepsRequests(false);
    QStringList addresses;
    for (const QString& file : std::as_const(files)) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QString path = QLatin1Char('/') + QDir(root).relativeFilePath(file);
        web.setHtml(path, in.readAll());
        addresses << web.url(path);
    }
    QTemporaryDir dir;
    DdeServer server;
    server.listen(dir.path() + QStringLiteral("/rt"));
    frmFetcher fetcher;
    fetcher.setPagePause(0);
    QElapsedTimer clock;
    qint64 linkingStarted = -1;
    qint64 linkingEnded = -1;
    QObject::connect(&fetcher, &frmFetcher::statusWritten, &fetcher, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Linking ")))
            linkingStarted = clock.nsecsElapsed();
        else if (text.startsWith(QLatin1String("Linked ")))
            linkingEnded = clock.nsecsElapsed();
    });
    if (!fetcher.Load(server.socketPath()) || !joined(server)) {
        std::fprintf(stderr, "the fetcher could not join\n");
        return;
    }
    FetchOptions options;
    options.linkTimeout = QStringLiteral("10");
    options.maxDownloadSize = QString::number(FetchRequest::kMaxDownloadBytes);
    options.originalPage = 1;
    options.adjustImageLinks = true;
    options.linkPages = true;
    options.indexFileName = QStringLiteral("index.htm");
    clock.start();
    server.setItemText(FetchRequest::build(dir.path(), options, addresses));
    waitForJob(fetcher, 600000);
    const double wall = clock.nsecsElapsed() / 1e9;
    qint64 bytes = 0;
    const QFileInfoList stored = QDir(dir.path()).entryInfoList({QStringLiteral("quorvel*.htm")}, QDir::Files);
    for (const QFileInfo& info : stored)
        bytes += info.size();
    const double linking = (linkingEnded - linkingStarted) / 1e9;
    std::printf("%lld pages of %s, %.1f MB stored: job %.2f s (pause taken out), linking %.3f s = %.1f ms per MB, %.1f %% of the job\n",
                qint64(stored.size()), qPrintable(root), bytes / 1e6, wall, linking, 1000.0 * linking / (bytes / 1e6),
                100.0 * linking / wall);
}

// A site of pages that each use a shared style sheet (which imports another, with a font
// and a background picture), a shared logo and three pictures of their own; page 0 also
// shows a photograph of 20 MB.
void serveStyledSite(TestHttpServer& web, int pages, int pictureBytes = 40000)
{
    const auto serve = [&web](const QString& path, const QByteArray& type, const QByteArray& body) {
        TestHttpServer::Reply reply;
        reply.headers = {"Content-Type: " + type};
        reply.body = body;
        web.setReply(path, reply);
    };
    serve(QStringLiteral("/css/site.css"), "text/css",
          "@import url(fonts.css);\nbody{background:url(../img/bg.png)}\n" + QByteArray(20000, ' '));
    serve(QStringLiteral("/css/fonts.css"), "text/css", "@font-face{font-family:x;src:url(x.woff2) format('woff2')}");
    serve(QStringLiteral("/css/x.woff2"), "font/woff2", QByteArray(60000, 'f'));
    serve(QStringLiteral("/img/bg.png"), "image/png", QByteArray(30000, 'b'));
    serve(QStringLiteral("/img/logo.png"), "image/png", QByteArray(10000, 'l'));
    serve(QStringLiteral("/img/photo.jpg"), "image/jpeg", QByteArray(20'000'000, 'p'));
    for (int k = 0; k < pages; ++k) {
        QByteArray page = "<html><head><title>Page " + QByteArray::number(k)
                          + "</title><link rel=stylesheet href=css/site.css></head><body><img src=img/logo.png>\r\n";
        for (int i = 0; i < 3; ++i) {
            const QByteArray name = "img/p" + QByteArray::number(k) + "-" + QByteArray::number(i) + ".png";
            page += "<p>Paragraph with <img src=\"" + name + "\" srcset=\"" + name + " 1x\">.</p>\r\n";
            serve(QLatin1Char('/') + QString::fromLatin1(name), "image/png", QByteArray(pictureBytes, 'a' + i));
        }
        if (k == 0)
            page += "<img src=img/photo.jpg>";
        page += "</body></html>\r\n";
        web.setHtml(QStringLiteral("/p%1.htm").arg(k), page);
    }
}

void timeRequisites(int pages, int pause)
{
    TestHttpServer web;
    web.setKeepsRequests(false); // its log would grow with the job and count as the fetcher's
    serveStyledSite(web, pages, pages > 20 ? 4000 : 40000);
    QStringList addresses;
    for (int k = 0; k < pages; ++k)
        addresses << web.url(QStringLiteral("/p%1.htm").arg(k));
    const QSet<QString> pageSet(addresses.cbegin(), addresses.cend());

    QTemporaryDir dir;
    DdeServer server;
    server.listen(dir.path() + QStringLiteral("/rt"));
    frmFetcher fetcher;
    fetcher.setPagePause(pause);
    if (!fetcher.Load(server.socketPath()) || !joined(server)) {
        std::fprintf(stderr, "the fetcher could not join\n");
        return;
    }
    FetchOptions options;
    options.linkTimeout = QStringLiteral("10");
    options.maxDownloadSize = QString::number(FetchRequest::kMaxDownloadBytes);
    options.indexFileName = QStringLiteral("index.htm");
    options.linkPages = true;
    options.storeRequisites = true;
    QDir().mkpath(dir.path() + QStringLiteral("/q"));
    const long residentBefore = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    QList<qint64> ourPages;
    qint64 ourPagesEnd = -1;
    QObject::connect(&fetcher, &frmFetcher::statusWritten, &fetcher, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Loading ")) && pageSet.contains(text.mid(8)))
            ourPages.append(clock.elapsed());
        else if (text.startsWith(QLatin1String("Linking ")) && ourPagesEnd < 0)
            ourPagesEnd = clock.elapsed();
    });
    const qint64 dirtied = ioBytes("write_bytes:");
    clock.start();
    server.setItemText(FetchRequest::build(dir.path() + QStringLiteral("/q"), options, addresses));
    waitForJob(fetcher, 3600000);
    const double ours = clock.elapsed() / 1000.0;
    if (ourPagesEnd < 0)
        ourPagesEnd = clock.elapsed();
    const qint64 ourDirtied = ioBytes("write_bytes:") - dirtied;
    const long grown = statusKiB("VmHWM:") - residentBefore;
    const qint64 parts = QDir(dir.path() + QStringLiteral("/q/quorvel_files")).entryList(QDir::Files).size();
    const auto storedBytes = [](const QString& root) {
        qint64 bytes = 0;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            bytes += it.fileInfo().size();
        }
        return bytes;
    };
    const qint64 ourStored = storedBytes(dir.path() + QStringLiteral("/q"));

    QFile list(dir.path() + QStringLiteral("/list"));
    list.open(QIODevice::WriteOnly);
    list.write(addresses.join(QLatin1Char('\n')).toUtf8() + '\n');
    list.close();
    QProcess wget;
    wget.setWorkingDirectory(dir.path());
    QList<qint64> theirPages;
    QByteArray pending;
    // wget -nv says each file it stored on a line of its own as it is stored.
    QObject::connect(&wget, &QProcess::readyReadStandardError, &wget, [&] {
        pending += wget.readAllStandardError();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const qsizetype url = line.indexOf("URL:");
            if (url >= 0 && pageSet.contains(QString::fromUtf8(line.mid(url + 4).split(' ').value(0))))
                theirPages.append(clock.elapsed());
        }
    });
    const qint64 childBefore = childrenWritten();
    clock.restart();
    wget.start(QStringLiteral("wget"), {QStringLiteral("-nv"), QStringLiteral("-i"), list.fileName(), QStringLiteral("-w"),
                                        QString::number(pause), QStringLiteral("-p"), QStringLiteral("-k"), QStringLiteral("-E"),
                                        QStringLiteral("-H"), QStringLiteral("-P"), dir.path() + QStringLiteral("/w")});
    const bool ran = wget.waitForStarted(5000) && waitForExit(wget, 3600000);
    const double theirs = clock.elapsed() / 1000.0;
    const qint64 theirDirtied = childrenWritten() - childBefore;
    const qint64 theirStored = storedBytes(dir.path() + QStringLiteral("/w"));
    std::printf("%d pages with their parts (%lld stored), pause %d s: fetcher %.1f s", pages, parts, pause, ours);
    if (ran)
        std::printf(", wget -w %d -p -k -E -H %.1f s: %.2f x wget", pause, theirs, ours / theirs);
    else
        std::printf(", wget did not run");
    std::printf("; memory grew by %.1f MB at its peak (the site held before, no request log), %.2f x the largest"
                " file (20 MB)\n",
                grown / 1024.0,
                grown * 1024.0 / 20'000'000.0);
    std::printf("  fetcher: %s, linking %.2f s; stored %.1f MB, wrote %.1f MB (%.2f x) as the disk counts\n",
                qPrintable(perPage(ourPages, ourPagesEnd)), ours - ourPagesEnd / 1000.0, ourStored / 1e6, ourDirtied / 1e6,
                ourStored > 0 ? double(ourDirtied) / ourStored : 0.0);
    if (ran)
        std::printf("  wget:    %s; stored %.1f MB, wrote %.1f MB (%.2f x) as the disk counts\n",
                    qPrintable(perPage(theirPages, qint64(theirs * 1000))), theirStored / 1e6, theirDirtied / 1e6,
                    theirStored > 0 ? double(theirDirtied) / theirStored : 0.0);
}

void timeUpdate()
{
    constexpr int kPages = 200;
    TestHttpServer web;
    QByteArray page = "<html><head><title>Page</title></head><body>\r\n";
    for (int k = 0; k < 40; ++k)
        page += "<p>Paragraph " + QByteArray::number(k) + " with <a href=\"x.htm\">a link</a>.</p>\r\n";
    const QByteArray lastModified = "Last-Modified: Mon, 14 Dec 2026 09:30:00 GMT";
    QStringList addresses;
    for (int k = 0; k < kPages; ++k) {
        const QByteArray etag = "ETag: \"" + QByteArray::number(k) + "\"";
        const TestHttpServer::Reply whole = makeReply("HTTP/1.1 200 OK", page, {"Content-Type: text/html", etag, lastModified});
        const TestHttpServer::Reply same = makeReply("HTTP/1.1 304 Not Modified", "", {etag});
        // The fetcher's job and its update, then wget's first run and its update.
        web.setReplies(QStringLiteral("/u%1.htm").arg(k), {whole, same, whole, same});
        addresses << web.url(QStringLiteral("/u%1.htm").arg(k));
    }
    QTemporaryDir dir;
    Webster webster;
    webster.setShowPages(false);
    webster.setLoadImages(false);
    FetchJob job;
    job.directory = dir.path() + QStringLiteral("/q/");
    QDir().mkpath(job.directory);
    JobRecord::Settings().applyTo(&job);
    job.indexFileName = QStringLiteral("index.htm");
    job.addresses = addresses.join(QLatin1Char('|')) + QLatin1Char('|');
    job.linkCount = kPages;
    {
        FetchJobRunner first(&webster);
        first.setPagePause(0);
        first.RunJob(job);
    }
    JobRecord record;
    QString error;
    if (!record.readFolder(job.directory, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    const qsizetype before = web.requests().size();
    qint64 askedBytes = 0;
    FetchJobRunner update(&webster);
    update.setPagePause(0);
    QElapsedTimer clock;
    clock.start();
    update.RunUpdate(job, record);
    const double ours = clock.elapsed() / 1000.0;
    const QList<TestHttpServer::Request> asked = web.requests().mid(before);
    for (const TestHttpServer::Request& r : asked)
        askedBytes += r.raw.size();

    QFile list(dir.path() + QStringLiteral("/list"));
    list.open(QIODevice::WriteOnly);
    list.write(addresses.join(QLatin1Char('\n')).toUtf8() + '\n');
    list.close();
    const auto wget = [&] {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("wget"), {QStringLiteral("-q"), QStringLiteral("-N"), QStringLiteral("-i"), list.fileName(),
                                               QStringLiteral("-P"), dir.path() + QStringLiteral("/w")});
        return process.waitForStarted(5000) && waitForExit(process, 900000);
    };
    bool ran = wget();
    clock.restart();
    ran = ran && wget();
    const double theirs = clock.elapsed() / 1000.0;
    std::printf("update of %d unchanged pages, pause taken out: %.2f s, %.1f ms per page, %lld requests of %.0f bytes on average;"
                " %lld unchanged",
                kPages, ours, 1000.0 * ours / kPages, qint64(asked.size()), asked.isEmpty() ? 0.0 : double(askedBytes) / asked.size(),
                update.pagesUnchanged());
    if (ran)
        std::printf("; wget -N %.2f s, %.1f ms per page: %.2f x wget\n", theirs, 1000.0 * theirs / kPages, ours / theirs);
    else
        std::printf("; wget did not run\n");
}

void timeStoring()
{
    const QByteArray page = bigPage();
    QTemporaryDir dir;
    QFile plain(dir.path() + QStringLiteral("/plain.htm"));
    plain.open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    plain.write(page);
    plain.close();
    const qint64 plainMs = clock.elapsed();
    QFile adjusted(dir.path() + QStringLiteral("/adjusted.htm"));
    adjusted.open(QIODevice::WriteOnly);
    clock.restart();
    const qint64 written = StoredPage::writePageBody(&adjusted, page, true, QStringLiteral("http://bench.example/dir/page.htm"));
    adjusted.close();
    std::printf("50 MB page: plain write %lld ms; stored in 4000-byte pieces with image links adjusted %lld ms (%lld bytes)\n",
                plainMs, clock.elapsed(), written);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const qsizetype docs = app.arguments().indexOf(QStringLiteral("--docs"));
    if (app.arguments().contains(QStringLiteral("--update"))) {
        timeUpdate();
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--requisites"))) {
        const auto number = [&](const char* option, int fallback) {
            const qsizetype at = app.arguments().indexOf(QLatin1String(option));
            return at > 0 && at + 1 < app.arguments().size() ? app.arguments().at(at + 1).toInt() : fallback;
        };
        timeRequisites(qMax(1, number("--pages", 20)), qMax(0, number("--wait", 1)));
        return 0;
    }
    if (docs > 0 && docs + 1 < app.arguments().size()) {
        timeLinking(app.arguments().at(docs + 1));
        return 0;
    }
    TestHttpServer web;
    web.setKeepsRequests(false);
    QByteArray page = "<html><head><title>Small page</title></head><body>\r\n";
    for (int k = 0; k < 40; ++k)
        page += "<p>Paragraph " + QByteArray::number(k) + " with <a href=\"x.htm\">a link</a> and <img src=\"i.gif\">.</p>\r\n";
    page += "</body></html>\r\n";
    web.setHtml(QStringLiteral("*"), page);
    std::printf("page size %lld bytes\n", qint64(page.size()));

    timeStoring();
    runJob(web, 200, 0, false);
    runJob(web, 200, 0, true);
    if (app.arguments().contains(QStringLiteral("--big"))) {
        web.setHtml(QStringLiteral("/big.htm"), bigPage());
        runJob(web, 1, 0, true, QStringLiteral("/big.htm"));
    }
    if (!quick)
        runJob(web, 200, 1, false);
    return 0;
}
