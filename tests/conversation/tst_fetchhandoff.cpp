/*
 * Drives a download hand-off end to end: a job is checked, a header block goes into the folder's
 * index file, a fetcher process is started, and the request reaches it through a local DDE-style
 * server whose item both sides change. A fake fetcher, steered by environment variables, writes
 * what it received to files that the tests read back. Dialogs are recorded instead of shown, so a
 * test can compare the exact message with the returned Result. Each test works in a fresh download
 * folder inside one temporary folder that lasts for the whole run.
 */
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>

#include "appendtext.h"
#include "ddeitembox.h"
#include "ddeprotocol.h"
#include "ddeclient.h"
#include "ddeserver.h"
#include "fetchhandoff.h"
#include "folderlock.h"
#include "testdialogs.h"
#include "wakeups.h"

namespace {

// The marker keeps an unreadable file apart from an empty one. The hand-over test relies on this:
// with no Chromium set it expects an empty arguments file, and a file that was never written would
// give "<missing>" and fail.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY marks the running test as failed but returns from this helper alone; the
// calling test goes on. The bytes are on disk when the function returns, because QFile closes and
// flushes as it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row, so the two names must be kept in
// step.
class TestFetchHandoff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void indexHeaderIsEscapedAndExact();
    void indexFilePath_data();
    void indexFilePath();
    void appendTextToFile();
    void findFetcher_data();
    void findFetcher();
    void refusalsBeforeStarting_data();
    void refusalsBeforeStarting();
    void startFailureIsReported();
    void handshakeHandsTheRequestOver_data();
    void handshakeHandsTheRequestOver();
    void fetcherThatNeverAcknowledges();
    void fetcherThatNeverAnswers();
    void barInAFieldStopsBeforeAnythingIsWritten_data();
    void barInAFieldStopsBeforeAnythingIsWritten();
    void requestTooLongIsRefusedNotCut();
    void longRequestThroughTheItemBox();
    void socketFolderThatCannotBeUsedIsNamed_data();
    void socketFolderThatCannotBeUsedIsNamed();
    void replyWaitSleeps_data();
    void replyWaitSleeps();

private:
    FetchHandoff::Job job(const QStringList& rows) const;
    // Runs a hand-off against the fake fetcher in the given mode, with the settings' chromium.
    FetchHandoff::Result runFake(const QByteArray& mode, int replySeconds, QList<bool>* enabled,
                                 QString* stored = nullptr, const QString& chromium = QString());
    // Runs a hand-off of job j against the fake fetcher, with the item held by a hidden
    // box as the links window holds it.
    FetchHandoff::Result runFakeWithItemBox(const FetchHandoff::Job& j, QString* itemText);

    // Shared by the whole run and deleted with its contents when the test object goes. The socket
    // folder "rt" is created below it, outside the download folders, so it doesn't disturb the
    // checks that list a download folder's files.
    QTemporaryDir m_dir;
    QString m_downloads;
};

// Qt Test runs this before each test function and again before each data row. The random suffix
// gives every such run its own folder, so files left by one row, such as index.htm or request.txt,
// can't satisfy or break the checks of the next.
void TestFetchHandoff::init()
{
    QVERIFY(m_dir.isValid());
    m_downloads = m_dir.path() + QStringLiteral("/dl") + QString::number(QRandomGenerator::global()->generate());
    QVERIFY(QDir().mkpath(m_downloads));
}

// Builds a job that passes the checks before the start as long as rows isn't empty; the refusal
// tests then spoil one thing at a time. Changing a value here also changes the request text
// spelled out in handshakeHandsTheRequestOver, whose fields follow these settings.
FetchHandoff::Job TestFetchHandoff::job(const QStringList& rows) const
{
    FetchHandoff::Job j;
    j.directory = m_downloads;
    j.options.proxyName = QStringLiteral("proxy");
    j.options.proxyPort = 8080;
    j.options.linkTimeout = QStringLiteral("30");
    j.options.maxDownloadSize = QStringLiteral("100000");
    j.options.indexFileName = QStringLiteral("index.htm");
    j.options.linkPages = true;
    j.rows = rows;
    j.fetcherProgram = QStringLiteral(FAKE_FETCHER_PATH);
    j.currentDir = m_dir.path();
    j.pageTitle = QStringLiteral("Title");
    j.pageUrl = QStringLiteral("http://server/page.htm");
    return j;
}

