#include <memory>

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "ddeclient.h"
#include "ddeserver.h"
#include "eventwait.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "fetchtestsupport.h"
#include "frmfetcher.h"
#include "progresspaint.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

using FetchTestSupport::FileSizeLimit;
using FetchTestSupport::readAll;

// The main program's side, scripted: a conversation server, a fetcher joined to it,
// and a record of every status text the fetcher showed while it worked.
struct Harness {
    TestDialogs dialogs;
    DdeServer server;
    frmFetcher fetcher;
    QStringList statuses;
    QList<qint64> percents;

    explicit Harness(const QString& folder)
    {
        server.listen(folder);
        fetcher.setPagePause(0);
        QObject::connect(&fetcher, &frmFetcher::statusWritten, &fetcher, [this](const QString& s) { statuses << s; });
        QObject::connect(&fetcher, &frmFetcher::progressShown, &fetcher, [this](qint64 p) { percents << p; });
    }

    bool start()
    {
        return fetcher.Load(server.socketPath())
               && QTest::qWaitFor([this] { return server.itemText() == QLatin1String("started"); }, 5000);
    }

    // Hands the request over and waits until the job is done (or the program ends).
    bool run(const QString& request, int limitMs = 20000)
    {
        if (!start())
            return false;
        server.setItemText(request);
        return QTest::qWaitFor([this] { return fetcher.isFinished() || EventWait::programEnding(); }, limitMs);
    }

    QStringList logLines() const { return fetcher.logText().split(QLatin1Char('\n')); }
};

} // namespace

class TestFetcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cannotCommunicateWithoutParent();
    void logKeepsTheLastLines();
    void controlsLieApartInsideTheWindow_data();
    void controlsLieApartInsideTheWindow();
    void sizeIsKeptBetweenRuns();
    void acknowledgesFirstThenEndsTheLinkOnTheEcho();
    void requestAtOnceWaitsForTheLoadStep();
    void parsingFailureEndsTheProgram_data();
    void parsingFailureEndsTheProgram();
    void cutPageIsMarked_data();
    void cutPageIsMarked();
    void skipBeforeAnyContentStoresNothing();
    void skipWhileReceivingStoresWhatArrived();
    void skipShortensThePause();
    void pageFileQuestionAnsweredYesEnds();
    void progressAndItsBar();
    void proxyIsAppliedOnlyWhenAsked_data();
    void proxyIsAppliedOnlyWhenAsked();
    void quitAndCloseBoxEndTheJob_data();
    void quitAndCloseBoxEndTheJob();
    void logCannotBeTypedInto();
    void secondWindowStepsClearOfTheFirst();
    void skipOrQuitWhileLinking_data();
    void skipOrQuitWhileLinking();
    void skipInTheLastPauseStillLinks();
    void minimisedWindowIsRestoredAtTheEnd();
    void stoppedJobLeavesATrueRecord();
    void skipOrQuitWhileTheServerWaits_data();
    void skipOrQuitWhileTheServerWaits();
    void fetchAgainAsksOnlyForWhatChanged();
    void pageIsNotReplacedWhileTheRecordCannotSaySo();
    void unchangedStyleSheetKeepsItsPartsInThePagesList();

private:
    QString request(const QStringList& addresses, qint64 originalPage = 2, const QString& timeout = QStringLiteral("5"),
                    const QString& maxSize = QStringLiteral("10000000"), bool adjust = false, bool linkPages = false,
                    bool requisites = false) const
    {
        return FetchTestSupport::jobRequest(m_downloads, addresses, originalPage, timeout, maxSize, adjust, linkPages, requisites);
    }
    // Three pages of one folder that link to each other, to a page outside the job and to a style sheet.
    QStringList serveLinkedPages(TestHttpServer& web) const { return FetchTestSupport::serveLinkedPages(web); }
    // The job's record as parsed; every page in it has the size and SHA-256 of its file.
    QJsonObject readRecord() const { return FetchTestSupport::readRecord(m_downloads); }

    QTemporaryDir m_dir;
    QString m_folder;     // the conversation's private folder
    QString m_downloads;
};

void TestFetcher::init()
{
    QVERIFY(m_dir.isValid());
    const QString n = QString::number(QRandomGenerator::global()->generate());
    m_folder = m_dir.path() + QStringLiteral("/rt") + n;
    m_downloads = m_dir.path() + QStringLiteral("/dl") + n + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_downloads));
    // The window's kept size goes to a folder of the test's own, and so does the search index.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config") + n).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data") + n).toUtf8());
}

void TestFetcher::cleanup()
{
    EventWait::resetProgramEnding();
}

void TestFetcher::cannotCommunicateWithoutParent()
{
    TestDialogs dialogs;
    frmFetcher fetcher;
    QVERIFY(!fetcher.Load(m_folder + QStringLiteral("/nobody")));
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Cannot communicate with parent program")});
    QVERIFY(!fetcher.Load(QString()));
    QCOMPARE(fetcher.windowTitle(), QStringLiteral("Fetch pages"));
}

