#include <unistd.h>

#include <functional>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "cookiejar.h"
#include "eventwait.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "fetchtestsupport.h"
#include "jobrecord.h"
#include "scriptremover.h"
#include "testhttpserver.h"
#include "webster.h"

// A job's page scripts, seen from its files, record and log: "drop" stores pages without
// them, "run" stores each page as its scripts left it in Chromium, with what Chromium
// loaded for it, and falls back to "drop" when Chromium fails or is not there.
namespace {

using FetchTestSupport::readAll;

constexpr int kJobMs = 90'000;
const QString kChromium = QStringLiteral("/usr/bin/chromium");

// A picture of one colour, as a server sends it.
QByteArray png(const QColor& colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void serve(TestHttpServer& web, const QString& path, const QByteArray& type, const QByteArray& body)
{
    TestHttpServer::Reply reply;
    reply.headers = {"Content-Type: " + type};
    reply.body = body;
    web.setReply(path, reply);
}

int requestsFor(const TestHttpServer& web, const QByteArray& target)
{
    int count = 0;
    for (const TestHttpServer::Request& r : web.requests())
        count += r.target == target;
    return count;
}

// The job of addresses into downloads with the scripts setting given, run by a runner of
// its own through a component that shows nothing; its log kept.
struct ScriptsJob {
    Webster webster;
    QStringList log;

    ScriptsJob()
    {
        webster.setLoadImages(false);
        webster.setShowPages(false);
    }

    bool run(const QString& downloads, const QStringList& addresses, const QString& scripts,
             const QString& chromium = QString(), qint64 originalPage = 2)
    {
        const QString request = FetchTestSupport::jobRequest(downloads, addresses, originalPage, QStringLiteral("20"),
                                                             QStringLiteral("10000000"), false, false, true);
        FetchJob job;
        QString field;
        if (!FetchRequest::decode(request, &job, &field))
            return false;
        job.scripts = scripts;
        m_job = job;
        return runInTime([&](FetchJobRunner& runner) { runner.RunJob(job); }, chromium);
    }
    // The pause between pages for the next run, in seconds (none unless told).
    qint64 pagePause = 0;

    // Fetches the job just run again, with the settings of its record (the request's
    // scripts setting left at its default).
    bool update()
    {
        JobRecord record;
        QString error;
        if (!record.readFolder(m_job.directory, &error))
            return false;
        FetchJob job = m_job;
        job.scripts = FetchJob().scripts;
        record.settings().applyTo(&job);
        return runInTime([&](FetchJobRunner& runner) { runner.RunUpdate(job, record); }, QString());
    }

private:
    bool runInTime(const std::function<void(FetchJobRunner&)>& run, const QString& chromium)
    {
        FetchJobRunner runner(&webster);
        runner.setPagePause(pagePause);
        runner.setChromium(chromium);
        QObject::connect(&runner, &FetchJobRunner::logWritten, &runner, [this](const QString& s) { log << s; });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &runner, &FetchJobRunner::quit);
        deadline.start(kJobMs);
        run(runner);
        return runner.isFinished() && deadline.isActive();
    }

    FetchJob m_job;
};

// The record's entry of the job's first page.
QJsonObject firstPage(const QString& downloads)
{
    return FetchTestSupport::readRecord(downloads).value(QStringLiteral("pages")).toArray().first().toObject();
}

// The policy is the first thing in the page's head.
bool policyFirstInHead(const QByteArray& page)
{
    const qsizetype head = page.indexOf("<head>");
    return head >= 0 && page.indexOf(ScriptRemover::policyMeta(), head) == head + 6;
}

} // namespace

class TestPageScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dropStoresPagesWithoutScripts();
    void policyComesBeforeTheOriginalPageLine();
    void utf16PageIsStoredAsUtf8();
    void runStoresThePageAsItsScriptsLeftIt();
    void renderThatFailsStoresThePageDropped_data();
    void renderThatFailsStoresThePageDropped();
    void pauseCountsTheRendersQuiet();
    void updateStoresAChangedPageTheSameWay();

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_downloads;
};

void TestPageScripts::initTestCase()
{
    CookieJar::instance()->useFile(QString(), false);
}

void TestPageScripts::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(FetchTestSupport::prepareFolders(m_dir, &m_folder, &m_downloads));
}

void TestPageScripts::cleanup()
{
    EventWait::resetProgramEnding();
}

