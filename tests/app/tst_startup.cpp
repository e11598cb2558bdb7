/*
 * Starts the main window on throwaway copies of a settings database and checks which file it
 * opens, which page it shows, what it stores and what it reports. A typical test copies the
 * database, changes fields in the file, calls Load on a window and compares the window, the
 * messages gathered by TestDialogs and the fields then in the file. TestDialogs is created before
 * the window, so that messages given during Load are caught. The environment, the current folder
 * and the ending flag of EventWait belong to the whole process, so they are set anew around each
 * test.
 */
#include <memory>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "appfixture.h"
#include "databaselocator.h"
#include "eventwait.h"
#include "frmquorvel.h"
#include "localpage.h"
#include "settingsstore.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "unwritablefile.h"
#include "windowplacement.h"
#include "webster.h"

namespace {

// Path of the database the tests copy from. It is empty when the variable is not set, and then the
// copy in copyDatabase fails and is reported there.
QString deliveredDatabase()
{
    return qEnvironmentVariable("QUORVEL_DELIVERED_DB");
}

// Replaces the whole content of the file. The folder must exist already, as opening a file for
// writing creates none. QVERIFY leaves a function with a plain return, so a helper that uses it
// has to return void.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reads one field of the settings record straight from the file.
QVariant storedField(const QString& dbPath, const QString& field)
{
    // A record set of its own, so the answer comes from the file and not from what a window holds
    // in memory.
    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(dbPath);
    settings.Refresh();
    return settings.Value(field);
}

// Changes one field of the record in the file. The record is read first, then opened for editing,
// and Update comes last to write it. Tests call this before Load, so that the window finds the
// value at its start.
void setStoredField(const QString& dbPath, const QString& field, const QVariant& value)
{
    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(dbPath);
    settings.Refresh();
    settings.Edit();
    settings.SetValue(field, value);
    settings.Update();
}

// Runs sql on the file with the sqlite3 tool, the way another program would; false when
// the tool is missing or the statement fails.
bool sqliteTool(const QString& dbPath, const QString& sql, QString* output = nullptr)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {dbPath, sql});
    // waitForFinished is also false when the tool could not be started, so a missing tool and a
    // failed statement look the same to the caller.
    if (!sqlite.waitForFinished() || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0)
        return false;
    // trimmed takes off the line end that the tool prints after its result.
    if (output)
        *output = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

// Every test runs in a fresh folder that is the current directory, with its own
// configuration folder, so nothing of the user's is touched.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void locatesDatabase_data();
    void locatesDatabase();
    void unusableDatabaseIsALoadFailure_data();
    void unusableDatabaseIsALoadFailure();
    void olderDatabaseLoads_data();
    void olderDatabaseLoads();
    void startupPageFromStoredOrCurrentFolder_data();
    void startupPageFromStoredOrCurrentFolder();
    void localPageForcesImagesOnlyWhileItLoads();
    void getPageAddsSchemeOnlyWhenMissing_data();
    void getPageAddsSchemeOnlyWhenMissing();
    void proxyAppliedAtStart();
    void loadImagesBoxStoresAtOnce();
    void readOnlyDatabaseShowsEveryPage_data();
    void readOnlyDatabaseShowsEveryPage();
    void tooSmallASizeStopsAtTheMinimum();
    void firstPlaceOnTheScreen_data();
    void firstPlaceOnTheScreen();
    void firstStartTakesTheFirstPlace();
    void closingUnloadsEverything();

private:
    // The copy in the current folder, which init has made the test folder.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("quorvel.mdb")); }
    void copyDatabase(const QString& to);

    // Owns the test folder; resetting it deletes the folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

// Qt Test calls this before each row, but after the _data method has filled the table. Rows
// therefore cannot hold paths inside the test folder and use relative names or marks instead.
void TestStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Read before the change below, as cleanup has to return to it.
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    // Both folders are only named here and not created; a test that wants a file in one has to
    // make the folder itself.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    // A value set in the user's shell would otherwise decide which database is opened.
    qunsetenv("QUORVDB");
    EventWait::resetProgramEnding();
}