void TestFetcher::logKeepsTheLastLines()
{
    frmFetcher fetcher;
    auto* log = fetcher.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QVERIFY(log);
    for (int i = 0; i < frmFetcher::kLogLines; ++i)
        fetcher.WriteToTextbox(QStringLiteral("line %1").arg(i));
    QStringList lines = fetcher.logText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), frmFetcher::kLogLines);
    QCOMPARE(lines.first(), QStringLiteral("line 0"));

    for (int i = frmFetcher::kLogLines; i < frmFetcher::kLogLines + 50; ++i)
        fetcher.WriteToTextbox(QStringLiteral("line %1").arg(i));
    lines = fetcher.logText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), frmFetcher::kLogLines + 1);
    QCOMPARE(lines.at(0), QStringLiteral("Earlier lines are not kept: the log keeps the last 10000 lines."));
    QCOMPARE(lines.at(1), QStringLiteral("line 50"));
    QCOMPARE(lines.last(), QStringLiteral("line 10049"));
    // Nothing let go lives on elsewhere, and no line is longer than the bound.
    QCOMPARE(log->document()->availableUndoSteps(), 0);
    fetcher.WriteToTextbox(QString(100000, QLatin1Char('x')));
    lines = fetcher.logText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), frmFetcher::kLogLines + 1);
    QCOMPARE(lines.last().size(), frmFetcher::kLogLineLength);
    QCOMPARE(lines.at(1), QStringLiteral("line 51"));
    QVERIFY(log->document()->characterCount() < frmFetcher::kLogLines * 20 + 2 * frmFetcher::kLogLineLength);
}

void TestFetcher::controlsLieApartInsideTheWindow_data()
{
    QTest::addColumn<QSize>("grownBy");
    QTest::newRow("at its minimum") << QSize(0, 0);
    QTest::newRow("grown") << QSize(400, 300);
}

void TestFetcher::controlsLieApartInsideTheWindow()
{
    QFETCH(QSize, grownBy);
    frmFetcher window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QSize logAtMinimum = log->size();
    window.resize(window.minimumSize() + grownBy);
    QTRY_COMPARE(window.size(), window.minimumSize() + grownBy);
    // The log takes all the window grows by.
    QTRY_COMPARE(log->size(), logAtMinimum + grownBy);

    QList<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The page loader is a speck kept under the bar on purpose: it shows nothing.
        if (child->isVisible() && child->objectName() != QLatin1String("Webster1"))
            controls << child;
    }
    QCOMPARE(controls.size(), 5); // bar, Skip, Quit, log, status line
    for (int i = 0; i < controls.size(); ++i) {
        QVERIFY2(window.rect().contains(controls.at(i)->geometry()), qPrintable(controls.at(i)->objectName()));
        QVERIFY2(controls.at(i)->height() >= controls.at(i)->minimumSizeHint().height(),
                 qPrintable(controls.at(i)->objectName()));
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls.at(i)->geometry().intersects(controls.at(j)->geometry()),
                     qPrintable(controls.at(i)->objectName() + QStringLiteral(" / ") + controls.at(j)->objectName()));
        }
    }
}

void TestFetcher::sizeIsKeptBetweenRuns()
{
    QSize kept;
    {
        Harness h(m_folder);
        QVERIFY(h.start());
        kept = h.fetcher.minimumSize() + QSize(123, 77);
        h.fetcher.show();
        h.fetcher.resize(kept);
        QTRY_COMPARE(h.fetcher.size(), kept);
        h.fetcher.close();
    }
    EventWait::resetProgramEnding();
    TestDialogs dialogs;
    frmFetcher next;
    QVERIFY(!next.Load(m_folder + QStringLiteral("/nobody")));
    QCOMPARE(next.size(), kept);
}

void TestFetcher::acknowledgesFirstThenEndsTheLinkOnTheEcho()
{
    Harness h(m_folder);
    QSignalSpy poked(&h.server, &DdeServer::itemPoked);
    QVERIFY(h.run(request({})));
    QCOMPARE(poked.count(), 2);
    QCOMPARE(poked.at(0).at(0).toString(), QStringLiteral("started"));
    QCOMPARE(poked.at(1).at(0).toString(), QStringLiteral("done"));
    QTRY_COMPARE(h.server.connectionCount(), 0);
    // No later change reaches it: it has left the conversation.
    QVERIFY(!h.fetcher.client()->isConnected());
    QSignalSpy notified(h.fetcher.client(), &DdeClient::notified);
    h.server.setItemText(request({QStringLiteral("http://127.0.0.1:1/")}));
    QCoreApplication::processEvents();
    QCOMPARE(notified.count(), 0);
    QCOMPARE(h.server.itemText().endsWith(QLatin1String("|http://127.0.0.1:1/|")), true);
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    QVERIFY(!h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"))->isEnabled());
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files), QStringList());
}

void TestFetcher::requestAtOnceWaitsForTheLoadStep()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    Harness h(m_folder);
    const QString job = request({web.url(QStringLiteral("/a"))});
    // The quickest main program: the request follows "started" before the fetcher has heard its answer.
    connect(&h.server, &DdeServer::itemPoked, &h.server, [&h, job](const QString& text) {
        if (text == QLatin1String("started"))
            h.server.setItemText(job);
    });
    QVERIFY(h.fetcher.Load(h.server.socketPath()));
    QVERIFY(!h.fetcher.isWorking() && !h.fetcher.isFinished());
    QTRY_VERIFY(h.fetcher.isFinished());
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("A"));
}

