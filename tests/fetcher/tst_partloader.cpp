#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "partloader.h"
#include "testhttpserver.h"
#include "webaddress.h"

using Result = PartLoader::Result;
using Outcome = PartLoader::Outcome;

namespace {

// Loads wait this long at most for a page; never reached unless something hangs.
constexpr int kWaitMs = 60'000;

// A job's folder inside a folder of its own, so that anything written beside the job's
// folder shows as well.
struct Job {
    QTemporaryDir top;
    QString folder;
    Job()
    {
        QDir(top.path()).mkdir(QStringLiteral("job"));
        folder = top.filePath(QStringLiteral("job"));
    }
    QString parts() const { return folder + QStringLiteral("/quorvel_files"); }
    QStringList partFiles() const
    {
        return QDir(parts()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    PartLoader::Settings settings() const
    {
        PartLoader::Settings s;
        s.folder = folder;
        return s;
    }
};

QList<WebAddress> addresses(const QStringList& texts)
{
    QList<WebAddress> list;
    for (const QString& text : texts)
        list.append(WebAddress::parse(text));
    return list;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray bytes(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7) % 61);
    return b;
}

QList<Result> resultsOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(1).value<QList<Result>>();
}

} // namespace

class TestPartLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesFollowTheTypeAndStayInTheFolder_data();
    void namesFollowTheTypeAndStayInTheFolder();
    void existingFilesAreNeverOverwritten();
    void atMostSixAtOnceForEachHost();
    void sharedPartIsLoadedOnce();
    void redirectIsFollowed();
    void failedPartLeavesNoFile_data();
    void failedPartLeavesNoFile();
    void fileSizeLimit();
    void pageBudget();
    void countLimit();
    void largeReplyIsNeverHeldWhole();
    void otherSchemesAreRefused();
    void partsStayInTheFolderOpened();
    void knownPartNotAsRecordedIsLoadedAgain_data();
    void knownPartNotAsRecordedIsLoadedAgain();
};

void TestPartLoader::namesFollowTheTypeAndStayInTheFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    QTest::newRow("picture") << "/img/logo.png" << QByteArray("image/png") << "quorvel_files/logo.png";
    QTest::newRow("type over extension") << "/img/photo.php?id=3" << QByteArray("image/jpeg")
                                         << "quorvel_files/photo.jpg";
    QTest::newRow("style sheet with parameters")
        << "/css/site" << QByteArray("text/css; charset=utf-8") << "quorvel_files/site.css";
    QTest::newRow("font") << "/f/Sans-Bold.woff2" << QByteArray("font/woff2") << "quorvel_files/Sans-Bold.woff2";
    QTest::newRow("no type") << "/data/blob.xyz" << QByteArray() << "quorvel_files/blob.bin";
    QTest::newRow("folder address") << "/dir/" << QByteArray("image/gif") << "quorvel_files/file.gif";
    QTest::newRow("spaces and letters beyond ASCII")
        << "/a/caf%C3%A9%20menu%20(1).png" << QByteArray("image/png") << "quorvel_files/caf_menu_1.png";
    QTest::newRow("encoded dot dot slash")
        << "/a/..%2F..%2F..%2Fescape.png" << QByteArray("image/png") << "quorvel_files/escape.png";
    QTest::newRow("encoded slash to an absolute path")
        << "/a/%2Ftmp%2Fx" << QByteArray("image/png") << "quorvel_files/tmp_x.png";
    QTest::newRow("dots only") << "/a/%2E%2E%2E" << QByteArray("image/png") << "quorvel_files/file.png";
    QTest::newRow("like an option") << "/-rf.png" << QByteArray("image/png") << "quorvel_files/rf.png";
    QTest::newRow("long") << "/" + QString(300, QLatin1Char('a')) + ".png" << QByteArray("image/png")
                          << "quorvel_files/" + QString(60, QLatin1Char('a')) + ".png";
}