// Runs after each row, also after a failed one. The current folder is changed back before the test
// folder is deleted, so the process is not left standing in a folder that is gone.
void TestStartup::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    qunsetenv("QUORVDB");
    EventWait::resetProgramEnding();
    m_dir.reset();
}

// Puts a fresh copy of the delivered database at the given path and makes the folders leading to
// it. QFile::copy does not overwrite, so there must be no file of that name yet.
void TestStartup::copyDatabase(const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QVERIFY(QFile::copy(deliveredDatabase(), to));
    // QFile::copy takes over the permissions of its source, so a delivered file that is read-only
    // would give a copy the tests could not change.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

void TestStartup::locatesDatabase_data()
{
    QTest::addColumn<QString>("quorvdb");        // "" unset; relative names are inside the test folder
    QTest::addColumn<bool>("inConfigFolder");
    QTest::addColumn<bool>("inCurrentFolder");
    QTest::addColumn<QString>("opened");         // relative to the test folder; "" for none

    QTest::newRow("QUORVDB names a file") << QStringLiteral("elsewhere/my.mdb") << true << true << QStringLiteral("elsewhere/my.mdb");
    // Once QUORVDB is set, the configuration folder is passed over: with a copy in both places,
    // the one in the current folder is opened.
    QTest::newRow("QUORVDB names a missing file") << QStringLiteral("missing.mdb") << true << true << QStringLiteral("quorvel.mdb");
    // The same rule without a copy in the current folder: nothing is opened, although the
    // configuration folder has one.
    QTest::newRow("QUORVDB missing, none here") << QStringLiteral("missing.mdb") << true << false << QString();
    // Without QUORVDB the configuration folder comes before the current one.
    QTest::newRow("unset: configuration folder") << QString() << true << true << QStringLiteral("config/quorvel/quorvel.mdb");
    QTest::newRow("unset: current folder") << QString() << false << true << QStringLiteral("quorvel.mdb");
    QTest::newRow("nowhere") << QString() << false << false << QString();
}

void TestStartup::locatesDatabase()
{
    QFETCH(QString, quorvdb);
    QFETCH(bool, inConfigFolder);
    QFETCH(bool, inCurrentFolder);
    QFETCH(QString, opened);

    if (!quorvdb.isEmpty()) {
        qputenv("QUORVDB", m_dir->filePath(quorvdb).toUtf8());
        // Only the "elsewhere" row gets a file at the place QUORVDB names; for "missing.mdb" the
        // variable points to nothing.
        if (quorvdb.startsWith(QLatin1String("elsewhere")))
            copyDatabase(m_dir->filePath(quorvdb));
    }
    if (inConfigFolder)
        copyDatabase(m_dir->filePath(QStringLiteral("config/quorvel/quorvel.mdb")));
    if (inCurrentFolder)
        copyDatabase(dbPath());
    // The folder follows XDG_CONFIG_HOME as set in init, and the result ends in a slash.
    QCOMPARE(DatabaseLocator::GetWindowsDir(), m_dir->filePath(QStringLiteral("config/quorvel/")));

    TestDialogs dialogs;
    frmQuorvel window;
    const bool loaded = window.Load();
    QCOMPARE(loaded, !opened.isEmpty());
    if (opened.isEmpty()) {
        // Exactly one message, and no window state is checked after it, since no database was
        // opened.
        QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Can't find database quorvel.mdb")});
        return;
    }
    QCOMPARE(window.store()->settings().databaseName(), m_dir->filePath(opened));
    QCOMPARE(window.windowTitle(), frmQuorvel::captionFor(window.webster()->PageTitle()));
}

void TestStartup::unusableDatabaseIsALoadFailure_data()
{
    // Each statement breaks the file in one way, so each row tests a separate check made while
    // loading.
    QTest::addColumn<QString>("sql");     // run on a copy of the delivered file; "" writes a text file instead
    QTest::newRow("not a database") << QString();
    QTest::newRow("no url table") << QStringLiteral("DROP TABLE url");
    QTest::newRow("no config row") << QStringLiteral("DELETE FROM config");
    // Unlike linkpages, scripts and warc in olderDatabaseLoads, this field is not filled in when
    // it is missing: the load fails.
    QTest::newRow("config lacks a field") << QStringLiteral("ALTER TABLE config DROP COLUMN indexfilename");
}

void TestStartup::unusableDatabaseIsALoadFailure()
{
    QFETCH(QString, sql);
    if (sql.isEmpty()) {
        writeFile(dbPath(), "this is not a settings database\n");
    } else {
        copyDatabase(dbPath());
        // Skipped rather than failed, as a machine without the tool says nothing about the window.
        if (!sqliteTool(dbPath(), sql))
            QSKIP("the sqlite3 tool is needed to damage the file");
    }
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(!window.Load());
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.first().text.startsWith(QLatin1String("Load failure: ")), qPrintable(dialogs.messages.first().text));
    // The fixed beginning "Load failure: " is 14 characters long, so a longer text shows that a
    // reason follows it.
    QVERIFY(dialogs.messages.first().text.size() > 14);
}