void TestFetchHandoff::indexHeaderIsEscapedAndExact()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    const QString header = FetchHandoff::IndexHeader(QStringLiteral("A & B <i>"), QStringLiteral("http://s/?a=1&b=\"2\""), when);
    // The rule is exactly 36 hash signs, repeated here by hand so that a change of its length in
    // IndexHeader shows up. The index may already hold blocks written with that length.
    const QString hashes(36, QLatin1Char('#'));
    QCOMPARE(header, QStringLiteral("\r\n<br>") + hashes + QStringLiteral("<br>\r\n# A &amp; B &lt;i&gt;<br>\r\n"
                                                                         "# http://s/?a=1&amp;b=&quot;2&quot;<br>\r\n# ")
                         + FetchHandoff::GeneralDate(when) + QStringLiteral("<br>\r\n") + hashes + QStringLiteral("<br>"));
    // The format follows the system locale, so only its stable parts are checked: the short date
    // first, then a space, then minutes and seconds. 14:07:09 may appear as 14:07:09 or as 2:07:09
    // with a suffix, and both contain 07:09.
    const QString date = FetchHandoff::GeneralDate(when);
    QVERIFY2(date.startsWith(QLocale::system().toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')), qPrintable(date));
    QVERIFY2(date.contains(QLatin1String("07:09")) || date.contains(QLatin1String("7:09")), qPrintable(date));

    // Read back from an index holding an earlier job, with an entry after the block: the last block counts.
    const QString index = FetchHandoff::IndexHeader(QStringLiteral("old"), QStringLiteral("http://old/"), when)
                          + QStringLiteral("<A HREF=\"x\">x</A><BR>\r\n") + header + QStringLiteral("<A HREF=\"y\">y</A><BR>\r\n");
    QString title;
    QString url;
    // Reading undoes the escaping, so the title returns as "A & B <i>" and not with its entities.
    // The last check cuts 10 characters off the block, the final <br> and 6 of the 36 hashes, and
    // a block without its full closing line must be refused.
    QVERIFY(FetchHandoff::ReadIndexHeader(index, &title, &url));
    QCOMPARE(title, QStringLiteral("A & B <i>"));
    QCOMPARE(url, QStringLiteral("http://s/?a=1&b=\"2\""));
    QVERIFY(!FetchHandoff::ReadIndexHeader(header.left(header.size() - 10), &title, &url));
}

void TestFetchHandoff::indexFilePath_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("slash added") << "/home/u/dl" << "index.htm" << "/home/u/dl/index.htm";
    QTest::newRow("root") << "/" << "index.htm" << "/index.htm";
    // An empty name yields the folder itself with a slash at the end. The "index file" refusal
    // below depends on this, since a path naming a directory can't be opened for writing and the
    // message quotes it in that form.
    QTest::newRow("no name") << "/home/u/dl" << "" << "/home/u/dl/";
}

void TestFetchHandoff::indexFilePath()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(FetchHandoff::IndexFilePath(directory, name), path);
}