void TestPartLoader::namesFollowTheTypeAndStayInTheFolder()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    TestHttpServer server;
    const QByteArray body = bytes(5000, 'a');
    QList<QByteArray> headers;
    if (!contentType.isEmpty())
        headers.append("Content-Type: " + contentType);
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", body, headers));
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);

    const QString page = server.url(QStringLiteral("/page.htm"));
    loader.loadPage(WebAddress::parse(page), addresses({server.url(path)}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), 1);
    const Result& r = results.first();
    QVERIFY2(r.isStored(), qPrintable(r.reason));
    QCOMPARE(r.fileName, expected);
    QCOMPARE(r.size, body.size());
    QCOMPARE(r.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    QCOMPARE(r.mediaType, contentType.split(';').first());
    QCOMPARE(readAll(QDir(job.folder).filePath(r.fileName)), body);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 1 part, 5 KB"));
    // Nothing but the one file, in the one folder: no way out, no temporary left behind.
    QCOMPARE(job.partFiles(), QStringList {QFileInfo(expected).fileName()});
    QCOMPARE(QDir(job.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("quorvel_files")});
    QCOMPARE(QDir(job.top.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("job")});
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().raw.contains("\r\nReferer: " + page.toUtf8() + "\r\n"));
}

void TestPartLoader::existingFilesAreNeverOverwritten()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "new picture", {"Content-Type: image/png"}));
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files")));
    {
        QFile mine(job.parts() + QStringLiteral("/logo.png"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }
    // A link that points nowhere is taken too: writing through it would make a file elsewhere.
    const QString outside = job.top.filePath(QStringLiteral("outside.png"));
    QVERIFY(QFile::link(outside, job.parts() + QStringLiteral("/logo-2.png")));
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);

    loader.loadPage(WebAddress::parse(server.url()),
        addresses({server.url(QStringLiteral("/a/logo.png")), server.url(QStringLiteral("/b/logo.gif"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), 2);
    QStringList names {results.at(0).fileName, results.at(1).fileName};
    names.sort();
    QCOMPARE(
        names, (QStringList {QStringLiteral("quorvel_files/logo-3.png"), QStringLiteral("quorvel_files/logo-4.png")}));
    QCOMPARE(readAll(job.parts() + QStringLiteral("/logo.png")), QByteArray("mine"));
    QVERIFY(QFileInfo(job.parts() + QStringLiteral("/logo-2.png")).isSymLink());
    QVERIFY(!QFileInfo::exists(outside));
    QCOMPARE(readAll(job.parts() + QStringLiteral("/logo-3.png")), QByteArray("new picture"));
}

void TestPartLoader::atMostSixAtOnceForEachHost()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
    server.setHolding(true);
    const QByteArray one = server.hostField(QStringLiteral("127.0.0.1"));
    const QByteArray two = server.hostField(QStringLiteral("localhost"));
    constexpr int kEach = 15;
    QStringList parts;
    for (int i = 0; i < kEach; ++i) {
        parts.append(QStringLiteral("http://127.0.0.1:%1/one/%2.png").arg(server.port()).arg(i));
        parts.append(QStringLiteral("http://localhost:%1/two/%2.png").arg(server.port()).arg(i));
    }
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses(parts));

    // Round by round: both hosts fill their six places at the same time, and no more.
    for (int left = kEach; left > 0; left -= PartLoader::kPerHost) {
        const int expected = qMin(left, PartLoader::kPerHost);
        QTRY_VERIFY_WITH_TIMEOUT(server.openRequests(one) == expected && server.openRequests(two) == expected, kWaitMs);
        server.releaseHeld();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(server.mostOpenRequests(one), PartLoader::kPerHost);
    QCOMPARE(server.mostOpenRequests(two), PartLoader::kPerHost);
    QCOMPARE(server.requests().size(), 2 * kEach);
    for (const Result& r : resultsOf(finished, 0))
        QVERIFY2(r.isStored(), qPrintable(r.address + QLatin1Char(' ') + r.reason));
}

void TestPartLoader::sharedPartIsLoadedOnce()
{
    TestHttpServer server;
    server.setReply(
        QStringLiteral("/shared.css"), makeReply("HTTP/1.1 200 OK", bytes(100, 'c'), {"Content-Type: text/css"}));
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", bytes(200, 'p'), {"Content-Type: image/png"}));
    server.setHolding(true);
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    const QString shared = server.url(QStringLiteral("/shared.css"));

    // The second page asks while the first page's load is still under way; the fragment
    // and a second mention on the same page change nothing.
    const int first = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/1.htm"))),
        addresses({shared, server.url(QStringLiteral("/a.png")), shared + QStringLiteral("#x")}));
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 2, kWaitMs);
    const int second = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))),
        addresses({server.url(QStringLiteral("/b.png")), shared}));
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 3, kWaitMs);
    server.setHolding(false);
    server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);

    QHash<int, QList<Result>> byPage;
    for (int i = 0; i < 2; ++i)
        byPage.insert(finished.at(i).at(0).toInt(), resultsOf(finished, i));
    QCOMPARE(byPage.value(first).size(), 2);
    QCOMPARE(byPage.value(second).size(), 2);
    const Result fromFirst = byPage.value(first).at(0);
    const Result fromSecond = byPage.value(second).at(1);
    QVERIFY(fromFirst.isStored());
    QCOMPARE(fromFirst.fileName, QStringLiteral("quorvel_files/shared.css"));
    QCOMPARE(fromSecond.fileName, fromFirst.fileName);
    QCOMPARE(fromSecond.sha256, fromFirst.sha256);

    // Asked again once it is stored: the same file, at once.
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/3.htm"))), addresses({shared}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, kWaitMs);
    QCOMPARE(resultsOf(finished, 2).first().fileName, fromFirst.fileName);
    QCOMPARE(finished.at(2).at(2).toString(), QStringLiteral("Stored 1 part, 100 bytes"));

    int loads = 0;
    for (const TestHttpServer::Request& r : server.requests())
        loads += r.target == "/shared.css";
    QCOMPARE(loads, 1);
    QCOMPARE(job.partFiles().size(), 3);
}