void TestStartup::olderDatabaseLoads_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable: the field is added") << false;
    QTest::newRow("cannot be written: read as its default") << true;
}

// A settings file from before the linkpages field, as every user has one, is no load
// failure: it gains the fields where it can be written and keeps everything else.
void TestStartup::olderDatabaseLoads()
{
    QFETCH(bool, readOnly);
    copyDatabase(dbPath());
    const QString startup = m_dir->filePath(QStringLiteral("startup.htm"));
    writeFile(startup, "<html><title>Start</title></html>");
    // Stored before the columns are dropped. The two values serve as proof that the upgrade keeps
    // the other fields.
    setStoredField(dbPath(), QStringLiteral("StartupFile"), startup);
    setStoredField(dbPath(), QStringLiteral("HomePage"), QStringLiteral("/kept/dbs.htm"));
    if (!sqliteTool(dbPath(), QStringLiteral("ALTER TABLE config DROP COLUMN linkpages; ALTER TABLE config DROP COLUMN scripts; "
                                             "ALTER TABLE config DROP COLUMN warc")))
        QSKIP("the sqlite3 tool is needed to make an older file");

    TestDialogs dialogs;
    {
        // Not a word to the window: the file system refuses the ALTER.
        std::unique_ptr<UnwritableFile> unwritable;
        // Made only after all changes to the file, which it would refuse. It is declared before
        // the window and so outlives it, which keeps the file unwritable until the window is gone.
        if (readOnly)
            unwritable = std::make_unique<UnwritableFile>(dbPath());
        frmQuorvel window;
        QVERIFY(window.Load());
        QCOMPARE(dialogs.messageTexts(), QStringList());
        QCOMPARE(window.webster()->PageURL(), QStringLiteral("file://") + startup);
        QCOMPARE(window.store()->isReadOnly(), readOnly);
        // The defaults are 1, an empty text and 0. They must read the same whether the columns
        // were added or only stand in for missing ones.
        QCOMPARE(window.store()->settings().Value(QStringLiteral("linkpages")), QVariant(1LL));
        QCOMPARE(window.store()->settings().Text(QStringLiteral("scripts")), QString());
        QCOMPARE(window.store()->settings().Value(QStringLiteral("warc")), QVariant(0LL));
        QCOMPARE(window.store()->settings().Text(QStringLiteral("HomePage")), QStringLiteral("/kept/dbs.htm"));
    }

    QString linkPages;
    // In the read-only row the column must still be absent, so the SELECT fails and the tool
    // reports false. The tool itself is known to be there, as it has already dropped the columns.
    QCOMPARE(sqliteTool(dbPath(), QStringLiteral("SELECT linkpages FROM config"), &linkPages), !readOnly);
    if (!readOnly)
        QCOMPARE(linkPages, QStringLiteral("1"));
    QString added;
    QCOMPARE(sqliteTool(dbPath(), QStringLiteral("SELECT scripts || '/' || warc FROM config"), &added), !readOnly);
    // The empty scripts text, the slash and the 0 of warc, joined by the statement, give "/0".
    if (!readOnly)
        QCOMPARE(added, QStringLiteral("/0"));
    QCOMPARE(storedField(dbPath(), QStringLiteral("HomePage")).toString(), QStringLiteral("/kept/dbs.htm"));
    QCOMPARE(storedField(dbPath(), QStringLiteral("StartupFile")).toString(), startup);
}