void TestFetchHandoff::appendTextToFile()
{
    const QString path = m_downloads + QStringLiteral("/notes.txt");
    // The first call creates the file and the second adds to it. Each text is stored as UTF-8 and
    // followed by CR LF, whatever the platform's own line ending is.
    QVERIFY(AppendTextToFile(path, QStringLiteral("one")));
    QVERIFY(AppendTextToFile(path, QStringLiteral("zwei ü")));
    QCOMPARE(readAll(path), QStringLiteral("one\r\nzwei ü\r\n").toUtf8());
    QString error;
    QVERIFY(!AppendTextToFile(m_downloads + QStringLiteral("/missing/x.txt"), QStringLiteral("x"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!AppendTextToFile(m_downloads, QStringLiteral("x"), &error));

    // A download folder may be shared: a link planted under the index's name is not
    // followed, and a FIFO there is refused at once instead of holding the window.
    const QString target = m_downloads + QStringLiteral("/target.txt");
    QVERIFY(AppendTextToFile(target, QStringLiteral("mine")));
    const QString link = m_downloads + QStringLiteral("/planted.htm");
    QVERIFY(QFile::link(target, link));
    QVERIFY(!AppendTextToFile(link, QStringLiteral("header"), &error));
    QCOMPARE(readAll(target), QByteArray("mine\r\n"));
    const QString fifo = m_downloads + QStringLiteral("/fifo.htm");
    // Opening a FIFO for writing normally blocks until some process opens it for reading. No
    // reader exists here, so an append that used a plain blocking open would hang the test at the
    // next call instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!AppendTextToFile(fifo, QStringLiteral("header"), &error));
}

// The rows fix the search order: the configured path, then "fetcher" beside the program, then
// "fetcher" in the current folder. A configured file of zero bytes counts as missing, so
// "elsewhere/empty" falls through to the current folder's copy.
void TestFetchHandoff::findFetcher_data()
{
    QTest::addColumn<QString>("configured");  // relative to the test folder
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("localExists");
    QTest::addColumn<QString>("expected");
    QTest::newRow("configured file") << "elsewhere/fetch" << true << true << "elsewhere/fetch";
    QTest::newRow("configured empty file") << "elsewhere/empty" << false << true << "fetcher";
    QTest::newRow("configured missing") << "elsewhere/gone" << false << true << "fetcher";
    QTest::newRow("nothing set") << "" << false << true << "fetcher";
    QTest::newRow("moved: beside the program first") << "elsewhere/gone" << true << true << "bin/fetcher";
    QTest::newRow("nothing set, beside the program") << "" << true << false << "bin/fetcher";
    QTest::newRow("none at all") << "elsewhere/gone" << false << false << "";
}

void TestFetchHandoff::findFetcher()
{
    QFETCH(QString, configured);
    QFETCH(bool, besideProgram);
    QFETCH(bool, localExists);
    QFETCH(QString, expected);
    const QString root = m_downloads + QStringLiteral("/cwd");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/elsewhere")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
    if (besideProgram)
        writeFile(root + QStringLiteral("/bin/fetcher"), "x");
    writeFile(root + QStringLiteral("/elsewhere/fetch"), "x");
    writeFile(root + QStringLiteral("/elsewhere/empty"), "");
    if (localExists)
        writeFile(root + QStringLiteral("/fetcher"), "x");
    // An empty setting is passed as an empty path, not as root plus a slash, which would name an
    // existing folder. The expected value is treated the same way, so "none at all" means an empty
    // result.
    const QString path = configured.isEmpty() ? QString() : root + QLatin1Char('/') + configured;
    QCOMPARE(FetchHandoff::FindFetcher(path, root + QStringLiteral("/bin"), root), expected.isEmpty() ? QString() : root + QLatin1Char('/') + expected);
}

void TestFetchHandoff::refusalsBeforeStarting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("no links") << 0 << int(FetchHandoff::Result::NoLinks);
    QTest::newRow("no fetcher") << 1 << int(FetchHandoff::Result::NoFetcher);
    QTest::newRow("index file") << 2 << int(FetchHandoff::Result::IndexFileFailed);
    QTest::newRow("folder in use") << 3 << int(FetchHandoff::Result::FolderInUse);
}

// Every refusal must leave things as they were: one warning, no change to the command state, no
// listening server and no visible file in the download folder. The kind column picks which single
// part of a good job is spoiled.
void TestFetchHandoff::refusalsBeforeStarting()
{
    QFETCH(int, kind);
    QFETCH(int, result);
    TestDialogs dialogs;
    DdeServer server;
    FetchHandoff handoff(&server);
    int enables = 0;
    handoff.setCommandsEnabled = [&enables](bool) { ++enables; };
    FetchHandoff::Job j = job({QStringLiteral("http://a/ caption")});
    QString expected;
    if (kind == 0) {
        j.rows.clear();
        expected = QStringLiteral("No links to fetch");
    } else if (kind == 1) {
        j.fetcherProgram = m_downloads + QStringLiteral("/none");
        expected = QStringLiteral("Fetcher program cannot be found\rPlease set 'Fetcher program' in configuration popup");
    } else if (kind == 2) {
        // IndexFilePath turns the empty name into the folder plus a slash, hence the "/. " at the
        // end of the expected text. The system's own wording after it varies, so only the
        // beginning is compared, and the length check further down proves that something follows.
        j.options.indexFileName.clear(); // the bare directory cannot be opened as a file
        expected = QStringLiteral("Could not open index file ") + m_downloads + QStringLiteral("/. ");
    } else {
        expected = QStringLiteral("The folder ") + j.directory + QStringLiteral(" cannot be used: another job is using it");
    }
    // Another job's fetcher holds the folder as long as this descriptor is open.
    const int held = kind == 3 ? ::open(QFile::encodeName(j.directory + QLatin1Char('/') + FolderLock::kFileName).constData(),
                                        O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                               : -1;
    QVERIFY(kind != 3 || (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0));
    // Runs on every way out from here on, including the early return of a failed check, so the
    // lock doesn't outlive the row.
    const auto unlock = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    QCOMPARE(int(handoff.run(j)), result);
    // The folder has to be claimed before the header is written; otherwise a refused job would
    // still add its block to an index that the other job is filling.
    QVERIFY(kind != 3 || !QFileInfo::exists(j.directory + QStringLiteral("/index.htm")));
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.at(0).text.startsWith(expected), qPrintable(dialogs.messages.at(0).text));
    QCOMPARE(dialogs.messages.at(0).icon, Dialogs::Icon::Warning);
    if (kind == 2)
        QVERIFY(dialogs.messages.at(0).text.size() > expected.size()); // the system's reason follows
    QCOMPARE(enables, 0);
    QVERIFY(!server.isListening());
    // QDir::Files without QDir::Hidden leaves out names starting with a dot, so a lock file named
    // that way doesn't count against the empty list.
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files), QStringList());
}