void TestFetcher::parsingFailureEndsTheProgram_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    const QString parsing = QStringLiteral("Internal error - Parsing failure in getting ");
    QTest::newRow("use proxy") << "/tmp|p|0|yes|5|100|0|False|i|True|http://a/|" << parsing + "use proxy";
    QTest::newRow("empty time-out") << "/tmp|p|0|true||100|0|False|i|True|http://a/|" << parsing + "link timeout";
    QTest::newRow("no index name") << "/tmp|p|0|true|5|100|0|False|index.htm" << parsing + "index filename";
    QTest::newRow("link pages neither") << "/tmp|p|0|true|5|100|0|False|i|maybe|http://a/|" << parsing + "link pages";
    QTest::newRow("store requisites neither") << "/tmp|p|0|true|5|100|0|False|i|True|maybe|http://a/|"
                                              << parsing + "store requisites";
    QTest::newRow("size past the page limit") << "/tmp|p|0|true|5|67108865|0|False|i|True|http://a/|"
                                              << "The max download filesize takes a number of bytes from 1 to 67108864";
}

void TestFetcher::parsingFailureEndsTheProgram()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    Harness h(m_folder);
    QVERIFY(h.run(request));
    QVERIFY(EventWait::programEnding());
    QVERIFY(!h.fetcher.isFinished());
    QCOMPARE(h.server.itemText(), QStringLiteral("done")); // acknowledged before it was taken apart
    QCOMPARE(h.dialogs.messageTexts(), QStringList{message});
    QCOMPARE(h.dialogs.messages.at(0).icon, Dialogs::Icon::Warning);
}

// A page cut at the limit says so in the log, the index and the record, as the job
// stores it and as an update replaces it; a page of exactly the limit is whole.
void TestFetcher::cutPageIsMarked_data()
{
    QTest::addColumn<int>("first");  // the page's size as the job finds it
    QTest::addColumn<int>("second"); // as the update finds it; 0 for no update
    QTest::newRow("past the limit") << 3000 << 0;
    QTest::newRow("exactly the limit") << 1000 << 0;
    QTest::newRow("below the limit") << 999 << 0;
    QTest::newRow("an update, still cut") << 3000 << 2000;
    QTest::newRow("an update, no longer cut") << 3000 << 500;
    QTest::newRow("an update, cut now") << 500 << 3000;
}

void TestFetcher::cutPageIsMarked()
{
    QFETCH(int, first);
    QFETCH(int, second);
    const auto body = [](int size, char fill) {
        const QByteArray title = "<title>Big</title>";
        return title + QByteArray(size - title.size(), fill);
    };
    TestHttpServer web;
    QList<TestHttpServer::Reply> replies{makeReply("HTTP/1.1 200 OK", body(first, 'a'), {"Content-Type: text/html"})};
    if (second > 0)
        replies.append(makeReply("HTTP/1.1 200 OK", body(second, 'b'), {"Content-Type: text/html"}));
    web.setReplies(QStringLiteral("/big"), replies);
    const QString address = web.url(QStringLiteral("/big"));
    const QString line = QStringLiteral("Cut at 1,000 bytes: ") + address;
    const QString note = QStringLiteral(" (cut at 1,000 bytes)");
    Harness h(m_folder);
    QVERIFY(h.run(request({address}, 2, QStringLiteral("5"), QStringLiteral("1000"))));
    const bool cutFirst = first > 1000;
    QCOMPARE(h.logLines().contains(line), cutFirst);
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), body(first, 'a').left(1000));
    const QString index = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm")));
    QCOMPARE(index.contains(QStringLiteral(">Big") + note + QStringLiteral("</A>")), cutFirst);
    QCOMPARE(index.contains(QStringLiteral(">Big</A>")), !cutFirst);
    QJsonObject page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("cut")), cutFirst ? QJsonValue(true) : QJsonValue(QJsonValue::Undefined));
    if (second == 0)
        return;

    auto* again = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdAgain"));
    QVERIFY(again && again->isEnabled());
    const qsizetype linesBefore = h.logLines().size();
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_VERIFY(h.fetcher.isFinished());
    const bool cutSecond = second > 1000;
    QCOMPARE(h.logLines().mid(linesBefore).contains(line), cutSecond);
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), body(second, 'b').left(1000));
    const QStringList indexLines = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm"))).split(QStringLiteral("\r\n"));
    const QStringList checked = indexLines.filter(QStringLiteral("</A> changed"));
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().contains(QStringLiteral("</A> changed") + note + QStringLiteral(" | checked")), cutSecond);
    page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    QCOMPARE(page.value(QStringLiteral("cut")), cutSecond ? QJsonValue(true) : QJsonValue(QJsonValue::Undefined));
}

void TestFetcher::skipBeforeAnyContentStoresNothing()
{
    TestHttpServer web;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/silent"), silent);
    web.setHtml(QStringLiteral("/next"), "<p>next</p>");
    const QString address = web.url(QStringLiteral("/silent"));
    Harness h(m_folder);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Pressed while the page is waited for, from the wait's own event loop.
    connect(&h.fetcher, &frmFetcher::statusWritten, skip, [skip, address](const QString& text) {
        if (text == QStringLiteral("Waiting for ") + address)
            QTest::mouseClick(skip, Qt::LeftButton);
    }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))}, 2, QStringLiteral("30"))));
    QVERIFY(clock.elapsed() < 20000); // well short of the 30 s it would wait without Skip
    QCOMPARE(h.logLines().value(0), QStringLiteral("Load canceled for ") + address);
    QVERIFY(h.statuses.contains(QStringLiteral("Load canceled")));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>next</p>"));
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel1.htm")));
}