void TestStartup::startupPageFromStoredOrCurrentFolder_data()
{
    // The marks stand for paths in the test folder, which does not exist yet when the rows are
    // made; the test puts in the real ones.
    QTest::addColumn<QString>("stored");          // "<good>" a good file elsewhere, "<empty>" an empty file
    QTest::addColumn<bool>("currentFolderPage");
    QTest::addColumn<QString>("shown");           // "<good>", "<local>" or "" for none

    QTest::newRow("stored path good") << QStringLiteral("<good>") << true << QStringLiteral("<good>");
    QTest::newRow("stored empty") << QString() << true << QStringLiteral("<local>");
    QTest::newRow("stored missing") << QStringLiteral("/no/such/startup.htm") << true << QStringLiteral("<local>");
    // A file that exists but holds nothing counts as unusable, just like a missing one.
    QTest::newRow("stored names an empty file") << QStringLiteral("<empty>") << true << QStringLiteral("<local>");
    QTest::newRow("neither usable") << QStringLiteral("/no/such/startup.htm") << false << QString();
}

void TestStartup::startupPageFromStoredOrCurrentFolder()
{
    QFETCH(QString, stored);
    QFETCH(bool, currentFolderPage);
    QFETCH(QString, shown);

    copyDatabase(dbPath());
    const QString good = m_dir->filePath(QStringLiteral("pages/start.htm"));
    QDir().mkpath(m_dir->filePath(QStringLiteral("pages")));
    writeFile(good, "<html><title>Stored start</title></html>");
    const QString empty = m_dir->filePath(QStringLiteral("pages/empty.htm"));
    writeFile(empty, "");
    const QString local = m_dir->filePath(QStringLiteral("startup.htm"));
    if (currentFolderPage)
        writeFile(local, "<html><title>Local start</title></html>");
    // Any other text is stored as it is, including the empty one and the path that does not exist.
    const QString storedPath = stored == QLatin1String("<good>") ? good : stored == QLatin1String("<empty>") ? empty : stored;
    setStoredField(dbPath(), QStringLiteral("StartupFile"), storedPath);

    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    if (shown.isEmpty()) {
        // The carriage return is part of the message text and has to match too.
        QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral(
                     "Startup file cannot be found\rPlease set 'Startup file' in configuration popup")});
        QCOMPARE(window.webster()->PageURL(), QString());
        // When no page was found, the stored path is left alone.
        QCOMPARE(storedField(dbPath(), QStringLiteral("StartupFile")).toString(), storedPath);
        return;
    }
    const QString expected = shown == QLatin1String("<good>") ? good : local;
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(window.webster()->PageURL(), QStringLiteral("file://") + expected);
    QCOMPARE(window.webster()->LoadState(), 0);
    // The path of the page shown is written back: in the "<local>" rows the file now names the
    // page of the current folder in place of the unusable entry.
    QCOMPARE(storedField(dbPath(), QStringLiteral("StartupFile")).toString(), expected);
}

// The setting says no images, yet the picture in the local start-up page is asked for. The request
// seen by the server is the proof, so the reply need not be a real picture.
void TestStartup::localPageForcesImagesOnlyWhileItLoads()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/logo.png"), makeReply("HTTP/1.1 200 OK", "not really a png"));
    copyDatabase(dbPath());
    setStoredField(dbPath(), QStringLiteral("showimages"), false);
    writeFile(m_dir->filePath(QStringLiteral("startup.htm")),
              QStringLiteral("<html><body><img src=\"%1\"><p>hello</p></body></html>").arg(server.url(QStringLiteral("/logo.png"))).toUtf8());

    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    // Both the box and the browser must show the stored "off" again once Load has returned.
    QVERIFY(!window.loadImagesBox()->isChecked());
    QVERIFY(!window.webster()->LoadImages());
    window.show();
    // The request may arrive later, so this waits for it and keeps events running meanwhile.
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/logo.png")));
}