void TestPageScripts::dropStoresPagesWithoutScripts()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<html><head><title>T</title><script src=s.js></script></head>"
                                          "<body onload=go()><noscript><p>plain</p></noscript><img src=a.png></body></html>");
    serve(web, QStringLiteral("/a.png"), "image/png", png(Qt::red));
    ScriptsJob job;
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/p.htm"))}, QStringLiteral("drop")));

    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    QVERIFY(policyFirstInHead(stored));
    QVERIFY(!stored.contains("<script") && !stored.contains("onload") && !stored.contains("noscript"));
    QVERIFY(stored.contains("<p>plain</p>"));
    QVERIFY(stored.contains("quorvel_files/a.png"));
    QCOMPARE(requestsFor(web, "/s.js"), 0);
    QCOMPARE(firstPage(m_downloads).value(QStringLiteral("scripts")).toString(), QStringLiteral("drop"));
}

// The policy holds only in the head, which the line at the top would end.
void TestPageScripts::policyComesBeforeTheOriginalPageLine()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<html><head></head><body onload=go()>x</body></html>");
    const QString address = web.url(QStringLiteral("/p.htm"));
    ScriptsJob job;
    QVERIFY(job.run(m_downloads, {address}, QStringLiteral("drop"), QString(), 0));

    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    const QByteArray line = "<A HREF=\"" + address.toUtf8() + "\"><b>Original Page</b></A><br><br>\r\n";
    QCOMPARE(stored, ScriptRemover::policyMeta() + line
                         + ScriptRemover::removeScripts("<html><head></head><body onload=go()>x</body></html>"));
}

// The remover reads ASCII-compatible bytes: a UTF-16 page is stored in UTF-8.
void TestPageScripts::utf16PageIsStoredAsUtf8()
{
    TestHttpServer web;
    const QString page = QStringLiteral("<p onclick=go()>caf\u00e9</p>");
    QByteArray utf16(reinterpret_cast<const char*>(page.utf16()), page.size() * 2);
    web.setHtml(QStringLiteral("/p.htm"), utf16, "text/html; charset=utf-16le");
    ScriptsJob job;
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/p.htm"))}, QStringLiteral("drop")));

    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), ScriptRemover::removeScripts(page.toUtf8()));
    QCOMPARE(firstPage(m_downloads).value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
}

// The pause between pages is the time no request goes to the server: the quiet a render
// settled in counts towards it, and the second page is still asked a whole second after
// the first page's last request.
void TestPageScripts::pauseCountsTheRendersQuiet()
{
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("Chromium is not installed");
    TestHttpServer web;
    web.setHtml(QStringLiteral("/one.htm"), "<title>One</title><body><script>const i = document.createElement('img');"
                                           "i.src = 'pic.png'; document.body.appendChild(i);</script></body>");
    web.setHtml(QStringLiteral("/two.htm"), "<title>Two</title>two");
    serve(web, QStringLiteral("/pic.png"), "image/png", png(Qt::red));
    ScriptsJob job;
    job.pagePause = 1;
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/one.htm")), web.url(QStringLiteral("/two.htm"))},
                    QStringLiteral("run"), kChromium));
    qint64 lastOfOne = 0;
    qint64 two = 0;
    for (const TestHttpServer::Request& request : web.requests()) {
        if (request.target == "/two.htm")
            two = request.receivedAt;
        else if (two == 0)
            lastOfOne = qMax(lastOfOne, request.receivedAt);
    }
    QVERIFY(lastOfOne > 0 && two > 0);
    QVERIFY2(two - lastOfOne >= 1000, qPrintable(QString::number(two - lastOfOne)));
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel0.htm")).contains("quorvel_files/pic.png"));
}