void TestFetcher::skipWhileReceivingStoresWhatArrived()
{
    TestHttpServer web;
    TestHttpServer::Reply slow = makeReply("HTTP/1.1 200 OK", QByteArray(5000, 'r'), {"Content-Type: text/html"});
    slow.chunkSize = 500;
    slow.chunkDelayMs = 200;
    web.setReply(QStringLiteral("/slow"), slow);
    const QString address = web.url(QStringLiteral("/slow"));
    Harness h(m_folder);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Each piece that arrives is shown in the status; Skip once 1000 bytes are in.
    bool clicked = false;
    connect(&h.fetcher, &frmFetcher::statusWritten, skip, [&] {
        if (!clicked && h.fetcher.webster()->LoadState() == 3 && h.fetcher.webster()->ContentLength() >= 1000) {
            clicked = true;
            QTest::mouseClick(skip, Qt::LeftButton);
        }
    }, Qt::QueuedConnection);
    QVERIFY(h.run(request({address}, 2, QStringLiteral("30"))));
    QCOMPARE(h.logLines().value(0), QStringLiteral("Load canceled for ") + address);
    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    QVERIFY2(stored.size() >= 1000 && stored.size() < 5000, QByteArray::number(stored.size()).constData());
    QCOMPARE(stored, QByteArray(stored.size(), 'r'));
}

void TestFetcher::skipShortensThePause()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("*"), "x");
    Harness h(m_folder);
    h.fetcher.setPagePause(30);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Pressed from the pause's own event loop, once it has begun.
    connect(&h.fetcher, &frmFetcher::progressShown, skip, [skip] { QTest::mouseClick(skip, Qt::LeftButton); },
            Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.run(request({web.url(QStringLiteral("/1")), web.url(QStringLiteral("/2"))})));
    QVERIFY(clock.elapsed() < 20000); // well short of the 30 s pause
    QCOMPARE(web.requests().size(), 2);
}

void TestFetcher::pageFileQuestionAnsweredYesEnds()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    FetchOptions options;
    options.linkTimeout = QStringLiteral("5");
    options.maxDownloadSize = QStringLiteral("1000");
    options.indexFileName = QStringLiteral("index.htm");
    const QString missing = m_downloads + QStringLiteral("missing/");
    Harness h(m_folder);
    h.dialogs.yesNoAnswers = {true};
    QVERIFY(h.run(FetchRequest::build(missing, options, {web.url(QStringLiteral("/a")), web.url(QStringLiteral("/a"))})));
    QVERIFY(EventWait::programEnding());
    QVERIFY(!h.fetcher.isFinished());
    QCOMPARE(h.dialogs.questions.size(), 1);
    QVERIFY(h.dialogs.questions.at(0).startsWith(QStringLiteral("Cannot open '") + missing + QStringLiteral("quorvel0.htm' for output - ")));
    QCOMPARE(web.requests().size(), 1); // the second page was never loaded
}

void TestFetcher::progressAndItsBar()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("*"), "x");
    Harness h(m_folder);
    QStringList captions;
    QStringList bars;
    connect(&h.fetcher, &frmFetcher::statusWritten, &h.fetcher, [&] {
        if (captions.isEmpty() || captions.last() != h.fetcher.windowTitle())
            captions << h.fetcher.windowTitle();
    });
    connect(&h.fetcher, &frmFetcher::progressShown, &h.fetcher, [&] {
        captions << h.fetcher.windowTitle();
        bars << h.fetcher.progressText();
    });
    QVERIFY(h.start());
    QCOMPARE(h.fetcher.windowTitle(), QStringLiteral("Fetch pages"));
    h.server.setItemText(request({web.url(QStringLiteral("/1")), web.url(QStringLiteral("/2")), web.url(QStringLiteral("/3"))}));
    QTRY_VERIFY_WITH_TIMEOUT(h.fetcher.isFinished(), 20000);
    QCOMPARE(h.fetcher.progressPercent(), 100);
    QCOMPARE(h.percents, QList<qint64>({33, 66, 100}));
    QCOMPARE(bars, QStringList({"1 of 3", "2 of 3", "3 of 3"}));
    // While the first page loads the caption says none is done yet; each page done moves it on.
    QCOMPARE(captions.first(), QStringLiteral("0 of 3 - Fetch pages"));
    QVERIFY(captions.contains(QStringLiteral("1 of 3 - Fetch pages")));
    QVERIFY(captions.contains(QStringLiteral("2 of 3 - Fetch pages")));
    QCOMPARE(h.fetcher.windowTitle(), QStringLiteral("Done - Fetch pages"));

    QImage image(200, 17, QImage::Format_RGB32);
    QPainter painter(&image);
    paintProgress(painter, image.size(), 1, 3);
    painter.end();
    // 200 * 1 \ 3 = 66 pixels of blue from the left, grey after them; the label is white.
    QCOMPARE(QColor(image.pixel(1, 16)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(65, 16)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(66, 16)), QColor(0xC0, 0xC0, 0xC0));
    bool white = false;
    for (int x = 80; x < 120 && !white; ++x) {
        for (int y = 0; y < 17 && !white; ++y)
            white = QColor(image.pixel(x, y)) == QColor(Qt::white);
    }
    QVERIFY(white);
}

