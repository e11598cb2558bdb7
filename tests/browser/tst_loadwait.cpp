#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "loadwait.h"
#include "testhttpserver.h"
#include "transfer.h"
#include "wakeups.h"
#include "webster.h"

namespace {

// What the caller does while the wait goes on.
enum class Act {
    Nothing,
    CancelWhileWaiting, // CancelLoad from elsewhere, as Skip does
    EndWhileWaiting,    // the caller's ending test turns true, as Quit does
    CutAtKilobyte,      // the caller's own size limit, from received()
};

} // namespace

Q_DECLARE_METATYPE(LoadWait::Outcome)
Q_DECLARE_METATYPE(Act)

class TestLoadWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void sleepsWhileNothingMoves_data();
    void sleepsWhileNothingMoves();
};

void TestLoadWait::outcomes_data()
{
    QTest::addColumn<QString>("path");          // on the test server, or a whole address
    QTest::addColumn<qint64>("timeoutSeconds");
    QTest::addColumn<qint64>("maxPageBytes");   // 0: the component's own limit
    QTest::addColumn<Act>("act");
    QTest::addColumn<LoadWait::Outcome>("outcome");
    QTest::addColumn<bool>("arrived");
    using O = LoadWait::Outcome;
    QTest::newRow("loaded") << "/page" << qint64(30) << qint64(0) << Act::Nothing << O::Loaded << true;
    // What an error reply means is the caller's business: the page came.
    QTest::newRow("error reply is a load") << "/gone" << qint64(30) << qint64(0) << Act::Nothing << O::Loaded << true;
    QTest::newRow("never answers") << "/silent" << qint64(1) << qint64(0) << Act::Nothing << O::TimedOut << false;
    // About 2.4 s of body against a 1 s time-out: only the wait for the first byte counts.
    QTest::newRow("slow body") << "/slow" << qint64(1) << qint64(0) << Act::Nothing << O::Loaded << true;
    // 500 bytes a second for six seconds: more than a stall's span, yet it keeps coming.
    QTest::newRow("slow long body") << "/steady" << qint64(1) << qint64(0) << Act::Nothing << O::Loaded << true;
    // Two bytes a second: it comes, but has stalled.
    QTest::newRow("trickle") << "/trickle" << qint64(1) << qint64(0) << Act::Nothing << O::TimedOut << true;
    // A failure shows the component's own page that says why.
    QTest::newRow("unreachable") << QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()) << qint64(30) << qint64(0)
                                 << Act::Nothing << O::Unreachable << true;
    QTest::newRow("no such file") << "file:///nonexistent/quorvel-loadwait.htm" << qint64(30) << qint64(0) << Act::Nothing
                                  << O::Failed << true;
    QTest::newRow("cancelled") << "/silent" << qint64(30) << qint64(0) << Act::CancelWhileWaiting << O::Cancelled << false;
    QTest::newRow("ended by the caller") << "/silent" << qint64(30) << qint64(0) << Act::EndWhileWaiting << O::Ended << false;
    QTest::newRow("cut by the caller") << "/endless" << qint64(30) << qint64(0) << Act::CutAtKilobyte << O::Cut << true;
    QTest::newRow("cut by the component") << "/endless" << qint64(30) << qint64(1024) << Act::Nothing << O::Cut << true;
}