void TestStartup::getPageAddsSchemeOnlyWhenMissing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("empty") << QString() << QString();
    // Port 1 on the local machine is used so that the rows do not depend on an outside network.
    QTest::newRow("bare host") << QStringLiteral("127.0.0.1:1/x") << QStringLiteral("http://127.0.0.1:1/x");
    QTest::newRow("http in capitals") << QStringLiteral("HTTP://127.0.0.1:1/") << QStringLiteral("HTTP://127.0.0.1:1/");
    QTest::newRow("https in capitals") << QStringLiteral("HTTPS://127.0.0.1:1/") << QStringLiteral("HTTPS://127.0.0.1:1/");
    QTest::newRow("file") << QStringLiteral("file:///no/such.htm") << QStringLiteral("file:///no/such.htm");
    QTest::newRow("absolute path") << QStringLiteral("/no/such page.htm") << QStringLiteral("file:///no/such page.htm");
    QTest::newRow("http inside") << QStringLiteral("go http://127.0.0.1:1/") << QStringLiteral("go http://127.0.0.1:1/");
}

void TestStartup::getPageAddsSchemeOnlyWhenMissing()
{
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    TestDialogs dialogs;
    // No Load here: GetPage is used on a window without a database.
    frmQuorvel window;
    QString s = typed;
    // GetPage changes the text passed to it, so s holds the completed address afterwards.
    window.GetPage(s);
    QCOMPARE(s, loaded);
    // State 1 means that a load is under way. An empty address starts none and leaves the state at
    // 0.
    QCOMPARE(window.webster()->LoadState(), loaded.isEmpty() ? 0 : 1);
    window.WaitWhileLoading();
    // Whether the load succeeded is left open; it only has to have ended.
    QVERIFY(window.webster()->LoadState() != 1);
}

// The values are in the file before Load, so finding them in the browser shows that Load passes
// them on with no action by the user.
void TestStartup::proxyAppliedAtStart()
{
    copyDatabase(dbPath());
    setStoredField(dbPath(), QStringLiteral("UseProxy"), true);
    setStoredField(dbPath(), QStringLiteral("ProxyName"), QStringLiteral("proxy.example"));
    setStoredField(dbPath(), QStringLiteral("ProxyPort"), 3128);
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    QCOMPARE(window.webster()->ProxyServer(), QStringLiteral("proxy.example"));
    QCOMPARE(window.webster()->ProxyServerPort(), 3128);
}

void TestStartup::loadImagesBoxStoresAtOnce()
{
    copyDatabase(dbPath());
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    QVERIFY(window.loadImagesBox()->isChecked());
    window.show();
    // Clicked near the left edge, at the box itself. A check box reacts only on its mark and
    // label, so the middle of a wider widget could miss.
    QTest::mouseClick(window.loadImagesBox(), Qt::LeftButton, {}, QPoint(5, window.loadImagesBox()->height() / 2));
    QVERIFY(!window.loadImagesBox()->isChecked());
    QVERIFY(!window.webster()->LoadImages());
    // Read from the file while the window is still open: the click itself stores the value, not
    // the closing of the window.
    QCOMPARE(storedField(dbPath(), QStringLiteral("showimages")).toInt(), 0);
    QTest::mouseClick(window.loadImagesBox(), Qt::LeftButton, {}, QPoint(5, window.loadImagesBox()->height() / 2));
    QCOMPARE(storedField(dbPath(), QStringLiteral("showimages")).toInt(), 1);
    QVERIFY(window.webster()->LoadImages());
}

void TestStartup::readOnlyDatabaseShowsEveryPage_data()
{
    // The two cases differ in when the first refused write happens, and so in when the single
    // message appears.
    QTest::addColumn<bool>("startupPathStored");   // false: start-up has to write the path back

    QTest::newRow("start-up path already stored") << true;
    QTest::newRow("start-up path written back") << false;
}