void TestFetcher::proxyIsAppliedOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("useProxy");
    QTest::newRow("proxy") << true;
    QTest::newRow("direct") << false;
}

void TestFetcher::proxyIsAppliedOnlyWhenAsked()
{
    QFETCH(bool, useProxy);
    TestHttpServer proxy;
    proxy.setHtml(QStringLiteral("/via"), "through the proxy");
    FetchOptions options;
    options.proxyName = QStringLiteral("127.0.0.1");
    options.proxyPort = proxy.port();
    options.useProxy = useProxy;
    options.linkTimeout = QStringLiteral("5");
    options.maxDownloadSize = QStringLiteral("1000");
    options.originalPage = 2;
    options.indexFileName = QStringLiteral("index.htm");
    Harness h(m_folder);
    // Direct, this address is a port where nobody listens.
    QVERIFY(h.run(FetchRequest::build(m_downloads, options, {QStringLiteral("http://127.0.0.1:1/via")})));
    QCOMPARE(h.fetcher.webster()->ProxyServer(), useProxy ? QStringLiteral("127.0.0.1") : QString());
    QCOMPARE(QFile::exists(m_downloads + QStringLiteral("quorvel0.htm")), useProxy);
    if (useProxy) {
        QCOMPARE(proxy.requests().value(0).target, QByteArray("http://127.0.0.1:1/via"));
    } else {
        // The reason follows the address; curl's own words tell how long it tried.
        const QString line = h.logLines().value(0);
        QVERIFY2(line.startsWith(QLatin1String("Load failed for http://127.0.0.1:1/via: ")) && line.endsWith(QLatin1String("Couldn't connect to server")),
                 qPrintable(line));
    }
}

void TestFetcher::quitAndCloseBoxEndTheJob_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Quit") << false;
    QTest::newRow("close box") << true;
}

void TestFetcher::quitAndCloseBoxEndTheJob()
{
    QFETCH(bool, closeBox);
    TestHttpServer web;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("*"), silent);
    Harness h(m_folder);
    h.fetcher.show();
    auto* quit = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdQuit"));
    // While the first page is waited for.
    const QString first = web.url(QStringLiteral("/1"));
    connect(&h.fetcher, &frmFetcher::statusWritten, quit, [&h, quit, closeBox, first](const QString& text) {
        if (text != QStringLiteral("Waiting for ") + first)
            return;
        if (closeBox)
            h.fetcher.close();
        else
            QTest::mouseClick(quit, Qt::LeftButton);
    }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.run(request({web.url(QStringLiteral("/1")), web.url(QStringLiteral("/2"))}, 2, QStringLiteral("30"))));
    QVERIFY(clock.elapsed() < 20000); // well short of the 30 s time-out
    QVERIFY(EventWait::programEnding());
    QVERIFY(!h.fetcher.isFinished());
    QVERIFY(!h.fetcher.isVisible());
    QCOMPARE(web.requests().size(), 1);
}

void TestFetcher::logCannotBeTypedInto()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    Harness h(m_folder);
    h.fetcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.fetcher));
    QVERIFY(h.run(request({web.url(QStringLiteral("/a"))})));
    auto* log = h.fetcher.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QString before = log->toPlainText();
    log->setFocus();
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Backspace);
    QCOMPARE(log->toPlainText(), before);
    QCOMPARE(before, QStringLiteral("Loaded %1\nWrote 1 bytes to file '%2quorvel0.htm'").arg(web.url(QStringLiteral("/a")), m_downloads));
}

void TestFetcher::minimisedWindowIsRestoredAtTheEnd()
{
    Harness h(m_folder);
    h.fetcher.showMinimized();
    QVERIFY(h.fetcher.windowState() & Qt::WindowMinimized);
    QVERIFY(h.run(request({})));
    QVERIFY(!(h.fetcher.windowState() & Qt::WindowMinimized));
    QCOMPARE(h.fetcher.focusWidget(), h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdQuit")));
}

void TestFetcher::secondWindowStepsClearOfTheFirst()
{
    auto first = std::make_unique<Harness>(m_folder);
    QVERIFY(first->start());
    const QPoint firstPlace = first->fetcher.pos();
    {
        Harness second(m_folder + QStringLiteral("b"));
        QVERIFY(second.start());
        QVERIFY(second.fetcher.x() > firstPlace.x());
        QVERIFY(second.fetcher.y() > firstPlace.y());
    }
    // A place is free again once its window has gone.
    first.reset();
    Harness third(m_folder + QStringLiteral("c"));
    QVERIFY(third.start());
    QCOMPARE(third.fetcher.pos(), firstPlace);
}

void TestFetcher::skipOrQuitWhileLinking_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Skip skips the rest") << "cmdSkip";
    QTest::newRow("Quit ends at once") << "cmdQuit";
}