void TestFetchHandoff::startFailureIsReported()
{
    TestDialogs dialogs;
    DdeServer server;
    // Listening beforehand puts the socket below the test folder. When the server isn't listening
    // yet, run() takes the place from XDG_RUNTIME_DIR, as socketFolderThatCannotBeUsedIsNamed
    // shows, and the test would touch the user's real runtime folder.
    QVERIFY(server.listen(m_dir.path() + QStringLiteral("/rt")));
    FetchHandoff handoff(&server);
    FetchHandoff::Job j = job({QStringLiteral("http://a/")});
    j.fetcherProgram = m_downloads + QStringLiteral("/not-a-program");
    // The file exists and isn't empty, so it gets past the search for a fetcher, but it is created
    // without execute permission. The failure therefore comes from starting the process, after the
    // header has been written.
    writeFile(j.fetcherProgram, "just text");
    QCOMPARE(handoff.run(j), FetchHandoff::Result::StartFailed);
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Fetcher program ") + j.fetcherProgram + QStringLiteral(" cannot be started")});
    // The header is written before the start and stays.
    QVERIFY(readAll(m_downloads + QStringLiteral("/index.htm")).contains("# http://server/page.htm<br>"));
}

FetchHandoff::Result TestFetchHandoff::runFake(const QByteArray& mode, int replySeconds, QList<bool>* enabled, QString* stored,
                                               const QString& chromium)
{
    // The fake fetcher inherits the environment of this process, so these must be set before run()
    // starts it. They stay set after the call; each helper therefore sets the mode and the output
    // path again for its own folder.
    qputenv("FAKE_FETCHER_MODE", mode);
    qputenv("FAKE_FETCHER_OUT", QFile::encodeName(m_downloads + QStringLiteral("/request.txt")));
    qputenv("FAKE_FETCHER_ARGUMENTS", QFile::encodeName(m_downloads + QStringLiteral("/arguments.txt")));
    DdeServer server;
    server.listen(m_dir.path() + QStringLiteral("/rt"));
    FetchHandoff handoff(&server);
    handoff.replySeconds = replySeconds;
    handoff.setCommandsEnabled = [enabled](bool on) { enabled->append(on); };
    // Called when the fetcher used is not the one named in the job. Callers start with a
    // recognisable value in stored, so an unwanted call shows as a change.
    handoff.storeFetcherProgram = [stored](const QString& p) {
        if (stored)
            *stored = p;
    };
    FetchHandoff::Job j = job({QStringLiteral("http://a/x.htm ------ A"), QStringLiteral("http://b/")});
    j.chromium = chromium;
    return handoff.run(j);
}