// A settings database that cannot be written (here a copy the file system opens only
// for reading, as it does a file of mode 0444, the superuser's too) still
// shows the start-up, databases and help pages; the settings that cannot be
// stored give one message in the whole run, and the program goes on with them.
void TestStartup::readOnlyDatabaseShowsEveryPage()
{
    QFETCH(bool, startupPathStored);

    copyDatabase(dbPath());
    // All three pages lie in the current folder, where the window looks when a stored path is
    // empty or names no file.
    for (const char* name : {"startup.htm", "dbs.htm", "help.htm"})
        writeFile(m_dir->filePath(QLatin1String(name)), QByteArray("<html><title>") + name + "</title></html>");
    const QString startup = m_dir->filePath(QStringLiteral("startup.htm"));
    setStoredField(dbPath(), QStringLiteral("StartupFile"), startupPathStored ? startup : QString());
    setStoredField(dbPath(), QStringLiteral("HomePage"), QString());
    setStoredField(dbPath(), QStringLiteral("HelpPage"), QStringLiteral("/no/such/help.htm"));
    // Created after the fields are set, as those writes need a file that can still be written.
    const UnwritableFile unwritable(dbPath());

    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    QVERIFY(window.store()->isReadOnly());
    QCOMPARE(window.webster()->PageURL(), QStringLiteral("file://") + startup);
    const QStringList notice{SettingsStore::unstoredMessage(dbPath())};
    // A path already stored needs no write, so there is no message yet; an empty one is written
    // back, which fails and gives the notice at once.
    QCOMPARE(dialogs.messageTexts(), startupPathStored ? QStringList() : notice);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint box(5, window.loadImagesBox()->height() / 2);
    QTest::mouseClick(window.loadImagesBox(), Qt::LeftButton, {}, box);
    QVERIFY(!window.loadImagesBox()->isChecked());
    QVERIFY(!window.webster()->LoadImages());
    // Now both rows have the notice exactly once: the first by this click, the second from the
    // start.
    QCOMPARE(dialogs.messageTexts(), notice);
    // On and off again: two more settings that cannot be stored, ending unchecked with no further
    // message.
    QTest::mouseClick(window.loadImagesBox(), Qt::LeftButton, {}, box);
    QTest::mouseClick(window.loadImagesBox(), Qt::LeftButton, {}, box);
    QVERIFY(!window.webster()->LoadImages());
    // The change holds for this run.
    QVERIFY(!window.store()->settings().Flag(QStringLiteral("showimages")));

    clickSubButton(window.toolbar(), ToolbarButton::Move, 1);
    // HomePage is empty in the record, so dbs.htm of the current folder is shown.
    QCOMPARE(window.webster()->PageURL(), QStringLiteral("file://") + m_dir->filePath(QStringLiteral("dbs.htm")));
    clickSubButton(window.toolbar(), ToolbarButton::Help, 2);
    // HelpPage names a missing file, so help.htm of the current folder takes its place.
    QCOMPARE(window.webster()->PageURL(), QStringLiteral("file://") + m_dir->filePath(QStringLiteral("help.htm")));
    QCOMPARE(dialogs.messageTexts(), notice);

    // Nothing reached the file.
    QCOMPARE(storedField(dbPath(), QStringLiteral("showimages")).toInt(), 1);
    QCOMPARE(storedField(dbPath(), QStringLiteral("StartupFile")).toString(), startupPathStored ? startup : QString());
    // The path found for the databases page was used, but the stored field is still empty.
    QCOMPARE(storedField(dbPath(), QStringLiteral("HomePage")).toString(), QString());
}

// Runs without a database: the layout does not depend on Load.
void TestStartup::tooSmallASizeStopsAtTheMinimum()
{
    TestDialogs dialogs;
    frmQuorvel window;
    window.show();
    window.resize(700, 500);
    // The browser lies between two strips of 30 pixels: 500 - 2 * 30 leaves a height of 440.
    QCOMPARE(window.webster()->geometry(), QRect(0, 30, 700, 440));
    QCOMPARE(window.findChild<QWidget*>(QStringLiteral("pctSLC"))->x(), 700 - 33);
    QCOMPARE(window.toolbarStrip()->width(), 700 - 33);
    QCOMPARE(window.loadImagesBox()->x(), 700 - window.loadImagesBox()->width());

    window.resize(120, 40); // smaller than the window allows: it stays at its minimum, laid out whole
    // Called directly, so that the layout is worked out for the final size before it is compared.
    window.LayoutControls();
    QCOMPARE(window.size(), window.minimumSize());
    QCOMPARE(window.webster()->height(), window.height() - 2 * 30);
    QCOMPARE(window.findChild<QWidget*>(QStringLiteral("pctSLC"))->x(), window.width() - 33);
    QVERIFY(dialogs.messages.isEmpty());
}