void TestFetcher::skipOrQuitWhileLinking()
{
    QFETCH(QString, button);
    TestHttpServer web;
    const QStringList addresses = serveLinkedPages(web);
    Harness h(m_folder);
    QObject::connect(&h.fetcher, &frmFetcher::statusWritten, &h.fetcher, [&](const QString& text) {
        if (text.startsWith(QLatin1String("Linking ")))
            h.fetcher.findChild<QPushButton*>(button)->click();
    });
    QVERIFY(h.run(request(addresses, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true)));
    // Every page stays whole, as it was stored.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel1.htm")),
             "<a href='a.html'>A</a><a href=../docs/c.html>C</a>" + QByteArray("<img src=p.gif>").repeated(3000));
    if (button == QLatin1String("cmdSkip")) {
        QCOMPARE(h.logLines().last(), QStringLiteral("Linked 0 of 3 pages, the rest skipped"));
        QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    } else {
        QVERIFY(EventWait::programEnding());
        QVERIFY(!h.fetcher.isFinished());
    }
}

void TestFetcher::skipInTheLastPauseStillLinks()
{
    TestHttpServer web;
    const QStringList addresses = serveLinkedPages(web);
    Harness h(m_folder);
    h.fetcher.setPagePause(60);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Each pause is cut short by a Skip, the last one too.
    connect(&h.fetcher, &frmFetcher::progressShown, skip, [skip] { QTest::mouseClick(skip, Qt::LeftButton); },
            Qt::QueuedConnection);
    QVERIFY(h.run(request(addresses, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true), 60000));
    QCOMPARE(h.percents, QList<qint64>({33, 66, 100}));
    QCOMPARE(h.logLines().last(), QStringLiteral("Linked 3 of 3 pages"));
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel1.htm")).startsWith("<a href='quorvel0.htm'>"));
}

void TestFetcher::stoppedJobLeavesATrueRecord()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), "<a href=b.html>B</a>");
    web.setHtml(QStringLiteral("/b.html"), "<a href=a.html>A</a>");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/c.html"), silent);
    const QString third = web.url(QStringLiteral("/c.html"));
    Harness h(m_folder);
    QObject::connect(&h.fetcher, &frmFetcher::statusWritten, &h.fetcher, [&](const QString& text) {
        if (text == QStringLiteral("Waiting for ") + third)
            h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdQuit"))->click();
    });
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html")), web.url(QStringLiteral("/b.html")), third}, 2, QStringLiteral("30"),
                          QStringLiteral("10000000"), false, true)));
    QVERIFY(!h.fetcher.isFinished());
    // What is on disk, and only that, as it is on disk: the pages were never linked.
    const QJsonArray pages = readRecord().value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(1).toObject().value(QStringLiteral("file")).toString(), QStringLiteral("quorvel1.htm"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel1.htm")), QByteArray("<a href=a.html>A</a>"));
    // Replaced whole each time: nothing is left beside it.
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("job")), QStringList{QStringLiteral("quorvel-job.json")});
}

void TestFetcher::skipOrQuitWhileTheServerWaits_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("Skip") << false;
    QTest::newRow("Quit") << true;
}