void TestFetchHandoff::handshakeHandsTheRequestOver_data()
{
    QTest::addColumn<QString>("chromium");
    QTest::addColumn<QByteArray>("arguments"); // as the fake fetcher got them, one a line
    QTest::newRow("no Chromium set") << QString() << QByteArray();
    // The path contains a space on purpose: it must reach the fetcher as one argument, seen as one
    // line in the file, and not be split in two.
    QTest::newRow("a Chromium set") << QStringLiteral("/opt/my chromium/chrome")
                                    << QByteArray("--chromium\n/opt/my chromium/chrome\n");
}

void TestFetchHandoff::handshakeHandsTheRequestOver()
{
    QFETCH(QString, chromium);
    QFETCH(QByteArray, arguments);
    TestDialogs dialogs;
    QList<bool> enabled;
    QString stored = QStringLiteral("not called");
    QCOMPARE(runFake("normal", FetchHandoff::kReplySeconds, &enabled, &stored, chromium), FetchHandoff::Result::Done);
    QCOMPARE(dialogs.messages.size(), 0);
    // Commands go off once for the length of the hand-off and come back on once. The tests with a
    // silent or unfinished fetcher expect the same pair, so the failure paths must switch them on
    // again too.
    QCOMPARE(enabled, QList<bool>({false, true}));
    QCOMPARE(stored, QStringLiteral("not called")); // the stored path was the one used
    // Thirteen fields come first, from the folder to the last False, then the addresses, each
    // followed by a bar. The closing bar is part of the format, and longRequestThroughTheItemBox
    // counts on the same thirteen.
    const QString request =
        m_downloads + QStringLiteral("|proxy|8080|False|30|100000|0|False|index.htm|True|False|keep|False|http://a/x.htm|http://b/|");
    // The fake writes its files in a process of its own, which may lag behind the return of run(),
    // so the comparison is retried until it holds or times out.
    QTRY_COMPARE(readAll(m_downloads + QStringLiteral("/request.txt")), request.toUtf8());
    QCOMPARE(readAll(m_downloads + QStringLiteral("/arguments.txt")), arguments);
    const QByteArray index = readAll(m_downloads + QStringLiteral("/index.htm"));
    QVERIFY2(index.startsWith("\r\n<br>####################################<br>\r\n# Title<br>\r\n# http://server/page.htm<br>\r\n# "),
             index.constData());
    // IndexHeader's text ends at <br>; the final CR LF is the one added on appending. It makes the
    // next entry start on a new line.
    QVERIFY(index.endsWith("<br>\r\n####################################<br>\r\n"));
}

// The fake reports its start and takes the request but never says that it is done. The message
// differs from the one for a fetcher that never starts talking, which lets a user tell the two
// cases apart.
void TestFetchHandoff::fetcherThatNeverAcknowledges()
{
    TestDialogs dialogs;
    QList<bool> enabled;
    // Waits of whole clock seconds: 3 leave a slow start (a sanitized build) time to say "started".
    QCOMPARE(runFake("nodone", 3, &enabled), FetchHandoff::Result::NoDone);
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Fetcher program failed to respond")});
    QCOMPARE(enabled, QList<bool>({false, true}));
    // The request did reach it.
    QTRY_VERIFY(readAll(m_downloads + QStringLiteral("/request.txt")).endsWith("|http://b/|"));
}

