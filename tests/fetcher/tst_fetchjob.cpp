/*
 * Runs whole fetch jobs, most of them against a test server in the same process, and checks what
 * they leave behind: page files, parts folder, index, JSON record, log and status texts. A test
 * sets up replies, builds an encoded request and hands it to a Harness, whose JobHost decodes it
 * and drives a FetchJobRunner until the job ends or a deadline passes. The runner's signals come
 * back through the JobHost into lists that the test reads afterwards. An update starts from the
 * job last run on the same host and from its record, so it needs that run first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTimeZone>
#include <QtTest>

#include "backgroundindexer.h"
#include "clockseconds.h"
#include "dialogs.h"
#include "eventwait.h"
#include "fetchhandoff.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "fetchtestsupport.h"
#include "htmlreply.h"
#include "jobrecord.h"
#include "outputfile.h"
#include "pageview.h"
#include "peakmemory.h"
#include "programrun.h"
#include "searchindex.h"
#include "searchquery.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "unwritablefile.h"
#include "webster.h"

// What a fetch job does, seen from its files, index, record and log: the job runs in a
// FetchJobRunner of its own, as the command line runs it, with no window and no
// conversation with the main program.
namespace {

using FetchTestSupport::FileSizeLimit;
using FetchTestSupport::readAll;
using FetchTestSupport::writeFile;

// What the fetcher's window gives a job, without the window: a browser component that
// shows nothing, the runner, the job's status and log as the window would show them, and
// its Fetch Again.
class JobHost : public QObject
{
    Q_OBJECT

public:
    // Members with initialisers have their values before this body runs, so makeRunner can already
    // read the two waits and pass on the address of m_webster.
    JobHost()
    {
        m_webster.setLoadImages(false);
        m_webster.setShowPages(false);
        makeRunner();
    }

    // The runner is a QObject child, and children are deleted by QObject's own destructor, which
    // runs after the members are gone. Left to that, the runner would outlive m_webster, which it
    // holds a pointer to. Deleting it here takes it off the child list, so it is not deleted
    // twice.
    ~JobHost() override { delete m_runner; } // before the component it loads through

    // Decodes request as the window does and runs its job to its end; true when it ended
    // (done or quit) within limitMs.
    bool run(const QString& request, int limitMs)
    {
        // A refused request returns before the runner or m_job is touched, and the warning names
        // the field that was refused. A test then sees a plain false from run.
        FetchJob job;
        QString field;
        if (!FetchRequest::decode(request, &job, &field)) {
            qWarning("request refused: %s", qPrintable(field));
            return false;
        }
        // The proxy belongs to the browser component, not to the runner, so it has to be set
        // before the job starts loading through that component.
        if (job.useProxy) {
            m_webster.setProxyServer(job.proxyName);
            m_webster.setProxyServerPort(int(job.proxyPort));
        }
        // The heading the main program wrote at the index's end names the job in its record.
        // Never opened as a plain file: a test may plant a FIFO there.
        QFile index;
        QString error;
        // An index that cannot be opened is no failure here: error is dropped, no heading is set,
        // and the job runs all the same. Tests that plant a FIFO or a broken link as the index
        // rely on this.
        if (OutputFile::openForReading(index, job.directory + job.indexFileName, &error)) {
            // The heading stands near the end, so the last 64 KiB are enough however long the
            // index has grown. An index of 100,000 bytes is read from offset 34,464; one shorter
            // than 65,536 bytes gives a negative difference, which qMax turns into 0, the start of
            // the file.
            index.seek(qMax<qint64>(0, index.size() - 64 * 1024));
            QString title;
            QString source;
            FetchHandoff::ReadIndexHeader(QString::fromUtf8(index.read(64 * 1024)), &title, &source);
            m_runner->setJobHeading(title, source);
        }
        // Copied before the run, so that fetchAgain knows the folder and addresses even when the
        // run was ended by its deadline.
        m_job = std::make_unique<FetchJob>(job);
        return runInTime([&] { m_runner->RunJob(job); }, limitMs);
    }

    // What the window's Fetch Again does once the job has written its record: the folder's
    // job updated by a new runner, with the record's settings. True when it ended within
    // limitMs; false, the reason logged, when there was no record to update.
    bool fetchAgain(int limitMs)
    {
        // Two things must hold before an update: run got as far as keeping its job, and the runner
        // has a path for its record. Without them nothing is started, and the reason goes into the
        // same log the tests read.
        if (!m_job || m_runner->recordPath().isEmpty()) {
            m_log << QStringLiteral("No record to fetch again");
            return false;
        }
        JobRecord record;
        QString error;
        // The record is read back from the folder rather than taken from the old runner, so an
        // update depends on what the first job really wrote to disk.
        if (!record.readFolder(m_job->directory, &error)) {
            m_log << error;
            return false;
        }
        // Starts from the job as first run, then lets the record's settings and index file name
        // win. Whatever those two do not cover, the directory among it, stays as the first request
        // gave it.
        FetchJob job = *m_job;
        record.settings().applyTo(&job);
        job.indexFileName = record.indexFileName();
        // Deletes the runner of the first job. Pointers to it and connections made straight to it
        // end here, and so does anything set on it directly, such as setPartBounds; only the two
        // waits are carried over by makeRunner.
        makeRunner();
        return runInTime([&] { m_runner->RunUpdate(job, record); }, limitMs);
    }

    Webster* webster() { return &m_webster; }
    QString statusText() const { return m_status; }
    // Holds the lines of every runner this host has had: the log is not cleared for an update. A
    // test that wants the update's lines alone has to remember the line count from before.
    QString logText() const { return m_log.join(QLatin1Char('\n')); }
    qint64 progressPercent() const { return m_runner->progressPercent(); }
    bool isFinished() const { return m_runner->isFinished(); }
    // Seconds between pages. The value is kept as well as passed on, because makeRunner gives it
    // to the new runner when an update replaces this one.
    void setPagePause(qint64 seconds)
    {
        m_pagePause = seconds;
        m_runner->setPagePause(seconds);
    }
    // Seconds to wait for a busy server that names no time of its own. Kept for later runners in
    // the same way as the pause between pages.
    void setBusyWait(qint64 seconds)
    {
        m_busyWait = seconds;
        m_runner->setBusyWait(seconds);
    }

Q_SIGNALS:
    // Each status text and progress of the runner at work.
    void statusWritten(const QString& text);
    // Relayed from whichever runner is current, so a listener connects once to the host and still
    // hears the runner that an update creates.
    void progressShown(qint64 percent);

private:
    // Runs run (a job of the runner); true when it ended, done or quit, before limitMs.
    // At limitMs the runner is told to quit, so that a job that would not end fails the
    // test rather than hang it.
    bool runInTime(const std::function<void()>& run, int limitMs)
    {
        // Local to this call, so the timer and its connection to the runner vanish when the run is
        // over and cannot quit a later job.
        QTimer deadline;
        deadline.setSingleShot(true);
        // run() blocks until the job is over, so this can fire only while the job itself is
        // processing events. A job that held the thread without doing so would not be stopped by
        // it.
        connect(&deadline, &QTimer::timeout, m_runner, &FetchJobRunner::quit);
        deadline.start(limitMs);
        run();
        // Two conditions together: the job reached an end, by finishing or because the program is
        // ending, and the single-shot timer has not fired. A job stopped by the deadline may well
        // count as ended, but its timer is no longer active, so the result is false.
        return (m_runner->isFinished() || EventWait::programEnding()) && deadline.isActive();
    }

    // A runner of the host's settings in place of the one before (none at first).
    void makeRunner()
    {
        // On the first call m_runner is null, and deleting null does nothing. The old runner goes
        // before the new one is made, so the host has one runner child at a time.
        delete m_runner;
        // Made a child of the host on purpose: tests reach the runner with findChild to connect to
        // it, bound its parts or read its counts.
        m_runner = new FetchJobRunner(&m_webster, this);
        // A new runner knows nothing of what was set on the one before, so both waits have to be
        // handed over again.
        m_runner->setPagePause(m_pagePause);
        m_runner->setBusyWait(m_busyWait);
        connect(m_runner, &FetchJobRunner::statusWritten, this, [this](const QString& s) {
            // Stored before it is passed on, so a slot that asks for statusText during the signal
            // sees the text it was called with.
            m_status = s;
            Q_EMIT statusWritten(s);
        });
        connect(m_runner, &FetchJobRunner::progressShown, this, &JobHost::progressShown);
        // Appended and not replaced, in the order the runner writes. Many tests compare lines by
        // position, so this order is part of what they check.
        connect(m_runner, &FetchJobRunner::logWritten, this, [this](const QString& s) { m_log << s; });
        // Asked as the window asks; Yes ends the job (the window then ends the program).
        m_runner->setTerminateQuestion([this](const QString& text) {
            // The question is answered by the Harness's scripted dialogs. On No the runner is told
            // false and the job goes on; on Yes it is told to quit before true is returned.
            if (!Dialogs::askYesNo(text))
                return false;
            m_runner->quit();
            return true;
        });
    }

    // Declared before m_runner and used by every runner of this host through its address, so it
    // must stay alive for as long as any of them.
    Webster m_webster;
    // Owned twice over, by this pointer's delete calls and by the QObject child list. The delete
    // calls always come first.
    FetchJobRunner* m_runner = nullptr;
    // Null until a request has been decoded, which is how fetchAgain tells that no job was run.
    std::unique_ptr<FetchJob> m_job; // the job run, for fetchAgain
    // One second by default; the Harness sets it to 0 so that jobs of several pages do not spend
    // their time waiting.
    qint64 m_pagePause = 1;
    qint64 m_busyWait = 30;
    QString m_status;
    QStringList m_log;
};

// A job as the window would run it, and a record of every status text and progress it
// showed; dialogs take scripted answers.
struct Harness {
    // Declared first, so it is made before the host and destroyed after it: a question asked at
    // any time in the host's life meets the scripted answers and not a real dialog.
    TestDialogs dialogs;
    JobHost fetcher;
    // Every status text in the order shown. The host itself keeps only the last one, so tests of
    // order or of passing texts, such as a time-out, have to look here.
    QStringList statuses;
    // Progress values in the order shown, 100 being the last one of a finished linking job.
    QList<qint64> percents;

    // folder: where the window would hold its conversation; a job alone needs none.
    explicit Harness(const QString& folder)
    {
        Q_UNUSED(folder);
        // Set before any job runs. A test that is about the pause sets its own value afterwards,
        // through the same setter.
        fetcher.setPagePause(0);
        // Connected to the host's relayed signal and not to the runner's, so the lists go on
        // filling when fetchAgain swaps the runner.
        QObject::connect(&fetcher, &JobHost::statusWritten, &fetcher, [this](const QString& s) { statuses << s; });
        QObject::connect(&fetcher, &JobHost::progressShown, &fetcher, [this](qint64 p) { percents << p; });
    }

    // Runs the request's job to its end; false when it could not be run or took past limitMs.
    bool run(const QString& request, int limitMs = 20000) { return fetcher.run(request, limitMs); }
    // Updates the job just run, as the window's Fetch Again does; false as JobHost::fetchAgain.
    bool fetchAgain(int limitMs = 20000) { return fetcher.fetchAgain(limitMs); }

    // An empty log splits into one empty string, not into an empty list. A test for no log at all
    // therefore compares logText instead.
    QStringList logLines() const { return fetcher.logText().split(QLatin1Char('\n')); }
};

} // namespace

// One object runs all the tests, and each private slot is a test or, with the _data ending, the
// table of rows for one. init and cleanup run around each row, while m_dir lives as long as the
// object.
class TestFetchJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void storesExactBytesAndIndexEntry();
    void eachDocumentIsLoadedOnce();
    void declaredBaseMakesImagesAbsolute();
    void originalPageLink_data();
    void originalPageLink();
    void serverThatNeverAnswersTimesOut();
    void slowBodyIsNeverTimedOut();
    void sizeLimitStoresThePartReceived();
    void errorReplyIsNotStored();
    void existingNamesAreSkipped();
    void indexFileThatCannotBeOpened();
    void noAddressesEndsAtOnce();
    void linksTheJobsPagesToEachOther_data();
    void linksTheJobsPagesToEachOther();
    void pageThatCannotBeLinkedIsLeftAsStored_data();
    void pageThatCannotBeLinkedIsLeftAsStored();
    void onlyHtmlIsAdjustedOrLinked_data();
    void onlyHtmlIsAdjustedOrLinked();
    void hostileReplies_data();
    void hostileReplies();
    void bigPageTakesLittleMoreThanItsSize();
    void writeFailures_data();
    void writeFailures();
    void indexIsNotFollowedThroughALink_data();
    void indexIsNotFollowedThroughALink();
    void repliesAreNamedByTypeAndRecorded();
    void recordKeepsTheFoldersEarlierJobs_data();
    void recordKeepsTheFoldersEarlierJobs();
    void fullRecordStillStoresAndSaysSo();
    void storedPagesBecomeSearchable();
    void unwritableSearchIndexLeavesTheJobAsItWas();
    void storesEachPagesRequisites_data();
    void storesEachPagesRequisites();
    void styleSheetOfAMillionReferencesIsBounded();
    void partsPastThePagesBudgetStayAbsolute();
    void budgetHoldsForWhatStyleSheetsUse();
    void storedCopyShowsItsPicturesOffline();
    void keptScriptsRunOffline();
    void storesWhatMediaObjectsAndDrawingsShow();
    void redirectPageLeadsToTheStoredPage();
    void busyServerIsAskedAgain_data();
    void busyServerIsAskedAgain();
    void transientFailureIsTriedOnceMore_data();
    void transientFailureIsTriedOnceMore();
    void cutPageIsMarked_data();
    void cutPageIsMarked();
    void fetchAgainAsksOnlyForWhatChanged();
    void pageIsNotReplacedWhileTheRecordCannotSaySo();
    void unchangedStyleSheetKeepsItsPartsInThePagesList();
    void unchangedModuleKeepsWhatItImportsInThePagesList();

private:
    // The defaults describe the plainest job: no Original Page link (2 is neither top nor bottom),
    // a 5 second time-out, a limit of 10,000,000 bytes, and pages stored as they came. The
    // time-out and the size are strings because the request carries them as typed text.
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

    // Shared by all tests and rows, so files a test puts directly in it get a random number in
    // their names to keep them from meeting one another.
    QTemporaryDir m_dir;
    QString m_folder; // what the window's tests give a fetcher for its conversation; a job needs none
    // The folder the jobs store into. File names are appended to it directly, so it has to end in
    // a slash.
    QString m_downloads;
};

void TestFetchJob::init()
{
    // A failed check here makes Qt Test skip the test function, so no test runs without its
    // folders.
    QVERIFY(m_dir.isValid());
    QVERIFY(FetchTestSupport::prepareFolders(m_dir, &m_folder, &m_downloads));
}

void TestFetchJob::cleanup()
{
    // The ending flag belongs to the program and not to a host. A job that was quit would leave it
    // set, and the next test's job would then take the program to be ending.
    EventWait::resetProgramEnding();
}

void TestFetchJob::storesExactBytesAndIndexEntry()
{
    TestHttpServer web;
    // The bytes FF FE are not valid UTF-8. They stand in a page declared as UTF-8 to show that the
    // page goes to disk as bytes: decoding and encoding it again would replace them.
    const QByteArray page = "<html><head><title>Caf\xc3\xa9 & co</title></head>"
                            "<body>\xff\xfe <img src=\"a.gif\"> <IMG SRC=/b.gif></body></html>";
    web.setHtml(QStringLiteral("/p.htm"), page, "text/html; charset=utf-8");
    const QString address = web.url(QStringLiteral("/p.htm"));
    Harness h(m_folder);
    // Position 0 puts the link at the top, and the last argument turns on the adjusting of
    // pictures. The words after the dashes are the caption and not part of the address: the index
    // entry below has the page's title instead.
    QVERIFY(h.run(request({address + QStringLiteral(" ------ caption")}, 0, QStringLiteral("5"), QStringLiteral("10000000"), true)));

    const QString name = m_downloads + QStringLiteral("quorvel0.htm");
    // Adjusting changes the address and nothing around it: the quoted one keeps its quotes, the
    // unquoted one stays unquoted, and the capitals of the tag are kept.
    const QByteArray expected = "<A HREF=\"" + address.toUtf8() + "\"><b>Original Page</b></A><br><br>\r\n"
                                "<html><head><title>Caf\xc3\xa9 & co</title></head><body>\xff\xfe <img src=\""
                                + web.url(QStringLiteral("/a.gif")).toUtf8() + "\"> <IMG SRC=" + web.url(QStringLiteral("/b.gif")).toUtf8()
                                + "></body></html>";
    QCOMPARE(readAll(name), expected);
    // The title is HTML in the index, so its ampersand is escaped there, while the page file keeps
    // it as it came. The link names the file by its full path.
    const QString entry = QStringLiteral("<A HREF=\"file://") + name + QStringLiteral("\">Café &amp; co</A> ") + address
                          + QStringLiteral(" | ") + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral("<BR>\r\n");
    QCOMPARE(readAll(m_downloads + QStringLiteral("index.htm")), entry.toUtf8());
    // The number logged is the size of the file, added link included, and not the size of the
    // reply.
    const QString wrote = QStringLiteral("Wrote %1 bytes to file '%2'").arg(expected.size()).arg(name);
    // The whole log is compared, so any extra line of a plain job, a warning for instance, fails
    // the test.
    QCOMPARE(h.logLines(), QStringList({QStringLiteral("Loaded ") + address, wrote}));
    QVERIFY(h.statuses.contains(QStringLiteral("Loading ") + address));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetchJob::eachDocumentIsLoadedOnce()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/docs/f.html"), "<title>F</title><h1 id=a>A</h1><h2 id=b>B</h2>");
    web.setHtml(QStringLiteral("/g.html"), "<title>G</title>");
    const QString f = web.url(QStringLiteral("/docs/f.html"));
    // Another spelling of the first address. With the dot segment resolved it is the same
    // document, so it must not cause a second request.
    const QString again = web.url(QStringLiteral("/docs/../docs/f.html"));
    Harness h(m_folder);
    // Four addresses, two documents: the first three come down to f.html, with fragment a, with
    // fragment b and with neither. Two requests and two files are expected, and still four index
    // entries.
    QVERIFY(h.run(request({f + QStringLiteral("#a ------ A"), f + QStringLiteral("#b ------ B"), again + QStringLiteral(" ------ again"),
                           web.url(QStringLiteral("/g.html")) + QStringLiteral(" ------ G")})));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));

    QStringList targets;
    // Requests are compared as a list, in order, so both a repeated request and one with a
    // fragment in it would show.
    for (const TestHttpServer::Request& sent : web.requests())
        targets.append(QString::fromLatin1(sent.target));
    QCOMPARE(targets, QStringList({QStringLiteral("/docs/f.html"), QStringLiteral("/g.html")}));
    QVERIFY(QFile::exists(m_downloads + QStringLiteral("quorvel1.htm")));
    // File numbers count stored documents and not addresses; otherwise the fourth address would
    // have been stored as number 3.
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel2.htm")));

    // Each address keeps its own entry, at its own place of the one file.
    const QString date = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    // Builds one index line. The fragment goes after the file name so that the link opens the
    // stored copy at the place asked for, and the address is shown as the user gave it, dot
    // segments and all.
    const auto entry = [&](int file, const QString& fragment, const QString& title, const QString& address) {
        return QStringLiteral("<A HREF=\"file://") + m_downloads + QStringLiteral("quorvel%1.htm").arg(file) + fragment
               + QStringLiteral("\">") + title + QStringLiteral("</A> ") + address + QStringLiteral(" | ") + date
               + QStringLiteral("<BR>\r\n");
    };
    QCOMPARE(QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm"))),
             entry(0, QStringLiteral("#a"), QStringLiteral("F"), f + QStringLiteral("#a"))
                 + entry(0, QStringLiteral("#b"), QStringLiteral("F"), f + QStringLiteral("#b"))
                 + entry(0, QString(), QStringLiteral("F"), again)
                 + entry(1, QString(), QStringLiteral("G"), web.url(QStringLiteral("/g.html"))));
    // A reused document is logged by its bare file name, with the address that led to it, since no
    // new file was written for it.
    QVERIFY(h.logLines().contains(QStringLiteral("Stored already in file 'quorvel0.htm': ") + f + QStringLiteral("#b")));
}

void TestFetchJob::declaredBaseMakesImagesAbsolute()
{
    TestHttpServer web;
    // The first base stands in a comment and must not count. The second is relative and is itself
    // resolved against the page's address before pictures are resolved against it.
    const QByteArray page = "<!-- <base href=\"http://commented/\"> --><head><base href=\"../assets/\"></head>"
                            "<img src=\"a.gif\"><img src=\"/b.gif\">";
    web.setHtml(QStringLiteral("/docs/p.htm"), page);
    const QString address = web.url(QStringLiteral("/docs/p.htm"));
    Harness h(m_folder);
    QVERIFY(h.run(request({address + QStringLiteral(" ------ caption")}, 2, QStringLiteral("5"), QStringLiteral("10000000"), true)));
    // The base joins to /docs/../assets/, and the dots are expected to stay in the written
    // address. The second picture starts with a slash, so of the base only the host and port
    // matter to it. The base tags themselves are not touched.
    const QByteArray expected = "<!-- <base href=\"http://commented/\"> --><head><base href=\"../assets/\"></head><img src=\""
                                + web.url(QStringLiteral("/docs/../assets/a.gif")).toUtf8() + "\"><img src=\""
                                + web.url(QStringLiteral("/b.gif")).toUtf8() + "\">";
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), expected);
}

void TestFetchJob::originalPageLink_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QByteArray>("body");
    // 0 means top and 1 means bottom; any other number means no link, which is why both 7 and 2
    // appear among the rows.
    QTest::newRow("top") << qint64(0) << QByteArray("<p>body</p>");
    QTest::newRow("bottom") << qint64(1) << QByteArray("<p>body</p>");
    QTest::newRow("none") << qint64(7) << QByteArray("<p>body</p>");
    // An empty reply is stored too: with the link at the top the file consists of the link alone,
    // and without it the file has 0 bytes and is logged as such.
    QTest::newRow("empty page, top") << qint64(0) << QByteArray();
    QTest::newRow("empty page, none") << qint64(2) << QByteArray();
}

void TestFetchJob::originalPageLink()
{
    QFETCH(qint64, position);
    QFETCH(QByteArray, body);
    TestHttpServer web;
    // The query has an ampersand so that the link must be escaped inside HTML, while the request
    // to the server must use the address unescaped to find this reply at all.
    web.setHtml(QStringLiteral("/q?a=1&b=2"), body);
    const QString address = web.url(QStringLiteral("/q?a=1&b=2"));
    Harness h(m_folder);
    QVERIFY(h.run(request({address}, position)));
    const QByteArray link = "<A HREF=\"" + address.toUtf8().replace("&", "&amp;") + "\"><b>Original Page</b></A>";
    QByteArray expected = body;
    // The line breaks stand between the link and the page on either side: after the link at the
    // top, before it at the bottom.
    if (position == 0)
        expected = link + "<br><br>\r\n" + expected;
    else if (position == 1)
        expected += "<br><br>" + link + "\r\n";
    const QString name = m_downloads + QStringLiteral("quorvel0.htm");
    QCOMPARE(readAll(name), expected);
    QVERIFY(h.logLines().contains(QStringLiteral("Wrote %1 bytes to file '%2'").arg(expected.size()).arg(name)));
    // A page without a title has nothing between the two parts of its link.
    QVERIFY(readAll(m_downloads + QStringLiteral("index.htm")).contains("quorvel0.htm\"></A> "));
}

void TestFetchJob::serverThatNeverAnswersTimesOut()
{
    TestHttpServer web;
    TestHttpServer::Reply silent;
    // Accepts the request and sends nothing, so the job can leave this page only by its own
    // time-out, 1 second here.
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/silent"), silent);
    web.setHtml(QStringLiteral("/next"), "<p>next</p>");
    const QString address = web.url(QStringLiteral("/silent"));
    Harness h(m_folder);
    const qint64 start = ClockSeconds::now();
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))}, 2, QStringLiteral("1"))));
    // The time-out, and nothing before it, ended the wait: not before the clock moved on.
    QVERIFY(ClockSeconds::howLong(start, ClockSeconds::now()) >= 1);
    QCOMPARE(h.logLines().value(0), address + QStringLiteral(" did not respond"));
    // indexOf finds the first time each text was shown, which makes these comparisons a check of
    // order: waiting, then timed out, and only then the next page.
    const qsizetype waiting = h.statuses.indexOf(QStringLiteral("Waiting for ") + address);
    const qsizetype timedOut = h.statuses.indexOf(address + QStringLiteral(" timed out"));
    QVERIFY(waiting >= 0 && timedOut > waiting);
    QVERIFY(h.statuses.indexOf(QStringLiteral("Loading ") + web.url(QStringLiteral("/next"))) > timedOut);
    // Only the next page was stored.
    QCOMPARE(QDir(m_downloads).entryList({QStringLiteral("quorvel*")}, QDir::Files),
             QStringList({QStringLiteral("quorvel-job.json"), QStringLiteral("quorvel0.htm")}));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>next</p>"));
}

void TestFetchJob::slowBodyIsNeverTimedOut()
{
    TestHttpServer web;
    // Five pieces of 400 bytes. Each gap of 600 ms is shorter than the 1 second time-out and only
    // their sum is longer, so a time-out measured over the whole reply would cut this page off.
    TestHttpServer::Reply slow = makeReply("HTTP/1.1 200 OK", QByteArray(2000, 's'), {"Content-Type: text/html"});
    slow.chunkSize = 400;
    slow.chunkDelayMs = 600; // about 2.4 s in all, well past the 1 s limit
    web.setReply(QStringLiteral("/slow"), slow);
    const QString address = web.url(QStringLiteral("/slow"));
    Harness h(m_folder);
    QVERIFY(h.run(request({address}, 2, QStringLiteral("1"))));
    QCOMPARE(h.logLines().value(0), QStringLiteral("Loaded ") + address);
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray(2000, 's'));
    // Either size is accepted, because two pieces may have arrived by the time the job looks.
    QVERIFY(h.statuses.contains(QStringLiteral("Loaded 400 bytes for ") + address)
            || h.statuses.contains(QStringLiteral("Loaded 800 bytes for ") + address));
}

void TestFetchJob::sizeLimitStoresThePartReceived()
{
    TestHttpServer web;
    // Every ten bytes hold a different number, 10,000 bytes in all. A piece left out, repeated or
    // out of order would therefore break the comparison with the start of the body.
    QByteArray body;
    for (int k = 0; k < 1000; ++k)
        body += QByteArray::number(k).rightJustified(10, '0');
    TestHttpServer::Reply big = makeReply("HTTP/1.1 200 OK", body, {"Content-Type: text/html"});
    // Sent in pieces with gaps between them, so the job can act on the limit while most of the
    // body has still to come.
    big.chunkSize = 500;
    big.chunkDelayMs = 30;
    web.setReply(QStringLiteral("/big"), big);
    const QString address = web.url(QStringLiteral("/big"));
    Harness h(m_folder);
    // The size limit is 1000 bytes, reached with the second piece of 500. The page counts as cut
    // and not as failed: the part received is stored.
    QVERIFY(h.run(request({address}, 2, QStringLiteral("5"), QStringLiteral("1000"))));
    QCOMPARE(h.logLines().value(0), QStringLiteral("Cut at 1,000 bytes: ") + address);
    const QByteArray stored = readAll(m_downloads + QStringLiteral("quorvel0.htm"));
    QVERIFY2(stored.size() >= 1000 && stored.size() < body.size(), QByteArray::number(stored.size()).constData());
    QVERIFY(body.startsWith(stored));
    QVERIFY(h.statuses.contains(QStringLiteral("Loaded max number of bytes")));
}

void TestFetchJob::errorReplyIsNotStored()
{
    TestHttpServer web; // answers every other path with "HTTP/1.1 404 Not Found"
    web.setHtml(QStringLiteral("/ok"), "<p>ok</p>");
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/gone")), web.url(QStringLiteral("/ok"))})));
    // The reply itself arrived, so the page is first logged as loaded; the status line then
    // decides that it is not stored.
    QCOMPARE(h.logLines().mid(0, 2), QStringList({QStringLiteral("Loaded ") + web.url(QStringLiteral("/gone")),
                                                   QStringLiteral("Server reports: \"Page not found\"")}));
    QVERIFY(h.statuses.contains(QStringLiteral("Server reports: \"Page not found\"")));
    // A refused page takes no file number: the second address is stored under 0, and the index
    // gets one entry.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>ok</p>"));
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel1.htm")));
    QCOMPARE(readAll(m_downloads + QStringLiteral("index.htm")).count("<BR>\r\n"), 1);
}

void TestFetchJob::existingNamesAreSkipped()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    web.setHtml(QStringLiteral("/b"), "B");
    // Names are chosen by looking at what is in the folder. Number 0 is an ordinary file of an
    // earlier job and has to be kept byte for byte.
    QFile old(m_downloads + QStringLiteral("quorvel0.htm"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier job");
    old.close();
    // A link whose target does not exist. A test that follows links would call the name free, and
    // writing to it would create the file the link points at. The name must count as taken, so the
    // two pages get the numbers 2 and 3.
    QVERIFY(QFile::link(m_downloads + QStringLiteral("nowhere"), m_downloads + QStringLiteral("quorvel1.htm")));
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a")), web.url(QStringLiteral("/b"))})));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("earlier job"));
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("nowhere")));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel2.htm")), QByteArray("A"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel3.htm")), QByteArray("B"));
}

void TestFetchJob::indexFileThatCannotBeOpened()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    web.setHtml(QStringLiteral("/b"), "B");
    FetchOptions options;
    options.linkTimeout = QStringLiteral("5");
    options.maxDownloadSize = QStringLiteral("1000");
    options.originalPage = 2;
    // The folders in this name do not exist, so opening the index fails for every page, while the
    // page files, which lie directly in the download folder, can be written.
    options.indexFileName = QStringLiteral("no/such/index.htm");
    Harness h(m_folder); // the recorder answers No
    QVERIFY(h.run(FetchRequest::build(m_downloads, options, {web.url(QStringLiteral("/a")), web.url(QStringLiteral("/b"))})));
    const QString index = m_downloads + QStringLiteral("no/such/index.htm");
    // Asked once for each page, not once for each job: the index is opened again for every entry,
    // and an answer of No lets the job go on to the next page.
    QCOMPARE(h.dialogs.questions.size(), 2);
    QVERIFY2(h.dialogs.questions.at(0).startsWith(QStringLiteral("Cannot open '") + index + QStringLiteral("' for output - ")),
             qPrintable(h.dialogs.questions.at(0)));
    QVERIFY(h.dialogs.questions.at(0).endsWith(QStringLiteral("\r\rTerminate program?")));
    const QStringList log = h.logLines();
    // Three lines for each of two pages: loaded, written, index not opened. The page is written
    // before its index entry is tried, so a failing index costs no page.
    QCOMPARE(log.size(), 6);
    QVERIFY2(log.at(2).startsWith(QStringLiteral("Could not open '") + index + QStringLiteral("' for output - ")), qPrintable(log.at(2)));
    // The system's reason differs with the cause, so it is checked only that something follows the
    // fixed part of the line.
    QVERIFY(log.at(2).size() > (QStringLiteral("Could not open '") + index + QStringLiteral("' for output - ")).size());
    // The pages are stored all the same, and the job goes on to its end.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("A"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel1.htm")), QByteArray("B"));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetchJob::noAddressesEndsAtOnce()
{
    Harness h(m_folder);
    // Success for an empty list means that the job reaches its end by itself, and well before the
    // deadline. No index file is made, since there is no entry to put into it.
    QVERIFY(h.run(request({})));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    QCOMPARE(h.fetcher.logText(), QString());
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("index.htm")));
}

void TestFetchJob::hostileReplies_data()
{
    // The kind picks the reply built in the test. The expected lines are patterns because
    // addresses, with their ports and random names, are known only there.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("log");   // the first lines, %1 standing for the address
    QTest::addColumn<qint64>("stored");     // size of the page file; -1 for none

    const qint64 limit = 1'000'000;
    const QString max = QStringLiteral("Cut at 1,000,000 bytes: %1");
    // %2: the file's path, as the reason names it.
    const QString failed = QStringLiteral("Unknown error - load failed for %1: %2 is not a regular file (%3)");
    QTest::newRow("compressed past the maximum") << "deflate" << QStringList{max} << limit;
    QTest::newRow("endless body") << "endless" << QStringList{max} << limit;
    QTest::newRow("chunked error with trailers")
        << "trailers" << QStringList{QStringLiteral("Loaded %1"), QStringLiteral("Server reports: \"Page not found\"")} << qint64(-1);
    QTest::newRow("FIFO as file: address") << "fifo" << QStringList{failed.arg(QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("a FIFO"))} << qint64(-1);
    QTest::newRow("device as file: address")
        << "device" << QStringList{failed.arg(QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("a character device"))} << qint64(-1);
}

void TestFetchJob::hostileReplies()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, log);
    QFETCH(qint64, stored);
    TestHttpServer web;
    web.setHtml(QStringLiteral("/next"), "<p>next</p>");
    QString address = web.url(QStringLiteral("/hostile"));
    if (kind == QLatin1String("deflate")) {
        // 100 MB of text packed into about 100 kB.
        const QByteArray packed = qCompress(QByteArray(100'000'000, 'a'), 9).mid(4);
        web.setReply(QStringLiteral("/hostile"), makeReply("HTTP/1.1 200 OK", packed, {"Content-Type: text/html", "Content-Encoding: deflate"}));
    } else if (kind == QLatin1String("endless")) {
        TestHttpServer::Reply endless = makeReply("HTTP/1.1 200 OK", QByteArray(65536, 'e'), {"Content-Type: text/html"});
        // The body has no end, so the job finishes only if it stops reading at the limit. Waiting
        // for the end and cutting afterwards would run into the deadline.
        endless.endless = true;
        web.setReply(QStringLiteral("/hostile"), endless);
    } else if (kind == QLatin1String("trailers")) {
        TestHttpServer::Reply chunked;
        chunked.raw = true;
        // Written out by hand to send a header after the last chunk whose value looks like a
        // status line of success. The 404 at the top must still decide, so nothing may be stored.
        chunked.body = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\nTrailer: X-After\r\n\r\n"
                       "5\r\ngone.\r\n0\r\nX-After: HTTP/1.1 200 OK\r\n\r\n";
        web.setReply(QStringLiteral("/hostile"), chunked);
    } else if (kind == QLatin1String("fifo")) {
        const QString fifo = m_dir.path() + QStringLiteral("/fifo") + QString::number(QRandomGenerator::global()->generate());
        // Opening a FIFO to read waits until someone opens it to write, which nobody does here.
        // The job has to find out what the file is without getting stuck on it.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        address = QStringLiteral("file://") + fifo;
    } else {
        // A device that gives zero bytes without end. It is refused for not being a regular file,
        // so the size limit never comes into it.
        address = QStringLiteral("file:///dev/zero");
    }
    Harness h(m_folder);
    // Made after the reply has been built, so the check is about the growth while the job runs.
    PeakMemory meter;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))}, 2, QStringLiteral("5"), QStringLiteral("1000000"))));
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    // Near the limit (1 MB): what is kept of the page, its text and the file's pieces.
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 64);

    QStringList expected;
    for (const QString& line : log)
        expected << (line.contains(QLatin1String("%2")) ? line.arg(address, address.mid(7))
                     : line.contains(QLatin1String("%1")) ? line.arg(address) : line);
    QCOMPARE(h.logLines().mid(0, expected.size()), expected);
    // The job goes on to the next page.
    const QString next = stored < 0 ? QStringLiteral("quorvel0.htm") : QStringLiteral("quorvel1.htm");
    QCOMPARE(readAll(m_downloads + next), QByteArray("<p>next</p>"));
    if (stored >= 0)
        QCOMPARE(QFileInfo(m_downloads + QStringLiteral("quorvel0.htm")).size(), stored);
    else
        QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel1.htm")));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

// Stored, its pictures adjusted and its links pointed at the job's files, a big page is held
// once: never as text beside its bytes, nor its rewritten copy beside the stored one.
void TestFetchJob::bigPageTakesLittleMoreThanItsSize()
{
    QByteArray page = "<html><head><title>Big</title></head><body>\n";
    // Stops at the first line that reaches 24 MiB. Each line has a link and a picture, so both
    // kinds of rewriting have work to do all through the page.
    while (page.size() < 24 * 1024 * 1024)
        page += "<p>Some text, <a href=\"other.htm\">the other page</a> and <img src=\"pic.png\"> \xC3\xA9.</p>\n";
    // Local files, so that no server in this process holds copies of its own.
    const QString folder = m_dir.path() + QStringLiteral("/pages") + QString::number(QRandomGenerator::global()->generate());
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/big.htm"), page));
    QVERIFY(writeFile(folder + QStringLiteral("/other.htm"), "<p>other</p>"));
    // The division rounds down to 24, so the growth allowed further down is 48 MiB: one copy of
    // the page and as much again for everything else.
    const qint64 pageMiB = page.size() / (1024 * 1024);
    // Frees the test's own copy of the page before the meter starts, so that it plays no part in
    // the measurement.
    page = QByteArray();
    Harness h(m_folder);
    PeakMemory meter;
    // The limit of 67,108,864 bytes is 64 MiB, well above the page, so it is stored whole.
    // Adjusting and linking are both on, since each of them could be tempted to hold a second
    // copy.
    QVERIFY(h.run(request({QStringLiteral("file://") + folder + QStringLiteral("/big.htm"),
                           QStringLiteral("file://") + folder + QStringLiteral("/other.htm")},
                          2, QStringLiteral("30"), QStringLiteral("67108864"), true, true)));
    // Shows that the page really was rewritten. A job that gave up on linking it would use little
    // memory as well, and would pass the next check for the wrong reason.
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel0.htm")).contains("<a href=\"quorvel1.htm\">"));
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 2 * pageMiB);
}

void TestFetchJob::writeFailures_data()
{
    QTest::addColumn<bool>("bigPage");    // a page larger than the limit
    QTest::addColumn<bool>("bigIndex");   // an index file already past the limit
    // The two rows put the limit between the two writes of a page: in the first the page file
    // fails, in the second the page fits and its index entry does not.
    QTest::newRow("page file") << true << false;
    QTest::newRow("index entry") << false << true;
}

void TestFetchJob::writeFailures()
{
    QFETCH(bool, bigPage);
    QFETCH(bool, bigIndex);
    // A limit on file size for the process, in bytes. It lets a write fail in the middle without
    // needing a full disk: 50,000 bytes do not fit under 20,000, and an index of 30,000 cannot
    // grow at all.
    const rlim_t limit = 20000;
    TestHttpServer web;
    web.setHtml(QStringLiteral("/page"), bigPage ? QByteArray(50000, 'p') : QByteArray(100, 'p'));
    web.setHtml(QStringLiteral("/small"), "<p>small</p>");
    const QString index = m_downloads + QStringLiteral("index.htm");
    QFile header(index);
    QVERIFY(header.open(QIODevice::WriteOnly));
    header.write(QByteArray(bigIndex ? 30000 : 10, 'h'));
    header.close();
    // The index as it was before the job. Entries are found by skipping this many bytes, and in
    // the second row the file must still equal it exactly.
    const QByteArray indexBefore = readAll(index);
    Harness h(m_folder);
    {
        // The braces end the limit as soon as the job is over, so that it does not apply to
        // anything the test does later.
        FileSizeLimit small(limit);
        QVERIFY(small.isSet());
        QVERIFY(h.run(request({web.url(QStringLiteral("/page")), web.url(QStringLiteral("/small"))})));
    }
    const QString page = m_downloads + QStringLiteral("quorvel0.htm");
    // The system's text for EFBIG. The log must give the true reason of the failed write and not a
    // general one.
    const QString reason = QStringLiteral("File too large");
    const QStringList log = h.logLines();
    if (bigPage) {
        // Not reported as written, and no index entry: the next page goes on as usual.
        QCOMPARE(log.mid(0, 2), QStringList({QStringLiteral("Loaded ") + web.url(QStringLiteral("/page")),
                                             QStringLiteral("Could not write '%1' - %2").arg(page, reason)}));
        QVERIFY(h.statuses.contains(QStringLiteral("Could not write '%1' - %2").arg(page, reason)));
        // The page that failed has used up its number here, unlike a page the server refused: a
        // file was begun for it, and the next page goes to number 1.
        QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel1.htm")), QByteArray("<p>small</p>"));
        const QByteArray entries = readAll(index).mid(indexBefore.size());
        QCOMPARE(entries.count("<BR>\r\n"), 1);
        QVERIFY(entries.contains("quorvel1.htm"));
        // The failure must not be followed by a line that says the page was written after all.
        QVERIFY(!log.join(QLatin1Char('\n')).contains(QStringLiteral("bytes to file '") + page));
    } else {
        QCOMPARE(log.mid(0, 3), QStringList({QStringLiteral("Loaded ") + web.url(QStringLiteral("/page")),
                                             QStringLiteral("Wrote 100 bytes to file '%1'").arg(page),
                                             QStringLiteral("Could not write '%1' - %2").arg(index, reason)}));
        // Nothing of the entry may be left behind, no first half of a line either. Both pages fail
        // to add theirs, so the index is the same as before the job.
        QCOMPARE(readAll(index), indexBefore);
    }
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetchJob::indexIsNotFollowedThroughALink_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("link to a file") << "link";
    // A link to nowhere is the case where following it would create a file outside the folder, not
    // change one.
    QTest::newRow("link to nowhere") << "dangling";
    QTest::newRow("FIFO") << "fifo";
}

void TestFetchJob::indexIsNotFollowedThroughALink()
{
    // In each row the index's place is taken before the job starts, by something that must be
    // neither written through nor waited for.
    QFETCH(QString, planted);
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a"), "A");
    const QString index = m_downloads + QStringLiteral("index.htm");
    const QString target = m_dir.path() + QStringLiteral("/elsewhere") + QString::number(QRandomGenerator::global()->generate());
    if (planted == QLatin1String("link")) {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's file");
        other.close();
    }
    if (planted == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(index).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(target, index));
    Harness h(m_folder); // the recorder answers No
    QVERIFY(h.run(request({web.url(QStringLiteral("/a"))})));
    QCOMPARE(h.dialogs.questions.size(), 1);
    // A FIFO without a reader cannot even be opened without waiting.
    const QString reason = planted == QLatin1String("fifo") ? QStringLiteral("No such device or address")
                                                            : QStringLiteral("Too many levels of symbolic links");
    QCOMPARE(h.dialogs.questions.at(0),
             QStringLiteral("Cannot open '%1' for output - %2\r\rTerminate program?").arg(index, reason));
    QCOMPARE(h.logLines().value(2), QStringLiteral("Could not open '%1' for output - %2").arg(index, reason));
    // The page is stored although its entry could not be made. Only the index is refused.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("A"));
    if (planted == QLatin1String("link"))
        QCOMPARE(readAll(target), QByteArray("someone else's file"));
    else
        QVERIFY(!QFile::exists(target));
}

void TestFetchJob::linksTheJobsPagesToEachOther_data()
{
    QTest::addColumn<bool>("linkPages");
    QTest::newRow("on") << true;
    QTest::newRow("off: pages as they came") << false;
}

void TestFetchJob::linksTheJobsPagesToEachOther()
{
    QFETCH(bool, linkPages);
    TestHttpServer web;
    const QStringList addresses = serveLinkedPages(web);
    Harness h(m_folder);
    // The size limit of 50,000 counts what the server sends. With the addresses written out, the
    // 3000 pictures of the second page take over 40 bytes each, more than 120,000 in all, and the
    // page must still be stored whole.
    QVERIFY(h.run(request(addresses, 1, QStringLiteral("5"), QStringLiteral("50000"), true, linkPages)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    const QByteArray pictures = ("<img src=" + web.url(QStringLiteral("/docs/p.gif")) + ">").toUtf8().repeated(3000);
    QCOMPARE(h.fetcher.progressPercent(), 100);

    const auto stored = [this](int k) { return readAll(m_downloads + QStringLiteral("quorvel%1.htm").arg(k)); };
    // With position 1 the link stands at the end of each page. It names the site even when linking
    // is on, so linking must leave it alone although its address is one the job has fetched.
    const auto original = [&](int k) { return ("<br><br><A HREF=\"" + addresses.at(k) + "\"><b>Original Page</b></A>\r\n").toUtf8(); };
    if (!linkPages) {
        // With linking off the pages keep their relative links, and the log does not mention
        // linking at all.
        for (int k = 0; k < 3; ++k)
            QVERIFY(stored(k).endsWith(original(k)));
        QCOMPARE(stored(0), "<link rel=\"stylesheet\" href=\"style.css\"><a href=\"b.html#part\">B</a> <a href=\"./c.html\">C</a> "
                            "<a href=\"/elsewhere.html\">E</a> <a href=\"#top\">top</a>" + original(0));
        QVERIFY(!h.logLines().join(QLatin1Char('\n')).contains(QStringLiteral("Linking")));
        return;
    }
    // Each page names the others by their files, keeps its fragments, and points back to
    // the site for everything the job did not fetch; the Original Page link stays.
    QCOMPARE(stored(0), "<link rel=\"stylesheet\" href=\"" + web.url(QStringLiteral("/docs/style.css")).toUtf8()
                            + "\"><a href=\"quorvel1.htm#part\">B</a> <a href=\"quorvel2.htm\">C</a> <a href=\""
                            + web.url(QStringLiteral("/elsewhere.html")).toUtf8() + "\">E</a> <a href=\"#top\">top</a>" + original(0));
    QCOMPARE(stored(1), "<a href='quorvel0.htm'>A</a><a href=quorvel2.htm>C</a>" + pictures + original(1));
    QCOMPARE(stored(2), "<p style=\"background: url(" + web.url(QStringLiteral("/docs/pic.png")).toUtf8()
                            + ")\"><a href=\"quorvel0.htm\">A</a>" + original(2));
    // Followed as a browser would, from the folder, every local link lands on a stored page.
    for (int k = 0; k < 3; ++k) {
        const QUrl from = QUrl::fromLocalFile(m_downloads + QStringLiteral("quorvel%1.htm").arg(k));
        // Splitting at each kind of quote yields the quoted attribute values as pieces of their
        // own; those that begin with the job's file name are its local links. Links without quotes
        // are not found this way, but the comparisons above spell them out.
        for (const QByteArray& piece : stored(k).split('"') + stored(k).split('\'')) {
            if (piece.startsWith("quorvel"))
                QVERIFY2(QFileInfo(from.resolved(QUrl(QString::fromUtf8(piece))).toLocalFile()).isFile(), piece.constData());
        }
    }
    const QStringList log = h.logLines();
    // The summary comes last, after all pages have been stored. Linking has to wait until then,
    // because a page may link to one that is fetched after it.
    QCOMPARE(log.mid(log.size() - 2), QStringList({QStringLiteral("Linking 3 pages"), QStringLiteral("Linked 3 of 3 pages")}));
    QVERIFY(h.statuses.contains(QStringLiteral("Linked 3 of 3 pages")));
    QCOMPARE(h.percents.last(), 100);
}

void TestFetchJob::pageThatCannotBeLinkedIsLeftAsStored_data()
{
    QTest::addColumn<QString>("swap");     // what takes the second page's place before linking
    QTest::addColumn<QString>("reason");
    // Each row gives another thing that can stand under the page's name when linking comes to it.
    // In the last row even the contents are equal, so the file must be known by more than its
    // bytes.
    QTest::newRow("a folder") << "folder" << "not a regular file";
    QTest::newRow("a link to another file") << "link" << "a symbolic link is in its place";
    QTest::newRow("another regular file") << "file" << "another file is in its place";
}

void TestFetchJob::pageThatCannotBeLinkedIsLeftAsStored()
{
    QFETCH(QString, swap);
    QFETCH(QString, reason);
    TestHttpServer web;
    const QStringList addresses = serveLinkedPages(web);
    Harness h(m_folder);
    const QString second = m_downloads + QStringLiteral("quorvel1.htm");
    const QString target = m_dir.path() + QStringLiteral("/target") + QString::number(QRandomGenerator::global()->generate());
    QByteArray storedSecond;
    // Between storing and linking: the runner says "Linking N pages" before it reads a page.
    QObject::connect(h.fetcher.findChild<FetchJobRunner*>(), &FetchJobRunner::logWritten, &h.fetcher, [&](const QString& line) {
        if (!line.startsWith(QLatin1String("Linking ")))
            return;
        storedSecond = readAll(second);
        // Moved and not deleted, so that the stored page can be compared afterwards, and so that a
        // link put in its place leads to the very file the job wrote.
        QVERIFY(QFile::rename(second, target));
        if (swap == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(second));
        else if (swap == QLatin1String("link"))
            QVERIFY(QFile::link(target, second));
        else
            QVERIFY(QFile::copy(target, second)); // the same bytes, another file
    });
    QVERIFY(h.run(request(addresses, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true)));
    const QStringList log = h.logLines();
    // One page may fail without stopping the others, and its line gives the reason that fits what
    // was found there.
    QCOMPARE(log.filter(QStringLiteral("Could not link '")), QStringList{QStringLiteral("Could not link '%1' - %2").arg(second, reason)});
    QCOMPARE(log.last(), QStringLiteral("Linked 2 of 3 pages"));
    // The count is kept for whoever runs the job as well, and agrees with the log: 3 pages, 2
    // linked, 1 not.
    QCOMPARE(h.fetcher.findChild<FetchJobRunner*>()->pagesNotLinked(), 1);
    // What the page was swapped for is left byte for byte as it was; the others are linked.
    QCOMPARE(readAll(target), storedSecond);
    // The second page still names its neighbour as the site does, so no part of the linking had
    // reached it.
    QVERIFY(storedSecond.startsWith("<a href='a.html'>"));
    if (swap != QLatin1String("folder"))
        QCOMPARE(readAll(second), storedSecond);
    // The first page links to the third by its file, which shows that linking went on past the
    // page that failed.
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel0.htm")).contains("href=\"quorvel2.htm\""));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetchJob::onlyHtmlIsAdjustedOrLinked_data()
{
    QTest::addColumn<QByteArray>("contentType");   // "" for none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("file");             // the name it is stored under
    const QByteArray links = "<a href=\"other.htm\">o</a><img src=\"pic.png\">";
    // The length is given because the text holds zero bytes, at which a constructor without it
    // would stop. The 16 bytes are the 8 of the PNG signature, a 4-byte length and the 4 letters
    // IHDR.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Markup inside a picture: code that looked for tags without asking for the type would change
    // these bytes and spoil the file.
    png += "<img src=pic.png><a href=other.htm>" + QByteArray(64, '\0');
    QTest::newRow("text/plain") << QByteArray("text/plain") << links << "quorvel0.txt";
    QTest::newRow("JSON") << QByteArray("application/json") << QByteArray("{\"pic\": \"<img src=\\\"pic.png\\\">\"}") << "quorvel0.json";
    QTest::newRow("PDF") << QByteArray("application/pdf") << QByteArray("%PDF-1.4\n<a href=other.htm>\n%%EOF\n") << "quorvel0.pdf";
    QTest::newRow("PNG image") << QByteArray("image/png") << png << "quorvel0.png";
    // Without a type the contents decide. Text in front of the first tag is not taken for a page,
    // so the reply is stored as bin and not rewritten, for all the links in it.
    QTest::newRow("no type, not markup") << QByteArray() << "Notes: " + links << "quorvel0.bin";
    // Here the contents begin with a byte order mark and an empty line, and only then the tag, in
    // capitals. All of that must be passed over to see that it is a page.
    QTest::newRow("no type, an HTML page") << QByteArray() << "\xEF\xBB\xBF\n<HTML>" + links << "quorvel0.htm";
    // Media types do not depend on case, and a space may come before the semicolon.
    QTest::newRow("HTML, type in capitals") << QByteArray("TEXT/HTML ; charset=utf-8") << links << "quorvel0.htm";
    QTest::newRow("XHTML") << QByteArray("application/xhtml+xml") << links << "quorvel0.htm";
}

void TestFetchJob::onlyHtmlIsAdjustedOrLinked()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, file);
    // The expected file name also says how the row is to be treated: only names ending in htm
    // belong to replies that may be changed.
    const bool html = file.endsWith(QLatin1String(".htm"));
    TestHttpServer web;
    web.setReply(QStringLiteral("/docs/reply"), makeReply("HTTP/1.1 200 OK", body,
                                                          contentType.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{"Content-Type: " + contentType}));
    web.setHtml(QStringLiteral("/docs/other.htm"), "<a href=reply>back</a>");
    const QString address = web.url(QStringLiteral("/docs/reply"));
    Harness h(m_folder);
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/docs/other.htm"))}, 0, QStringLiteral("5"), QStringLiteral("10000000"), true, true)));
    const QByteArray stored = readAll(m_downloads + file);
    if (!html) {
        QCOMPARE(stored, body);
        // Never rewritten, but the pages that link to it name its file.
        QCOMPARE(h.logLines().filter(QStringLiteral("Linking ")), QStringList{QStringLiteral("Linking 1 pages")});
        QVERIFY(readAll(m_downloads + QStringLiteral("quorvel1.htm")).contains(("<a href=" + file + ">back").toUtf8()));
        return;
    }
    const QByteArray top = "<A HREF=\"" + address.toUtf8() + "\"><b>Original Page</b></A><br><br>\r\n";
    // Everything before the first link, a byte order mark included, follows the added link
    // unchanged. After that the link to the job's other page becomes its file, and the picture,
    // which the job did not store, gets its full address.
    QCOMPARE(stored, top + body.left(body.indexOf("<a href")) + "<a href=\"quorvel1.htm\">o</a><img src=\""
                         + web.url(QStringLiteral("/docs/pic.png")).toUtf8() + "\">");
    QVERIFY(readAll(m_downloads + QStringLiteral("quorvel1.htm")).contains("<a href=quorvel0.htm>back"));
}

void TestFetchJob::repliesAreNamedByTypeAndRecorded()
{
    TestHttpServer web;
    // The cookie is there to be missed: it must not turn up in the record, which keeps chosen
    // headers and not all of them.
    web.setReply(QStringLiteral("/site/home.html"),
                 makeReply("HTTP/1.1 200 OK",
                           "<title>Home</title><a href=\"report%20one.pdf\">R</a> <a href=pic.png>P</a> <a href=notes.txt>N</a> "
                           "<a href=untitled.html#x>U</a>",
                           {"Content-Type: text/html", "Set-Cookie: session=secret123"}));
    const QByteArray pdf = "%PDF-1.4\n<a href=home.html>\n%%EOF\n";
    web.setReply(QStringLiteral("/site/report%20one.pdf"),
                 makeReply("HTTP/1.1 200 OK", pdf,
                           {"Content-Type: application/pdf", "ETag: \"v1-abc\"", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT"}));
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1", 20);
    web.setReply(QStringLiteral("/site/pic.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    web.setReply(QStringLiteral("/site/notes.txt"), makeReply("HTTP/1.1 200 OK", "<a href=home.html>", {"Content-Type: text/plain"}));
    web.setHtml(QStringLiteral("/site/untitled.html"), "<p>no title</p><a href=home.html>home</a>");
    // The last address repeats the first with a fragment. It gets its own index entry and its own
    // page in the record, but no file.
    const QStringList paths = {QStringLiteral("/site/home.html"), QStringLiteral("/site/report%20one.pdf"), QStringLiteral("/site/pic.png"),
                               QStringLiteral("/site/notes.txt"), QStringLiteral("/site/untitled.html"),
                               QStringLiteral("/site/home.html#again")};
    QStringList addresses;
    for (const QString& path : paths)
        addresses << web.url(path);
    // The heading the main program writes before it hands the job over.
    QFile index(m_downloads + QStringLiteral("index.htm"));
    // The job opens this file twice over: the host reads the heading from it to name the job in
    // the record, and the runner appends its entries after it.
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(FetchHandoff::IndexHeader(QStringLiteral("Links of Home & co"), QStringLiteral("http://example.test/list"),
                                          QDateTime::currentDateTime()).toUtf8());
    index.close();
    Harness h(m_folder);
    QVERIFY(h.run(request(addresses, 1, QStringLiteral("5"), QStringLiteral("10000000"), true, true)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));

    const QStringList files = {QStringLiteral("quorvel0.htm"), QStringLiteral("quorvel1.pdf"), QStringLiteral("quorvel2.png"),
                               QStringLiteral("quorvel3.txt"), QStringLiteral("quorvel4.htm"), QStringLiteral("quorvel0.htm")};
    QCOMPARE(QDir(m_downloads).entryList({QStringLiteral("quorvel*")}, QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("quorvel-job.json"), files.at(0), files.at(1), files.at(2), files.at(3), files.at(4)}));
    QCOMPARE(readAll(m_downloads + files.at(1)), pdf);
    QCOMPARE(readAll(m_downloads + files.at(2)), png);
    // Every index entry links its file; a reply that is no page is called by its address's last segment.
    const QStringList titles = {QStringLiteral("Home"), QStringLiteral("report one.pdf"), QStringLiteral("pic.png"),
                                QStringLiteral("notes.txt"), QString(), QStringLiteral("Home")};
    const QString date = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    const QString indexText = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm")));
    // Skips the heading by starting at the first entry, then cuts at the line ends; the empty
    // piece after the last one is dropped.
    const QStringList entries = indexText.mid(indexText.indexOf(QStringLiteral("<A HREF"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(entries.size(), files.size());
    for (int k = 0; k < files.size(); ++k) {
        const QString fragment = k == 5 ? QStringLiteral("#again") : QString();
        QCOMPARE(entries.at(k), QStringLiteral("<A HREF=\"file://") + m_downloads + files.at(k) + fragment + QStringLiteral("\">")
                                    + titles.at(k) + QStringLiteral("</A> ") + addresses.at(k) + QStringLiteral(" | ") + date
                                    + QStringLiteral("<BR>"));
    }
    // The linked pages name the files as they are called now; the others are not rewritten.
    const QByteArray home = readAll(m_downloads + files.at(0));
    // One link for each type of file, each with its own ending. The fragment stays behind the new
    // name, and the quotes are as the page had them.
    QVERIFY2(home.startsWith("<title>Home</title><a href=\"quorvel1.pdf\">R</a> <a href=quorvel2.png>P</a> <a href=quorvel3.txt>N</a> "
                             "<a href=quorvel4.htm#x>U</a>"),
             home.constData());
    QVERIFY(readAll(m_downloads + files.at(4)).contains("<a href=quorvel0.htm>home</a>"));
    QCOMPARE(readAll(m_downloads + files.at(3)), QByteArray("<a href=home.html>"));

    const QJsonObject record = readRecord();
    // A failed check inside a helper leaves only the helper. Without this the test would go on
    // with an incomplete record and report errors that come from the first one.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(record.value(QStringLiteral("version")).toInt(), JobRecord::kVersion);
    QCOMPARE(record.value(QStringLiteral("title")).toString(), QStringLiteral("Links of Home & co"));
    QCOMPARE(record.value(QStringLiteral("source")).toString(), QStringLiteral("http://example.test/list"));
    QCOMPARE(record.value(QStringLiteral("index")).toString(), QStringLiteral("index.htm"));
    QVERIFY(QDateTime::fromString(record.value(QStringLiteral("started")).toString(), Qt::ISODate).isValid());
    const QJsonArray pages = record.value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), files.size());
    const QStringList types = {QStringLiteral("text/html"), QStringLiteral("application/pdf"), QStringLiteral("image/png"),
                               QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("text/html")};
    for (int k = 0; k < pages.size(); ++k) {
        const QJsonObject page = pages.at(k).toObject();
        QCOMPARE(page.value(QStringLiteral("address")).toString(), addresses.at(k));
        // The final address has no fragment, since the server was never asked for one, while the
        // address beside it is kept as given.
        QCOMPARE(page.value(QStringLiteral("finalAddress")).toString(), web.url(paths.at(k).section(QLatin1Char('#'), 0, 0)));
        QCOMPARE(page.value(QStringLiteral("file")).toString(), files.at(k));
        QCOMPARE(page.value(QStringLiteral("mediaType")).toString(), types.at(k));
        QVERIFY(page.value(QStringLiteral("parts")).isArray());
        QVERIFY(QDateTime::fromString(page.value(QStringLiteral("stored")).toString(), Qt::ISODate).isValid());
        // Present only where the server sent the header, which the second reply alone did. A
        // missing key and not an empty string says that there is nothing to ask with later.
        QCOMPARE(page.contains(QStringLiteral("etag")), k == 1);
        QCOMPARE(page.contains(QStringLiteral("lastModified")), k == 1);
    }
    // The quotes are part of the tag. They must be kept, because an update sends the tag back to
    // the server as it was.
    QCOMPARE(pages.at(1).toObject().value(QStringLiteral("etag")).toString(), QStringLiteral("\"v1-abc\""));
    QCOMPARE(pages.at(1).toObject().value(QStringLiteral("lastModified")).toString(), QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT"));
    QVERIFY(!readAll(m_downloads + QStringLiteral("quorvel-job.json")).contains("secret123"));
}

// A folder holds the pages of many jobs, as its index does: its record keeps every job's.
// A record the fetcher cannot read is set aside, never replaced.
void TestFetchJob::recordKeepsTheFoldersEarlierJobs_data()
{
    QTest::addColumn<QByteArray>("before"); // the record before the second job; empty: the first job's
    QTest::addColumn<int>("earlier");       // jobs kept
    QTest::newRow("the first job's") << QByteArray() << 1;
    // One row is no JSON at all, the other is valid JSON without being a record of this kind. Both
    // have to be set aside; treating them as an empty record would destroy them.
    QTest::newRow("not JSON") << QByteArray("{ not a record") << 0;
    QTest::newRow("another program's JSON") << QByteArray("{\"pages\": 3}") << 0;
}

void TestFetchJob::recordKeepsTheFoldersEarlierJobs()
{
    QFETCH(QByteArray, before);
    QFETCH(int, earlier);
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), "<title>A</title>");
    web.setHtml(QStringLiteral("/b.html"), "<title>B</title>");
    {
        // Each job gets a Harness of its own, gone before the next begins, so the second can know
        // of the first only through the folder.
        Harness first(m_folder + QStringLiteral("a"));
        QVERIFY(first.run(request({web.url(QStringLiteral("/a.html"))})));
    }
    const QString recordPath = m_downloads + QStringLiteral("quorvel-job.json");
    if (!before.isEmpty()) {
        // The file object ends with this block, which closes it and puts the bytes on disk before
        // the second job reads them.
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
    }
    Harness second(m_folder + QStringLiteral("b"));
    QVERIFY(second.run(request({web.url(QStringLiteral("/b.html"))})));
    const QJsonObject record = readRecord();
    // The newest job stands at the top level of the record. Its file has number 1 because the
    // first job's file still holds number 0.
    QCOMPARE(record.value(QStringLiteral("pages")).toArray().at(0).toObject().value(QStringLiteral("file")).toString(),
             QStringLiteral("quorvel1.htm"));
    const QJsonArray jobs = record.value(QStringLiteral("earlierJobs")).toArray();
    QCOMPARE(jobs.size(), earlier);
    if (earlier > 0) {
        const QJsonObject job = jobs.at(0).toObject();
        QCOMPARE(job.value(QStringLiteral("pages")).toArray().at(0).toObject().value(QStringLiteral("file")).toString(),
                 QStringLiteral("quorvel0.htm"));
        // Earlier jobs form one flat list. If each kept a list of its own, the record would nest
        // one level deeper with every job.
        QVERIFY(!job.contains(QStringLiteral("earlierJobs")));
    } else {
        const QStringList aside = QDir(m_downloads).entryList({QStringLiteral("quorvel-job-unread-*.json")}, QDir::Files);
        // The file set aside gets a name of its own and keeps its bytes, and the log says where it
        // went.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(m_downloads + aside.first()), before);
        QVERIFY(second.logLines().join(QLatin1Char('\n')).contains(QStringLiteral("it is kept as")));
    }
}

// A folder whose record is all but at the size the fetcher reads: the job's pages are
// stored and indexed, the log says once that the record takes them no more, and the
// record stays one the fetcher reads.
void TestFetchJob::fullRecordStillStoresAndSaysSo()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), "<title>A</title>");
    web.setHtml(QStringLiteral("/b.html"), "<title>B</title>");
    QJsonObject earlier{{QStringLiteral("title"), QStringLiteral("T")},
                        {QStringLiteral("index"), QStringLiteral("index.htm")},
                        {QStringLiteral("pages"), QJsonArray()},
                        {QStringLiteral("source"), QString()}};
    // Room for the job's heading and its addresses, none for a page.
    const qint64 size = JobRecord::kMaxRecordBytes - JobRecord::kHeadingRoom - 400;
    const qint64 bare = QJsonDocument(earlier).toJson(QJsonDocument::Compact).size();
    // Each letter s is one byte in the JSON and needs no escaping, so a text of n letters makes
    // the record exactly n bytes longer. The subtraction therefore brings it to the wanted size
    // without trying.
    earlier.insert(QStringLiteral("source"), QString(size - bare, QLatin1Char('s')));
    // Put in after the measuring, so it comes on top: the key, its value, a colon and a comma are
    // 23 bytes, out of the 400 left over.
    earlier.insert(QStringLiteral("format"), QStringLiteral("quorvel-job"));
    QVERIFY(writeFile(m_downloads + QStringLiteral("quorvel-job.json"), QJsonDocument(earlier).toJson(QJsonDocument::Compact)));

    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html")), web.url(QStringLiteral("/b.html"))})));
    const QString full = QStringLiteral("The job's record is full at 64 MiB: later pages are stored but not recorded");
    // Two pages find no room and the message still comes once. The condition lasts to the end of
    // the job, so repeating it for each page would say nothing new.
    QCOMPARE(h.logLines().filter(full).size(), 1);
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<title>A</title>"));
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel1.htm")), QByteArray("<title>B</title>"));
    const QByteArray index = readAll(m_downloads + QStringLiteral("index.htm"));
    QVERIFY(index.contains(">A</A>") && index.contains(">B</A>"));
    const QByteArray written = readAll(m_downloads + QStringLiteral("quorvel-job.json"));
    // The bound matters for the next job in this folder: a larger record would be refused by the
    // reader, and the history of the folder with it.
    QVERIFY(written.size() <= JobRecord::kMaxRecordBytes);
    JobRecord record;
    QString error;
    QVERIFY2(record.readJob(written, &error), qPrintable(error));
    // The job is recorded without a page, and the large earlier job is still there. Making room by
    // dropping old jobs would give another count here.
    QCOMPARE(record.pageCount(), 0);
    QCOMPARE(record.earlierJobCount(), 1);
}

void TestFetchJob::storesEachPagesRequisites_data()
{
    QTest::addColumn<bool>("linkPages");
    QTest::newRow("pages linked") << true;
    QTest::newRow("pages not linked") << false;
}

// A small site of two pages: nested style sheets (an import, a cycle, a font, a background
// picture), srcset, picture/source, a lazy picture, a picture both pages use, a 404, a
// redirect, another host name, a file: address and a name that tries to leave the folder.
void TestFetchJob::storesEachPagesRequisites()
{
    QFETCH(bool, linkPages);
    TestHttpServer web;
    // The same server under its other name. The picture must be stored although its host differs
    // from the page's: parts are not held to the page's own host.
    const QString other = web.url(QStringLiteral("/site/x.png")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    web.setHtml(QStringLiteral("/site/a.htm"),
                "<link rel=stylesheet href=css/main.css><img src=pic.png srcset=\"pic.png 1x, big.png 2x\">"
                "<picture><source srcset=s.webp></picture><img class=lazy data-src=lazy.jpg><img src=shared.png>"
                "<img src=missing.png><img src=moved.png><img src=\""
                    + other.toUtf8() + "\"><img src=\"..%2F..%2Fevil.png\"><script src=s.js></script>");
    web.setHtml(QStringLiteral("/site/b.htm"), "<img src=shared.png><a href=a.htm>A</a>");
    TestHttpServer::Reply css;
    css.headers = {"Content-Type: text/css"};
    // Four kinds of use in one sheet: an import, a font, a picture one folder up, and the sheet
    // itself. Together with the import back from deep.css that makes two cycles, which end only if
    // a sheet already known is not loaded again.
    css.body = "@import \"deep.css\"; @font-face{src:url(f.woff2)} body{background:url(../bg.png)} a{background:url(main.css)}";
    web.setReply(QStringLiteral("/site/css/main.css"), css);
    // A sheet from a web server may not cause a local file to be copied, so the file address is
    // expected to stay as it is, with no part stored for it.
    css.body = "@import url(main.css); x{background:url('file:///etc/passwd')} y{background:url(/gone.png)}";
    web.setReply(QStringLiteral("/site/css/deep.css"), css);
    const auto serve = [&web](const QString& path, const QByteArray& type, const QByteArray& body) {
        TestHttpServer::Reply reply;
        reply.headers = {"Content-Type: " + type};
        reply.body = body;
        web.setReply(path, reply);
    };
    serve(QStringLiteral("/site/css/f.woff2"), "font/woff2", "wOF2");
    for (const char* name : {"bg", "pic", "big", "shared", "real", "x"})
        serve(QStringLiteral("/site/%1.png").arg(QLatin1String(name)), "image/png", QByteArray("PNG ") + name);
    // The name holds encoded slashes. Decoded and used as a path it would lead out of the parts
    // folder, so only its last piece, evil.png, may become the file's name.
    serve(QStringLiteral("/site/..%2F..%2Fevil.png"), "image/png", "PNG evil");
    serve(QStringLiteral("/site/s.webp"), "image/webp", "WEBP");
    serve(QStringLiteral("/site/lazy.jpg"), "image/jpeg", "JPEG lazy");
    TestHttpServer::Reply missing;
    missing.statusLine = "HTTP/1.1 404 Not Found";
    web.setReply(QStringLiteral("/site/missing.png"), missing);
    web.setReply(QStringLiteral("/gone.png"), missing);
    TestHttpServer::Reply moved;
    moved.statusLine = "HTTP/1.1 302 Found";
    // The picture is served from another address than the one the page names.
    moved.headers = {"Location: /site/real.png"};
    web.setReply(QStringLiteral("/site/moved.png"), moved);

    Harness h(m_folder);
    const QStringList pages{web.url(QStringLiteral("/site/a.htm")), web.url(QStringLiteral("/site/b.htm"))};
    QVERIFY(h.run(request(pages, 2, QStringLiteral("5"), QStringLiteral("50000"), false, linkPages, true)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));

    const QString parts = m_downloads + QStringLiteral("quorvel_files/");
    const QStringList files{"bg.png", "big.png", "deep.css", "evil.png", "f.woff2", "lazy.jpg", "main.css",
                            "moved.png", "pic.png", "s.webp", "shared.png", "x.png"};
    // Twelve files in one flat folder, whatever folders they had on the site. The files that could
    // not be had left nothing behind, not even an empty file.
    QCOMPARE(QDir(parts).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files, QDir::Name),
             (QStringList{"index.htm", "quorvel-job.json", "quorvel0.htm", "quorvel1.htm"}));
    // Named after the address the page uses, filled with what the redirect led to. The page's own
    // name for it is the one that has to be replaced.
    QCOMPARE(readAll(parts + "moved.png"), QByteArray("PNG real"));
    QCOMPARE(readAll(parts + "x.png"), QByteArray("PNG x"));
    // The sheets name the stored files beside them, the rest by its address.
    QCOMPARE(readAll(parts + "main.css"), QByteArray("@import \"deep.css\"; @font-face{src:url(\"f.woff2\")} "
                                                     "body{background:url(\"bg.png\")} a{background:url(\"main.css\")}"));
    QCOMPARE(readAll(parts + "deep.css"), "@import url(\"main.css\"); x{background:url('file:///etc/passwd')} "
                                          "y{background:url(\"" + web.url(QStringLiteral("/gone.png")).toUtf8() + "\")}");
    // A job keeps its pages' scripts unless told otherwise: the script is asked for (missing
    // here, it stays absolute). The shared picture is not loaded twice.
    QVERIFY(web.wasRequested(QStringLiteral("/site/s.js")));
    int shared = 0;
    for (const TestHttpServer::Request& r : web.requests())
        shared += r.target == "/site/shared.png" ? 1 : 0;
    // Both pages use this picture. The second finds it stored by the first and names the same file
    // without a new request.
    QCOMPARE(shared, 1);

    const QByteArray site = web.url(QStringLiteral("/site/")).toUtf8();
    // The lazy picture gets a plain src as well, because without its script nothing would ever
    // copy data-src there. What could not be stored, the missing picture and the script, has its
    // full address, so the copy still finds it while the site is up.
    QCOMPARE(readAll(m_downloads + "quorvel0.htm"),
             "<link rel=stylesheet href=quorvel_files/main.css><img src=quorvel_files/pic.png "
             "srcset=\"quorvel_files/pic.png 1x, quorvel_files/big.png 2x\"><picture><source srcset=quorvel_files/s.webp>"
             "</picture><img src=\"quorvel_files/lazy.jpg\" class=lazy data-src=quorvel_files/lazy.jpg>"
             "<img src=quorvel_files/shared.png><img src=" + site + "missing.png><img src=quorvel_files/moved.png>"
             "<img src=\"quorvel_files/x.png\"><img src=\"quorvel_files/evil.png\"><script src=" + site + "s.js></script>");
    // With linking off the link to the other page is made absolute and not left alone, since the
    // copy no longer lies where the relative link would work.
    QCOMPARE(readAll(m_downloads + "quorvel1.htm"), "<img src=quorvel_files/shared.png><a href="
                                                        + (linkPages ? QByteArray("quorvel0.htm") : site + "a.htm") + ">A</a>");

    const QJsonArray record = readRecord().value(QStringLiteral("pages")).toArray();
    QCOMPARE(record.size(), 2);
    QStringList first;
    for (const QJsonValue& v : record.at(0).toObject().value(QStringLiteral("parts")).toArray())
        first << v.toString();
    // What the page names comes first, in the page's order. What the sheets name follows, because
    // a sheet has to be loaded before its contents can be known.
    QCOMPARE(first, (QStringList{"quorvel_files/main.css", "quorvel_files/pic.png", "quorvel_files/big.png",
                                 "quorvel_files/s.webp", "quorvel_files/lazy.jpg", "quorvel_files/shared.png",
                                 "quorvel_files/moved.png", "quorvel_files/x.png", "quorvel_files/evil.png",
                                 "quorvel_files/deep.css", "quorvel_files/f.woff2", "quorvel_files/bg.png"}));
    QCOMPARE(record.at(1).toObject().value(QStringLiteral("parts")).toArray(), QJsonArray{"quorvel_files/shared.png"});
    // Each part once, as it lies on disk (the style sheets rewritten), and where it came from.
    const QJsonArray requisites = readRecord().value(QStringLiteral("requisites")).toArray();
    QStringList recorded;
    for (const QJsonValue& v : requisites) {
        const QJsonObject part = v.toObject();
        const QString file = part.value(QStringLiteral("file")).toString();
        recorded << file;
        const QByteArray bytes = readAll(m_downloads + file);
        // Size and hash are those of the file as it lies there. For the two sheets that means
        // after their rewriting, so they must be taken or renewed at that point and not when the
        // reply arrives.
        QCOMPARE(part.value(QStringLiteral("size")).toInteger(), bytes.size());
        QCOMPARE(part.value(QStringLiteral("sha256")).toString().toLatin1(),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (file.endsWith(QLatin1String("moved.png")))
            QCOMPARE(part.value(QStringLiteral("finalAddress")).toString(), web.url(QStringLiteral("/site/real.png")));
    }
    // The same order and the same twelve: the second page adds no entry, because its only part is
    // in the list already.
    QCOMPARE(recorded, first);
    const QStringList log = h.logLines();
    QCOMPARE(log.filter(QStringLiteral("Stored 12 parts, ")).size(), 1);
    // The second page counts the shared picture as its part although it was not loaded again.
    QCOMPARE(log.filter(QStringLiteral("Stored 1 part, ")).size(), 1);
}

// A style sheet of a million url()s is read to the count limit and no further.
void TestFetchJob::styleSheetOfAMillionReferencesIsBounded()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<link rel=stylesheet href=big.css>");
    QByteArray body;
    body.reserve(20'000'000);
    for (int k = 0; k < 1'000'000; ++k)
        body += "a{b:url(u" + QByteArray::number(k % 2000) + ")}";
    TestHttpServer::Reply css;
    css.headers = {"Content-Type: text/css"};
    css.body = body;
    web.setReply(QStringLiteral("/big.css"), css);
    TestHttpServer::Reply none;
    none.statusLine = "HTTP/1.1 404 Not Found";
    // The star answers for every path without a reply of its own. The parts then cost a request
    // each but no storage, and what is measured is how many are asked for.
    web.setReply(QStringLiteral("*"), none);
    Harness h(m_folder);
    // The job's size limit holds for parts too: the whole sheet fits it.
    QVERIFY(h.run(request({web.url(QStringLiteral("/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("30000000"), false,
                          false, true),
                  120000));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    // The page's own reference counts: 999 of the sheet's addresses are asked for.
    QCOMPARE(web.requests().size(), 2 + 999);
    QCOMPARE(h.logLines().filter(QStringLiteral("Parts past the page's first 1000 were not stored")).size(), 1);
}

// Of three pictures of 600 bytes against a budget of 1000, one is stored; the others keep
// their addresses, and the log says so once.
void TestFetchJob::partsPastThePagesBudgetStayAbsolute()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<img src=a.png><img src=b.png><img src=c.png>");
    for (const char* name : {"a", "b", "c"}) {
        TestHttpServer::Reply picture;
        picture.headers = {"Content-Type: image/png"};
        picture.body = QByteArray(600, *name);
        web.setReply(QStringLiteral("/%1.png").arg(QLatin1String(name)), picture);
    }
    Harness h(m_folder);
    // Set on the runner directly, so it holds for this job only; a runner made for an update would
    // not have it. The first number is the budget in bytes for one page's parts.
    h.fetcher.findChild<FetchJobRunner*>()->setPartBounds(1000, 100);
    QVERIFY(h.run(request({web.url(QStringLiteral("/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("50000"), false,
                          false, true)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    const QStringList stored = QDir(m_downloads + QStringLiteral("quorvel_files")).entryList(QDir::Files);
    // Two pictures would make 1200 bytes and break the budget of 1000. Which of the three is
    // stored is left open, since that may depend on which one arrives first.
    QCOMPARE(stored.size(), 1);
    QByteArray expected;
    for (const char* name : {"a", "b", "c"}) {
        const QString file = QStringLiteral("%1.png").arg(QLatin1String(name));
        // Built from what is in the folder: the stored picture is named by its file and the other
        // two by their address, whichever they are.
        expected += "<img src=" + (stored.contains(file) ? "quorvel_files/" + file : web.url(QLatin1Char('/') + file)).toUtf8() + ">";
    }
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), expected);
    const QStringList log = h.logLines();
    QCOMPARE(log.filter(QStringLiteral("Parts past the page's budget of 1000 bytes were not stored")).size(), 1);
    // The bytes reported are those of stored parts alone. The two that were given up do not count.
    QCOMPARE(log.filter(QStringLiteral("Stored 1 part, 600 bytes")).size(), 1);
}

// What a style sheet uses is loaded after the sheet, and still from what is left of the
// page's budget: a sheet and a picture of 700 bytes leave no room for its 600-byte background.
void TestFetchJob::budgetHoldsForWhatStyleSheetsUse()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"), "<link rel=stylesheet href=s.css><img src=a.png>");
    TestHttpServer::Reply reply;
    reply.headers = {"Content-Type: text/css"};
    // The rule is 24 characters long and the 76 spaces bring the sheet to exactly 100 bytes. With
    // the picture of 600 that makes 700, and the 300 left are too few for the background of 600.
    reply.body = "b{background:url(b.png)}" + QByteArray(76, ' ');
    web.setReply(QStringLiteral("/s.css"), reply);
    reply.headers = {"Content-Type: image/png"};
    reply.body = QByteArray(600, 'a');
    web.setReply(QStringLiteral("/a.png"), reply);
    web.setReply(QStringLiteral("/b.png"), reply);
    Harness h(m_folder);
    h.fetcher.findChild<FetchJobRunner*>()->setPartBounds(1000, 100);
    QVERIFY(h.run(request({web.url(QStringLiteral("/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("50000"), false,
                          false, true)));
    QCOMPARE(QDir(m_downloads + QStringLiteral("quorvel_files")).entryList(QDir::Files, QDir::Name),
             (QStringList{"a.png", "s.css"}));
    // The sheet is rewritten even though its picture was refused: it now lies in another place, so
    // the relative name has to become the full address.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel_files/s.css")),
             "b{background:url(\"" + web.url(QStringLiteral("/b.png")).toUtf8() + "\")}" + QByteArray(76, ' '));
    const QStringList log = h.logLines();
    QCOMPARE(log.filter(QStringLiteral("Parts past the page's budget of 1000 bytes were not stored")).size(), 1);
    // The sheet counts with the 100 bytes that were received, although the address written into it
    // has made the file longer.
    QCOMPARE(log.filter(QStringLiteral("Stored 2 parts, 700 bytes")).size(), 1);
}

// With the server gone, Quorvel's own view of a stored page shows its pictures from the
// job's folder: a plain one and a lazy one.
// Each kind of element that shows a file of its own: the file is stored and the copy names it.
void TestFetchJob::storesWhatMediaObjectsAndDrawingsShow()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/p.htm"),
                "<object data=diagram.svg type=image/svg+xml></object><embed src=e.svg>"
                "<video src=movie.mp4 poster=poster.png><source src=v.webm><track src=en.vtt></video>"
                "<audio src=a.ogg></audio><svg><image href=h.png /><image xlink:href=x.png /></svg>"
                "<img data-srcset=\"lazy.png 2x\">");
    const struct {
        const char* name;
        const char* type;
    } files[] = {{"diagram.svg", "image/svg+xml"}, {"e.svg", "image/svg+xml"}, {"movie.mp4", "video/mp4"},
                 {"poster.png", "image/png"},     {"v.webm", "video/webm"},   {"en.vtt", "text/vtt"},
                 {"a.ogg", "audio/ogg"},          {"h.png", "image/png"},     {"x.png", "image/png"},
                 {"lazy.png", "image/png"}};
    for (const auto& f : files) {
        TestHttpServer::Reply reply;
        reply.headers = {QByteArray("Content-Type: ") + f.type};
        // Each reply says its own name, so a file stored under the name of another one would be
        // found out.
        reply.body = QByteArray("bytes of ") + f.name;
        web.setReply(QLatin1Char('/') + QLatin1String(f.name), reply);
    }
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("50000"), false,
                          false, true)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    const QString parts = m_downloads + QStringLiteral("quorvel_files/");
    const QByteArray page = readAll(m_downloads + "quorvel0.htm");
    for (const auto& f : files) {
        // Looked up by the name before the dot, because the ending may come from the type and not
        // from the address. Exactly one match also rules out a second copy.
        const QStringList stored = QDir(parts).entryList({QFileInfo(QLatin1String(f.name)).baseName() + QStringLiteral(".*")}, QDir::Files);
        QVERIFY2(stored.size() == 1, f.name);
        QCOMPARE(readAll(parts + stored.first()), QByteArray("bytes of ") + f.name);
        QVERIFY2(page.contains("quorvel_files/" + stored.first().toUtf8()), page.constData());
    }
    // As with data-src, the plain attribute is added in front, here with the density 2x kept.
    QVERIFY2(page.contains("<img srcset=\"quorvel_files/lazy.png 2x\""), page.constData());
    // One check over everything: no address of the server is left, so the copy needs it for none
    // of its parts.
    QVERIFY2(!page.contains(web.url().toUtf8()), page.constData());
}

// A page that sends its reader on with a refresh: its copy opens the stored page, and one
// out of the job its address.
void TestFetchJob::redirectPageLeadsToTheStoredPage()
{
    TestHttpServer web;
    // Two refreshes in different dress: the first in double quotes with a small url, the second in
    // single quotes with a large one. Only the address after the equals sign may change, and the
    // delay and spelling stay.
    web.setHtml(QStringLiteral("/r.htm"), "<meta http-equiv=refresh content=\"0; url=new/target.htm\">"
                                          "<meta http-equiv=refresh content='1;URL=/gone.htm'>");
    web.setHtml(QStringLiteral("/new/target.htm"), "<p>here");
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/r.htm")), web.url(QStringLiteral("/new/target.htm"))}, 2,
                          QStringLiteral("5"), QStringLiteral("50000"), false, true, false)));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    // The first target was fetched by this job and becomes its file. The second was not, and a
    // relative address would lead nowhere from the folder, so it gets its full one.
    QCOMPARE(readAll(m_downloads + "quorvel0.htm"), "<meta http-equiv=refresh content=\"0; url=quorvel1.htm\">"
                                                     "<meta http-equiv=refresh content='1;URL="
                                                         + web.url(QStringLiteral("/gone.htm")).toUtf8() + "'>");
}

// A job that keeps its scripts stores a classic script and a module with what it imports,
// points the module at the stored file, and the copy runs both without the server.
void TestFetchJob::keptScriptsRunOffline()
{
    // Declared outside the block, which the server does not outlive. Everything after the block
    // works on files alone.
    const QString parts = m_downloads + QStringLiteral("quorvel_files/");
    {
        TestHttpServer web;
        web.setHtml(QStringLiteral("/site/p.htm"),
                    "<html><body><p id=c>not run</p><p id=m>not run</p><link rel=modulepreload href=mod/main.js>"
                    "<script src=classic.js></script><script type=module src=mod/main.js></script></body></html>");
        const auto serve = [&web](const QString& path, const QByteArray& body) {
            TestHttpServer::Reply reply;
            reply.headers = {"Content-Type: text/javascript"};
            reply.body = body;
            web.setReply(path, reply);
        };
        serve(QStringLiteral("/site/classic.js"), "document.getElementById('c').textContent = 'classic ran';");
        // The import leads up and into another folder and has a query, none of which exists among
        // the stored files.
        serve(QStringLiteral("/site/mod/main.js"),
              "import { word } from '../lib/dep.js?v=2';\ndocument.getElementById('m').textContent = word;");
        serve(QStringLiteral("/site/lib/dep.js?v=2"), "export const word = 'module ran';");
        Harness h(m_folder);
        QVERIFY(h.run(request({web.url(QStringLiteral("/site/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("50000"),
                              false, false, true)));
        QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
        QCOMPARE(QDir(parts).entryList(QDir::Files, QDir::Name), (QStringList{"classic.js", "dep.js", "main.js"}));
        // The leading ./ is needed: a module specifier without it is a bare name to a browser,
        // which does not look for it beside the importing file.
        QCOMPARE(readAll(parts + "main.js"),
                 QByteArray("import { word } from './dep.js';\ndocument.getElementById('m').textContent = word;"));
        int asked = 0;
        for (const TestHttpServer::Request& r : web.requests())
            asked += r.target == "/site/mod/main.js";
        QCOMPARE(asked, 1);
    }
    const QByteArray page = readAll(m_downloads + "quorvel0.htm");
    // All three places are checked, since a preload that still named the site would fail offline
    // even with the script itself in order.
    QVERIFY2(page.contains("<script src=quorvel_files/classic.js>") && page.contains("src=quorvel_files/main.js>")
                 && page.contains("href=quorvel_files/main.js>"),
             page.constData());

    const QString chromium = QStringLiteral("/usr/bin/chromium");
    // The rest needs a real browser. Without one the test is reported as skipped and not as
    // passed, though the checks above have been made by then.
    if (!QFileInfo(chromium).isExecutable())
        QSKIP("No /usr/bin/chromium to open the copy with");
    // A profile of its own, thrown away afterwards, so the user's settings, cache and extensions
    // can neither help nor disturb.
    QTemporaryDir profile;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--disable-extensions"),
                          QStringLiteral("--user-data-dir=") + profile.path(),
                          // A module is fetched as a cross-origin request, which file: pages make only so.
                          QStringLiteral("--allow-file-access-from-files"), QStringLiteral("--dump-dom"),
                          QUrl::fromLocalFile(m_downloads + QStringLiteral("quorvel0.htm")).toString()};
    // The browser refuses to run as root with its sandbox on, as it would in many containers.
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    const ProgramRun run = runProgram(chromium, arguments, {}, {}, {}, 120'000);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.right(2000).constData());
    // The dumped page is written out anew by the browser, which puts quotes around the id that the
    // stored file has none for.
    QVERIFY2(run.out.contains("<p id=\"c\">classic ran</p>"), run.out.constData());
    QVERIFY2(run.out.contains("<p id=\"m\">module ran</p>"), run.out.constData());
}

void TestFetchJob::storedCopyShowsItsPicturesOffline()
{
    {
        TestHttpServer web;
        web.setHtml(QStringLiteral("/p.htm"), "<p>text<img src=plain.png><img class=lazy data-src=lazy.png>");
        // Two sizes that cannot be mistaken for one another or for a placeholder. The width also
        // decides below which address gets which picture.
        for (const QSize size : {QSize(3, 5), QSize(7, 2)}) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(QImage(size, QImage::Format_RGB32).save(&buffer, "PNG"));
            TestHttpServer::Reply picture;
            picture.headers = {"Content-Type: image/png"};
            picture.body = png;
            web.setReply(size.width() == 3 ? QStringLiteral("/plain.png") : QStringLiteral("/lazy.png"), picture);
        }
        Harness h(m_folder);
        QVERIFY(h.run(request({web.url(QStringLiteral("/p.htm"))}, 2, QStringLiteral("5"), QStringLiteral("50000"),
                              false, false, true)));
    }
    // Made after the block above, so the server is gone: a picture that appears now can only have
    // come from the folder.
    Webster w;
    w.resize(400, 300);
    w.show();
    w.setLoadImages(true);
    w.LoadURL(QUrl::fromLocalFile(m_downloads + QStringLiteral("quorvel0.htm")).toString(), 0);
    // Loading goes on in the event loop, so the state is asked for repeatedly until it is 0 or the
    // time for trying is up.
    QTRY_COMPARE(w.LoadState(), 0);
    const auto shown = [this, &w](const QString& name) {
        const QUrl url = QUrl::fromLocalFile(m_downloads + QStringLiteral("quorvel_files/") + name);
        // Asks the document for the picture under the address of its stored file. Until it has
        // been loaded the pixmap is empty and its size is 0 by 0, which is why the comparisons are
        // repeated.
        return w.view()->document()->resource(QTextDocument::ImageResource, url).value<QPixmap>().size();
    };
    QTRY_COMPARE(shown(QStringLiteral("plain.png")), QSize(3, 5));
    QTRY_COMPARE(shown(QStringLiteral("lazy.png")), QSize(7, 2));
}

void TestFetchJob::busyServerIsAskedAgain_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("retryAfter"); // "" none; "date" two or three seconds ahead
    QTest::addColumn<bool>("storedAtLast");    // the second try is answered
    QTest::addColumn<QString>("reason");       // of the failure after the last try
    QTest::addColumn<QList<qint64>>("waits");  // the waits logged, in seconds; -1 any of 1 to 3

    QTest::newRow("429, seconds") << QByteArray("HTTP/1.1 429 Too Many Requests") << QByteArray("1") << true << ""
                                  << QList<qint64>{1};
    QTest::newRow("503, HTTP date") << QByteArray("HTTP/1.1 503 Service Unavailable") << QByteArray("date") << true << ""
                                    << QList<qint64>{-1};
    // Without a Retry-After the waits grow from the value given to setBusyWait, which is 1 second
    // in this test: first 1, then 2. After the third refusal the job gives up.
    QTest::newRow("503, none: 1 s, then 2 s") << QByteArray("HTTP/1.1 503 Service Unavailable") << QByteArray() << false
                                              << "Service unavailable" << QList<qint64>{1, 2};
    // A Retry-After of 0 is a valid answer and not a missing one: the job asks again at once, but
    // no more often than with any other wait.
    QTest::newRow("429 to the end") << QByteArray("HTTP/1.1 429 Too Many Requests") << QByteArray("0") << false
                                    << "Too many requests" << QList<qint64>{0, 0};
}

void TestFetchJob::busyServerIsAskedAgain()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, storedAtLast);
    QFETCH(QString, reason);
    QFETCH(QList<qint64>, waits);

    qint64 date = 0; // ms since 1970
    if (retryAfter == "date") {
        // Cut to whole seconds, as the header can carry no less, and then moved 3 ahead. At 10.7 s
        // this gives 13 s, a wait of 2.3 s, so the time left is always more than 2 and at most 3
        // seconds at this point.
        date = (QDateTime::currentMSecsSinceEpoch() / 1000 + 3) * 1000;
        retryAfter = QDateTime::fromMSecsSinceEpoch(date, QTimeZone::utc())
                         .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                         .toLatin1();
    }
    QList<QByteArray> headers{"Content-Type: text/html"};
    if (!retryAfter.isEmpty())
        headers << "Retry-After: " + retryAfter;
    const TestHttpServer::Reply busy = makeReply(statusLine, "<p>later</p>", headers);
    TestHttpServer web;
    // With a single reply in the list the server gives it every time. With two, the first try is
    // refused and the second is answered.
    web.setReplies(QStringLiteral("/busy"), storedAtLast ? QList<TestHttpServer::Reply>{busy, makeReply("HTTP/1.1 200 OK", "<p>now</p>", {"Content-Type: text/html"})}
                                                         : QList<TestHttpServer::Reply>{busy});
    web.setHtml(QStringLiteral("/next"), "<p>next</p>");
    const QString address = web.url(QStringLiteral("/busy"));
    Harness h(m_folder);
    h.fetcher.setBusyWait(1);
    QVERIFY(h.run(request({address, web.url(QStringLiteral("/next"))})));

    // Each wait and each new try is logged, in order; the last answer decides.
    QStringList expected;
    // Each refusal gives three lines: loaded, the wait, the new try. For waits of 1 and 2 that
    // makes six lines, with tries 2 of 3 and 3 of 3, before the last answer adds two more.
    for (qsizetype k = 0; k < waits.size(); ++k) {
        expected << QStringLiteral("Loaded ") + address;
        // The two texts tell who chose the wait: the job itself, which then names the status code,
        // or the server with its header.
        if (retryAfter.isEmpty())
            expected << QStringLiteral("Server answered %1, waiting %2 s: ").arg(HtmlReply::statusCode(statusLine)).arg(waits.at(k)) + address;
        else
            expected << QStringLiteral("Server asked to wait %1 s: ").arg(waits.at(k)) + address;
        expected << QStringLiteral("Trying again (%1 of %2): ").arg(k + 2).arg(storedAtLast ? 3 : waits.size() + 1) + address;
    }
    expected << QStringLiteral("Loaded ") + address;
    // The page stored at last is 10 bytes long. A refusal that lasts is reported like any other
    // error reply.
    expected << (storedAtLast ? QStringLiteral("Wrote 10 bytes to file '%1quorvel0.htm'").arg(m_downloads)
                              : QStringLiteral("Server reports: \"%1\"").arg(reason));
    QStringList log = h.logLines().mid(0, expected.size());
    if (date > 0) {
        // Whole seconds, rounded up, from when the reply came.
        static const QRegularExpression dateWait(QStringLiteral("^Server asked to wait [123] s: "));
        QVERIFY2(log.value(1).contains(dateWait), qPrintable(log.value(1)));
        // The wait depends on how much of the second had passed, so the number is replaced by the
        // -1 that the row uses for it. After that the log can be compared as a whole.
        log[1].replace(dateWait, QStringLiteral("Server asked to wait -1 s: "));
    }
    QCOMPARE(log, expected);
    QCOMPARE(h.logLines().value(expected.size()), QStringLiteral("Loaded ") + web.url(QStringLiteral("/next")));

    // The server was asked again only once each wait had passed.
    QList<TestHttpServer::Request> asked;
    for (const TestHttpServer::Request& r : web.requests()) {
        if (r.target == "/busy")
            asked << r;
    }
    QCOMPARE(asked.size(), waits.size() + 1);
    for (qsizetype k = 0; k < waits.size(); ++k)
        QVERIFY2(asked.at(k + 1).receivedAt - asked.at(k).receivedAt >= qMax<qint64>(0, waits.at(k)) * 1000,
                 qPrintable(QString::number(asked.at(k + 1).receivedAt - asked.at(k).receivedAt)));
    if (date > 0)
        QVERIFY(asked.at(1).receivedAt >= date);
    // The row with the date has to show this text as well, although its wait may be logged as 2 or
    // 3 seconds: the status counts down to 1. Waits of 0 show nothing.
    QVERIFY(h.statuses.contains(QStringLiteral("Waiting 1 s: the server asked to slow down")) || waits.first() == 0);

    // The next page follows either way; a page still refused is not stored.
    const QString next = storedAtLast ? QStringLiteral("quorvel1.htm") : QStringLiteral("quorvel0.htm");
    QCOMPARE(readAll(m_downloads + next), QByteArray("<p>next</p>"));
    if (storedAtLast)
        QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>now</p>"));
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
}

void TestFetchJob::transientFailureIsTriedOnceMore_data()
{
    QTest::addColumn<QString>("failure");  // reset, cut, silent or gone
    QTest::addColumn<bool>("storedAtLast"); // the second try is answered whole
    QTest::addColumn<qint64>("pause");
    QTest::addColumn<int>("requests");

    // The number of requests is the heart of each row: two tries for a failure on the way,
    // whatever comes of the second.
    QTest::newRow("reset, then whole") << "reset" << true << qint64(0) << 2;
    QTest::newRow("cut, then whole") << "cut" << true << qint64(1) << 2;
    QTest::newRow("cut twice") << "cut" << false << qint64(0) << 2;
    QTest::newRow("silent, then answered") << "silent" << true << qint64(0) << 2;
    // The second reply would be a whole page. A job that tried again after a 404 would store it
    // and fail the check that there is no file.
    QTest::newRow("an error reply is no transient failure") << "gone" << true << qint64(0) << 1;
}

void TestFetchJob::transientFailureIsTriedOnceMore()
{
    QFETCH(QString, failure);
    QFETCH(bool, storedAtLast);
    QFETCH(qint64, pause);
    QFETCH(int, requests);

    // One reply with one of three faults switched on: closed in the middle of its 4000 bytes,
    // never sent, or the connection reset.
    TestHttpServer::Reply failed = makeReply("HTTP/1.1 200 OK", QByteArray(4000, 'c'), {"Content-Type: text/html"});
    failed.closeMidBody = failure == QLatin1String("cut");
    failed.neverAnswer = failure == QLatin1String("silent");
    failed.reset = failure == QLatin1String("reset");
    if (failure == QLatin1String("gone"))
        failed = makeReply("HTTP/1.1 404 Not Found", "gone");
    const TestHttpServer::Reply whole = makeReply("HTTP/1.1 200 OK", "<p>whole</p>", {"Content-Type: text/html"});
    TestHttpServer web;
    // When the row expects no success the broken reply is the only one and is given for both
    // tries.
    web.setReplies(QStringLiteral("/page"), storedAtLast ? QList<TestHttpServer::Reply>{failed, whole}
                                                         : QList<TestHttpServer::Reply>{failed});
    const QString address = web.url(QStringLiteral("/page"));
    Harness h(m_folder);
    h.fetcher.setPagePause(pause);
    // The time-out of 1 second keeps the silent row short, as it is what ends the first try there.
    QVERIFY(h.run(request({address}, 2, QStringLiteral("1"))));

    const QStringList log = h.logLines();
    QCOMPARE(web.requests().size(), requests);
    if (requests == 1) {
        QCOMPARE(log.value(1), QStringLiteral("Server reports: \"Page not found\""));
        QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel0.htm")));
        return;
    }
    const QString first = failure == QLatin1String("silent") ? address + QStringLiteral(" did not respond")
                                                              : QStringLiteral("Load failed for ") + address + QStringLiteral(": ");
    QVERIFY2(log.value(0).startsWith(first), qPrintable(log.value(0)));
    QCOMPARE(log.value(1), QStringLiteral("Trying again (2 of 2): ") + address);
    // After the pause between pages.
    QVERIFY(web.requests().at(1).receivedAt - web.requests().at(0).receivedAt >= pause * 1000);
    if (storedAtLast) {
        QCOMPARE(log.mid(2, 2), QStringList({QStringLiteral("Loaded ") + address,
                                             QStringLiteral("Wrote 12 bytes to file '%1quorvel0.htm'").arg(m_downloads)}));
        QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), QByteArray("<p>whole</p>"));
    } else {
        QVERIFY2(log.value(2).startsWith(first), qPrintable(log.value(2)));
        // Failure, new try, failure, and then nothing more. A page cut off by the connection is
        // not stored in part, unlike one cut at the size limit.
        QCOMPARE(log.size(), 3);
        QVERIFY(!QFile::exists(m_downloads + QStringLiteral("quorvel0.htm")));
    }
}

namespace {

// The files of the results for query in the user's search index.
QStringList searchFiles(const QString& query)
{
    SearchIndex index;
    QString error;
    QList<SearchIndex::Result> results;
    // Looks for the file first, since opening would create an index where there is none. Each
    // failure gives an empty list and no error, so a caller can simply ask again until the index
    // is ready.
    if (!QFileInfo::exists(SearchIndex::defaultPath()) || !index.open(SearchIndex::defaultPath(), &error)
        || !index.search(SearchQuery::parse(query), 10, &results, &error))
        return {};
    QStringList files;
    for (const SearchIndex::Result& r : results)
        files.append(r.path);
    return files;
}

} // namespace

// At the job's end its pages go into the search index, away from the window's thread.
void TestFetchJob::storedPagesBecomeSearchable()
{
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), "<title>Aardvarks</title><p>The aardvark digs burrows.</p>");
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html"))})));
    // The job ends before its pages are indexed, as that is done in the background, so the search
    // is repeated until the file turns up.
    QTRY_COMPARE(searchFiles(QStringLiteral("burrows")), QStringList{m_downloads + QStringLiteral("quorvel0.htm")});
    // Waits for the indexing to end, so that a complaint it might still log has had its chance
    // before the log is searched for one.
    BackgroundIndexer::waitForAll();
    QVERIFY(!h.logLines().join(QLatin1Char('\n')).contains(QLatin1String("Search index")));
}

// A search index that cannot be written costs one log line; the job ends as it would have,
// with its record.
void TestFetchJob::unwritableSearchIndexLeavesTheJobAsItWas()
{
    {
        // Opening creates the index while the folder can still be written. The object ends with
        // the block, so the test holds no connection of its own when the job comes to it.
        SearchIndex made;
        QString error;
        QVERIFY2(made.open(SearchIndex::defaultPath(), &error), qPrintable(error));
    }
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), "<title>Aardvarks</title><p>The aardvark digs burrows.</p>");
    // The folder takes no new file: the database's log cannot be made there.
    UnwritableFile unwritable(SearchIndex::defaultPath(), UnwritableFile::Refused::Folder);
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html"))})));
    // Checked right after the run: status, count and record are complete whatever becomes of the
    // indexing, whose line in the log may come later.
    QCOMPARE(h.fetcher.statusText(), QStringLiteral("Done"));
    QCOMPARE(h.fetcher.findChild<FetchJobRunner*>()->pagesStored(), 1);
    QCOMPARE(readRecord().value(QStringLiteral("pages")).toArray().size(), 1);
    QTRY_COMPARE(h.logLines().filter(QStringLiteral("Search index not updated: ")).size(), 1);
    BackgroundIndexer::waitForAll();
    // Makes sure that the obstacle was really met. If nothing had been refused, the log line would
    // have some other cause.
    QVERIFY(unwritable.refusals() > 0);
}

// A page cut at the limit says so in the log, the index and the record, as the job
// stores it and as an update replaces it; a page of exactly the limit is whole.
void TestFetchJob::cutPageIsMarked_data()
{
    QTest::addColumn<int>("first");  // the page's size as the job finds it
    QTest::addColumn<int>("second"); // as the update finds it; 0 for no update
    QTest::newRow("past the limit") << 3000 << 0;
    // The limit itself still counts as whole: of the rows around it, 999 and 1000 are not marked,
    // and anything above 1000 is.
    QTest::newRow("exactly the limit") << 1000 << 0;
    QTest::newRow("below the limit") << 999 << 0;
    QTest::newRow("an update, still cut") << 3000 << 2000;
    QTest::newRow("an update, no longer cut") << 3000 << 500;
    QTest::newRow("an update, cut now") << 500 << 3000;
}

void TestFetchJob::cutPageIsMarked()
{
    QFETCH(int, first);
    QFETCH(int, second);
    const auto body = [](int size, char fill) {
        const QByteArray title = "<title>Big</title>";
        // Fills up to exactly the size asked for. The title takes 18 bytes, so a page of 1000 has
        // 982 of the filler. The title lies within the limit in every row, so a cut page has one
        // too.
        return title + QByteArray(size - title.size(), fill);
    };
    TestHttpServer web;
    QList<TestHttpServer::Reply> replies{makeReply("HTTP/1.1 200 OK", body(first, 'a'), {"Content-Type: text/html"})};
    // A second reply is served only for the rows that update. Its other filler tells the two pages
    // apart even where both are cut to 1000 bytes.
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
    // The note stands inside the link, after the title. A page that is whole has the title alone,
    // which the next line checks from the other side.
    QCOMPARE(index.contains(QStringLiteral(">Big") + note + QStringLiteral("</A>")), cutFirst);
    QCOMPARE(index.contains(QStringLiteral(">Big</A>")), !cutFirst);
    QJsonObject page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    // A whole page has no such key, in place of one that says false, so a reader has to take a
    // missing key for whole.
    QCOMPARE(page.value(QStringLiteral("cut")), cutFirst ? QJsonValue(true) : QJsonValue(QJsonValue::Undefined));
    if (second == 0)
        return;

    const qsizetype linesBefore = h.logLines().size();
    QVERIFY(h.fetchAgain());
    const bool cutSecond = second > 1000;
    // The log still holds the lines of the first job, among them perhaps the same line, so only
    // what came after them is looked at.
    QCOMPARE(h.logLines().mid(linesBefore).contains(line), cutSecond);
    // The new page is cut by the same limit. The update takes its settings from the record, so the
    // 1000 bytes of the first request must have been written there.
    QCOMPARE(readAll(m_downloads + QStringLiteral("quorvel0.htm")), body(second, 'b').left(1000));
    const QStringList indexLines = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm"))).split(QStringLiteral("\r\n"));
    const QStringList checked = indexLines.filter(QStringLiteral("</A> changed"));
    QCOMPARE(checked.size(), 1);
    // In the update's entry the note follows the result of the check and not the title.
    QCOMPARE(checked.first().contains(QStringLiteral("</A> changed") + note + QStringLiteral(" | checked")), cutSecond);
    page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    // The mark follows the page now stored: it goes away when the new page is whole and appears
    // when it is not, whatever the first one was.
    QCOMPARE(page.value(QStringLiteral("cut")), cutSecond ? QJsonValue(true) : QJsonValue(QJsonValue::Undefined));
}

void TestFetchJob::fetchAgainAsksOnlyForWhatChanged()
{
    const QByteArray html = "Content-Type: text/html";
    TestHttpServer web;
    const QByteArray lastModified = "Mon, 14 Dec 2026 09:30:00 GMT";
    // Each address has two replies, one for the job and one for the update. The 304 has no body,
    // so a job that took it for a page would store an empty file.
    web.setReplies(QStringLiteral("/etag.html"), {makeReply("HTTP/1.1 200 OK", "<p>etag</p>", {html, "ETag: \"v1\""}),
                                                  makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"v1\""})});
    web.setReplies(QStringLiteral("/dated.html"),
                   {makeReply("HTTP/1.1 200 OK", "<p>dated</p>", {html, "Last-Modified: " + lastModified}),
                    makeReply("HTTP/1.1 304 Not Modified", "", {})});
    // No validators: the same bytes again are unchanged.
    web.setReplies(QStringLiteral("/same.html"), {makeReply("HTTP/1.1 200 OK", "<p>same</p>", {html}),
                                                  makeReply("HTTP/1.1 200 OK", "<p>same</p>", {html})});
    // The new page swaps its link for another one and keeps its two pictures, so the update has to
    // adjust and link it anew as the first job did.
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
    // Five pages and the two pictures of the fourth.
    QCOMPARE(firstRequests, 7);

    QVERIFY(h.fetchAgain());

    // One request a page, and one for each of the changed page's pictures, each with its validators.
    const QList<TestHttpServer::Request> asked = web.requests().mid(firstRequests);
    // Seven again, but not because everything was loaded: the five pages are asked about, and of
    // their parts only those of the changed page. Unchanged pages cause no requests for what they
    // use.
    QCOMPARE(asked.size(), 7);
    // The raw text of the first request for a target, headers included, or nothing if it was not
    // asked for.
    const auto sent = [&](const char* target) {
        for (const TestHttpServer::Request& r : asked) {
            if (r.target == target)
                return r.raw;
        }
        return QByteArray();
    };
    // A page is asked about with what its server gave for the purpose: its tag if there was one,
    // otherwise the date, sent back letter for letter. Without either the request is a plain one,
    // and the bytes are compared.
    QVERIFY(sent("/etag.html").contains("\r\nIf-None-Match: \"v1\"\r\n"));
    QVERIFY(sent("/dated.html").contains("\r\nIf-Modified-Since: " + lastModified + "\r\n"));
    QVERIFY(!sent("/same.html").contains("If-"));
    QVERIFY(sent("/pic.png").contains("If-None-Match: \"p1\""));

    const QStringList log = h.logLines();
    // The two pages with a 304 and the one with equal bytes are unchanged, the 404 is gone, and
    // the fourth has changed.
    QCOMPARE(log.last(), QStringLiteral("3 unchanged, 1 changed, 1 gone"));
    QVERIFY(log.contains(QStringLiteral("Unchanged: ") + addresses.at(0)));

    // The changed page replaced its file; the earlier copy is kept byte for byte beside it.
    const QStringList versions = QDir(m_downloads).entryList({QStringLiteral("quorvel3-*.htm")});
    // The earlier copy gets a name of its own made from the page's number, while the new page
    // takes over the old name, so that links from other pages go on working.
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
    // A page the server no longer has keeps its stored copy. The copy may be the last one there
    // is.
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
    // The list follows the new page: the old logo is no longer in it, although its file is still
    // in the folder.
    QCOMPARE(news.value(QStringLiteral("parts")).toArray(),
             QJsonArray({QStringLiteral("quorvel_files/pic.png"), QStringLiteral("quorvel_files/logo-2.png")}));
    const QJsonArray kept = news.value(QStringLiteral("versions")).toArray();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("file")).toString(), versions.first());
    // The version's hash is that of the page as it was stored and linked, not of what the server
    // once sent, so it can be checked against the file.
    QCOMPARE(kept.at(0).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
             QCryptographicHash::hash(oldNews, QCryptographicHash::Sha256).toHex());
    QVERIFY(pages.at(4).toObject().contains(QStringLiteral("goneSince")));
    // Three parts for two pictures: the old logo stays recorded because the earlier copy uses it.
    QCOMPARE(record.value(QStringLiteral("requisites")).toArray().size(), 3);

    const QString index = QString::fromUtf8(readAll(m_downloads + QStringLiteral("index.htm")));
    QVERIFY(index.contains(QStringLiteral("(checked again)")));
    QVERIFY(index.contains(QStringLiteral("</A> changed | checked ")));
    QVERIFY(index.contains(QStringLiteral("\">earlier copy</A>")));
    QVERIFY(index.contains(QStringLiteral("</A> gone since ")));
    // Each page gets a line in the index for the update, unchanged ones too, so the three of them
    // appear here.
    QCOMPARE(index.count(QStringLiteral("</A> unchanged | checked ")), 3);
}

// A full disk may take the record's write and leave room for the page's: the page is then
// not replaced, so that the record still says what the folder holds, and the job fails.
void TestFetchJob::pageIsNotReplacedWhileTheRecordCannotSaySo()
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
    // Makes sure that the limit set below falls between the two files: the record must be too
    // large for 300 bytes and the page small enough. Otherwise the test would pass without showing
    // anything.
    QVERIFY(recordBefore.size() > 400 && pageBefore.size() < 200);
    {
        FileSizeLimit small(300);
        QVERIFY(small.isSet());
        // True says that the update came to its end in time, not that it succeeded. The failure is
        // read from recordFailed below.
        QVERIFY(h.fetchAgain());
    }
    QCOMPARE(readAll(page), pageBefore);
    QCOMPARE(readAll(recordPath), recordBefore);
    // No earlier copy may be left lying around either, since no page took its place and the record
    // does not know of it.
    QCOMPARE(QDir(m_downloads).entryList({QStringLiteral("quorvel0-*")}), QStringList());
    QVERIFY(h.logLines().contains(QStringLiteral("Not replaced, the record could not say so: ") + page));
    QVERIFY(h.fetcher.findChildren<FetchJobRunner*>().last()->recordFailed());
    // Called for its checks alone: the size and hash in the record must still fit the file.
    readRecord();
}

// An update that finds a page changed and its style sheet not keeps what the sheet uses
// among the page's parts.
void TestFetchJob::unchangedStyleSheetKeepsItsPartsInThePagesList()
{
    const QByteArray html = "Content-Type: text/html";
    TestHttpServer web;
    // Only the paragraph differs between the two pages, so the page is rewritten while its sheet
    // answers with a 304.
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
    QVERIFY(h.fetchAgain());
    const QJsonObject page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    // Equal in order as well: the sheet first, then what it uses. A list with the sheet alone
    // would make the background look like a file that the page does not need.
    QCOMPARE(page.value(QStringLiteral("parts")).toArray(), partsBefore);
}

// As a style sheet's: a stored module found unchanged names, rewritten already, what it
// imports, and the page's list keeps those files.
void TestFetchJob::unchangedModuleKeepsWhatItImportsInThePagesList()
{
    const QByteArray html = "Content-Type: text/html";
    const QByteArray js = "Content-Type: text/javascript";
    TestHttpServer web;
    web.setReplies(QStringLiteral("/a.html"),
                   {makeReply("HTTP/1.1 200 OK", "<script type=module src=m.js></script><p>one</p>", {html}),
                    makeReply("HTTP/1.1 200 OK", "<script type=module src=m.js></script><p>two</p>", {html})});
    web.setReplies(QStringLiteral("/m.js"), {makeReply("HTTP/1.1 200 OK", "import './lib/d.js';", {js, "ETag: \"m1\""}),
                                             makeReply("HTTP/1.1 304 Not Modified", "", {})});
    web.setReplies(QStringLiteral("/lib/d.js"), {makeReply("HTTP/1.1 200 OK", "export {};", {js})});
    Harness h(m_folder);
    QVERIFY(h.run(request({web.url(QStringLiteral("/a.html"))}, 2, QStringLiteral("5"), QStringLiteral("10000000"), false, true, true)));
    const QJsonArray partsBefore = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject().value(QStringLiteral("parts")).toArray();
    QCOMPARE(partsBefore, QJsonArray({QStringLiteral("quorvel_files/m.js"), QStringLiteral("quorvel_files/d.js")}));
    // The folder lib is gone from the import. In the update this name must be understood as a file
    // beside the module: taken as an address of the site it would mean /d.js, which was never
    // served.
    QCOMPARE(readAll(m_downloads + "quorvel_files/m.js"), QByteArray("import './d.js';"));
    QVERIFY(h.fetchAgain());
    const QJsonObject page = readRecord().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    // Nothing about the module has changed, so the new page must list it together with the file it
    // imports, just as before.
    QCOMPARE(page.value(QStringLiteral("parts")).toArray(), partsBefore);
}

// The moc output is included after this because JobHost and TestFetchJob, which declare Q_OBJECT,
// are defined in this source and not in a header. It has to come after both definitions.
QTEST_MAIN(TestFetchJob)
#include "tst_fetchjob.moc"
