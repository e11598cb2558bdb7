/*
 * Runs the part loader against local HTTP servers and checks which files it leaves in a job's
 * folder and what it reports for each part. Most tests follow one path: set the server's replies,
 * make a Job folder, tighten one setting, call loadPage and wait for pageFinished, whose arguments
 * carry the page number, the results and a summary line. Servers that hold their replies let a
 * test look at loads under way. Request counts and folder listings then show that nothing was
 * asked for twice and nothing extra was written.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "cookiejar.h"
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
    // Deletes the whole tree when the Job goes. The tests declare the loader after the Job, so the
    // loader is destroyed first.
    QTemporaryDir top;
    QString folder;
    Job()
    {
        // Only the job's folder is made here. The quorvel_files folder in it is left to the
        // loader, and the tests that need it beforehand make it themselves.
        QDir(top.path()).mkdir(QStringLiteral("job"));
        folder = top.filePath(QStringLiteral("job"));
    }
    QString parts() const { return folder + QStringLiteral("/quorvel_files"); }
    QStringList partFiles() const
    {
        // Hidden also shows a temporary file whose name begins with a dot, and System entries that
        // are no ordinary files. Sorting by name gives a list that can be compared as a whole.
        return QDir(parts()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The loader's defaults with just the folder filled in; a test that is about a limit changes
    // that one field in its copy.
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
    // The marker keeps a file that cannot be opened apart from one that is there but empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A pattern that moves on by 7 within 61 values: from 'a' it gives 'a', 'h', 'o', and at index 9,
// where 63 % 61 is 2, 'c'. It repeats only after 61 bytes, so most lost or shifted pieces change
// the contents and the hash.
QByteArray bytes(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7) % 61);
    return b;
}

QList<Result> resultsOf(const QSignalSpy& spy, int index)
{
    // Argument 0 of pageFinished is the number loadPage returned, argument 1 the list of results
    // and argument 2 the summary line.
    return spy.at(index).at(1).value<QList<Result>>();
}

} // namespace

class TestPartLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesFollowTheTypeAndStayInTheFolder_data();
    void namesFollowTheTypeAndStayInTheFolder();
    void existingFilesAreNeverOverwritten();
    void atMostSixAtOnceForEachHost();
    void sharedPartIsLoadedOnce();
    void redirectIsFollowed();
    void finalAddressIsStoredOnce_data();
    void finalAddressIsStoredOnce();
    void sharerLoadsOnItsOwnWhenTheLoadItWaitedForStops();
    void knownPartBehindARedirectIsAskedWithItsValidators();
    void failedPartLeavesNoFile_data();
    void failedPartLeavesNoFile();
    void fileSizeLimit();
    void pageBudget();
    void countLimit();
    void largeReplyIsNeverHeldWhole();
    void otherSchemesAreRefused();
    void atMostSixteenAtOnceInAll();
    void stallIsGivenUpSlowReplyIsNot_data();
    void stallIsGivenUpSlowReplyIsNot();
    void deadlineStopsWhatOnlyThatPageWaitsFor_data();
    void deadlineStopsWhatOnlyThatPageWaitsFor();
    void jobBudget();
    void cookiesOnlyForTheSameSite_data();
    void cookiesOnlyForTheSameSite();
    void notStoredText_data();
    void notStoredText();
    void partsStayInTheFolderOpened();
    void knownPartNotAsRecordedIsLoadedAgain_data();
    void knownPartNotAsRecordedIsLoadedAgain();
    void receivedPartIsStoredNotAsked_data();
    void receivedPartIsStoredNotAsked();
};

void TestPartLoader::initTestCase()
{
    // The user's own jar stays out of the tests.
    CookieJar::instance()->useFile(QString(), false);
}

void TestPartLoader::namesFollowTheTypeAndStayInTheFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    // The name comes from the last segment of the path, the extension from the reply's type.
    QTest::newRow("picture") << "/img/logo.png" << QByteArray("image/png") << "quorvel_files/logo.png";
    // The query is no part of the name, and image/jpeg replaces the .php of the address with .jpg.
    QTest::newRow("type over extension") << "/img/photo.php?id=3" << QByteArray("image/jpeg")
                                         << "quorvel_files/photo.jpg";
    QTest::newRow("style sheet with parameters")
        << "/css/site" << QByteArray("text/css; charset=utf-8") << "quorvel_files/site.css";
    QTest::newRow("font") << "/f/Sans-Bold.woff2" << QByteArray("font/woff2") << "quorvel_files/Sans-Bold.woff2";
    // Without a type the extension of the address is not believed either: .xyz becomes .bin.
    QTest::newRow("no type") << "/data/blob.xyz" << QByteArray() << "quorvel_files/blob.bin";
    // The path ends in a slash, so there is no last segment to take and the stem falls back to
    // "file".
    QTest::newRow("folder address") << "/dir/" << QByteArray("image/gif") << "quorvel_files/file.gif";
    // The segment decodes to "café menu (1).png". Each run of other characters becomes one
    // underscore, so "é" with the space gives one, the space with the bracket another, and the
    // closing bracket at the end of the stem is dropped.
    QTest::newRow("spaces and letters beyond ASCII")
        << "/a/caf%C3%A9%20menu%20(1).png" << QByteArray("image/png") << "quorvel_files/caf_menu_1.png";
    // Decoded, this is "../../../escape.png". The dots and slashes in front are removed, which
    // leaves a plain name inside the folder.
    QTest::newRow("encoded dot dot slash")
        << "/a/..%2F..%2F..%2Fescape.png" << QByteArray("image/png") << "quorvel_files/escape.png";
    // Decodes to "/tmp/x": the slash in front goes, the one inside becomes an underscore, and the
    // type supplies the extension.
    QTest::newRow("encoded slash to an absolute path")
        << "/a/%2Ftmp%2Fx" << QByteArray("image/png") << "quorvel_files/tmp_x.png";
    // Three encoded dots leave nothing once dots in front are removed, so the fallback stem is
    // used here too.
    QTest::newRow("dots only") << "/a/%2E%2E%2E" << QByteArray("image/png") << "quorvel_files/file.png";
    // The dash in front is dropped, so that the file name cannot be read as an option by a
    // command-line tool.
    QTest::newRow("like an option") << "/-rf.png" << QByteArray("image/png") << "quorvel_files/rf.png";
    // The stem is cut to 60 characters before the extension is put on, so the extension survives.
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
    // An empty type in a row means that no Content-Type header is sent at all, not an empty one.
    if (!contentType.isEmpty())
        headers.append("Content-Type: " + contentType);
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", body, headers));
    Job job;
    PartLoader loader(job.settings());
    // The spy has to be there before loadPage, or the test would wait for a signal already gone.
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
    // The result holds the hash as hex text, while addKnown is given the raw digest; the two forms
    // must not be mixed up.
    QCOMPARE(r.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    // Parameters are cut off, so "text/css; charset=utf-8" is reported as "text/css"; a missing
    // type stays empty.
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
    // The page's address goes out as the Referer of the part.
    QVERIFY(server.requests().first().raw.contains("\r\nReferer: " + page.toUtf8() + "\r\n"));
}

// Both replies are PNG, so the two addresses both want logo.png. That name is held by a file and
// logo-2.png by a dangling link, so the parts must move on to logo-3.png and logo-4.png.
void TestPartLoader::existingFilesAreNeverOverwritten()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "new picture", {"Content-Type: image/png"}));
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files")));
    {
        // The enclosing block closes the file, which puts its contents on disk before the loader
        // starts.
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
    // Both parts load at the same time, so which of them gets the lower number is open; sorting
    // takes that out of the comparison.
    QStringList names {results.at(0).fileName, results.at(1).fileName};
    names.sort();
    QCOMPARE(
        names, (QStringList {QStringLiteral("quorvel_files/logo-3.png"), QStringLiteral("quorvel_files/logo-4.png")}));
    QCOMPARE(readAll(job.parts() + QStringLiteral("/logo.png")), QByteArray("mine"));
    QVERIFY(QFileInfo(job.parts() + QStringLiteral("/logo-2.png")).isSymLink());
    // The link's target still does not exist, so nothing was written through the link.
    QVERIFY(!QFileInfo::exists(outside));
    QCOMPARE(readAll(job.parts() + QStringLiteral("/logo-3.png")), QByteArray("new picture"));
}

void TestPartLoader::atMostSixAtOnceForEachHost()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
    server.setHolding(true);
    // One server is reached under two names. The loader counts its places by the host in the
    // address, so these are two hosts to it, and the server tells them apart by the Host field.
    const QByteArray one = server.hostField(QStringLiteral("127.0.0.1"));
    const QByteArray two = server.hostField(QStringLiteral("localhost"));
    // Not a multiple of the places for each host, so the last round is a short one.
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
        // With 15 parts and 6 places, left runs 15, 9, 3 and the rounds hold 6, 6 and 3 requests
        // for each host.
        const int expected = qMin(left, PartLoader::kPerHost);
        // Both hosts must be full at the same moment, which also needs twice kPerHost to fit into
        // kAtOnce.
        QTRY_VERIFY_WITH_TIMEOUT(server.openRequests(one) == expected && server.openRequests(two) == expected, kWaitMs);
        // Answers just the requests now held. Holding stays on, so the requests that take the
        // freed places are held in turn and can be counted.
        server.releaseHeld();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // The server's highest count also catches a short excess between two of the polls above.
    QCOMPARE(server.mostOpenRequests(one), PartLoader::kPerHost);
    QCOMPARE(server.mostOpenRequests(two), PartLoader::kPerHost);
    QCOMPARE(server.requests().size(), 2 * kEach);
    for (const Result& r : resultsOf(finished, 0))
        QVERIFY2(r.isStored(), qPrintable(r.address + QLatin1Char(' ') + r.reason));
}

// Three pages name the same style sheet: one starts its load, one joins while it is under way, and
// one comes after it is stored. The server must see a single request for it.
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
    // Three addresses were given but two requests are open: the one with #x is the same part as
    // the first.
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 2, kWaitMs);
    const int second = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))),
        addresses({server.url(QStringLiteral("/b.png")), shared}));
    // One more request, for b.png. The second page waits for the shared load instead of starting
    // its own.
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 3, kWaitMs);
    // Holding ends before the release, so a request that comes later is answered at once.
    server.setHolding(false);
    server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);

    // The pages may finish in either order, so their results are found by page number.
    QHash<int, QList<Result>> byPage;
    for (int i = 0; i < 2; ++i)
        byPage.insert(finished.at(i).at(0).toInt(), resultsOf(finished, i));
    QCOMPARE(byPage.value(first).size(), 2);
    QCOMPARE(byPage.value(second).size(), 2);
    // Results stand in the order the page named its parts: the style sheet is first on page one
    // and second on page two.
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
    // A part stored for an earlier page still counts in this page's summary, with its 100 bytes.
    QCOMPARE(finished.at(2).at(2).toString(), QStringLiteral("Stored 1 part, 100 bytes"));

    int loads = 0;
    for (const TestHttpServer::Request& r : server.requests())
        loads += r.target == "/shared.css";
    QCOMPARE(loads, 1);
    // The shared style sheet, a.png and b.png: one file each, though the style sheet was named by
    // three pages.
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
    // The result keeps the address the page used and gives the end of the redirect separately, so
    // links in the page can still be matched to the part.
    QCOMPARE(r.address, server.url(QStringLiteral("/old.png")));
    QCOMPARE(r.finalAddress, server.url(QStringLiteral("/new.png")));
    // Status and validators are those of the last reply, not of the 302 on the way.
    QCOMPARE(r.status, 200);
    QCOMPARE(r.etag, QByteArray("\"v1\""));
    QCOMPARE(r.lastModified, QByteArray("Tue, 01 Dec 2026 10:00:00 GMT"));
    QCOMPARE(readAll(QDir(job.folder).filePath(r.fileName)), QByteArray("picture"));
}

void TestPartLoader::finalAddressIsStoredOnce_data()
{
    // Each wave is one call of loadPage, settled before the next.
    QTest::addColumn<QList<QStringList>>("waves");
    // The second wave finds out only from the redirect that its part is already stored.
    QTest::newRow("stored first, then reached by a redirect")
        << QList<QStringList>{{"/font.woff2"}, {"/old.woff2"}};
    QTest::newRow("reached by a redirect first, then asked")
        << QList<QStringList>{{"/old.woff2"}, {"/font.woff2"}};
    QTest::newRow("both at once") << QList<QStringList>{{"/font.woff2", "/old.woff2"}};
    QTest::newRow("the redirect first, at once") << QList<QStringList>{{"/old.woff2", "/font.woff2"}};
    // Here /older.woff2 leads to /old.woff2, which leads to the font: two hops for one part and
    // one for the other, both under way together.
    QTest::newRow("two redirects, one through the other")
        << QList<QStringList>{{"/old.woff2", "/older.woff2"}, {"/font.woff2"}};
}

// A font preloaded by its page and named by a style sheet through a redirect: one file,
// which both addresses name, and the server asked for it once.
void TestPartLoader::finalAddressIsStoredOnce()
{
    QFETCH(QList<QStringList>, waves);
    TestHttpServer server;
    server.setReply(QStringLiteral("/older.woff2"),
        makeReply("HTTP/1.1 301 Moved", "", {"Location: /old.woff2"}));
    server.setReply(QStringLiteral("/old.woff2"),
        makeReply("HTTP/1.1 302 Found", "moved", {"Location: " + server.url(QStringLiteral("/font.woff2")).toUtf8()}));
    server.setReply(QStringLiteral("/font.woff2"), makeReply("HTTP/1.1 200 OK", bytes(300, 'f'), {"Content-Type: font/woff2"}));
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    // Collects file names over all waves; a set of one at the end proves that each result named
    // the same file.
    QSet<QString> files;
    for (qsizetype w = 0; w < waves.size(); ++w) {
        QStringList parts;
        for (const QString& path : waves.at(w))
            parts.append(server.url(path));
        loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/page.htm"))), addresses(parts));
        // Waits for the wave's own signal before the next wave starts, so that the rows with two
        // waves really load one after the other.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), w + 1, kWaitMs);
        const QList<Result> results = resultsOf(finished, int(w));
        QCOMPARE(results.size(), parts.size());
        for (qsizetype k = 0; k < results.size(); ++k) {
            QVERIFY2(results.at(k).isStored(), qPrintable(results.at(k).reason));
            // A part that shares another's file still reports the address it was asked under, in
            // the order asked.
            QCOMPARE(results.at(k).address, parts.at(k));
            QCOMPARE(results.at(k).finalAddress, server.url(QStringLiteral("/font.woff2")));
            files.insert(results.at(k).fileName);
        }
    }
    QCOMPARE(files.size(), 1);
    QCOMPARE(job.partFiles(), QStringList{QFileInfo(*files.cbegin()).fileName()});
    QCOMPARE(readAll(QDir(job.folder).filePath(*files.cbegin())), bytes(300, 'f'));
    int loads = 0;
    for (const TestHttpServer::Request& r : server.requests())
        loads += r.target == "/font.woff2";
    // The redirecting addresses may be asked as well; just the address they end at is limited to
    // one request.
    QCOMPARE(loads, 1);
}

// A part whose redirect leads to a load under way waits for it; when that load is
// stopped at its own page's deadline, the part is asked for again for its page.
void TestPartLoader::sharerLoadsOnItsOwnWhenTheLoadItWaitedForStops()
{
    TestHttpServer server;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    // The first request for the font is left without an answer and the second gets the file, so a
    // stored font proves that it was asked for again.
    server.setReplies(QStringLiteral("/font.woff2"),
        {silent, makeReply("HTTP/1.1 200 OK", bytes(300, 'f'), {"Content-Type: font/woff2"})});
    server.setReply(QStringLiteral("/old.woff2"), makeReply("HTTP/1.1 302 Found", "", {"Location: /font.woff2"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    // Each page has 2 s for its parts. The first has about 0.5 s left and gives up; the second
    // starts with its full 2 s and so has about 1.5 s left for a load of its own.
    settings.partsSeconds = 2;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    const QString font = server.url(QStringLiteral("/font.woff2"));
    // The first page has spent 1.5 of its 2 s already.
    const int first = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/1.htm"))), addresses({font}), 0, 0, 1500);
    // The font's load must be under way before the second page starts, or the redirect would have
    // no running load to lead to.
    QTRY_VERIFY_WITH_TIMEOUT(server.wasRequested(QStringLiteral("/font.woff2")), kWaitMs);
    const int second = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))),
                                       addresses({server.url(QStringLiteral("/old.woff2"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);

    QHash<int, Result> byPage;
    for (int i = 0; i < 2; ++i)
        byPage.insert(finished.at(i).at(0).toInt(), resultsOf(finished, i).first());
    // The page whose deadline passed keeps its time-out, although the font is stored for the other
    // page later.
    QCOMPARE(int(byPage.value(first).outcome), int(Outcome::TimedOut));
    const Result shared = byPage.value(second);
    QVERIFY2(shared.isStored(), qPrintable(shared.reason));
    QCOMPARE(shared.finalAddress, font);
    QCOMPARE(job.partFiles(), QStringList{QFileInfo(shared.fileName).fileName()});
    QCOMPARE(readAll(QDir(job.folder).filePath(shared.fileName)), bytes(300, 'f'));
}

// An update asks for a part that came through a redirect with its validators at each
// step, as before: the 304 at its end leaves the stored file as it is.
void TestPartLoader::knownPartBehindARedirectIsAskedWithItsValidators()
{
    const QByteArray body = bytes(500, 'k');
    TestHttpServer server;
    server.setReply(QStringLiteral("/old.png"), makeReply("HTTP/1.1 301 Moved", "", {"Location: /logo.png"}));
    server.setReply(QStringLiteral("/logo.png"), makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"v1\""}));
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files")));
    QFile stored(job.parts() + QStringLiteral("/logo.png"));
    // The file must have exactly the size given to addKnown below: a known file of another size is
    // loaded as a new part.
    QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write(body) == body.size());
    stored.close();
    PartLoader loader(job.settings());
    const QString address = server.url(QStringLiteral("/old.png"));
    // Known under the redirecting address, not under the one it ends at. The hash is the raw
    // digest here, not hex.
    loader.addKnown(address, {QStringLiteral("quorvel_files/logo.png"), "\"v1\"", QByteArray(),
        QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size(), "image/png"});
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({address}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QVERIFY2(r.isStored(), qPrintable(r.reason));
    QVERIFY(r.unchanged);
    QCOMPARE(r.fileName, QStringLiteral("quorvel_files/logo.png"));
    QCOMPARE(r.finalAddress, server.url(QStringLiteral("/logo.png")));
    // One request for the redirect and one for the picture, which ends in the 304.
    QCOMPARE(server.requests().size(), 2);
    // The ETag belongs to the address asked first but is still sent after the redirect; without it
    // a 304 could not vouch for the stored file.
    QVERIFY(server.requests().last().raw.contains("\r\nIf-None-Match: \"v1\"\r\n"));
    QCOMPARE(job.partFiles(), QStringList{QStringLiteral("logo.png")});
}

void TestPartLoader::failedPartLeavesNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("not found") << "404" << int(Outcome::ServerError);
    QTest::newRow("server error without a body") << "500" << int(Outcome::ServerError);
    // The status was 200, but a reply that ends before its full length counts as a failed
    // connection.
    QTest::newRow("broken off half way") << "cut" << int(Outcome::Unreachable);
    QTest::newRow("nobody listens") << "closed" << int(Outcome::Unreachable);
    QTest::newRow("no answer") << "silent" << int(Outcome::TimedOut);
    // The loader gives up on the circle by itself and reports a failure rather than a time-out.
    QTest::newRow("redirects in a circle") << "circle" << int(Outcome::Failed);
    // The scheme is checked again at a redirect, so a web server cannot lead the loader to a local
    // file.
    QTest::newRow("redirect to a file") << "file" << int(Outcome::Refused);
}

void TestPartLoader::failedPartLeavesNoFile()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    TestHttpServer server;
    // Used as it stands by the rows that are not an error status. The cut row breaks off inside
    // these 200,000 bytes, and the piece received must not stay behind as a file.
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", bytes(200'000, 'b'), {"Content-Type: image/png"});
    if (kind == QLatin1String("404"))
        reply = makeReply("HTTP/1.1 404 Not Found", "<p>no such picture</p>", {"Content-Type: text/html"});
    if (kind == QLatin1String("500"))
        reply = makeReply("HTTP/1.1 500 Internal Server Error", "");
    reply.closeMidBody = kind == QLatin1String("cut");
    reply.neverAnswer = kind == QLatin1String("silent");
    server.setReply(QStringLiteral("*"), reply);
    if (kind == QLatin1String("circle")) {
        server.setReply(QStringLiteral("/x.png"), makeReply("HTTP/1.1 302 Found", "", {"Location: /y.png"}));
        server.setReply(QStringLiteral("/y.png"), makeReply("HTTP/1.1 302 Found", "", {"Location: /x.png"}));
    }
    if (kind == QLatin1String("file"))
        server.setReply(QStringLiteral("/x.png"), makeReply("HTTP/1.1 302 Found", "", {"Location: file:///etc/passwd"}));
    // The closed row points at a port where nothing listens, while the page's own address still
    // belongs to the running server.
    const QString address = kind == QLatin1String("closed")
        ? QStringLiteral("http://127.0.0.1:%1/x.png").arg(TestHttpServer::closedPort())
        : server.url(QStringLiteral("/x.png"));
    Job job;
    PartLoader::Settings settings = job.settings();
    // Keeps the row without an answer short.
    settings.timeoutSeconds = 1;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({address}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QCOMPARE(int(r.outcome), outcome);
    // Every row must give words for its failure, and no file name that a page could link to.
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(r.fileName.isEmpty());
    if (kind == QLatin1String("404")) {
        QCOMPARE(r.status, 404);
        QVERIFY2(r.reason.contains(QLatin1String("404 Not Found")), qPrintable(r.reason));
    }
    // The listing includes hidden files, so a temporary left from a broken load would show here.
    QCOMPARE(job.partFiles(), QStringList());
    // A page whose parts all fail still finishes, with a summary of nothing stored.
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 0 parts, 0 bytes"));
}

void TestPartLoader::fileSizeLimit()
{
    TestHttpServer server;
    server.setReply(
        QStringLiteral("/big.png"), makeReply("HTTP/1.1 200 OK", bytes(2000, 'a'), {"Content-Type: image/png"}));
    // Far past the limit, next to the 2000 bytes that are just past it: the small reply may arrive
    // in one piece, this one hardly will.
    server.setReply(
        QStringLiteral("/bigger.png"), makeReply("HTTP/1.1 200 OK", bytes(300'000, 'b'), {"Content-Type: image/png"}));
    server.setReply(
        QStringLiteral("/just.png"), makeReply("HTTP/1.1 200 OK", bytes(1000, 'c'), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    // The limit itself is allowed: just.png has exactly 1000 bytes and is stored.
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
    // Two parts went past the limit, but a page is told of each kind of bound once.
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::FileSize);

    // Another page learns the same without a second load, and is told once too.
    const qsizetype requests = server.requests().size();
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses(parts));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    results = resultsOf(finished, 1);
    QCOMPARE(int(results.at(0).outcome), int(Outcome::PastFileLimit));
    // The loader remembers that a part was too large, so the second page gets the same outcome
    // with no new request.
    QCOMPARE(server.requests().size(), requests);
    QCOMPARE(bounds.count(), 2);
}

void TestPartLoader::pageBudget()
{
    TestHttpServer server;
    // The digit in the path is the seed, so the three bodies differ.
    for (const char* path : {"/1.png", "/2.png", "/3.png"})
        server.setReply(
            QString::fromLatin1(path), makeReply("HTTP/1.1 200 OK", bytes(1000, path[1]), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    // Room for two parts of 1000 bytes; a third would bring the page to 3000.
    settings.pageBudget = 2500;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    loader.loadPage(WebAddress::parse(server.url()),
        addresses({server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png")),
            server.url(QStringLiteral("/3.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    // The parts load together, so which one is left out is open; only the number stored is fixed.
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
    // Having run out for the first page is no lasting verdict on a part, unlike being past the
    // file limit.
    QVERIFY(resultsOf(finished, 1).first().isStored());
}

void TestPartLoader::countLimit()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    // The limit counts different parts that may be loaded: /1.png and /2.png use it up, while the
    // data address and the second mention of /1.png take no place.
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
    // Six addresses give five results, since /1.png is named twice; the refused one keeps its
    // place at the front.
    QCOMPARE(results.size(), 5);
    QCOMPARE(int(results.at(0).outcome), int(Outcome::Refused));
    QVERIFY(results.at(1).isStored());
    QVERIFY(results.at(2).isStored());
    QCOMPARE(int(results.at(3).outcome), int(Outcome::PastCountLimit));
    QCOMPARE(int(results.at(4).outcome), int(Outcome::PastCountLimit));
    // The count is checked before a request goes out, so parts past it cost the server nothing.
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
    // Above zero shows that the loader does keep this count, so that the upper bound below means
    // something.
    QVERIFY(loader.mostBytesHeld() > 0);
    // 256 KB is a thirty-second of the 8 MB body, so the reply must be passed on to the file as it
    // comes.
    QVERIFY2(loader.mostBytesHeld() <= 256 * 1024, qPrintable(QString::number(loader.mostBytesHeld())));
    // 8 * 1024 * 1024 bytes read as 8.0 MB, so a MB here is 1024 * 1024 bytes; counted in millions
    // it would be 8.4.
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("Stored 1 part, 8.0 MB"));
}

void TestPartLoader::otherSchemesAreRefused()
{
    Job job;
    // A file that exists and can be read, so that the refusal comes from its scheme and not from a
    // missing file.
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
    // With nothing to load, the page still finishes later from the event loop, so the caller has
    // the page number before the signal that carries it.
    QCOMPARE(finished.count(), 0); // never from inside loadPage
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    QCOMPARE(finished.at(0).at(0).toInt(), page);
    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), parts.size());
    for (const Result& r : results) {
        QCOMPARE(int(r.outcome), int(Outcome::Refused));
        QVERIFY(r.fileName.isEmpty());
    }
    // The folder for parts is not even made when there is nothing to request.
    QVERIFY(!QFileInfo::exists(job.parts()));
}

void TestPartLoader::atMostSixteenAtOnceInAll()
{
    // Four servers are four hosts: six places each would be twenty-four.
    constexpr int kHosts = 4;
    // More than the places of one host, so that the total and not a lack of parts sets the limit.
    constexpr int kEach = 8;
    std::vector<std::unique_ptr<TestHttpServer>> servers;
    QStringList parts;
    for (int h = 0; h < kHosts; ++h) {
        // Held by pointer, so each server stays where it is while the vector grows.
        servers.push_back(std::make_unique<TestHttpServer>());
        TestHttpServer& server = *servers.back();
        server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
        server.setHolding(true);
        for (int i = 0; i < kEach; ++i)
            parts.append(server.url(QStringLiteral("/%1.png").arg(i)));
    }
    // Adds up the requests now open on all four servers, which none of them can see alone.
    const auto open = [&] {
        int n = 0;
        for (const auto& server : servers)
            n += server->openRequests(server->hostField());
        return n;
    };
    Job job;
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(servers.front()->url()), addresses(parts));
    QTRY_COMPARE_WITH_TIMEOUT(open(), PartLoader::kAtOnce, kWaitMs);
    // The loader's own highest count is read here while the places are full and again at the end,
    // when all 32 parts have gone through.
    QCOMPARE(loader.mostAtOnce(), PartLoader::kAtOnce);
    // All servers stop holding, so the parts still queued are answered as soon as they are asked
    // for.
    for (const auto& server : servers) {
        server->setHolding(false);
        server->releaseHeld();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(loader.mostAtOnce(), PartLoader::kAtOnce);
    for (const auto& server : servers)
        QVERIFY(server->mostOpenRequests(server->hostField()) <= PartLoader::kPerHost);
    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), kHosts * kEach);
    for (const Result& r : results)
        QVERIFY2(r.isStored(), qPrintable(r.address + QLatin1Char(' ') + r.reason));
}

void TestPartLoader::stallIsGivenUpSlowReplyIsNot_data()
{
    // The server sends the body in pieces of chunkSize bytes with chunkDelayMs between them. The
    // trickle would take 400 / 2 = 200 s, the steady reply 4000 / 200 = 20 pieces of 250 ms.
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("chunkDelayMs");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("outcome");
    // Two bytes a second for minutes, against a one second time-out.
    QTest::newRow("trickle") << 2 << 1000 << 400 << int(Outcome::TimedOut);
    // 800 bytes a second for five seconds: slow, but never stalled.
    QTest::newRow("slow and steady") << 200 << 250 << 4000 << int(Outcome::Stored);
}

void TestPartLoader::stallIsGivenUpSlowReplyIsNot()
{
    QFETCH(int, chunkSize);
    QFETCH(int, chunkDelayMs);
    QFETCH(int, size);
    QFETCH(int, outcome);
    TestHttpServer server;
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", bytes(size, 't'), {"Content-Type: image/png"});
    reply.chunkSize = chunkSize;
    reply.chunkDelayMs = chunkDelayMs;
    server.setReply(QStringLiteral("*"), reply);
    Job job;
    PartLoader::Settings settings = job.settings();
    // Shorter than the shortest span a stall is judged over, so the time to the verdict is set by
    // Transfer::kMinStallSeconds.
    settings.timeoutSeconds = 1;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QElapsedTimer clock;
    clock.start();
    loader.loadPage(WebAddress::parse(server.url()), addresses({server.url(QStringLiteral("/t.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const Result r = resultsOf(finished, 0).first();
    QCOMPARE(int(r.outcome), outcome);
    if (outcome == int(Outcome::TimedOut)) {
        // Judged over the shortest span a stall has, not a moment sooner, and well before the end.
        QVERIFY2(clock.elapsed() >= 1000 * Transfer::kMinStallSeconds, qPrintable(QString::number(clock.elapsed())));
        // Leaves up to three times the shortest span for a slow machine, in place of the 200 s the
        // whole trickle would take.
        QVERIFY2(clock.elapsed() < 3000 * Transfer::kMinStallSeconds, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(job.partFiles(), QStringList());
    } else {
        // The cast gives both sides one type, which QCOMPARE needs.
        QCOMPARE(r.size, qint64(size));
    }
}

void TestPartLoader::deadlineStopsWhatOnlyThatPageWaitsFor_data()
{
    // Says which of the two pages starts with most of its time spent: the one that started the
    // shared load or the one that joined it.
    QTest::addColumn<bool>("ownerFirst");
    // The page whose load it is meets its deadline first: the load goes on for the other.
    QTest::newRow("owner's deadline first") << true;
    QTest::newRow("other page's deadline first") << false;
}

void TestPartLoader::deadlineStopsWhatOnlyThatPageWaitsFor()
{
    QFETCH(bool, ownerFirst);
    TestHttpServer server;
    // About a second in all.
    TestHttpServer::Reply slow = makeReply("HTTP/1.1 200 OK", bytes(4000, 's'), {"Content-Type: image/png"});
    // 4000 bytes in pieces of 400 make ten pieces 100 ms apart.
    slow.chunkSize = 400;
    slow.chunkDelayMs = 100;
    server.setReply(QStringLiteral("/slow.png"), slow);
    // Minutes, steady enough never to stall: its file has begun when the deadline comes.
    TestHttpServer::Reply longer = makeReply("HTTP/1.1 200 OK", bytes(600'000, 'l'), {"Content-Type: image/png"});
    // 600 pieces 200 ms apart take about 120 s, far past either page's deadline.
    longer.chunkSize = 1000;
    longer.chunkDelayMs = 200;
    server.setReply(QStringLiteral("/long.png"), longer);
    Job job;
    PartLoader::Settings settings = job.settings();
    // The page with 1.7 s behind it has 0.3 s left, too little for the slow part's one second; the
    // other page has the full 2 s, which is enough.
    settings.partsSeconds = 2;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    const QString slowPart = server.url(QStringLiteral("/slow.png"));
    const QString longPart = server.url(QStringLiteral("/long.png"));

    // The early page has spent 1.7 of its 2 s on earlier parts.
    const int owner = loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/1.htm"))),
        addresses({slowPart, longPart}), 0, 0, ownerFirst ? 1700 : 0);
    // Joins the load of slow.png that the first page has just started, instead of asking for it
    // again.
    const int other = loader.loadPage(
        WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses({slowPart}), 0, 0, ownerFirst ? 0 : 1700);
    const int early = ownerFirst ? owner : other;
    const int late = ownerFirst ? other : owner;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.at(0).at(0).toInt(), early);
    // If the owner is early, both its parts time out, even the slow one that goes on loading for
    // the other page.
    for (const Result& r : resultsOf(finished, 0)) {
        QCOMPARE(int(r.outcome), int(Outcome::TimedOut));
        // The reason names the page's whole limit of 2 s, not the 0.3 s that were left when it was
        // called.
        QVERIFY2(r.reason.contains(QLatin1String("2 s")), qPrintable(r.reason));
    }
    // One signal for the page, even when two of its parts met the deadline.
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(0).toInt(), early);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::TimeLimit);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(finished.at(1).at(0).toInt(), late);
    // The slow part is first in either page's list, so this holds for both rows.
    const Result stored = resultsOf(finished, 1).first();
    QVERIFY2(stored.isStored(), qPrintable(stored.reason));
    QCOMPARE(stored.size, qint64(4000));
    // The long part's load was stopped with the early page, its file not yet whole removed.
    if (ownerFirst)
        QCOMPARE(job.partFiles(), QStringList {QStringLiteral("slow.png")});
    else
        QTRY_COMPARE_WITH_TIMEOUT(job.partFiles(), QStringList {QStringLiteral("slow.png")}, kWaitMs);
    // Counts the requests for the shared part: neither the joining page nor the deadline of one
    // page may cause a second one.
    int slowLoads = 0;
    for (const TestHttpServer::Request& r : server.requests())
        slowLoads += r.target == "/slow.png";
    QCOMPARE(slowLoads, 1);
}

void TestPartLoader::jobBudget()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", bytes(1000, 'j'), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    // The first page uses 2000 bytes. Each later part would bring the job to 3000, past the 2500.
    settings.jobBudget = 2500;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    QSignalSpy bounds(&loader, &PartLoader::boundReached);
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/1.htm"))),
        addresses({server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    for (const Result& r : resultsOf(finished, 0))
        QVERIFY(r.isStored());

    // Unlike a page's budget, the job's does not start again with the next pages.
    for (int page = 2; page <= 3; ++page) {
        // Page 2 asks for /3.png and page 3 for /4.png, so neither can be served from a part
        // stored before.
        loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/%1.htm").arg(page))),
            addresses({server.url(QStringLiteral("/%1.png").arg(page + 1))}));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), page, kWaitMs);
        const Result r = resultsOf(finished, page - 1).first();
        QCOMPARE(int(r.outcome), int(Outcome::PastJobBudget));
        QVERIFY2(r.reason.contains(QLatin1String("job's budget")), qPrintable(r.reason));
    }
    QCOMPARE(job.partFiles(), (QStringList {QStringLiteral("1.png"), QStringLiteral("2.png")}));
    // Two pages ran into the job's budget, but it belongs to the whole job and is signalled once,
    // unlike the bounds of a single page.
    QCOMPARE(bounds.count(), 1);
    QCOMPARE(bounds.at(0).at(1).value<PartLoader::Bound>(), PartLoader::Bound::JobBudget);
}

void TestPartLoader::cookiesOnlyForTheSameSite_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QByteArray>("cookie");
    QTest::newRow("same host") << "http://cdn.example.com/p.htm" << "http://cdn.example.com/a.png" << QByteArray("id=ex");
    // The hosts differ, but both belong to example.com, and the cookie is set for that whole
    // domain.
    QTest::newRow("same site") << "http://sub.example.com/p.htm" << "http://cdn.example.com/a.png" << QByteArray("id=ex");
    QTest::newRow("another site") << "http://other.test/p.htm" << "http://cdn.example.com/a.png" << QByteArray();
    // github.io is a public suffix, so a and b are two sites. The jar does hold a cookie for
    // b.github.io, so an empty header shows that it was held back.
    QTest::newRow("neighbour under a public suffix") << "http://a.github.io/p.htm" << "http://b.github.io/a.png"
                                                     << QByteArray();
    // An IP address shares no domain with any name, so the part counts as belonging to another
    // site.
    QTest::newRow("page at an IP address") << "http://127.0.0.2/p.htm" << "http://cdn.example.com/a.png" << QByteArray();
}

// The server is reached as a proxy for made-up hosts, so that any name reaches it.
void TestPartLoader::cookiesOnlyForTheSameSite()
{
    QFETCH(QString, page);
    QFETCH(QString, part);
    QFETCH(QByteArray, cookie);
    Job job;
    const QString file = job.top.filePath(QStringLiteral("cookies.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The first cookie goes to example.com and the hosts below it, the second to b.github.io
        // alone. Neither is limited to HTTPS, so both may go over the plain HTTP of this test.
        out.write("# Netscape HTTP Cookie File\n"
                  ".example.com\tTRUE\t/\tFALSE\t4000000000\tid\tex\n"
                  "b.github.io\tFALSE\t/\tFALSE\t4000000000\tgh\tb\n");
    }
    QString error;
    // The jar is shared by the whole process, and each row adds this file to it.
    QVERIFY2(CookieJar::instance()->addFile(file, &error), qPrintable(error));
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "x", {"Content-Type: image/png"}));
    PartLoader::Settings settings = job.settings();
    // As the proxy, the server gets each request whatever host it names, so none of the made-up
    // names has to be resolved.
    settings.proxy = QStringLiteral("127.0.0.1:%1").arg(server.port());
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(page), addresses({part}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QVERIFY(resultsOf(finished, 0).first().isStored());

    QCOMPARE(server.requests().size(), 1);
    QByteArray sent;
    for (const QByteArray& line : server.requests().first().raw.split('\n')) {
        // Header names may come in either case. The 7 characters of "cookie:" are cut off, and
        // trimming removes the space after them and the carriage return left by splitting at line
        // feeds.
        if (line.toLower().startsWith("cookie:"))
            sent = line.mid(7).trimmed();
    }
    // The string stays empty when no Cookie line was sent, which is what the rows of other sites
    // expect.
    QCOMPARE(sent, cookie);
    // The same part from its own site's page has them: the jar holds them.
    if (cookie.isEmpty() && part.contains(QLatin1String("example.com"))) {
        // A new loader is needed: the first one has the part stored and would not ask the server
        // again.
        PartLoader again(settings);
        QSignalSpy done(&again, &PartLoader::pageFinished);
        again.loadPage(WebAddress::parse(QStringLiteral("http://www.example.com/")), addresses({part}));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
        QVERIFY(server.requests().last().raw.contains("id=ex"));
    }
}

void TestPartLoader::notStoredText_data()
{
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("text");
    using O = Outcome;
    QTest::newRow("all stored") << QList<int> {int(O::Stored), int(O::Stored)} << QList<int> {200, 200} << QString();
    // Five results with one stored leave four. 404 comes first and again in fourth place, so it is
    // counted 2 in the place where it was first met, before the time-out and 500.
    QTest::newRow("each reason once, in the order met")
        << QList<int> {int(O::ServerError), int(O::Stored), int(O::TimedOut), int(O::ServerError), int(O::ServerError)}
        << QList<int> {404, 200, 0, 404, 500} << "4 not stored: 404 (2), time-out (1), 500 (1)";
    // The status is shown for server errors only: the part not written has 200 but is named in
    // words.
    QTest::newRow("words for the rest")
        << QList<int> {int(O::Unreachable), int(O::NotWritten), int(O::PastFileLimit), int(O::PastJobBudget)}
        << QList<int> {0, 200, 200, 0}
        << "4 not stored: unreachable (1), not written (1), too large (1), past the job's budget (1)";
    // Twelve different codes, 400 to 411, are more than the text lists: it names eight and ends in
    // dots, while the number in front still counts all twelve.
    QList<int> many;
    QList<int> codes;
    for (int k = 0; k < 12; ++k) {
        many.append(int(O::ServerError));
        codes.append(400 + k);
    }
    QTest::newRow("bounded") << many << codes
                             << "12 not stored: 400 (1), 401 (1), 402 (1), 403 (1), 404 (1), 405 (1), 406 (1), 407 (1), ...";
}

void TestPartLoader::notStoredText()
{
    QFETCH(QList<int>, outcomes);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, text);
    QList<Result> results;
    for (qsizetype k = 0; k < outcomes.size(); ++k) {
        Result r;
        r.outcome = Outcome(outcomes.at(k));
        r.status = statuses.at(k);
        results.append(r);
    }
    QCOMPARE(PartLoader::notStoredText(results), text);
}

// The folder is opened before the first request: when its name is swapped for a link
// while the replies are awaited, the parts still go to the folder opened, never to the
// link's target, and so do the parts of later pages.
void TestPartLoader::partsStayInTheFolderOpened()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", "picture", {"Content-Type: image/png"}));
    // The replies are held back so that the folder can be swapped after the requests went out and
    // before any file is written.
    server.setHolding(true);
    Job job;
    QVERIFY(QDir(job.folder).mkdir(QStringLiteral("quorvel_files"))); // as an update finds it
    PartLoader loader(job.settings());
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()),
        addresses({server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/2.png")),
            server.url(QStringLiteral("/3.png"))}));
    // Three open requests show that the loader has got past opening the folder.
    QTRY_COMPARE_WITH_TIMEOUT(server.openRequests(server.hostField()), 3, kWaitMs);

    const QString opened = job.top.filePath(QStringLiteral("opened"));
    const QString elsewhere = job.top.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    // Renaming changes just the name. The loader must go on writing into this same folder, now
    // called "opened", though its old name leads to the link's target.
    QVERIFY(QFile::rename(job.parts(), opened));
    QVERIFY(QFile::link(elsewhere, job.parts()));
    server.setHolding(false);
    server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    for (const Result& r : resultsOf(finished, 0))
        QVERIFY2(r.isStored(), qPrintable(r.address + QLatin1Char(' ') + r.reason));

    // A later page must not open the folder by name again, since that would lead through the link.
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/2.htm"))), addresses({server.url(QStringLiteral("/4.png"))}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    const Result later = resultsOf(finished, 1).first();
    QVERIFY2(later.isStored(), qPrintable(later.reason));
    // The result still gives the path by the usual folder name, although the file now lies in the
    // renamed folder.
    QCOMPARE(later.fileName, QStringLiteral("quorvel_files/4.png"));

    const QStringList all = QDir(opened).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(all, (QStringList {QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("3.png"),
        QStringLiteral("4.png")}));
    QCOMPARE(readAll(opened + QStringLiteral("/4.png")), QByteArray("picture"));
    // Nothing at all reached the link's target, hidden files included.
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
    // The server sends the whole body again with a 200; as the bytes are those of the record, the
    // part still counts as unchanged and keeps its file.
    QTest::newRow("as recorded, the same bytes") << "intact" << false << true << int(Outcome::Stored)
                                                 << "quorvel_files/logo.png" << true;
    // The name is free again, so the new file takes the old one without a number.
    QTest::newRow("gone") << "gone" << false << false << int(Outcome::Stored) << "quorvel_files/logo.png" << false;
    // Asked without validators, a 304 says nothing about a file.
    QTest::newRow("gone, and a 304 all the same") << "gone" << true << false << int(Outcome::ServerError) << ""
                                                  << false;
    // The file there is not the recorded one and may be someone's own, so it is kept and the part
    // gets the next free name.
    QTest::newRow("another size") << "size" << false << false << int(Outcome::Stored) << "quorvel_files/logo-2.png"
                                  << false;
    // The link leads to the very bytes recorded, but a link is not accepted as the stored file and
    // keeps its name.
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
    // Reports success only when the whole contents were taken, since a short file would turn one
    // row into another.
    const auto write = [](const QString& path, const QByteArray& contents) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    };
    if (there == QLatin1String("intact"))
        QVERIFY(write(stored, body));
    // Four bytes longer than the record's 3000, so the size alone gives it away.
    if (there == QLatin1String("size"))
        QVERIFY(write(stored, body + "more"));
    if (there == QLatin1String("link")) {
        QVERIFY(write(outside, body));
        QVERIFY(QFile::link(outside, stored));
    }
    PartLoader loader(job.settings());
    const QString address = server.url(QStringLiteral("/logo.png"));
    // The record is the same for every row; what differs is what lies under its file name.
    loader.addKnown(address, {QStringLiteral("quorvel_files/logo.png"), "\"v1\"", QByteArray(),
        QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size(), "image/png"});
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    loader.loadPage(WebAddress::parse(server.url()), addresses({address}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    QCOMPARE(server.requests().size(), 1);
    // The validators go out only when the file is there as recorded, as otherwise a 304 would
    // confirm a file that does not exist.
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
    // What lay there before must remain. A new name is added only if the part was stored under one
    // not yet listed, so an intact file gives one entry and a wrong size gives two.
    if (there != QLatin1String("gone"))
        expected.append(QStringLiteral("logo.png"));
    if (r.isStored() && !expected.contains(QFileInfo(fileName).fileName()))
        expected.append(QFileInfo(fileName).fileName());
    // partFiles lists by name, and "-" sorts before ".", so logo-2.png stands before logo.png.
    expected.sort();
    QCOMPARE(job.partFiles(), expected);
    if (there == QLatin1String("size"))
        QCOMPARE(readAll(stored), body + "more");
    if (there == QLatin1String("link")) {
        QVERIFY(QFileInfo(stored).isSymLink());
        // The file behind the link still has its contents, so nothing was written through it.
        QCOMPARE(readAll(outside), body);
    }
}


void TestPartLoader::receivedPartIsStoredNotAsked_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("stored") << 200 << bytes(300, 'r') << int(Outcome::Stored) << QStringLiteral("quorvel_files/r.png");
    // Having the reply at hand does not make it storable: an error status is judged as it would be
    // after a load.
    QTest::newRow("error page kept out") << 404 << QByteArray("gone") << int(Outcome::ServerError) << QString();
    // 2000 bytes against the limit of 1000 set in the test; the limit holds for received parts
    // too.
    QTest::newRow("past the file limit") << 200 << bytes(2000, 'l') << int(Outcome::PastFileLimit) << QString();
}

// A reply a renderer received for the page is stored as a loaded one would be, and the
// server is never asked for it; a part not received is loaded as ever.
void TestPartLoader::receivedPartIsStoredNotAsked()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QString, fileName);
    TestHttpServer server;
    // Answers each address with 50 bytes of another pattern, so a received part wrongly asked for
    // would show in its size and contents.
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 200 OK", bytes(50, 's'), {"Content-Type: image/png"}));
    Job job;
    PartLoader::Settings settings = job.settings();
    settings.maxFileBytes = 1000;
    PartLoader loader(settings);
    QSignalSpy finished(&loader, &PartLoader::pageFinished);
    const QString received = server.url(QStringLiteral("/r.png"));
    const QString loaded = server.url(QStringLiteral("/s.png"));
    // Handed over before loadPage, so the part is there when the page names it. The type is read
    // from the header block, which ends in an empty line as on the wire.
    loader.addReceived(WebAddress::parse(received), status,
                       "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: image/png\r\n\r\n", body);
    loader.loadPage(WebAddress::parse(server.url(QStringLiteral("/page.htm"))), addresses({received, loaded}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    const QList<Result> results = resultsOf(finished, 0);
    QCOMPARE(results.size(), 2);
    QCOMPARE(int(results.at(0).outcome), outcome);
    QCOMPARE(results.at(0).fileName, fileName);
    QCOMPARE(results.at(0).status, status);
    if (!fileName.isEmpty()) {
        QCOMPARE(readAll(job.folder + QLatin1Char('/') + fileName), body);
        QCOMPARE(results.at(0).size, body.size());
        QCOMPARE(results.at(0).sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    }
    QVERIFY(results.at(1).isStored());
    // One request for two parts, in the rows where the received reply was turned down as well:
    // that verdict is final and does not lead to a load.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/s.png"));
    // s.png is there in every row; the second file is the received part, where it was stored.
    QCOMPARE(job.partFiles().size(), fileName.isEmpty() ? 1 : 2);
}

// The loader needs an event loop but no windows, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPartLoader)
#include "tst_partloader.moc"