void TestFetchHandoff::fetcherThatNeverAnswers()
{
    TestDialogs dialogs;
    QList<bool> enabled;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runFake("silent", FetchHandoff::kReplySeconds, &enabled), FetchHandoff::Result::NoStart);
    // It gave up because the wait ran out: 10 clock seconds, rounded to whole seconds, are
    // never less than 9 real ones. How much longer a loaded machine takes says nothing.
    QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(dialogs.messageTexts(),
             QStringList{QStringLiteral("Fetcher program ") + QStringLiteral(FAKE_FETCHER_PATH) + QStringLiteral(" failed to communicate")});
    QCOMPARE(enabled, QList<bool>({false, true}));
    QVERIFY(readAll(m_downloads + QStringLiteral("/index.htm")).contains("# Title<br>"));
    // No request file may appear: the request is handed over only once the fetcher has reported
    // its start. The header was written earlier and remains.
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("/request.txt")));
}

// The bar separates the fields of the request, so one inside a value would shift all later fields
// by one place. Each row puts a bar into one text field, and the row's name is also the wording
// that the message must use.
void TestFetchHandoff::barInAFieldStopsBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("download directory") << "download directory";
    QTest::newRow("proxy name") << "proxy name";
    QTest::newRow("link timeout") << "link timeout";
    QTest::newRow("max download filesize") << "max download filesize";
    QTest::newRow("index file name") << "index file name";
}

void TestFetchHandoff::barInAFieldStopsBeforeAnythingIsWritten()
{
    QFETCH(QString, field);
    TestDialogs dialogs;
    DdeServer server;
    FetchHandoff handoff(&server);
    int enables = 0;
    handoff.setCommandsEnabled = [&enables](bool) { ++enables; };
    QStringList stored;
    handoff.storeFetcherProgram = [&stored](const QString& p) { stored << p; };
    FetchHandoff::Job j = job({QStringLiteral("http://a/ caption")});
    // Were the job to go on, the fetcher found in the current folder would be stored.
    j.fetcherProgram.clear();
    j.currentDir = m_downloads;
    writeFile(m_downloads + QStringLiteral("/fetcher"), "x");
    const QString bar = m_downloads + QStringLiteral("/a|b");
    // The folder with the bar really exists, so the refusal can come only from its name and not
    // from a missing directory.
    QVERIFY(QDir().mkpath(bar));
    QString value = QStringLiteral("x|y");
    if (field == QLatin1String("download directory"))
        j.directory = value = bar;
    else if (field == QLatin1String("proxy name"))
        j.options.proxyName = value;
    else if (field == QLatin1String("link timeout"))
        j.options.linkTimeout = value;
    else if (field == QLatin1String("max download filesize"))
        j.options.maxDownloadSize = value;
    else
        j.options.indexFileName = value;

    QCOMPARE(handoff.run(j), FetchHandoff::Result::FieldHasBar);
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("The %1 must not contain \"|\": %2").arg(field, value)});
    QCOMPARE(dialogs.messages.at(0).icon, Dialogs::Icon::Warning);
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files), QStringList{QStringLiteral("fetcher")});
    QCOMPARE(QDir(bar).entryList(QDir::Files), QStringList());
    QCOMPARE(stored, QStringList());
    QCOMPARE(enables, 0);
    QVERIFY(!server.isListening()); // so no fetcher was started either
}

void TestFetchHandoff::requestTooLongIsRefusedNotCut()
{
    TestDialogs dialogs;
    DdeServer server;
    FetchHandoff handoff(&server);
    const QString address = QStringLiteral("http://a/") + QString(1024 * 1024, QLatin1Char('x'));
    QStringList rows;
    // Running up to and including the quotient gives one address more than fits. With a limit of
    // 10 and addresses of 3 characters, the loop adds 10 / 3 + 1 = 4 rows, 12 characters in all,
    // so the addresses alone exceed the limit before any other field is counted.
    for (qsizetype n = 0; n <= DdeProtocol::kMaxBodyLength / address.size(); ++n)
        rows << address;
    QCOMPARE(handoff.run(job(rows)), FetchHandoff::Result::TooLong);
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.at(0).text.startsWith(QLatin1String("The links list is too long to hand to the fetcher (")),
             qPrintable(dialogs.messages.at(0).text));
    QCOMPARE(QDir(m_downloads).entryList(QDir::Files), QStringList());
    QVERIFY(!server.isListening());
    // Nor does the server take an item text it could not send whole.
    QVERIFY(!server.setItemText(QString(DdeProtocol::kMaxBodyLength + 1, QLatin1Char('x'))));
    // A refused text leaves the previous one in place, here the server's initial item. The next
    // check shows that the limit itself is still allowed: kMaxBodyLength characters pass and one
    // more does not.
    QCOMPARE(server.itemText(), QStringLiteral("txtDDE"));
    QVERIFY(server.setItemText(QString(DdeProtocol::kMaxBodyLength, QLatin1Char('x'))));
}

