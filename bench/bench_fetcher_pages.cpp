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
// The real fetcher program runs for the last two: with --scripts it stores 30 pages that
// build their menus and text with scripts (their parts as with --requisites, the picture of
// 20 MB among them) with --scripts run, then --scripts keep, with the pause of one second,
// and times "wget -i LIST -w 1 -p -k -E -H" on the same list; it reports the fetcher's
// peak memory against the largest file it stored and, beside it, the peak of the summed
// resident sizes of the processes the fetcher started (Chromium's), read from /proc while
// it runs. With --warc it times a job of 1,000 small pages, pause taken out, without and
// with --warc, how far the fetcher's peak memory grew with it, the time from the last
// page to the job's end (where the WACZ is made) and what the job's log says of the WACZ;
// where the web archive library is built in, it also times WaczWriter::write packing the
// job's WARCs again. --pages N and --wait SECONDS change the count and the pause of either.
// Either says so and fails when the fetcher does not know its option.

#include <cstdio>

#include <sys/resource.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "ddeserver.h"
#include "eventwait.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "jobrecord.h"
#include "frmfetcher.h"
#include "storedpage.h"
#include "testhttpserver.h"
#include "webster.h"
#ifdef QUORVEL_BENCH_ARCHIVE
#include "outputfolder.h"
#include "waczwriter.h"
#endif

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

// A field of /proc/PID/status in KiB (VmHWM, VmRSS); 0 once the process is gone.
long processKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Every process below pid now, from the parents /proc/N/stat names.
QList<qint64> descendants(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
        children[fields.value(1).toLongLong()].append(child);
    }
    QList<qint64> found = children.value(pid);
    for (qsizetype k = 0; k < found.size(); ++k)
        found += children.value(found.at(k));
    return found;
}

// One run of the fetcher program and what was measured while it ran.
struct ProgramRun {
    bool ran = false;
    int exitCode = -1;
    double seconds = 0;
    long peakKiB = 0;         // the fetcher's own high-water mark
    long startedPeakKiB = 0;  // the highest sum of the resident sizes of what it started
    int started = 0;          // processes it started, at most at once
    double lastPageSeconds = -1; // when its line of the last page came
    QStringList log;          // its standard error, a line an entry
};

// Runs the fetcher with arguments, pages being the job's page count, until it ends or
// timeoutMs pass; its memory and its children's are sampled from /proc as it runs (the
// page lines wake the wait, the sampling keeps its own timer).
ProgramRun runFetcherProgram(const QStringList& arguments, int pages, qint64 timeoutMs)
{
    ProgramRun run;
    QProcess fetcher;
    QElapsedTimer clock;
    QByteArray pending;
    const QString lastPage = QStringLiteral("%1/%1 ").arg(pages);
    QObject::connect(&fetcher, &QProcess::readyReadStandardError, &fetcher, [&] {
        pending += fetcher.readAllStandardError();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(lastPage))
                run.lastPageSeconds = clock.elapsed() / 1000.0;
            run.log.append(line);
        }
    });
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, &fetcher, [&] {
        const qint64 pid = fetcher.processId();
        if (pid <= 0)
            return;
        run.peakKiB = qMax(run.peakKiB, processKiB(pid, "VmHWM:"));
        const QList<qint64> children = descendants(pid);
        long sum = 0;
        for (qint64 child : children)
            sum += processKiB(child, "VmRSS:");
        run.startedPeakKiB = qMax(run.startedPeakKiB, sum);
        run.started = qMax(run.started, int(children.size()));
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    fetcher.setProcessEnvironment(environment);
    fetcher.setStandardOutputFile(QProcess::nullDevice());
    clock.start();
    fetcher.start(QStringLiteral(FETCHER_PATH), arguments);
    if (!fetcher.waitForStarted(5000))
        return run;
    sampler.start();
    run.ran = waitForExit(fetcher, timeoutMs);
    run.seconds = clock.elapsed() / 1000.0;
    sampler.stop();
    if (!run.ran) {
        fetcher.kill();
        waitForExit(fetcher, 5000);
        return run;
    }
    if (!pending.isEmpty())
        run.log.append(QString::fromUtf8(pending));
    run.exitCode = fetcher.exitStatus() == QProcess::NormalExit ? fetcher.exitCode() : -1;
    return run;
}