void TestLoadWait::outcomes()
{
    QFETCH(QString, path);
    QFETCH(qint64, timeoutSeconds);
    QFETCH(qint64, maxPageBytes);
    QFETCH(Act, act);
    QFETCH(LoadWait::Outcome, outcome);
    QFETCH(bool, arrived);

    TestHttpServer web; // answers every other path with a 404
    web.setHtml(QStringLiteral("/page"), "<p>page</p>");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/silent"), silent);
    TestHttpServer::Reply slow = makeReply("HTTP/1.1 200 OK", QByteArray(2000, 's'), {"Content-Type: text/html"});
    slow.chunkSize = 400;
    slow.chunkDelayMs = 600;
    web.setReply(QStringLiteral("/slow"), slow);
    TestHttpServer::Reply steady = makeReply("HTTP/1.1 200 OK", QByteArray(3000, 's'), {"Content-Type: text/html"});
    steady.chunkSize = 150;
    steady.chunkDelayMs = 300;
    web.setReply(QStringLiteral("/steady"), steady);
    TestHttpServer::Reply trickle = makeReply("HTTP/1.1 200 OK", QByteArray(2000, 't'), {"Content-Type: text/html"});
    trickle.chunkSize = 2;
    trickle.chunkDelayMs = 1000;
    web.setReply(QStringLiteral("/trickle"), trickle);
    TestHttpServer::Reply endless = makeReply("HTTP/1.1 200 OK", QByteArray(512, 'e'), {"Content-Type: text/html"});
    endless.endless = true;
    web.setReply(QStringLiteral("/endless"), endless);
    const QString address = path.startsWith(QLatin1Char('/')) ? web.url(path) : path;

    Webster webster;
    webster.setShowPages(false);
    webster.setLoadImages(false);
    if (maxPageBytes > 0)
        webster.setMaxPageBytes(maxPageBytes);
    LoadWait wait(&webster);
    wait.setTimeoutSeconds(timeoutSeconds);
    bool ended = false;
    wait.setEnding([&] { return ended; });
    QSignalSpy waiting(&wait, &LoadWait::waiting);
    QSignalSpy received(&wait, &LoadWait::received);
    connect(&wait, &LoadWait::waiting, this, [&] {
        if (act == Act::CancelWhileWaiting)
            QTimer::singleShot(200, &webster, &Webster::CancelLoad);
        else if (act == Act::EndWhileWaiting)
            QTimer::singleShot(200, this, [&] {
                ended = true;
                wait.wake();
            });
    });
    connect(&wait, &LoadWait::received, this, [&](qint64 bytes) {
        if (act == Act::CutAtKilobyte && bytes >= 1024)
            wait.cutShort();
    });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(wait.load(address), outcome);
    QCOMPARE(wait.pageArrived(), arrived);
    switch (outcome) {
    case LoadWait::Outcome::TimedOut:
        // Real seconds: not a moment before the whole second, and the load was given up.
        QVERIFY(clock.elapsed() >= 1000 * timeoutSeconds);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(webster.LoadState(), 6);
        QCOMPARE(wait.stalled(), path == QLatin1String("/trickle"));
        if (wait.stalled()) {
            // A whole span of the bytes coming too slowly, and no more than two.
            QVERIFY(clock.elapsed() >= 1000 * Transfer::kMinStallSeconds);
            QVERIFY2(clock.elapsed() < 3000 * Transfer::kMinStallSeconds, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!received.isEmpty());
            QVERIFY(!wait.reason().isEmpty());
        } else {
            QVERIFY(received.isEmpty());
        }
        break;
    case LoadWait::Outcome::Unreachable:
    case LoadWait::Outcome::Failed:
        QVERIFY(!wait.reason().isEmpty());
        break;
    case LoadWait::Outcome::Ended:
        // Left to the caller as it was.
        QCOMPARE(webster.LoadState(), 2);
        webster.CancelLoad();
        break;
    case LoadWait::Outcome::Cut:
        QCOMPARE(webster.PageWasCut(), maxPageBytes > 0);
        QVERIFY(webster.GetRawContent().size() >= 1024);
        break;
    case LoadWait::Outcome::Loaded:
        if (path == QLatin1String("/steady"))
            QCOMPARE(webster.GetRawContent(), QByteArray(3000, 's'));
        if (path == QLatin1String("/slow")) {
            QCOMPARE(webster.GetRawContent(), QByteArray(2000, 's'));
            // Each figure once, in the order it grew.
            for (qsizetype k = 1; k < received.size(); ++k)
                QVERIFY(received.at(k).at(0).toLongLong() > received.at(k - 1).at(0).toLongLong());
        }
        break;
    default:
        break;
    }
}

void TestLoadWait::sleepsWhileNothingMoves_data()
{
    QTest::addColumn<int>("firstByteDelayMs"); // -1: no answer at all
    QTest::addColumn<bool>("stalled");
    QTest::newRow("no answer") << -1 << false;
    QTest::newRow("stalled after a piece") << 0 << true;
}

// A load whose server falls silent is waited for asleep: the time-out or the stall span
// ends it, not a count of 10 ms turns, which would wake the loop hundreds of times.
void TestLoadWait::sleepsWhileNothingMoves()
{
    QFETCH(int, firstByteDelayMs);
    QFETCH(bool, stalled);
    TestHttpServer web;
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", QByteArray(4000, 'p'), {"Content-Type: text/html"});
    reply.neverAnswer = firstByteDelayMs < 0;
    reply.chunkSize = 200;
    reply.chunkDelayMs = 60000;
    web.setReply(QStringLiteral("/"), reply);
    Webster webster;
    webster.setShowPages(false);
    LoadWait wait(&webster);
    wait.setTimeoutSeconds(2);

    QElapsedTimer clock;
    clock.start();
    WakeUps wakeUps;
    QCOMPARE(wait.load(web.url()), LoadWait::Outcome::TimedOut);
    QCOMPARE(wait.stalled(), stalled);
    const qint64 span = 1000 * (stalled ? Transfer::kMinStallSeconds : 2);
    QVERIFY(clock.elapsed() >= span);
    QVERIFY2(wakeUps.count() < 50, qPrintable(QStringLiteral("%1 wake-ups in %2 ms").arg(wakeUps.count()).arg(clock.elapsed())));
    QCOMPARE(webster.LoadState(), 6);
}

QTEST_MAIN(TestLoadWait)
#include "tst_loadwait.moc"