FetchHandoff::Result TestFetchHandoff::runFakeWithItemBox(const FetchHandoff::Job& j, QString* itemText)
{
    qputenv("FAKE_FETCHER_MODE", "normal");
    qputenv("FAKE_FETCHER_OUT", QFile::encodeName(m_downloads + QStringLiteral("/request.txt")));
    // The order of declaration matters. Locals are destroyed in reverse, so the hand-off goes
    // before the server it points to, and the server before the window and the box that its
    // accessors use through a bare pointer.
    QWidget window;
    QLineEdit* box = DdeItemBox::create(&window);
    DdeServer server;
    server.setItemAccessors([box] { return box->text(); }, [box](const QString& text) { box->setText(text); });
    server.listen(m_dir.path() + QStringLiteral("/rt"));
    // Neither callback is set on this hand-off, and run() is still expected to reach Done, so it
    // must cope with empty ones.
    FetchHandoff handoff(&server);
    const FetchHandoff::Result result = handoff.run(j);
    *itemText = box->text();
    return result;
}

void TestFetchHandoff::longRequestThroughTheItemBox()
{
    TestDialogs dialogs;
    QStringList rows;
    QStringList addresses;
    // Each address is 47 characters plus its number. With the bars, 2000 of them make 96000 + 6890
    // = 102890 characters, well above the 32767 that a QLineEdit keeps by default, so a box
    // without a raised limit would cut the request. The ä also checks that the text survives the
    // conversion to UTF-8 and back.
    for (int n = 0; n < 2000; ++n) {
        addresses << QStringLiteral("http://host.example/a/long/path/to/page%1.htm?x=ä").arg(n);
        rows << addresses.last() + QStringLiteral(" --- caption");
    }
    QString item;
    QCOMPARE(runFakeWithItemBox(job(rows), &item), FetchHandoff::Result::Done);
    QCOMPARE(dialogs.messageTexts(), QStringList());
    // The item serves both directions: the request goes out through it and the fetcher's words
    // come back in it, so its last word is what the box shows at the end.
    QCOMPARE(item, QStringLiteral("done"));
    const QString request = QString::fromUtf8(readAll(m_downloads + QStringLiteral("/request.txt")));
    QVERIFY(request.size() > 100000);
    // mid(13) skips the fixed fields. The bar after the last address makes split() return one
    // more, empty element, which is why an empty string is added to the expected list.
    QCOMPARE(request.split(QLatin1Char('|')).mid(13), addresses + QStringList{QString()});
}

void TestFetchHandoff::socketFolderThatCannotBeUsedIsNamed_data()
{
    QTest::addColumn<QString>("runtime");     // below the test folder
    QTest::addColumn<int>("mode");            // of runtime/quorvel, made beforehand; 0: not made
    QTest::addColumn<QString>("reason");
    QTest::newRow("open to others") << "rt" << 0755 << "The folder %1quorvel is open to other users";
    QTest::newRow("cannot be made") << "missing/rt" << 0 << "Cannot create the folder %1quorvel: No such file or directory";
    // A Unix socket address has room for 108 bytes on Linux. The 90 letters and
    // "/quorvel/quorvel-" already make 107, and the temporary folder's path comes on top. Mode
    // 0700 makes the folder itself acceptable, so the length is the only thing left to object to.
    QTest::newRow("socket path too long") << QString(90, QLatin1Char('d')) << 0700 << "The socket path %1quorvel/quorvel-";
}