// Whether the fetcher program's --help names option; says so on standard error when not.
bool fetcherKnows(const QString& option)
{
    QProcess help;
    help.start(QStringLiteral(FETCHER_PATH), {QStringLiteral("--help")});
    // Named as an option of its own: --warc is also the end of --no-warc.
    const QRegularExpression named(QStringLiteral("(?<![\\w-])%1\\b").arg(QRegularExpression::escape(option)));
    if (help.waitForStarted(5000) && waitForExit(help, 30000)
        && QString::fromUtf8(help.readAllStandardOutput() + help.readAllStandardError()).contains(named))
        return true;
    std::fprintf(stderr, "%s does not know %s\n", FETCHER_PATH, qPrintable(option));
    return false;
}

qint64 largestFile(const QString& root)
{
    qint64 largest = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        largest = qMax(largest, it.fileInfo().size());
    }
    return largest;
}

bool writeList(const QString& name, const QStringList& addresses)
{
    QFile list(name);
    return list.open(QIODevice::WriteOnly) && list.write(addresses.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

// The styled site, each page of which builds a menu of links and its text with scripts,
// one of its own and one all pages share.
void serveScriptedSite(TestHttpServer& web, int pages)
{
    serveStyledSite(web, pages, pages > 30 ? 4000 : 40000);
    TestHttpServer::Reply script;
    script.headers = {"Content-Type: text/javascript"};
    script.body = "function build(k, n) {\n"
                  "  const menu = document.getElementById('menu');\n"
                  "  for (let i = 0; i < n; ++i) {\n"
                  "    const a = document.createElement('a');\n"
                  "    a.href = 'p' + i + '.htm'; a.textContent = 'Page ' + i + ' ';\n"
                  "    menu.appendChild(a);\n"
                  "  }\n"
                  "  const text = document.getElementById('text');\n"
                  "  for (let i = 0; i < 30; ++i) {\n"
                  "    const p = document.createElement('p');\n"
                  "    p.textContent = 'Paragraph ' + i + ' of page ' + k + ', written by its script.';\n"
                  "    text.appendChild(p);\n"
                  "  }\n"
                  "}\n";
    web.setReply(QStringLiteral("/js/menu.js"), script);
    for (int k = 0; k < pages; ++k) {
        QByteArray page = "<html><head><title>Page " + QByteArray::number(k)
                          + "</title><link rel=stylesheet href=css/site.css><script src=js/menu.js></script></head>"
                            "<body><img src=img/logo.png><nav id=menu></nav><div id=text></div>\r\n";
        for (int i = 0; i < 3; ++i) {
            const QByteArray name = "img/p" + QByteArray::number(k) + "-" + QByteArray::number(i) + ".png";
            page += "<p>Paragraph with <img src=\"" + name + "\">.</p>\r\n";
        }
        if (k == 0)
            page += "<img src=img/photo.jpg>";
        page += "<script>build(" + QByteArray::number(k) + ", " + QByteArray::number(qMin(pages, 50))
                + ")</script></body></html>\r\n";
        web.setHtml(QStringLiteral("/p%1.htm").arg(k), page);
    }
}

bool timeScripts(int pages, int pause)
{
    TestHttpServer web;
    web.setKeepsRequests(false);
    serveScriptedSite(web, pages);
    QStringList addresses;
    for (int k = 0; k < pages; ++k)
        addresses << web.url(QStringLiteral("/p%1.htm").arg(k));
    QTemporaryDir dir;
    const QString list = dir.path() + QStringLiteral("/list");
    writeList(list, addresses);
    // The fetcher's own choice is the renderer's, which this does not link: named as it would.
    QString chromium;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
        if (chromium.isEmpty())
            chromium = QStandardPaths::findExecutable(QLatin1String(name));
    }
    // wget first: it needs nothing new of the fetcher.
    double wgetSeconds = 0;
    QProcess wget;
    wget.setWorkingDirectory(dir.path());
    QElapsedTimer clock;
    clock.start();
    wget.start(QStringLiteral("wget"), {QStringLiteral("-q"), QStringLiteral("-i"), list, QStringLiteral("-w"), QString::number(pause),
                                        QStringLiteral("-p"), QStringLiteral("-k"), QStringLiteral("-E"), QStringLiteral("-H"),
                                        QStringLiteral("-P"), dir.path() + QStringLiteral("/w")});
    if (wget.waitForStarted(5000) && waitForExit(wget, 3600000)) {
        wgetSeconds = clock.elapsed() / 1000.0;
        std::printf("%d pages with scripts, wget -w %d -p -k -E -H: %.1f s (%.2f s per page)\n", pages, pause, wgetSeconds,
                    wgetSeconds / pages);
    } else {
        std::printf("wget did not run\n");
    }
    if (!fetcherKnows(QStringLiteral("--scripts")))
        return false;
    bool ok = true;
    for (const QString& scripts : {QStringLiteral("run"), QStringLiteral("keep")}) {
        const QString folder = dir.path() + QLatin1Char('/') + scripts;
        QStringList arguments = {QStringLiteral("--dir"), folder, QStringLiteral("--requisites"), QStringLiteral("--max-size"),
                                 QString::number(FetchRequest::kMaxDownloadBytes), QStringLiteral("--wait"),
                                 QString::number(pause), QStringLiteral("--scripts"), scripts};
        if (scripts == QLatin1String("run") && !chromium.isEmpty() && fetcherKnows(QStringLiteral("--chromium")))
            arguments << QStringLiteral("--chromium") << chromium;
        const ProgramRun run = runFetcherProgram(arguments << list, pages, qint64(pages) * (pause + 120) * 1000);
        const qint64 largest = largestFile(folder);
        if (!run.ran || run.exitCode != 0) {
            std::printf("--scripts %s: the fetcher %s (exit %d): %s\n", qPrintable(scripts),
                        run.ran ? "failed" : "did not end", run.exitCode, qPrintable(run.log.value(run.log.size() - 1)));
            ok = false;
            continue;
        }
        std::printf("%d pages with scripts, --scripts %s, pause %d s: %.1f s (%.2f s per page, %.2f x wget); fetcher's peak"
                    " memory %.1f MB, %.2f x the largest file (%.1f MB); the %d processes it started %.1f MB at their peak"
                    " (summed)\n",
                    pages, qPrintable(scripts), pause, run.seconds, run.seconds / pages,
                    wgetSeconds > 0 ? run.seconds / wgetSeconds : 0.0, run.peakKiB / 1024.0,
                    largest > 0 ? run.peakKiB * 1024.0 / double(largest) : 0.0, largest / 1e6, run.started,
                    run.startedPeakKiB / 1024.0);
        if (scripts == QLatin1String("run") && run.started == 0) {
            std::printf("  --scripts run started no Chromium: the pages were not rendered\n");
            ok = false;
        }
    }
    return ok;
}

bool timeWarc(int pages, int pause)
{
    TestHttpServer web;
    web.setKeepsRequests(false);
    QByteArray page = "<html><head><title>Small page</title></head><body>\r\n";
    for (int k = 0; k < 40; ++k)
        page += "<p>Paragraph " + QByteArray::number(k) + " with <a href=\"x.htm\">a link</a> and <img src=\"i.gif\">.</p>\r\n";
    page += "</body></html>\r\n";
    web.setHtml(QStringLiteral("*"), page);
    QStringList addresses;
    for (int k = 0; k < pages; ++k)
        addresses << web.url(QStringLiteral("/page%1.htm").arg(k));
    QTemporaryDir dir;
    const QString list = dir.path() + QStringLiteral("/list");
    writeList(list, addresses);
    ProgramRun runs[2];
    for (int warc = 0; warc < 2; ++warc) {
        const QString folder = dir.path() + (warc ? QStringLiteral("/warc") : QStringLiteral("/plain"));
        // The pages are kept as sent: the archive's own cost, not a render's, is timed.
        QStringList arguments = {QStringLiteral("--dir"), folder, QStringLiteral("--wait"), QString::number(pause)};
        if (fetcherKnows(QStringLiteral("--scripts")))
            arguments << QStringLiteral("--scripts") << QStringLiteral("keep");
        // The job without first: it needs nothing new of the fetcher.
        if (warc && !fetcherKnows(QStringLiteral("--warc")))
            return false;
        if (warc)
            arguments << QStringLiteral("--warc");
        runs[warc] = runFetcherProgram(arguments << list, pages, qint64(pages) * (pause + 30) * 1000);
        const ProgramRun& run = runs[warc];
        if (!run.ran || run.exitCode != 0) {
            std::printf("%s: the fetcher %s (exit %d): %s\n", warc ? "--warc" : "without --warc", run.ran ? "failed" : "did not end",
                        run.exitCode, qPrintable(run.log.value(run.log.size() - 1)));
            return false;
        }
        std::printf("%d pages%s, pause %lld s: %.2f s, %.1f ms per page; from the last page to the end %.3f s;"
                    " peak memory %.1f MB\n",
                    pages, warc ? ", --warc" : "", qint64(pause), run.seconds, 1000.0 * run.seconds / pages,
                    run.lastPageSeconds >= 0 ? run.seconds - run.lastPageSeconds : -1.0, run.peakKiB / 1024.0);
    }
    const QString folder = dir.path() + QStringLiteral("/warc");
    const QStringList warcs = QDir(folder).entryList({QStringLiteral("quorvel-*.warc.gz")}, QDir::Files, QDir::Name);
    const QFileInfo wacz(folder + QStringLiteral("/quorvel-job.wacz"));
    qint64 warcBytes = 0;
    for (const QString& name : warcs)
        warcBytes += QFileInfo(folder + QLatin1Char('/') + name).size();
    std::printf("--warc: %.2f x the time, peak memory grew by %.1f MB; end of the job %.3f s longer; %lld WARC of %.1f MB,"
                " WACZ %.1f MB\n",
                runs[1].seconds / runs[0].seconds, (runs[1].peakKiB - runs[0].peakKiB) / 1024.0,
                (runs[1].seconds - runs[1].lastPageSeconds) - (runs[0].seconds - runs[0].lastPageSeconds), qint64(warcs.size()),
                warcBytes / 1e6, wacz.size() / 1e6);
    for (const QString& line : std::as_const(runs[1].log)) {
        if (line.contains(QLatin1String("WACZ"), Qt::CaseInsensitive))
            std::printf("  the job's log: %s\n", qPrintable(line));
    }
    if (warcs.isEmpty() || !wacz.exists()) {
        std::printf("--warc left no quorvel-DATE.warc.gz or no quorvel-job.wacz in the job folder\n");
        return false;
    }
#ifdef QUORVEL_BENCH_ARCHIVE
    OutputFolder output;
    QString error;
    QList<WaczWriter::Page> listed;
    for (const QString& address : std::as_const(addresses))
        listed.append({address, QStringLiteral("Small page"), QDateTime::currentDateTimeUtc()});
    QElapsedTimer clock;
    clock.start();
    if (!output.openChosen(folder, &error)
        || !WaczWriter::write(output, QStringLiteral("bench.wacz"), warcs, listed, QStringLiteral("bench"), &error)) {
        std::printf("WaczWriter::write failed: %s\n", qPrintable(error));
        return false;
    }
    std::printf("WaczWriter::write of the job's WARCs: %.3f s, %.1f MB\n", clock.elapsed() / 1000.0,
                QFileInfo(folder + QStringLiteral("/bench.wacz")).size() / 1e6);
#else
    std::printf("WaczWriter not built in (no quorvel_archive): not timed on its own\n");
#endif
    return true;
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
    const auto number = [&](const char* option, int fallback) {
        const qsizetype at = app.arguments().indexOf(QLatin1String(option));
        return at > 0 && at + 1 < app.arguments().size() ? app.arguments().at(at + 1).toInt() : fallback;
    };
    if (app.arguments().contains(QStringLiteral("--requisites"))) {
        timeRequisites(qMax(1, number("--pages", 20)), qMax(0, number("--wait", 1)));
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--scripts")))
        return timeScripts(qMax(1, number("--pages", 30)), qMax(0, number("--wait", 1))) ? 0 : 1;
    if (app.arguments().contains(QStringLiteral("--warc")))
        return timeWarc(qMax(1, number("--pages", 1000)), qMax(0, number("--wait", 0))) ? 0 : 1;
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