void TestPartLoader::redirectIsFollowed()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/old.png"),
        makeReply("HTTP/1.1 302 Found", "", {"Location: " + server.url(QStringLiteral("/new.png")).toUtf8()}));
    server.setReply(QStringLiteral("/new.png"),
        makeReply("HTTP/1.1 200 OK", "picture",
            {"Content-Type: image/png", "ETag: \"v1\"", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT"}));
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({server.url(QStringLiteral("/old.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QVERIFY2(r.isStored(), qPrintable(r.reason));
    QCOMPARE(r.address, server.url(QStringLiteral("/old.png")));
    QCOMPARE(r.finalAddress, server.url(QStringLiteral("/new.png")));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.etag, QByteArray("\"v1\""));
    QCOMPARE(r.lastModified, QByteArray("Tue, 01 Dec 2026 10:00:00 GMT"));
    QCOMPARE(readAll(QDir(job.folder).filePath(r.fileName)), QByteArray("picture"));
}

void TestPartLoader::failedPartLeavesNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("not found") << "404" << int(Outcome::ServerError);
    QTest::newRow("server error without a body") << "500" << int(Outcome::ServerError);
    QTest::newRow("broken off half way") << "cut" << int(Outcome::Unreachable);
    QTest::newRow("nobody listens") << "closed" << int(Outcome::Unreachable);
    QTest::newRow("no answer") << "silent" << int(Outcome::TimedOut);
}

void TestPartLoader::failedPartLeavesNoFile()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    TestHttpServer server;
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", bytes(200'000, 'b'), {"Content-Type: image/png"});
    if (kind == QLatin1String("404"))
        reply = makeReply("HTTP/1.1 404 Not Found", "<p>no such picture</p>", {"Content-Type: text/html"});
    if (kind == QLatin1String("500"))
        reply = makeReply("HTTP/1.1 500 Internal Server Error", "");
    reply.closeMidBody = kind == QLatin1String("cut");
    reply.neverAnswer = kind == QLatin1String("silent");
    server.setReply(QStringLiteral("*"), reply);
    const QString address = kind == QLatin1String("closed")
        ? QStringLiteral("http://127.0.0.1:%1/x.png").arg(TestHttpServer::closedPort())
        : server.url(QStringLiteral("/x.png"));
    Job job;
    PartLoader::Settings settings = job.settings();
    settings.timeoutSeconds = 1;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({address}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(r.fileName.isEmpty());
    if (kind == QLatin1String("404")) {
        QCOMPARE(r.status, 404);
        QVERIFY2(r.reason.contains(QLatin1String("404 Not Found")), qPrintable(r.reason));
    }
    QCOMPARE(job.partFiles(), QStringList());
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 0 parts, 0 bytes"));
}

void TestPartLoader::fileSizeLimit()
{
    TestHttpServer server;
    server.setReply(
        QStringLiteral("/big.png"), makeReply("HTTP/1.1 200 OK", bytes(2000, 'a'), {"Content-Type: image/png"}));
    server.setReply(
        QStringLiteral("/bigger.png"), makeReply("HTTP/1.1 200 OK", bytes(300'000, 'b'), {"Content-Type: image/png"}));
    server.setReply(
        QStringLiteral("/just.png"), makeReply("HTTP/1.1 200 OK", bytes(1000, 'c'), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    settings.maxFileBytes = 1000;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    const QStringList parts {server.url(QStringLiteral("/big.png")), server.url(QStringLiteral("/bigger.png")),
        server.url(QStringLiteral("/just.png"))};
    loader.loadPage(WebAddress::parse(server.url()), addresses(parts));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(int(results.at(0).outcome), int(Outcome::PastFileLimit));
    QCOMPARE(int(results.at(1).outcome), int(Outcome::PastFileLimit));
    QVERIFY(results.at(2).isStored());
    QCOMPARE(job.partFiles(), QStringList {QStringLiteral("just.png")});
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::FileSize);

    // Another page learns the same without a second load, and is told once too.
    const qsizetype requests = server.requests().size();
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses(parts));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    results = resultsOf(finished, 1);
    QCOMPARE(int(results.at(0).outcome), int(Outcome::PastFileLimit));
    QCOMPARE(server.requests().size(), requests);
    QCOMPARE(bounds.count(), 2);
}

void TestPartLoader::pageBudget()
{
    TestHttpServer server;
    for (const char* path : {"/1.png", "/2.png", "/3.png"})
        server.setReply(
            QString::fromLatin1(path), makeReply("HTTP/1.1 200 OK", bytes(1000, path[1]), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    settings.pageBudget = 2500;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    loader.loadPage(WebAddress::parse(server.url()),
        addresses({server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png")),
            server.url(QStringLiteral("/3.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    int stored = 0;
    for (const Result& r : resultsOf(finished, 0)) {
        if (r.isStored())
            ++stored;
        else
            QCOMPARE(int(r.outcome), int(Outcome::PastPageBudget));
    }
    QCOMPARE(stored, 2);
    QCOMPARE(job.partFiles().size(), 2);
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::PageBudget);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 2 parts, 2 KB"));

    // Another page has a budget of its own: the part left out is loaded for it.
    loader.loadPage(
        WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses({server.url(QStringLiteral("/3.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QVERIFY(resultsOf(finished, 1).first().isStored());
}

void TestPartLoader::countLimit()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    settings.maxParts = 2;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    // What is refused or named twice does not count.
    loader.loadPage(WebAddress::parse(server.url()),
        addresses({QStringLiteral("data:image/png;base64,AAAA"), server.url(QStringLiteral("/1.png")),
            server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png")),
            server.url(QStringLiteral("/3.png")), server.url(QStringLiteral("/4.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), 5);
    QCOMPARE(int(results.at(0).outcome), int(Outcome::Refused));
    QVERIFY(results.at(1).isStored());
    QVERIFY(results.at(2).isStored());
    QCOMPARE(int(results.at(3).outcome), int(Outcome::PastCountLimit));
    QCOMPARE(int(results.at(4).outcome), int(Outcome::PastCountLimit));
    QVERIFY(!server.wasRequested(QStringLiteral("/3.png")));
    QVERIFY(!server.wasRequested(QStringLiteral("/4.png")));
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::PartCount);
}

void TestPartLoader::largeReplyIsNeverHeldWhole()
{
    TestHttpServer server;
    const QByteArray body = bytes(8 * 1024 * 1024, 'l');
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", body, {"Content-Type: application/pdf"}));
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({server.url(QStringLiteral("/manual.pdf"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QVERIFY2(r.isStored(), qPrintable(r.reason));
    QCOMPARE(r.size, body.size());
    QCOMPARE(r.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    QVERIFY(loader.mostBytesHeld() > 0);
    QVERIFY2(loader.mostBytesHeld() <= 256 * 1024, qPrintable(QString::number(loader.mostBytesHeld())));
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 1 part, 8.0 MB"));
}

void TestPartLoader::otherSchemesAreRefused()
{
    Job job;
    const QString secret = job.top.filePath(QStringLiteral("secret.png"));
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("private");
    }
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    const QStringList parts {QUrl::fromLocalFile(secret).toString(), QStringLiteral("data:image/png;base64,AAAA"),
        QStringLiteral("javascript:alert(1)"), QStringLiteral("ftp://127.0.0.1/x.png")};
    const int page = loader.loadPage(WebAddress::parse(QStringLiteral("http://127.0.0.1/")), addresses(parts));
    QCOMPARE(finished.count(), 0); // never from inside loadPage
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    QCOMPARE(finished.at(0).at(0).toInt(), page);
    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), parts.size());
    for (const Result& r : results) {
        QCOMPARE(int(r.outcome), int(Outcome::Refused));
        QVERIFY(r.fileName.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(job.parts()));
}

// The folder is opened before the first request: when its name is swapped for a link
// while the replies are awaited, the parts still go to the folder opened, never to the
// link's target, and so do the parts of later pages.
void TestPartLoader::partsStayInTheFolderOpened()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "picture", {"Content-Type: image/png"}));
    server.setHolding(true);
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files"))); // as an update finds it
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()),
        addresses({server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png")),
            server.url(QStringLiteral("/3.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 3, kWaitMs);

    const QString opened = job.top.filePath(QStringLiteral("opened"));
    const QString elsewhere = job.top.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    QVERIFY(QFile::rename(job.parts(), opened));
    QVERIFY(QFile::link(elsewhere, job.parts()));
    server.setHolding(false);
    server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    for (const Result& r : resultsOf(finished, 0))
        QVERIFY2(r.isStored(), qPrintable(r.address + QLatin1Char(' ') + r.reason));

    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses({server.url(QStringLiteral("/4.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    const Result later = resultsOf(finished, 1).first();
    QVERIFY2(later.isStored(), qPrintable(later.reason));
    QCOMPARE(later.fileName, QStringLiteral("quorvel_files/4.png"));

    const QStringList all = QDir(opened).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(all, (QStringList {QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("3.png"),
        QStringLiteral("4.png")}));
    QCOMPARE(readAll(opened + QStringLiteral("/4.png")), QByteArray("picture"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

void TestPartLoader::knownPartNotAsRecordedIsLoadedAgain_data()
{
    QTest::addColumn<QString>("there");     // what the known file's name holds
    QTest::addColumn<bool>("notModified");  // the server answers 304, else the same bytes again
    QTest::addColumn<bool>("asked");        // the request carries the record's validators
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("fileName");  // "" when not stored
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("as recorded, not modified") << "intact" << true << true << int(Outcome::Stored)
                                               << "quorvel_files/logo.png" << true;
    QTest::newRow("as recorded, the same bytes") << "intact" << false << true << int(Outcome::Stored)
                                                 << "quorvel_files/logo.png" << true;
    QTest::newRow("gone") << "gone" << false << false << int(Outcome::Stored) << "quorvel_files/logo.png" << false;
    // Asked without validators, a 304 says nothing about a file.
    QTest::newRow("gone, and a 304 all the same") << "gone" << true << false << int(Outcome::ServerError) << ""
                                                  << false;
    QTest::newRow("another size") << "size" << false << false << int(Outcome::Stored) << "quorvel_files/logo-2.png"
                                  << false;
    QTest::newRow("a link in its place") << "link" << false << false << int(Outcome::Stored)
                                         << "quorvel_files/logo-2.png" << false;
}

// A part an earlier job stored whose file is gone, or no longer the size the record has,
// is loaded as a new part and stored again: never reported unchanged for a file that is
// not there as it was.
void TestPartLoader::knownPartNotAsRecordedIsLoadedAgain()
{
    QFETCH(QString, there);
    QFETCH(bool, notModified);
    QFETCH(bool, asked);
    QFETCH(int, outcome);
    QFETCH(QString, fileName);
    QFETCH(bool, unchanged);
    const QByteArray body = bytes(3000, 'k');
    TestHttpServer server;
    server.setReply(QStringLiteral("*"),
        notModified ? makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"v1\""})
                    : makeReply("HTTP/1.1 200 OK", body, {"Content-Type: image/png", "ETag: \"v1\""}));
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files")));
    const QString stored = job.parts() + QStringLiteral("/logo.png");
    const QString outside = job.top.filePath(QStringLiteral("outside.png"));
    const auto write = [](const QString& path, const QByteArray& contents) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    };
    if (there == QLatin1String("intact"))
        QVERIFY(write(stored, body));
    if (there == QLatin1String("size"))
        QVERIFY(write(stored, body + "more"));
    if (there == QLatin1String("link")) {
        QVERIFY(write(outside, body));
        QVERIFY(QFile::link(outside, stored));
    }
    PartLoader loader(job.settings());
    const QString address = server.url(QStringLiteral("/logo.png"));
    loader.addKnown(address, {QStringLiteral("quorvel_files/logo.png"), "\"v1\"", QByteArray(),
        QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size(), "image/png"});
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({address}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().raw.contains("\r\nIf-None-Match: \"v1\"\r\n"), asked);
    const Result r = resultsOf(finished, 0).first();
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.fileName, fileName);
    QCOMPARE(r.unchanged, unchanged);
    if (r.isStored()) {
        QCOMPARE(r.size, body.size());
        QCOMPARE(r.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        QCOMPARE(readAll(QDir(job.folder).filePath(r.fileName)), body);
    }
    // Nothing else is kept: the same bytes again make no second file.
    QStringList expected;
    if (there != QLatin1String("gone"))
        expected.append(QStringLiteral("logo.png"));
    if (r.isStored() && !expected.contains(QFileInfo(fileName).fileName()))
        expected.append(QFileInfo(fileName).fileName());
    expected.sort();
    QCOMPARE(job.partFiles(), expected);
    if (there == QLatin1String("size"))
        QCOMPARE(readAll(stored), body + "more");
    if (there == QLatin1String("link")) {
        QVERIFY(QFileInfo(stored).isSymLink());
        QCOMPARE(readAll(outside), body);
    }
}

QTEST_GUILESS_MAIN(TestPartLoader)
#include "tst_partloader.moc"