void TestFetchHandoff::socketFolderThatCannotBeUsedIsNamed()
{
    QFETCH(QString, runtime);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    const QString dir = m_dir.path() + QLatin1Char('/') + runtime + QLatin1Char('/');
    if (mode != 0) {
        QVERIFY(QDir().mkpath(dir + QStringLiteral("quorvel")));
        // The mode is set explicitly because mkpath() is subject to the umask, which could turn
        // the intended 0755 into something stricter and make the row pass or fail by accident.
        QVERIFY(::chmod(QFile::encodeName(dir + QStringLiteral("quorvel")).constData(), mode_t(mode)) == 0);
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    TestDialogs dialogs;
    DdeServer server;
    FetchHandoff handoff(&server);
    const FetchHandoff::Result result = handoff.run(job({QStringLiteral("http://a/")}));
    // Restored before the first check, since a failing QCOMPARE returns at once and would leave
    // later tests with the changed folder. A null value means the variable was not set at all,
    // which differs from being set to an empty text.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(result, FetchHandoff::Result::NoStart);
    QCOMPARE(dialogs.messages.size(), 1);
    // The result is the same as for a fetcher that never answers, so the reason after the \r is
    // what tells them apart. In reason, %1 stands for dir, which already ends in a slash.
    const QString expected = QStringLiteral("Fetcher program ") + QStringLiteral(FAKE_FETCHER_PATH)
                             + QStringLiteral(" failed to communicate\r") + reason.arg(dir);
    QVERIFY2(dialogs.messages.at(0).text.startsWith(expected), qPrintable(dialogs.messages.at(0).text));
    QVERIFY(!QFile::exists(m_downloads + QStringLiteral("/request.txt")));
}

void TestFetchHandoff::replyWaitSleeps_data()
{
    QTest::addColumn<int>("pokeMs"); // -1: no poke
    QTest::addColumn<bool>("replied");
    QTest::newRow("poked after a while") << 1200 << true;
    QTest::newRow("never poked") << -1 << false;
}

// The wait for the fetcher's word sleeps: the poke wakes it as it comes, and the limit
// is counted on the clock's whole seconds, not by waking every 10 ms.
void TestFetchHandoff::replyWaitSleeps()
{
    QFETCH(int, pokeMs);
    QFETCH(bool, replied);
    DdeServer server;
    QVERIFY(server.listen(m_dir.path() + QStringLiteral("/rt")));
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    // Client and server live in this one thread, so the poke can be sent and received only while
    // WaitForReply lets the event loop run. A wait that merely slept would miss it and end with
    // the limit.
    if (pokeMs >= 0)
        QTimer::singleShot(pokeMs, &client, [&client] { client.poke(QStringLiteral("started")); });
    FetchHandoff handoff(&server);
    QElapsedTimer clock;
    clock.start();
    WakeUps wakeUps;
    QCOMPARE(handoff.WaitForReply(QStringLiteral("started"), 3), replied);
    // The lower bound gives the poke 50 ms of slack because its timer was armed before the clock
    // started: 1200 allows 1150. Without a poke, a wait begun at 10.9 s, read as 10, ends when the
    // clock shows 13, after only 2.1 s.
    const qint64 took = clock.elapsed();
    // Three clock seconds, rounded to whole ones, are never less than two real ones.
    QVERIFY(took >= (replied ? pokeMs - 50 : 2000));
    QVERIFY2(took < (replied ? 2500 : 10000), qPrintable(QString::number(took)));
    // Waking every 10 ms would give about 300 wake-ups in three seconds, or 120 before the poke at
    // 1200 ms. The limit of 30 lies far below both, yet leaves room for the events that the socket
    // and timers cause.
    QVERIFY2(wakeUps.count() < 30, qPrintable(QString::number(wakeUps.count())));
}

// The item box test creates a QWidget, which needs a QApplication. QTEST_MAIN provides one when
// the test is built with Qt Widgets; the guiless variant would not.
QTEST_MAIN(TestFetchHandoff)
#include "tst_fetchhandoff.moc"