void TestFetcher::skipOrQuitWhileTheServerWaits()
{
    QFETCH(bool, quit);
    TestHttpServer web;
    // An hour asked for: five minutes waited, unless Skip or Quit.
    web.setReply(QStringLiteral("/busy"), makeReply("HTTP/1.1 503 Service Unavailable", "later", {"Retry-After: 3600"}));
    web.setHtml(QStringLiteral("/next"), "<p>next</p>");
    const QString address = web.url(QStringLiteral("/busy"));
    Harness h(m_folder);
    h.fetcher.show();
    auto* button = h.fetcher.findChild<QPushButton*>(quit ? QStringLiteral("cmdQuit") : QStringLiteral("cmdSkip"));
    bool clicked = false;
    connect(&h.fetcher, &frmFetcher::statusWritten, button, [&clicked, button](const QString& text) {
        // The server's wait, not the wait for its answer ("Waiting for ...").
        if (clicked || !text.endsWith(QLatin1String(": the server asked to slow down")))
            return;
        clicked = true;
        // From the wait's own event loop.
        QMetaObject::invokeMethod(button, [button] { QTest::mouseClick(button, Qt::LeftButton); }, Qt::QueuedConnection);
    });
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))})));
    QVERIFY(h.statuses.contains(QStringLiteral("Waiting 300 s: the server asked to slow down")));
    QCOMPARE(h.logLines().mid(0, 2), QStringList({QStringLiteral("Loaded ") + address,
                                                  QStringLiteral("Server asked to wait 3600 s, waiting 300 s: ") + address}));
    QCOMPARE(web.requests().first().target, QByteArray("/busy"));
    if (quit) {
        QVERIFY(EventWait::programEnding());
        QVERIFY(!h.fetcher.isFinished());
        QCOMPARE(web.requests().size(), 1);
        return;
    }
    // The page is given up at once and the job goes on.
    QCOMPARE(h.logLines().value(2), QStringLiteral("Wait canceled for ") + address);
    QCOMPARE(web.requests().size(), 2);
    QCOMPARE(web.requests().last().target, QByteArray("/next"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>next</p>"));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetcher::fetchAgainAsksOnlyForWhatChanged()
{
    const QByteArray html = "Content-Type: text/html";
    TestHttpServer web;
    const QByteArray lastModified = "Mon, 14 Dec 2026 09:30:00 GMT";
    web.setReplies(QStringLiteral("/etag.html"), {makeReply("HTTP/1.1 200 OK", "<p>etag</p>", {html, "ETag: \"v1\""}),
                                                  makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"v1\""})});
    web.setReplies(QStringLiteral("/dated.html"),
                   {makeReply("HTTP/1.1 200 OK", "<p>dated</p>", {html, "Last-Modified: " + lastModified}),
                    makeReply("HTTP/1.1 304 Not Modified", "", {})});
    // No validators: the same bytes again are unchanged.
    web.setReplies(QStringLiteral("/same.html"), {makeReply("HTTP/1.1 200 OK", "<p>same</p>", {html}),
                                                  makeReply("HTTP/1.1 200 OK", "<p>same</p>", {html})});
    web.setReplies(QStringLiteral("/news.html"),
                   {makeReply("HTTP/1.1 200 OK", "<p>old news</p><img src=pic.png><img src=logo.png><a href=etag.html>e</a>",
                              {html, "ETag: \"n1\""}),
                    makeReply("HTTP/1.1 200 OK", "<p>new news</p><img src=pic.png><img src=logo.png><a href=same.html>s</a>",
                              {html, "ETag: \"n2\""})});
    web.setReplies(QStringLiteral("/pic.png"), {makeReply("HTTP/1.1 200 OK", "PNGDATA", {"Content-Type: image/png", "ETag: \"p1\""}),
                                                makeReply("HTTP/1.1 304 Not Modified", "", {})});
    // No validators, new bytes: a new file, the earlier copy keeping the old one.
    web.setReplies(QStringLiteral("/logo.png"), {makeReply("HTTP/1.1 200 OK", "OLDLOGO", {"Content-Type: image/png"}),
                                                 makeReply("HTTP/1.1 200 OK", "NEWLOGO", {"Content-Type: image/png"})});
    web.setReplies(QStringLiteral("/gone.html"), {makeReply("HTTP/1.1 200 OK", "<p>soon gone</p>", {html}),
                                                  makeReply("HTTP/1.1 404 Not Found", "no", {})});
    const QStringList names = {QStringLiteral("etag"), QStringLiteral("dated"), QStringLiteral("same"), QStringLiteral("news"),
                               QStringLiteral("gone")};
    QStringList addresses;
    for (const QString& name : names)
        addresses << web.url(QLatin1Char('/') + name + QStringLiteral(".html"));
    Harness h(m_folder);
    QVERIFY(h.run(request(addresses, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true, true)));
    const QByteArray oldNews = readAll(m_downloads + QStringLiteral("quorvel3.htm"));
    QVERIFY2(oldNews.contains("old news") && oldNews.contains("src=quorvel_files/pic.png"), oldNews.constData());
    const QByteArray sameBefore = readAll(m_downloads + QStringLiteral("quorvel2.htm"));
    const qsizetype firstRequests = web.requests().size();
    QCOMPARE(firstRequests, 7);

    auto* again = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdAgain"));
    QVERIFY(again && !again->isHidden() && again->isEnabled());
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_VERIFY(h.fetcher.isFinished());

    // One request a page, and one for each of the changed page's pictures, each with its validators.
    const QList<TestHttpServer::Request> asked = web.requests().mid(firstRequests);
    QCOMPARE(asked.size(), 7);
    const auto sent = [&](const char* target) {
        for (const TestHttpServer::Request& r : asked) {
            if (r.target == target)
                return r.raw;
        }
        return QByteArray();
    };
    QVERIFY(sent("/etag.html").contains("\r\nIf-None-Match: \"v1\"\r\n"));
    QVERIFY(sent("/dated.html").contains("\r\nIf-Modified-Since: " + lastModified + "\r\n"));
    QVERIFY(!sent("/same.html").contains("If-"));
    QVERIFY(sent("/pic.png").contains("If-None-Match: \"p1\""));

    const QStringList log = h.logLines();
    QCOMPARE(log.last(), QStringLiteral("3 unchanged, 1 changed, 1 gone"));
    QVERIFY(log.contains(QStringLiteral("Unchanged: ") + addresses.at(0)));

    // The changed page replaced its file; the earlier copy is kept byte for byte beside it.
    const QStringList versions = QDir(m_downloads).entryList({QStringLiteral("quorvel3-*.htm")});
    QCOMPARE(versions.size(), 1);
    QCOMPARE(readAll(m_downloads + versions.first()), oldNews);
    const QByteArray newNews = readAll(m_downloads + QStringLiteral("quorvel3.htm"));
    QVERIFY(newNews.contains("new news"));
    // One picture did not change and is used as it is, the other is a new file; its link
    // reaches the stored page.
    QVERIFY2(newNews.contains("src=quorvel_files/pic.png") && newNews.contains("src=quorvel_files/logo-2.png"), newNews.constData());
    QVERIFY(newNews.contains("href=quorvel2.htm"));
    QCOMPARE(QDir(m_downloads + QStringLiteral("quorvel_files")).entryList(QDir::Files),
             QStringList({QStringLiteral("logo-2.png"), QStringLiteral("logo.png"), QStringLiteral("pic.png")}));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel_files/logo.png")), QByteArray("OLDLOGO"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel_files/logo-2.png")), QByteArray("NEWLOGO"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel2.htm")), sameBefore);
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel4.htm")).contains("soon gone"));

    const QJsonObject record = readRecord();
    QVERIFY(record.contains(QStringLiteral("updated")));
    QCOMPARE(record.value(QStringLiteral("settings")).toObject().value(QStringLiteral("requisites")), QJsonValue(true));
    const QJsonArray pages = record.value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), 5);
    QStringList states;
    for (const QJsonValue& page : pages) {
        states << page.toObject().value(QStringLiteral("state")).toString();
        QVERIFY(page.toObject().contains(QStringLiteral("checked")));
    }
    QCOMPARE(states, QStringList({QStringLiteral("unchanged"), QStringLiteral("unchanged"), QStringLiteral("unchanged"),
                                  QStringLiteral("changed"), QStringLiteral("gone")}));
    const QJsonObject news = pages.at(3).toObject();
    QCOMPARE(news.value(QStringLiteral("etag")).toString(), QStringLiteral("\"n2\""));
    QCOMPARE(news.value(QStringLiteral("parts")).toArray(),
             QJsonArray({QStringLiteral("quorvel_files/pic.png"), QStringLiteral("quorvel_files/logo-2.png")}));
    const QJsonArray kept = news.value(QStringLiteral("versions")).toArray();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("file")).toString(), versions.first());
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
             QCryptographicHash::hash(oldNews, QCryptographicHash::Sha256).toHex());
    QVERIFY(pages.at(4).toObject().contains(QStringLiteral("goneSince")));
    QCOMPARE(record.value(QStringLiteral("requisites")).toArray().size(), 3);

    const QString index = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm")));
    QVERIFY(index.contains(QStringLiteral("(checked again)")));
    QVERIFY(index.contains(QStringLiteral("</A> changed | checked ")));
    QVERIFY(index.contains(QStringLiteral("\">earlier copy</A>")));
    QVERIFY(index.contains(QStringLiteral("</A> gone since ")));
    QCOMPARE(index.count(QStringLiteral("</A> unchanged | checked ")), 3);
}