// Closing the window has to undo what Load and the run have set up: the store is closed, the timer
// stops and the program is marked as ending.
void TestStartup::closingUnloadsEverything()
{
    copyDatabase(dbPath());
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    // Started by hand, so that there is a running timer for the close to stop.
    window.stateLightTimer()->start();
    window.close();
    QVERIFY(!window.store()->isOpen());
    QVERIFY(!window.stateLightTimer()->isActive());
    QVERIFY(EventWait::programEnding());
}

void TestStartup::firstPlaceOnTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("first");
    const QSize design = frmQuorvel::designSize();
    // Two thirds of the screen, rounded down, then centred: 1280 * 2 / 3 is 853 and 800 * 2 / 3 is
    // 533, and (1280 - 853) / 2 gives 213, (800 - 533) / 2 gives 133.
    QTest::newRow("1280x800") << QRect(0, 0, 1280, 800) << QRect(213, 133, 853, 533);
    // Counted from the edge of the free area: 1216 * 2 / 3 is 810, (1216 - 810) / 2 is 203, and
    // the panel's 64 is added.
    QTest::newRow("panel on the left") << QRect(64, 0, 1216, 800) << QRect(64 + 203, 133, 810, 533);
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 800) << QRect(1920 + 213, 133, 853, 533);
    // Two thirds would be 2560x1440, so both limits apply; (3840 - 1400) / 2 is 1220 and (2160 -
    // 1000) / 2 is 580.
    QTest::newRow("3840x2160: at most 1400x1000") << QRect(0, 0, 3840, 2160) << QRect(1220, 580, 1400, 1000);
    // Two thirds would be 426x320; the window does not go below the design size and is centred
    // with that.
    QTest::newRow("tiny: the design size") << QRect(0, 0, 640, 480)
                                          << QRect((640 - design.width()) / 2, (480 - design.height()) / 2,
                                                   design.width(), design.height());
    // An empty area leaves nothing to centre in, so the design size is placed at the origin.
    QTest::newRow("no screen") << QRect() << QRect(QPoint(0, 0), design);
}

void TestStartup::firstPlaceOnTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, first);
    QCOMPARE(WindowPlacement::firstGeometry(available, frmQuorvel::designSize()), first);
}

void TestStartup::firstStartTakesTheFirstPlace()
{
    copyDatabase(dbPath());
    const QString kept = m_dir->filePath(QStringLiteral("config/quorvel/windows.ini"));
    // The test is about a first start, so no kept placement may exist before it.
    QVERIFY(!QFile::exists(kept));
    TestDialogs dialogs;
    QRect expected;
    {
        frmQuorvel window;
        QVERIFY(window.Load());
        // The minimum size is counted in, because the window cannot become smaller than that
        // whatever the design size says.
        expected = WindowPlacement::firstGeometry(window.screen()->availableGeometry(),
                                                  frmQuorvel::designSize().expandedTo(window.minimumSize()));
        QCOMPARE(window.size(), expected.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Centred, give or take the frame the window gets only once it is shown.
        const QSize border = window.frameGeometry().size() - window.size();
        const QPoint off = window.frameGeometry().center() - expected.center();
        QVERIFY2(qAbs(off.x()) <= border.width() && qAbs(off.y()) <= border.height(), qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        // The user's own size is what the next start gets.
        window.resize(expected.size() + QSize(37, 23));
        // The window system may apply the new size later, so this waits for it before the window
        // is closed and its size is kept.
        QTRY_COMPARE(window.size(), expected.size() + QSize(37, 23));
        window.close();
    }
    QVERIFY(QFile::exists(kept));
    // Closing the first window has set the ending flag, which belongs to the process and would
    // otherwise still be set for the second one.
    EventWait::resetProgramEnding();
    frmQuorvel next;
    QVERIFY(next.Load());
    // Compared before the window is shown: the kept size is applied during Load, not on showing.
    QCOMPARE(next.size(), expected.size() + QSize(37, 23));
    QVERIFY(dialogs.messages.size() <= 2); // only that the start-up page is missing
}

// QTEST_MAIN also creates the application object, without which no window can be made.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