void TestPageScripts::runStoresThePageAsItsScriptsLeftIt()
{
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("Chromium is not installed");
    TestHttpServer web;
    // The menu, the link and the picture are all made by the script; the beacon is
    // answered with an error, so it is never stored and stays an address of the server.
    web.setHtml(QStringLiteral("/p.htm"),
                "<!DOCTYPE html><html><head><title>Made</title><link rel=stylesheet href=style.css></head>"
                "<body><div id=menu></div><script>"
                "document.getElementById('menu').innerHTML = '<ul><li>Home</li><li>News</li></ul>';"
                "const a = document.createElement('a'); a.href = 'next.htm'; a.textContent = 'Next';"
                "document.body.appendChild(a);"
                "const i = document.createElement('img'); i.src = 'pic.png'; i.id = 'pic';"
                "i.style = 'position:absolute;left:0;top:0;width:40px;height:40px'; document.body.appendChild(i);"
                "const b = document.createElement('img'); b.src = 'beacon.png'; document.body.appendChild(b);"
                "</script></body></html>");
    serve(web, QStringLiteral("/pic.png"), "image/png", png(Qt::red));
    serve(web, QStringLiteral("/style.css"), "text/css", "body { background: rgb(0, 0, 255); margin: 0 }");
    TestHttpServer::Reply missing;
    missing.statusLine = "HTTP/1.1 404 Not Found";
    web.setReply(QStringLiteral("/beacon.png"), missing);
    ScriptsJob job;
    // The Original Page line at the top, before the page and its head.
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/p.htm"))}, QStringLiteral("run"), kChromium, 0));

    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    QVERIFY2(stored.contains("<li>News</li>"), stored.constData());
    QVERIFY(stored.contains("next.htm\">Next</a>"));
    QVERIFY(stored.contains("quorvel_files/pic.png"));
    QVERIFY(!stored.contains("<script"));
    QVERIFY(policyFirstInHead(stored));
    QCOMPARE(requestsFor(web, "/p.htm"), 1);
    QCOMPARE(requestsFor(web, "/pic.png"), 1);
    QCOMPARE(requestsFor(web, "/style.css"), 1);
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel_files/pic.png")), png(Qt::red));
    QCOMPARE(firstPage(m_downloads).value(QStringLiteral("scripts")).toString(), QStringLiteral("run"));

    // Opened as a file with scripts on: the stored picture and style sheet show, and the
    // server is asked for nothing.
    const qsizetype asked = web.requests().size();
    QTemporaryDir profile;
    const QString shot = m_dir.filePath(QStringLiteral("shot.png"));
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--disable-extensions"),
                          QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--window-size=200,200"),
                          QStringLiteral("--screenshot=") + shot,
                          QUrl::fromLocalFile(m_downloads + QStringLiteral("quorvel0.htm")).toString()};
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    QProcess chromium;
    QSignalSpy ended(&chromium, &QProcess::finished);
    chromium.start(kChromium, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 60'000);
    const QImage image(shot);
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixelColor(20, 20), QColor(Qt::red));
    QCOMPARE(image.pixelColor(150, 150), QColor(0, 0, 255));
    QCOMPARE(web.requests().size(), asked);
}

void TestPageScripts::renderThatFailsStoresThePageDropped_data()
{
    QTest::addColumn<QString>("program"); // "" for one that exits at once
    QTest::addColumn<QString>("logged");
    QTest::newRow("Chromium ends at once") << QString() << QStringLiteral("did not run");
    QTest::newRow("Chromium not found") << QStringLiteral("/nonexistent/chromium")
                                        << QStringLiteral("Chromium was not found: page scripts are dropped, not run");
}

void TestPageScripts::renderThatFailsStoresThePageDropped()
{
    QFETCH(QString, program);
    QFETCH(QString, logged);
    if (program.isEmpty()) {
        program = m_dir.filePath(QStringLiteral("fake-chromium"));
        QVERIFY(FetchTestSupport::writeFile(program, "#!/bin/sh\nexit 0\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.htm"), "<head></head><p id=a>A</p><script>document.title = 'x'</script>");
    web.setHtml(QStringLiteral("/b.htm"), "<p onclick=go()>B</p>");
    ScriptsJob job;
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/a.htm")), web.url(QStringLiteral("/b.htm"))},
                    QStringLiteral("run"), program));

    const QByteArray a = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    const QByteArray b = readAll(m_downloads + QStringLiteral("quorvel1.htm"));
    QCOMPARE(a, ScriptRemover::removeScripts("<head></head><p id=a>A</p><script>document.title = 'x'</script>"));
    QCOMPARE(b, ScriptRemover::removeScripts("<p onclick=go()>B</p>"));
    const QStringList lines = job.log.filter(logged);
    // Once a page when the render fails, once for the job when there is nothing to run.
    QCOMPARE(lines.size(), program.startsWith(QLatin1String("/nonexistent")) ? 1 : 2);
    QCOMPARE(firstPage(m_downloads).value(QStringLiteral("scripts")).toString(), QStringLiteral("drop"));
    QCOMPARE(requestsFor(web, "/a.htm"), 1);
}

void TestPageScripts::updateStoresAChangedPageTheSameWay()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<p>one</p><script>a()</script>");
    ScriptsJob job;
    QVERIFY(job.run(m_downloads, {web.url(QStringLiteral("/p.htm"))}, QStringLiteral("drop")));
    web.setHtml(QStringLiteral("/p.htm"), "<p>two</p><script>b()</script>");
    QVERIFY(job.update());

    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    QCOMPARE(stored, ScriptRemover::removeScripts("<p>two</p><script>b()</script>"));
    const QJsonObject record = FetchTestSupport::readRecord(m_downloads);
    QCOMPARE(record.value(QStringLiteral("settings")).toObject().value(QStringLiteral("scripts")).toString(),
             QStringLiteral("drop"));
    const QJsonObject page = record.value(QStringLiteral("pages")).toArray().first().toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    QCOMPARE(page.value(QStringLiteral("scripts")).toString(), QStringLiteral("drop"));
}

QTEST_MAIN(TestPageScripts)
#include "tst_pagescripts.moc"
