/*
 * Runs a page load against a small HTTP server inside the test process and checks what it hands
 * back and how its waits end. Each test gets a fresh web component, job control and page load from
 * init. One test loads a page and compares each field of the reply with what the server sent. The
 * other two start a wait, let a timer call skip or quit on the job control 20 ms later, and check
 * that the wait ended long before its full time.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "jobcontrol.h"
#include "pageload.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

TestHttpServer::Reply reply(const QByteArray& statusLine, const QByteArray& body, const QList<QByteArray>& headers)
{
    TestHttpServer::Reply r;
    r.statusLine = statusLine;
    r.body = body;
    r.headers = headers;
    return r;
}

} // namespace

// The page load hands on what arrived as one value, and its waits wake at Skip and Quit.
class TestPageLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_webster = std::make_unique<Webster>();
        m_webster->setLoadImages(false);
        m_webster->setShowPages(false);
        m_control = std::make_unique<JobControl>();
        // The load gets bare pointers to the other two objects, so they must exist first and must
        // outlive it.
        m_load = std::make_unique<PageLoad>(m_webster.get(), m_control.get());
        m_load->setUp(10, 100000, true);
    }
    void cleanup()
    {
        // Reverse order of init: the load still points at the component and the control, so it
        // goes before them.
        m_load.reset();
        m_control.reset();
        m_webster.reset();
    }

    void replyIsReadOnce_data();
    void replyIsReadOnce();
    void skipOrQuitWakesTheServerWait_data();
    void skipOrQuitWakesTheServerWait();
    void pauseEndsAtSkipOrQuit_data();
    void pauseEndsAtSkipOrQuit();

private:
    std::unique_ptr<Webster> m_webster;
    std::unique_ptr<JobControl> m_control;
    std::unique_ptr<PageLoad> m_load;
};

void TestPageLoad::replyIsReadOnce_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<bool>("cut");
    QTest::newRow("an HTML page") << QByteArray("text/html; charset=windows-1252")
                                  << QByteArray("<title>T</title><p>x") << qint64(100000) << true
                                  << QByteArray("windows-1252") << false;
    QTest::newRow("plain text") << QByteArray("text/plain") << QByteArray("just text") << qint64(100000) << false
                                << QByteArray() << false;
    QTest::newRow("cut at the limit") << QByteArray("text/plain") << QByteArray(5000, 'c') << qint64(1000) << false
                                      << QByteArray() << true;
}

void TestPageLoad::replyIsReadOnce()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, html);
    QFETCH(QByteArray, charset);
    QFETCH(bool, cut);
    TestHttpServer web;
    web.setReply(QStringLiteral("/a"), reply("HTTP/1.1 200 OK", body,
                                            {"Content-Type: " + contentType, "ETag: \"v1\"",
                                             "Last-Modified: Mon, 04 Jan 2027 10:00:00 GMT"}));
    // Replaces the limit that init set: the cut row needs 1000 bytes in place of 100000.
    m_load->setUp(10, maxBytes, true);
    const QString address = web.url(QStringLiteral("/a"));
    FetchedReply got;
    QVERIFY(m_load->load(address, QByteArray(), QByteArray(), &got));
    QCOMPARE(got.address, address);
    QCOMPARE(got.finalAddress, address);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.html, html);
    QCOMPARE(got.charset, charset);
    QCOMPARE(got.cut, cut);
    // A cut reply may end anywhere up to the limit, so the expected bytes are the body's first
    // got.size() bytes; for the other rows the whole body is expected.
    const QByteArray arrived = cut ? body.left(got.size()) : body;
    QVERIFY(got.size() <= maxBytes);
    QCOMPARE(got.bytes, arrived);
    // The hash covers the bytes that arrived, so in the cut row it is not the hash of the 5000
    // bytes the server had.
    QCOMPARE(got.receivedSha256, QCryptographicHash::hash(arrived, QCryptographicHash::Sha256));
    QCOMPARE(got.etag, QByteArray("\"v1\""));
    QCOMPARE(got.lastModified, QByteArray("Mon, 04 Jan 2027 10:00:00 GMT"));
    QCOMPARE(got.title, html ? QStringLiteral("T") : QString());
}

void TestPageLoad::skipOrQuitWakesTheServerWait_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<QString>("lastLine");
    // Skip adds a closing line of its own after the line that announced the wait; after Quit that
    // announcement stays the last line.
    QTest::newRow("Skip") << false << "Wait canceled for ";
    QTest::newRow("Quit") << true << "Server asked to wait 200 s: ";
}

void TestPageLoad::skipOrQuitWakesTheServerWait()
{
    QFETCH(bool, quit);
    QFETCH(QString, lastLine);
    TestHttpServer web;
    web.setReply(QStringLiteral("/busy"), reply("HTTP/1.1 503 Service Unavailable", "later", {"Retry-After: 200"}));
    const QString address = web.url(QStringLiteral("/busy"));
    QStringList lines;
    // Connected before the load starts. The announcement of the wait sets off the timer, so skip
    // or quit comes while the load is waiting and not before its request.
    connect(m_control.get(), &JobControl::logWritten, this, [&](const QString& line) {
        lines.append(line);
        if (line.startsWith(QLatin1String("Server asked to wait")))
            QTimer::singleShot(20, m_control.get(), [&] { quit ? m_control->quit() : m_control->skip(); });
    });
    QElapsedTimer clock;
    clock.start();
    FetchedReply got;
    QVERIFY(!m_load->load(address, QByteArray(), QByteArray(), &got));
    // Ten seconds lies far above the 20 ms of the timer and far below the 200 s the server asked
    // for.
    QVERIFY(clock.elapsed() < 10000);
    // A wait cut short is not followed by another try.
    QCOMPARE(web.requests().size(), 1);
    QCOMPARE(lines.value(lines.size() - 1), lastLine + address);
}

void TestPageLoad::pauseEndsAtSkipOrQuit_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("Skip") << false;
    QTest::newRow("Quit") << true;
}

void TestPageLoad::pauseEndsAtSkipOrQuit()
{
    QFETCH(bool, quit);
    // Must be set up before pause, which returns only when the pause is over; the timer fires from
    // inside it.
    QTimer::singleShot(20, m_control.get(), [&] { quit ? m_control->quit() : m_control->skip(); });
    QElapsedTimer clock;
    clock.start();
    m_control->pause(60);
    QVERIFY(clock.elapsed() < 10000);
    // The two ends stay apart: skip sets skipRequested and leaves shouldStop false, quit does the
    // reverse.
    QCOMPARE(m_control->skipRequested(), !quit);
    QCOMPARE(m_control->shouldStop(), quit);
}

QTEST_MAIN(TestPageLoad)
#include "tst_pageload.moc"
