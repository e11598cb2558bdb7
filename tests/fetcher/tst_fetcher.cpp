/*
 * Runs a real fetcher window against a scripted conversation server and small local web servers,
 * and checks what a user and the main program would see. A test hands a request text to the
 * server, the fetcher picks it up, acknowledges it and works through the pages, and the test then
 * looks at the status texts, the log, the files in the download folder and the requests the web
 * server received. Buttons are pressed from inside the fetcher's own signals, so that a press
 * lands at a known stage of the job. The tests share a process-wide program-ending flag and one
 * temporary folder, so both are put back in order around each test.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QtTest>

#include "ddeclient.h"
#include "ddeprotocol.h"
#include "ddeserver.h"
#include "desktopopen.h"
#include "eventwait.h"
#include "fetchhandoff.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "fetchtestsupport.h"
#include "frmfetcher.h"
#include "progresspaint.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"
#include "windowplacement.h"

namespace {

using FetchTestSupport::readAll;

// The main program's side, scripted: a conversation server, a fetcher joined to it,
// and a record of every status text the fetcher showed while it worked.
struct Harness {
    // Declared first, so it is in place before the fetcher exists and outlives it: a message or
    // question raised at any time in the fetcher's life is recorded here.
    TestDialogs dialogs;
    DdeServer server;
    frmFetcher fetcher;
    QStringList statuses;
    QList<qint64> percents;

    // The lambdas hold the address of this object, so a Harness has to stay where it was built. A
    // test that must end one early keeps it behind a pointer instead of moving it.
    explicit Harness(const QString& folder)
    {
        // The server must be listening before start() is called, since that passes its socket path
        // to Load.
        server.listen(folder);
        // Without this a job of several pages would sit out the pause between them. Tests about
        // the pause set their own length after construction.
        fetcher.setPagePause(0);
        QObject::connect(&fetcher, &frmFetcher::statusWritten, &fetcher, [this](const QString& s) { statuses << s; });
        QObject::connect(&fetcher, &frmFetcher::progressShown, &fetcher, [this](qint64 p) { percents << p; });
    }

    // Joins the conversation and waits up to 5 s for the fetcher to poke "started". If Load fails,
    // the && stops there and no time is spent waiting.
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
        // Changing the item text is what delivers the job: the joined client is notified of it. It
        // must come after start(), so that the fetcher's own "started" does not overwrite the
        // request.
        server.setItemText(request);
        // True means that the job came to an end, not that it went well: a parsing failure or Quit
        // also returns true, at once, through the program-ending flag. Callers tell the two apart
        // with isFinished() and programEnding(). False means that the limit passed first.
        return QTest::qWaitFor([this] { return fetcher.isFinished() || EventWait::programEnding(); }, limitMs);
    }

    // An empty log gives a list with one empty string, not an empty list, because that is how
    // split treats empty text.
    QStringList logLines() const { return fetcher.logText().split(QLatin1Char('\n')); }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row, with init()
// and cleanup() around each row.
class TestFetcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failed check in here makes Qt Test pass over the test function itself, so no test runs
    // without its folders.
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
    void skipBeforeAnyContentStoresNothing();
    void skipWhileReceivingStoresWhatArrived();
    void skipShortensThePause();
    void pageFileQuestionAnsweredYesEnds();
    void progressAndItsBar();
    void doneWindowOffersTheFolderAndSetsFailuresApart();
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
    void fetchAgainUpdatesTheJobJustDone_data();
    void fetchAgainUpdatesTheJobJustDone();

private:
    // The defaults describe a small job that changes nothing in its pages. Arguments go by
    // position, so asking for linkPages means spelling out the four before it. Tests that stop a
    // silent or slow server pass a time-out of "30", to tell a button press from a time-out.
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

    // One folder for the whole run of the test object, removed when the object is destroyed.
    QTemporaryDir m_dir;
    QString m_folder;     // the conversation's private folder
    // File names are appended to it directly, so it has to end with a slash.
    QString m_downloads;
};

// The same temporary folder serves every test. Some tests compare the complete list of files or
// check that a page was not stored, so they depend on this step to start them without the files of
// the test before.
void TestFetcher::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(FetchTestSupport::prepareFolders(m_dir, &m_folder, &m_downloads));
}

void TestFetcher::cleanup()
{
    // The flag belongs to the process, not to a window. Left set by a test that quits, it would
    // make run() in the next test return before its job had done anything.
    EventWait::resetProgramEnding();
}

void TestFetcher::cannotCommunicateWithoutParent()
{
    TestDialogs dialogs;
    frmFetcher fetcher;
    // Nobody listens at this path, so Load has to report the failure to its caller and also tell
    // the user, once.
    QVERIFY(!fetcher.Load(m_folder + QStringLiteral("/nobody")));
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Cannot communicate with parent program")});
    // An empty path fails in the same way. The title stays the plain one, with no trace of a job.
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
    // The notice is extra to the bound, not one of the kept lines: 10000 lines and the notice make
    // 10001.
    QCOMPARE(lines.size(), frmFetcher::kLogLines + 1);
    QCOMPARE(lines.at(0), QStringLiteral("Earlier lines are not kept: the log keeps the last 10000 lines."));
    QCOMPARE(lines.at(1), QStringLiteral("line 50"));
    QCOMPARE(lines.last(), QStringLiteral("line 10049"));
    // Nothing let go lives on elsewhere, and no line is longer than the bound.
    QCOMPARE(log->document()->availableUndoSteps(), 0);
    // One overlong line is cut to kLogLineLength. It still counts as a line, so one more old line
    // goes and the first kept moves from 50 to 51.
    fetcher.WriteToTextbox(QString(100000, QLatin1Char('x')));
    lines = fetcher.logText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), frmFetcher::kLogLines + 1);
    QCOMPARE(lines.last().size(), frmFetcher::kLogLineLength);
    QCOMPARE(lines.at(1), QStringLiteral("line 51"));
    QVERIFY(log->document()->characterCount() < frmFetcher::kLogLines * 20 + 2 * frmFetcher::kLogLineLength);
}

void TestFetcher::controlsLieApartInsideTheWindow_data()
{
    // The amount is added to the window's minimum size, so the first row tests the tightest layout
    // and the second one with room to spare.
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
    // The log is measured at the minimum first, as the base for the comparison after growing. A
    // window system may apply a resize later, hence the retrying compare before the measurement.
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QSize logAtMinimum = log->size();
    window.resize(window.minimumSize() + grownBy);
    QTRY_COMPARE(window.size(), window.minimumSize() + grownBy);
    // The log takes all the window grows by.
    QTRY_COMPARE(log->size(), logAtMinimum + grownBy);

    QList<QWidget*> controls;
    // Direct children only: their geometry is in the window's own coordinates, so it can be
    // compared with window.rect() and with each other. Deeper widgets, such as the log's viewport,
    // use other coordinates.
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The page loader is a speck kept under the bar on purpose: it shows nothing.
        if (child->isVisible() && child->objectName() != QLatin1String("Webster1"))
            controls << child;
    }
    // Buttons that appear only when a job is done are hidden here and fall out at the isVisible()
    // check. Another control visible from the start changes this number.
    QCOMPARE(controls.size(), 5); // bar, Skip, Quit, log, status line
    for (int i = 0; i < controls.size(); ++i) {
        QVERIFY2(window.rect().contains(controls.at(i)->geometry()), qPrintable(controls.at(i)->objectName()));
        QVERIFY2(controls.at(i)->height() >= controls.at(i)->minimumSizeHint().height(),
                 qPrintable(controls.at(i)->objectName()));
        // Starting at i + 1 compares each pair once and no control with itself: 10 pairs for 5
        // controls.
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls.at(i)->geometry().intersects(controls.at(j)->geometry()),
                     qPrintable(controls.at(i)->objectName() + QStringLiteral(" / ") + controls.at(j)->objectName()));
        }
    }
}

void TestFetcher::sizeIsKeptBetweenRuns()
{
    // Lives outside the inner block, so that the first window is closed and destroyed before the
    // second one looks for the size.
    QSize kept;
    {
        Harness h(m_folder);
        QVERIFY(h.start());
        // An uneven amount over the minimum, so that neither a default size nor the minimum can
        // pass for the remembered one.
        kept = h.fetcher.minimumSize() + QSize(123, 77);
        h.fetcher.show();
        h.fetcher.resize(kept);
        QTRY_COMPARE(h.fetcher.size(), kept);
        h.fetcher.close();
    }
    // The second fetcher stands for a new run of the program, which begins with the flag down.
    EventWait::resetProgramEnding();
    TestDialogs dialogs;
    frmFetcher next;
    // Load fails here for want of a server, yet the size must already be back: restoring it does
    // not depend on a conversation.
    QVERIFY(!next.Load(m_folder + QStringLiteral("/nobody")));
    QCOMPARE(next.size(), kept);
}

void TestFetcher::acknowledgesFirstThenEndsTheLinkOnTheEcho()
{
    Harness h(m_folder);
    QSignalSpy poked(&h.server, &DdeServer::itemPoked);
    // A job without addresses is valid. It is acknowledged and done with no page loaded, which
    // leaves just the two pokes to look at.
    QVERIFY(h.run(request({})));
    QCOMPARE(poked.count(), 2);
    QCOMPARE(poked.at(0).at(0).toString(), QStringLiteral("started"));
    QCOMPARE(poked.at(1).at(0).toString(), QStringLiteral("done"));
    // The server learns of the disconnect through the event loop, so the count may reach zero a
    // little later than the job ends.
    QTRY_COMPARE(h.server.connectionCount(), 0);
    // No later change reaches it: it has left the conversation.
    QVERIFY(!h.fetcher.client()->isConnected());
    QSignalSpy notified(h.fetcher.client(), &DdeClient::notified);
    // A second request after the end must go unheard. The spy sees no notification, and the
    // server's text stays as set here, not replaced by another "done".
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
    // Built before the connection, so that the handler can answer at once with a finished text.
    const QString job = request({web.url(QStringLiteral("/a"))});
    // The quickest main program: the request follows "started" before the fetcher has heard its answer.
    connect(&h.server, &DdeServer::itemPoked, &h.server, [&h, job](const QString& text) {
        if (text == QLatin1String("started"))
            h.server.setItemText(job);
    });
    QVERIFY(h.fetcher.Load(h.server.socketPath()));
    // The request may already be on its way when Load returns, but the job must not have begun
    // inside Load. It starts from the event loop, which the next line lets run.
    QVERIFY(!h.fetcher.isWorking() && !h.fetcher.isFinished());
    QTRY_VERIFY(h.fetcher.isFinished());
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("A"));
}

void TestFetcher::parsingFailureEndsTheProgram_data()
{
    // The request is one line of fields, each closed by a bar. Each row spoils one field and keeps
    // those before it valid, so the message must name exactly that field.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    const QString parsing = QStringLiteral("Internal error - Parsing failure in getting ");
    QTest::newRow("use proxy") << "/tmp|p|0|yes|5|100|0|False|i|True|http://a/|" << parsing + "use proxy";
    QTest::newRow("empty time-out") << "/tmp|p|0|true||100|0|False|i|True|http://a/|" << parsing + "link timeout";
    // There is no bar after the name, so the field has no end and counts as missing, although text
    // is there.
    QTest::newRow("no index name") << "/tmp|p|0|true|5|100|0|False|index.htm" << parsing + "index filename";
    QTest::newRow("link pages neither") << "/tmp|p|0|true|5|100|0|False|i|maybe|http://a/|" << parsing + "link pages";
    QTest::newRow("store requisites neither") << "/tmp|p|0|true|5|100|0|False|i|True|maybe|http://a/|"
                                              << parsing + "store requisites";
    QTest::newRow("page scripts another word") << "/tmp|p|0|true|5|100|0|False|i|True|True|render|False|http://a/|"
                                               << parsing + "page scripts";
    // With the field left out, the address stands where True or False is expected.
    QTest::newRow("no web archive") << "/tmp|p|0|true|5|100|0|False|i|True|True|run|http://a/|" << parsing + "web archive";
    // The limit is 64 * 1024 * 1024 = 67108864 bytes; the row asks for one byte more. The text is
    // a number, so the message gives the range and not a parsing failure.
    QTest::newRow("size past the page limit") << "/tmp|p|0|true|5|67108865|0|False|i|True|http://a/|"
                                              << "The max download filesize takes a number of bytes from 1 to 67108864";
}

void TestFetcher::parsingFailureEndsTheProgram()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    Harness h(m_folder);
    // run() returns true although the job failed, because the program-ending flag ends its wait.
    // The following checks establish which of the two ends it was.
    QVERIFY(h.run(request));
    QVERIFY(EventWait::programEnding());
    QVERIFY(!h.fetcher.isFinished());
    QCOMPARE(h.server.itemText(), QStringLiteral("done")); // acknowledged before it was taken apart
    // The whole list is compared, so a second message after the first failure would also fail the
    // test.
    QCOMPARE(h.dialogs.messageTexts(), QStringList{message});
    QCOMPARE(h.dialogs.messages.at(0).icon, Dialogs::Icon::Warning);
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
    // File numbers count stored pages, not addresses: the skipped page uses none, so the second
    // address becomes quorvel0.htm and quorvel1.htm does not exist.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>next</p>"));
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel1.htm")));
}

void TestFetcher::skipWhileReceivingStoresWhatArrived()
{
    TestHttpServer web;
    // 5000 bytes in pieces of 500, 200 ms apart, are ten pieces over about 2 s. Skip at 1000 bytes
    // therefore falls after the second piece, with most of the page still to come.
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
        // Further pieces can arrive while a press is queued, so the clicked flag limits the test
        // to one press. A second one could reach a later stage of the job.
        if (!clicked && h.fetcher.webster()->LoadState() == 3 && h.fetcher.webster()->ContentLength() >= 1000) {
            clicked = true;
            QTest::mouseClick(skip, Qt::LeftButton);
        }
    }, Qt::QueuedConnection);
    QVERIFY(h.run(request({address}, 2, QStringLiteral("30"))));
    QCOMPARE(h.logLines().value(0), QStringLiteral("Load canceled for ") + address);
    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    // The exact size depends on timing: a piece or more may arrive between the check and the
    // press. Only the bounds are certain, at least the 1000 bytes seen and less than the whole.
    QVERIFY2(stored.size() >= 1000 && stored.size() < 5000, QByteArray::number(stored.size()).constData());
    QCOMPARE(stored, QByteArray(stored.size(), 'r'));
}

void TestFetcher::skipShortensThePause()
{
    TestHttpServer web;
    // The star answers for every path that has no reply of its own here.
    web.setHtml(QStringLiteral("*"), "x");
    Harness h(m_folder);
    // Replaces the zero pause set by the Harness with one far longer than the test may take.
    h.fetcher.setPagePause(30);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Pressed from the pause's own event loop, once it has begun.
    connect(&h.fetcher, &frmFetcher::progressShown, skip, [skip] { QTest::mouseClick(skip, Qt::LeftButton); },
            Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.run(request({web.url(QStringLiteral("/1")), web.url(QStringLiteral("/2"))})));
    QVERIFY(clock.elapsed() < 20000); // well short of the 30 s pause
    // Skip in a pause ends the pause alone; the page after it is still fetched.
    QCOMPARE(web.requests().size(), 2);
}

void TestFetcher::pageFileQuestionAnsweredYesEnds()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    // Built by hand because the request helper always names the existing download folder, and this
    // job needs one that is not there.
    FetchOptions options;
    options.linkTimeout = QStringLiteral("5");
    options.maxDownloadSize = QStringLiteral("1000");
    options.indexFileName = QStringLiteral("index.htm");
    const QString missing = m_downloads + QStringLiteral("missing/");
    Harness h(m_folder);
    // The scripted answer to the one question expected, whether to end the job.
    h.dialogs.yesNoAnswers = {true};
    // The same address twice: the number of requests shows whether the fetcher went on to the
    // second page after the answer.
    QVERIFY(h.run(FetchRequest::build(missing, options, {web.url(QStringLiteral("/a")), web.url(QStringLiteral("/a"))})));
    QVERIFY(EventWait::programEnding());
    QVERIFY(!h.fetcher.isFinished());
    QCOMPARE(h.dialogs.questions.size(), 1);
    // Only the beginning is compared, as the reason after the dash comes from the system and
    // differs between platforms.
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
        // Status texts come far more often than the caption changes, so only a new caption is
        // noted.
        if (captions.isEmpty() || captions.last() != h.fetcher.windowTitle())
            captions << h.fetcher.windowTitle();
    });
    connect(&h.fetcher, &frmFetcher::progressShown, &h.fetcher, [&] {
        captions << h.fetcher.windowTitle();
        bars << h.fetcher.progressText();
    });
    // start() and the hand-over are done separately here, to look at the caption while the fetcher
    // is joined but has no job yet.
    QVERIFY(h.start());
    QCOMPARE(h.fetcher.windowTitle(), QStringLiteral("Fetch pages"));
    h.server.setItemText(request({web.url(QStringLiteral("/1")), web.url(QStringLiteral("/2")), web.url(QStringLiteral("/3"))}));
    QTRY_VERIFY_WITH_TIMEOUT(h.fetcher.isFinished(), 20000);
    QCOMPARE(h.fetcher.progressPercent(), 100);
    // Whole-number division: 100 * 1 / 3 = 33 and 100 * 2 / 3 = 66, and the last page gives
    // exactly 100.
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
    // Ends the painting before the pixels are read.
    painter.end();
    // 200 * 1 \ 3 = 66 pixels of blue from the left, grey after them; the label is black
    // where it lies on the grey.
    QCOMPARE(QColor(image.pixel(1, 16)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(65, 16)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(66, 16)), QColor(0xC0, 0xC0, 0xC0));
    // Looks for one pixel of exactly this colour in the columns from "from" up to, but not
    // including, "to". Smoothed letter edges have mixed colours and do not count, so a hit means a
    // solid part of a letter.
    const auto labelHas = [](const QImage& bar, const QColor& colour, int from, int to) {
        for (int x = from; x < to; ++x) {
            for (int y = 0; y < bar.height(); ++y) {
                if (QColor(bar.pixel(x, y)) == colour)
                    return true;
            }
        }
        return false;
    };
    QVERIFY(labelHas(image, Qt::black, 80, 120));
    // The blue ends at column 65, so white from 66 on would mean that the label changed colour in
    // the wrong place.
    QVERIFY(!labelHas(image, Qt::white, 66, 200));
    // Where the blue has reached the label, the label is white on it.
    QImage later(200, 17, QImage::Format_RGB32);
    QPainter laterPainter(&later);
    // At 3 of 3 the blue covers all 200 columns, so the label is white throughout and no black may
    // be left anywhere.
    paintProgress(laterPainter, later.size(), 3, 3);
    laterPainter.end();
    QVERIFY(labelHas(later, Qt::white, 80, 120));
    QVERIFY(!labelHas(later, Qt::black, 0, 200));
}

void TestFetcher::doneWindowOffersTheFolderAndSetsFailuresApart()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/1"), "<title>One</title>x");
    // The index must exist before the job runs: its header carries the list name "Python docs",
    // which is later expected in the caption, and the file itself is what the index button opens.
    QFile index(m_downloads + QStringLiteral("index.htm"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(FetchHandoff::IndexHeader(QStringLiteral("Python docs"), QStringLiteral("http://example.test/list"),
                                          QDateTime::currentDateTime()).toUtf8());
    index.close();
    QStringList opened;
    // Stands in for the desktop, so that a press records a path and opens nothing. The opener it
    // replaces is kept and put back after the two presses.
    const DesktopOpen::Opener before = DesktopOpen::setOpener([&opened](const QString& path) {
        opened << path;
        return true;
    });
    // The links window the job came from: the fetcher's opens beside it, not over it.
    const QRect links(0, 0, 200, 500);
    // Set before the Harness builds its window and kept until the job is over, so that it is there
    // whenever the window is placed.
    qputenv(DdeProtocol::kBesideVariable, WindowPlacement::frameText(links).toLatin1());
    Harness h(m_folder);
    // The result is kept in a variable because QVERIFY returns from the function on failure, and
    // the variable in the environment would then stay set for later tests.
    const bool ran = h.run(request({web.url(QStringLiteral("/1")), QStringLiteral("http://127.0.0.1:1/gone")}));
    qunsetenv(DdeProtocol::kBesideVariable);
    QVERIFY(ran);
    QCOMPARE(h.fetcher.windowTitle(), QStringLiteral("Done - Python docs - Fetch pages"));
    QVERIFY2(!h.fetcher.frameGeometry().intersects(links), qPrintable(WindowPlacement::frameText(h.fetcher.frameGeometry())));

    auto* folder = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdOpenFolder"));
    auto* opensIndex = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdOpenIndex"));
    QVERIFY(folder && opensIndex);
    // isHidden() asks about the button itself. isVisible() would also depend on whether the window
    // is on screen.
    QVERIFY(!folder->isHidden());
    QVERIFY(!opensIndex->isHidden());
    QTest::mouseClick(folder, Qt::LeftButton);
    QTest::mouseClick(opensIndex, Qt::LeftButton);
    DesktopOpen::setOpener(before);
    QCOMPARE(opened, QStringList({m_downloads, m_downloads + QStringLiteral("index.htm")}));

    // The failed load is in bold red; the line that stored a page is not.
    auto* log = h.fetcher.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    bool failureSetApart = false;
    bool newsPlain = false;
    // Each log line is a text block of its own, and the format of its first fragment stands for
    // the line. To count as set apart, a line needs both bold type and a colour other than black.
    for (QTextBlock block = log->document()->firstBlock(); block.isValid(); block = block.next()) {
        const QTextCharFormat look = block.begin().fragment().charFormat();
        const bool apart = look.fontWeight() == QFont::Bold && look.foreground().color() != QColor(Qt::black);
        // Either beginning marks a load that failed, so the test does not depend on which of them
        // the refused connection produces.
        if (block.text().startsWith(QStringLiteral("Load failed")) || block.text().startsWith(QStringLiteral("Unknown error")))
            failureSetApart = apart;
        if (block.text().startsWith(QStringLiteral("Wrote ")))
            newsPlain = !apart;
    }
    QVERIFY2(failureSetApart, qPrintable(h.fetcher.logText()));
    QVERIFY2(newsPlain, qPrintable(h.fetcher.logText()));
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
    // An ordinary test server plays the proxy. It knows only the path, while the address asked for
    // points to another port.
    proxy.setHtml(QStringLiteral("/via"), "through the proxy");
    FetchOptions options;
    options.proxyName = QStringLiteral("127.0.0.1");
    options.proxyPort = proxy.port();
    // Name and port are given in both rows and only the switch differs, so the direct row shows
    // that a filled-in proxy is ignored when it is not asked for.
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
        // A client sends the full address as the request target only to a proxy; a plain server
        // gets just the path.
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
    // Several status texts may pass, so the handler acts only on the wait for the first page.
    // Queued, it runs inside that wait.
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
    // Both ways out must also take the window off the screen, not just stop the job.
    QVERIFY(!h.fetcher.isVisible());
    // The second address was never asked for: ending the job stops it within the page, not after
    // it.
    QCOMPARE(web.requests().size(), 1);
}

void TestFetcher::logCannotBeTypedInto()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    Harness h(m_folder);
    h.fetcher.show();
    // The window has to be on screen before keys are sent to its log, or unchanged text would
    // prove little.
    QVERIFY(QTest::qWaitForWindowExposed(&h.fetcher));
    QVERIFY(h.run(request({web.url(QStringLiteral("/a"))})));
    auto* log = h.fetcher.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QString before = log->toPlainText();
    log->setFocus();
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Backspace);
    QCOMPARE(log->toPlainText(), before);
    // The complete log of a job with one page: the load, then the file with its size, here the
    // single byte "A". Both values go into one arg() call, so a percent sign in the address cannot
    // be taken for a place marker.
    QCOMPARE(before, QStringLiteral("Loaded %1\nWrote 1 bytes to file '%2quorvel0.htm'").arg(web.url(QStringLiteral("/a")), m_downloads));
}

void TestFetcher::minimisedWindowIsRestoredAtTheEnd()
{
    Harness h(m_folder);
    h.fetcher.showMinimized();
    QVERIFY(h.fetcher.windowState() & Qt::WindowMinimized);
    // The empty job is enough, since the window is brought back at the end of a job and not by a
    // page.
    QVERIFY(h.run(request({})));
    QVERIFY(!(h.fetcher.windowState() & Qt::WindowMinimized));
    // The focus goes to Quit, so the keyboard can close the restored window.
    QCOMPARE(h.fetcher.focusWidget(), h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdQuit")));
}

void TestFetcher::secondWindowStepsClearOfTheFirst()
{
    // Held by a pointer so that it can be destroyed halfway, while the test goes on.
    auto first = std::make_unique<Harness>(m_folder);
    QVERIFY(first->start());
    const QPoint firstPlace = first->fetcher.pos();
    {
        // Each Harness runs its own server, so each needs a folder of its own. The block ends the
        // second window before the third is placed.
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
    // Connected directly, unlike the presses during a load: the button acts inside the status
    // signal, before the first page is rewritten. That is why the log can be expected to say 0 of
    // 3.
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
        // Quit, unlike Skip, leaves the job unfinished and ends the program.
        QVERIFY(EventWait::programEnding());
        QVERIFY(!h.fetcher.isFinished());
    }
}

void TestFetcher::skipInTheLastPauseStillLinks()
{
    TestHttpServer web;
    const QStringList addresses = serveLinkedPages(web);
    Harness h(m_folder);
    // As long as the limit given to run() below, so a pause that is not cut short makes the test
    // fail.
    h.fetcher.setPagePause(60);
    auto* skip = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdSkip"));
    // Each pause is cut short by a Skip, the last one too.
    connect(&h.fetcher, &frmFetcher::progressShown, skip, [skip] { QTest::mouseClick(skip, Qt::LeftButton); },
            Qt::QueuedConnection);
    QVERIFY(h.run(request(addresses, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true), 60000));
    QCOMPARE(h.percents, QList<qint64>({33, 66, 100}));
    // During linking, a Skip means leaving out the rest. The press in the last pause must be used
    // up by that pause and not carry over, or this would read 0 of 3.
    QCOMPARE(h.logLines().last(), QStringLiteral("Linked 3 of 3 pages"));
    // The link that read a.html now names the stored file of that page.
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel1.htm")).startsWith("<a href='quorvel0.htm'>"));
}

void TestFetcher::stoppedJobLeavesATrueRecord()
{
    TestHttpServer web;
    // The two pages link to each other and the job asks for linking, so a rewritten page would be
    // easy to tell from a stored one.
    web.setHtml(QStringLiteral("/a.html"), "<a href=b.html>B</a>");
    web.setHtml(QStringLiteral("/b.html"), "<a href=a.html>A</a>");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/c.html"), silent);
    const QString third = web.url(QStringLiteral("/c.html"));
    Harness h(m_folder);
    // The third page never answers. Quitting as its wait is announced leaves exactly two pages
    // stored and the linking stage not reached.
    QObject::connect(&h.fetcher, &frmFetcher::statusWritten, &h.fetcher, [&](const QString& text) {
        if (text == QStringLiteral("Waiting for ") + third)
            h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdQuit"))->click();
    });
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html")), web.url(QStringLiteral("/b.html")), third}, 2, QStringLiteral("30"),
                          QStringLiteral("10000000"), false, true)));
    QVERIFY(!h.fetcher.isFinished());
    // What is on disk, and only that, as it is on disk: the pages were never linked.
    const QJsonArray pages = readRecord().value(QStringLiteral("pages")).toArray();
    // The page that was being waited for has no entry, since nothing of it was stored.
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
    // run() gives up after 20 s, far less than the 300 s wait, so it succeeds only if the button
    // ended that wait.
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))})));
    QVERIFY(h.statuses.contains(QStringLiteral("Waiting 300 s: the server asked to slow down")));
    // The 503 answer is logged as loaded first, since a reply did arrive; the wait follows, with
    // both the time asked for and the shorter one kept to.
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
    // One request for each address: after Skip the busy page is not tried again. Its text "later"
    // is not stored either, as quorvel0.htm holds the next page.
    QCOMPARE(web.requests().size(), 2);
    QCOMPARE(web.requests().last().target, QByteArray("/next"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>next</p>"));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetcher::fetchAgainUpdatesTheJobJustDone_data()
{
    QTest::addColumn<bool>("recorded"); // the job wrote its record
    QTest::newRow("a job that stored a page") << true;
    QTest::newRow("a job of no pages") << false;
}

// Fetch Again is offered once a job that wrote its record is done, and updates that job
// in the same window; tst_fetchjob tests what an update does.
void TestFetcher::fetchAgainUpdatesTheJobJustDone()
{
    QFETCH(bool, recorded);
    TestHttpServer web;
    // Given out in turn: the first load gets the page with its ETag, the update gets a 304 that
    // says nothing has changed.
    web.setReplies(QStringLiteral("/a.html"), {makeReply("HTTP/1.1 200 OK", "<p>a</p>", {"Content-Type: text/html", "ETag: \"a1\""}),
                                               makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"a1\""})});
    Harness h(m_folder);
    auto* again = h.fetcher.findChild<QPushButton*>(QStringLiteral("cmdAgain"));
    QVERIFY(again && again->isHidden());
    QVERIFY(h.run(request(recorded ? QStringList{web.url(QStringLiteral("/a.html"))} : QStringList())));
    // A job of no pages leaves no record to update from, so the button stays hidden and there is
    // nothing more to test in that row.
    QCOMPARE(again->isHidden(), !recorded);
    if (!recorded)
        return;
    QVERIFY(again->isEnabled());
    // The update writes on in the same log, so its lines are those after this count.
    const qsizetype linesBefore = h.logLines().size();
    // Created after the first job, so it counts the progress of the update alone.
    QSignalSpy progress(&h.fetcher, &frmFetcher::progressShown);
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_VERIFY(h.fetcher.isFinished());
    // Also shows that the update really ran: isFinished() was true before the press, so by itself
    // it would not prove a second job.
    QCOMPARE(web.requests().size(), 2);
    // The ETag from the first load must have been kept and sent back. The line breaks on both
    // sides make sure that it is a whole header line.
    QVERIFY(web.requests().last().raw.contains("\r\nIf-None-Match: \"a1\"\r\n"));
    QCOMPARE(h.logLines().mid(linesBefore).last(), QStringLiteral("1 unchanged, 0 changed, 0 gone"));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(h.fetcher.progressText(), QStringLiteral("1 of 1"));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    QCOMPARE(h.fetcher.windowTitle(), QStringLiteral("Done - Fetch pages"));
    // An update can be followed by another, so the button must be back and usable.
    QVERIFY(!again->isHidden() && again->isEnabled());
}

// The generated code included after it is needed because a class with Q_OBJECT is defined in this
// source file; it has to come after the class it describes.
QTEST_MAIN(TestFetcher)
#include "tst_fetcher.moc"