// A full disk may take the record's write and leave room for the page's: the page is then
// not replaced, so that the record still says what the folder holds, and the job fails.
void TestFetcher::pageIsNotReplacedWhileTheRecordCannotSaySo()
{
    const QByteArray html = "Content-Type: text/html";
    TestHttpServer web;
    web.setReplies(QStringLiteral("/a.html"), {makeReply("HTTP/1.1 200 OK", "<p>old</p>", {html}),
                                               makeReply("HTTP/1.1 200 OK", "<p>new</p>", {html})});
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html"))})));
    const QString page = m_downloads + QStringLiteral("quorvel0.htm");
    const QString recordPath = m_downloads + QStringLiteral("quorvel-job.json");
    const QByteArray pageBefore = readAll(page);
    const QByteArray recordBefore = readAll(recordPath);
    QVERIFY(recordBefore.size() > 400 && pageBefore.size() < 200);
    auto* again = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdAgain"));
    QVERIFY(again && !again->isHidden());
    {
        FileSizeLimit small(300);
        QVERIFY(small.isSet());
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY(h.fetcher.isFinished());
    }
    QCOMPARE(readAll(page), pageBefore);
    QCOMPARE(readAll(recordPath), recordBefore);
    QCOMPARE(QDir(m_downloads).entryList({QStringLiteral("quorvel0-*")}), QStringList());
    QVERIFY(h.logLines().contains(QStringLiteral("Not replaced, the record could not say so: ") + page));
    QVERIFY(h.fetcher.findChildren<FetchJobRunner*>().last()->recordFailed());
    readRecord();
}

// An update that finds a page changed and its style sheet not keeps what the sheet uses
// among the page's parts.
void TestFetcher::unchangedStyleSheetKeepsItsPartsInThePagesList()
{
    const QByteArray html = "Content-Type: text/html";
    TestHttpServer web;
    web.setReplies(QStringLiteral("/a.html"),
                   {makeReply("HTTP/1.1 200 OK", "<link rel=stylesheet href=s.css><p>one</p>", {html}),
                    makeReply("HTTP/1.1 200 OK", "<link rel=stylesheet href=s.css><p>two</p>", {html})});
    web.setReplies(QStringLiteral("/s.css"), {makeReply("HTTP/1.1 200 OK", "p { background: url(bg.png) }",
                                                        {"Content-Type: text/css", "ETag: \"s1\""}),
                                              makeReply("HTTP/1.1 304 Not Modified", "", {})});
    web.setReplies(QStringLiteral("/bg.png"), {makeReply("HTTP/1.1 200 OK", "PNG", {"Content-Type: image/png"})});
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html"))}, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true, true)));
    const QJsonArray partsBefore = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject().value(QStringLiteral("parts")).toArray();
    QCOMPARE(partsBefore, QJsonArray({QStringLiteral("quorvel_files/s.css"), QStringLiteral("quorvel_files/bg.png")}));
    auto* again = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdAgain"));
    QVERIFY(again && !again->isHidden());
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_VERIFY(h.fetcher.isFinished());
    const QJsonObject page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    QCOMPARE(page.value(QStringLiteral("parts")).toArray(), partsBefore);
}

QTEST_MAIN(TestFetcher)
#include "tst_fetcher.moc"

