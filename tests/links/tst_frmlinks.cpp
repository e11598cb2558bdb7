#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ddeserver.h"
#include "directorylist.h"
#include "drivelist.h"
#include "fetchrequest.h"
#include "fetchsettings.h"
#include "frmlinks.h"
#include "frmwritelinks.h"
#include "linkrows.h"
#include "recordset.h"
#include "settingsstore.h"
#include "showswhole.h"
#include "testdialogs.h"
#include "unwritablefile.h"
#include "windowplacement.h"

namespace {

// Runs SQL on the file through a connection of its own, as another program would.
bool execute(const QString& path, const QString& sql)
{
    // Starts as null because sqlite3_close is called on every path, and closing a null handle does
    // nothing. SQLite usually hands back a handle even when opening fails, and that one has to be
    // closed too.
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database
    // behind.
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // sqlite3_exec runs a whole list of statements separated by semicolons and stops at the first
    // that fails. reopenOlderFile relies on this to drop four columns in one call.
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("sqlite: %s", sqlite3_errmsg(db));
    // Comes after the warning, since the error text belongs to the connection and is gone once it
    // is closed.
    sqlite3_close(db);
    return ok;
}

// Whether the file's settings record has the field at all: a query of a missing one cannot be prepared.
bool fileHasField(const QString& path, const QString& field)
{
    // Both pointers start as null so that the clean-up below is valid however far the chain of
    // calls got.
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // A column name cannot be bound as a parameter, so it is put into the SQL text. It stays
    // unquoted: SQLite may take an unknown name in double quotes for a string, and the query would
    // then succeed without the column. Preparing checks the name against the schema without
    // running the query, so the table's content plays no part.
    const bool has = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, QStringLiteral("SELECT %1 FROM config").arg(field).toUtf8().constData(), -1, &statement,
                              nullptr)
            == SQLITE_OK;
    // The statement goes before the connection, because sqlite3_close refuses to close a
    // connection that still has unfinalized statements. Finalizing null does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return has;
}

} // namespace

// Every test runs with a fresh copy of the delivered settings database, in a fresh
// folder that is the current directory.
class TstFrmLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, and again for each data row,
    // so no row sees what another one stored. A slot whose name ends in _data is not a test
    // itself: it fills the table for the slot of the same name without the ending.
    void init();
    void cleanup();

    void loadWritesStoredValuesBack();
    void linkPagesReadOnLoadAndSent_data();
    void linkPagesReadOnLoadAndSent();
    void tabOrder();
    void controlsLieApartInsideTheWindow();
    void listTakesWhatTheWindowGrowsBy();
    void sizeAndPlaceKeptBetweenRuns();
    void invalidDownloadDirectory_data();
    void invalidDownloadDirectory();
    void optionStoredAtOnce_data();
    void optionStoredAtOnce();
    void timeoutCappedAsTyped();
    void numberBoxesShowTheirLargestValueWhole();
    void limitedLinkTimeout_data();
    void limitedLinkTimeout();
    void sizeCappedAtTheFetchersLimit();
    void sizeBoxSaysItCutsPages();
    void digitBoxesRefuseOtherCharacters_data();
    void digitBoxesRefuseOtherCharacters();
    void pasteIsNotFiltered();
    void enterMovesOn();
    void removeSelectedRows();
    void rightClickRemovesSelection_data();
    void rightClickRemovesSelection();
    void saveWithNothingSelected();
    void saveWritesSelectedRowsToHighlightedDirectory();
    void directoryListClickHighlightsDoubleClickOpens();
    void openingAnUnreadableDirectoryShowsAMessage();
    void driveListMovesDirectoryList();
    void newFolder_data();
    void newFolder();
    void doneHidesAndEndsTheModalShow();
    void rowsAndAddresses();
    void failingDatabase();
    void fetchHandsALongListOverWhole();
    void removalsAreUndoneInTurn_data();
    void removalsAreUndoneInTurn();
    void countFollowsTheList();
    void bigJobIsAskedFirst_data();
    void bigJobIsAskedFirst();
    void aboutDuration_data();
    void aboutDuration();
    void barInAFieldStopsFetchPages();
    void fetchSettingsLinkPages_data();
    void fetchSettingsLinkPages();
    void scriptsAndWarcReadOnLoadAndSent_data();
    void scriptsAndWarcReadOnLoadAndSent();
    void fetchSettingsScriptsAndWarc_data();
    void fetchSettingsScriptsAndWarc();

private:
    // The same file that init copies into the test folder. It is valid only while m_dir is set,
    // that is, between init and cleanup.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("quorvel.mdb")); }
    // Reopens the store on the file as it was before the linkpages field and those after it,
    // read-only if asked.
    void reopenOlderFile(bool readOnly);
    QString stored(const QString& field) const;
    void setStored(const QString& field, const QVariant& value);
    QListWidgetItem* dirEntry(DirectoryList* list, const QString& path) const;
    // Points the hand-off at the fake fetcher, with the socket folder inside the test's folder.
    QString prepareFetch();

    std::unique_ptr<QTemporaryDir> m_dir;
    // Set only by reopenOlderFile(true) and null in the other tests. It is held as a member so
    // that it outlives the helper and lasts until cleanup.
    std::unique_ptr<UnwritableFile> m_unwritable;
    std::unique_ptr<SettingsStore> m_store;
    // Collects the messages and questions a test causes, and holds the answers a test queues in
    // advance, in texts and yesNoAnswers. Answers have to be queued before the call that asks.
    std::unique_ptr<TestDialogs> m_dialogs;
    QString m_oldCwd;
    // A null array means the variable was not set at all, an empty one that it was set to nothing.
    // cleanup needs the difference to put the environment back as it was.
    QByteArray m_oldRuntimeDir;
};

// The working directory and the runtime folder are noted before anything changes them. The
// settings copy has to exist before the store opens it, and the store before a test can build a
// window.
void TstFrmLinks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_oldCwd = QDir::currentPath();
    m_oldRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // An empty download directory means the current one, so this makes the test folder the place
    // where the directory list starts.
    QDir::setCurrent(m_dir->path());
    const QString db = m_dir->filePath(QStringLiteral("quorvel.mdb"));
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), db));
    // QFile::copy takes over the permissions of its source, so a write-protected original would
    // give a copy the store cannot write.
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    m_store = std::make_unique<SettingsStore>();
    m_store->open(db);
    m_dialogs = std::make_unique<TestDialogs>();
    // Window places are kept in the test's own folder.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
}

// Undoes init in an order that matters. The store is released before the write protection on its
// file is lifted, and the process leaves the test folder before the folder is deleted.
void TstFrmLinks::cleanup()
{
    m_dialogs.reset();
    m_store.reset();
    m_unwritable.reset();
    QDir::setCurrent(m_oldCwd);
    if (m_oldRuntimeDir.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntimeDir);
    // Deletes the folder with everything in it, so nothing may still be using the files there.
    m_dir.reset();
}

// Turns the current copy into an older file by dropping four columns, then opens it again. Opening
// a writable file puts the missing fields back, which the tests confirm with fileHasField; on a
// read-only one they stay missing. A failed check in here leaves only this helper: the calling
// test is marked as failed but runs on.
void TstFrmLinks::reopenOlderFile(bool readOnly)
{
    // The columns are dropped through another connection, so the store lets go of the file first
    // and meets the changed table only when it opens it again.
    m_store->close();
    QVERIFY(execute(dbPath(), QStringLiteral("ALTER TABLE config DROP COLUMN warc; ALTER TABLE config DROP COLUMN scripts; "
                                             "ALTER TABLE config DROP COLUMN requisites; "
                                             "ALTER TABLE config DROP COLUMN linkpages")));
    // The file system refuses every write; the store is not told.
    if (readOnly)
        m_unwritable = std::make_unique<UnwritableFile>(dbPath());
    // Has to come after the write protection is in place, or the store would add the missing
    // fields while opening.
    m_store->open(dbPath());
    QCOMPARE(m_store->isReadOnly(), readOnly);
}

// Reads one field of the settings record afresh from disk, which shows that a change was really
// written and not just held in m_store. Values come back as text: a yes/no field reads "1" or "0".
// A null field gives an empty string, which compares equal to QString().
QString TstFrmLinks::stored(const QString& field) const
{
    // A record set of its own, so the value comes from the file.
    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(m_dir->filePath(QStringLiteral("quorvel.mdb")));
    settings.Refresh();
    return settings.Value(field).toString();
}

// Writes through the store's own record set, so a window built on m_store sees the value as well
// as the file. The value is set between Edit and Update. Fields the window loads have to be stored
// before it is constructed.
void TstFrmLinks::setStored(const QString& field, const QVariant& value)
{
    RecordSet& settings = m_store->settings();
    settings.Edit();
    settings.SetValue(field, value);
    settings.Update();
}

// Finds an entry by the full path kept in its Qt::UserRole data, not by the text it shows. Returns
// null when the path is not listed, which some tests use to check that a folder is absent.
QListWidgetItem* TstFrmLinks::dirEntry(DirectoryList* list, const QString& path) const
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == path)
            return list->item(i);
    }
    return nullptr;
}

// Call it before building the window, since it stores settings the window loads, and before
// FetchPages, since a child process inherits the environment as it is when it starts. A test that
// wants another value for one of these fields stores it after this call, as
// barInAFieldStopsFetchPages does with the index file name. Returns the download folder.
QString TstFrmLinks::prepareFetch()
{
    const QString downloads = m_dir->filePath(QStringLiteral("pages"));
    QDir().mkpath(downloads);
    setStored(ConfigField::DownloadDir, downloads);
    setStored(ConfigField::IndexFileName, QStringLiteral("index.htm"));
    setStored(ConfigField::FetcherProgram, QStringLiteral(FAKE_FETCHER_PATH));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    qputenv("FAKE_FETCHER_MODE", "normal");
    // The tests read the request back from this file, and its absence tells them that nothing was
    // sent.
    qputenv("FAKE_FETCHER_OUT", QFile::encodeName(m_dir->filePath(QStringLiteral("request.txt"))));
    return downloads;
}

// Checks the load step both ways: the controls take the stored values, and values the window
// corrects go back to the file. The time-out of 5000 is brought down to 3600, and the directory
// loses its trailing slash.
void TstFrmLinks::loadWritesStoredValuesBack()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("pages")));
    const QString pages = m_dir->filePath(QStringLiteral("pages"));
    // The slash at the end makes the stored text differ from what the list reports, so the
    // comparison further down can tell that the value was written back.
    setStored(ConfigField::DownloadDir, pages + u'/');
    setStored(ConfigField::LinkTimeout, QStringLiteral("5000"));
    setStored(ConfigField::MaxDLFilesize, QStringLiteral("4096"));
    setStored(ConfigField::OriginalPage, 0);
    setStored(ConfigField::AdjustImageLinks, true);
    setStored(ConfigField::IndexFileName, QStringLiteral("list.htm"));
    setStored(ConfigField::LinkPages, true);

    frmLinks window(*m_store);
    QVERIFY(m_dialogs->messages.isEmpty());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Fetch pages"));
    QCOMPARE(window.findChild<QLineEdit*>("txtLinkTimeout")->text(), QStringLiteral("3600"));
    QCOMPARE(window.findChild<QLineEdit*>("txtMaxDLSize")->text(), QStringLiteral("4096"));
    QCOMPARE(window.findChild<QLineEdit*>("txtIndexFileName")->text(), QStringLiteral("list.htm"));
    QVERIFY(window.findChild<QRadioButton*>("optOriginalPage0")->isChecked());
    QVERIFY(window.findChild<QCheckBox*>("chkAdjustImageLinks")->isChecked());
    QVERIFY(window.findChild<QCheckBox*>("chkLinkPages")->isChecked());
    QCOMPARE(window.selectedDirectory(), pages);
    // The box starts out holding its own name. A finished fetch leaves "done" in it, so this text
    // also shows that no fetch has run.
    QCOMPARE(window.findChild<QLineEdit*>("txtDDE")->text(), QStringLiteral("txtDDE"));

    // The capped time-out is stored at once; the directory as the list shows it.
    QCOMPARE(stored(ConfigField::LinkTimeout), QStringLiteral("3600"));
    QCOMPARE(stored(ConfigField::DownloadDir), pages);
    QCOMPARE(stored(ConfigField::LinkPages), QStringLiteral("1"));

    // Centred on the screen, at the main window's first size: two thirds of the screen,
    // never under its design size (9450 x 6075 twips).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At 96 dots per inch a pixel is 15 twips: 9450 / 15 = 630 and 6075 / 15 = 405.
    QVERIFY(window.minimumWidth() >= 630 && window.minimumHeight() >= 405);
    QCOMPARE(window.size(), WindowPlacement::firstGeometry(screen, window.minimumSize()).size());
    // QRect::center rounds to whole pixels, so window and screen may differ by one when one of
    // them has an odd size and the other an even one.
    QVERIFY(qAbs(window.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window.geometry().center().y() - screen.center().y()) <= 1);
}

// Crosses two check boxes with four states of the settings file, which gives eight rows. An
// invalid QVariant means that the test stores nothing and the value comes from the file or from
// the default.
void TstFrmLinks::linkPagesReadOnLoadAndSent_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("file");      // "delivered", "older" (from before linkpages), "older read-only"
    QTest::addColumn<QVariant>("stored");   // stored before the window opens; null: as the file has it
    QTest::addColumn<bool>("checked");

    const struct {
        const char* name;
        const char* box;
        QLatin1String field;
    } boxes[] = {{"link pages", "chkLinkPages", ConfigField::LinkPages}, {"requisites", "chkRequisites", ConfigField::Requisites}};
    for (const auto& b : boxes) {
        const QString field(b.field);
        QTest::addRow("%s: stored yes", b.name) << b.box << field << "delivered" << QVariant(true) << true;
        QTest::addRow("%s: stored no", b.name) << b.box << field << "delivered" << QVariant(false) << false;
        QTest::addRow("%s: older file: added as yes", b.name) << b.box << field << "older" << QVariant() << true;
        QTest::addRow("%s: older file that cannot be written: read as yes", b.name)
            << b.box << field << "older read-only" << QVariant() << true;
    }
}

// The box shows the stored value; a click changes it at once, and Fetch Pages sends what it shows.
void TstFrmLinks::linkPagesReadOnLoadAndSent()
{
    QFETCH(QString, box);
    QFETCH(QString, field);
    QFETCH(QString, file);
    // This local hides the member function of the same name, which is why the checks below call
    // this->stored().
    QFETCH(QVariant, stored);
    QFETCH(bool, checked);
    const bool readOnly = file == QLatin1String("older read-only");
    // The file is replaced by its older form first. A value stored before that would be lost with
    // the dropped column.
    if (file != QLatin1String("delivered"))
        reopenOlderFile(readOnly);
    if (stored.isValid())
        setStored(field, stored);
    prepareFetch();

    frmLinks window(*m_store);
    auto* check = window.findChild<QCheckBox*>(box);
    QVERIFY(check);
    const bool linkPages = box == QLatin1String("chkLinkPages");
    QCOMPARE(check->text(), linkPages ? QStringLiteral("Link fetched pages to each other")
                                      : QStringLiteral("Store pictures and style sheets"));
    QCOMPARE(check->isChecked(), checked);
    // By now the store has added the missing field to a file it can write. In the read-only case
    // the box shows yes although the file has no such column.
    QCOMPARE(fileHasField(dbPath(), field), !readOnly);
    if (!readOnly)
        QCOMPARE(this->stored(field), checked ? QStringLiteral("1") : QStringLiteral("0"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Clicks eight pixels from the left, where the indicator and its text are. A check box does
    // not react over its whole width when it is wider than its text, so the middle could miss.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QCOMPARE(check->isChecked(), !checked);
    // The record set holds the new value even when the file refuses it, so the choice still counts
    // for this run.
    QCOMPARE(m_store->settings().Flag(field), !checked);
    if (readOnly)
        QVERIFY(!fileHasField(dbPath(), field));
    else
        QCOMPARE(this->stored(field), checked ? QStringLiteral("0") : QStringLiteral("1"));

    window.setRows({MakeLinkRow(QStringLiteral("http://a/1"), QStringLiteral("One"))});
    window.FetchPages();
    // Where the file cannot be written the one notice of the run is all that is said.
    QCOMPARE(m_dialogs->messageTexts(), readOnly ? QStringList{SettingsStore::unstoredMessage(dbPath())} : QStringList());
    QFile sent(m_dir->filePath(QStringLiteral("request.txt")));
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(sent.readAll()).split(QLatin1Char('|'));
    // Thirteen settings fields at 0 to 12, one address at 13, and an empty piece at 14, because
    // the request ends with "|".
    QCOMPARE(fields.size(), 15);
    QCOMPARE(fields.at(8), QStringLiteral("index.htm"));
    // The box clicked sends what it shows; the other one its delivered yes.
    QCOMPARE(fields.at(9), linkPages && checked ? QStringLiteral("False") : QStringLiteral("True"));
    QCOMPARE(fields.at(10), !linkPages && checked ? QStringLiteral("False") : QStringLiteral("True"));
    QCOMPARE(fields.at(13), QStringLiteral("http://a/1"));
}

// Walks the whole ring of focus stops with Tab and then goes back along parts of it. The expected
// list names lstLinks at both ends, so its 18 names take 17 key presses and also prove that the
// order wraps round.
void TstFrmLinks::tabOrder()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The Original Page options are one stop, as radio buttons of one group are.
    const QStringList expected{"lstLinks", "Command1", "chkAdjustImageLinks", "chkLinkPages", "chkRequisites", "cboScripts",
                               "chkWarc", "optOriginalPage0",
                               "cmdRemove", "cmdFetch", "cmdDone", "txtLinkTimeout", "txtMaxDLSize",
                               "txtIndexFileName", "Dir1", "Drive1", "cmdNewFolder", "lstLinks"};
    window.linksList()->setFocus();
    // The window's own focus widget is asked for, not the application's, so the walk does not
    // depend on the window being the active one.
    QStringList visited{window.focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        visited << window.focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
    // And back.
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    // Two steps back from lstLinks: the first lands on cmdNewFolder, the second here.
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("Drive1"));
    // Starts the second backward walk in the middle of the ring, to go through the check boxes and
    // the scripts choice in reverse.
    window.findChild<QWidget*>("optOriginalPage0")->setFocus();
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("chkWarc"));
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("cboScripts"));
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("chkRequisites"));
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("chkLinkPages"));
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("chkAdjustImageLinks"));
}

// The window grew for the link pages box: every control lies whole inside it, none over another.
void TstFrmLinks::controlsLieApartInsideTheWindow()
{
    // Compares the laid-out rectangles of the visible controls, so it fails when a new or wider
    // control pushes into another one or past the edge.
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QWidget*> controls;
    // Only direct children are compared. Their rectangles share the window's coordinates, while a
    // nested widget is placed relative to its parent and lies over it by design.
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            controls << child;
    }
    // Guards the loops below, which would pass without checking anything if the list were empty.
    QVERIFY(controls.size() >= 15);
    // Some controls have no object name, so a failure message falls back on the text they show.
    auto name = [](const QWidget* w) {
        return w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
    };
    for (int i = 0; i < controls.size(); ++i) {
        QVERIFY2(window.rect().contains(controls.at(i)->geometry()), qPrintable(name(controls.at(i))));
        // Starting at i + 1 takes each pair once and never compares a control with itself.
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls.at(i)->geometry().intersects(controls.at(j)->geometry()),
                     qPrintable(name(controls.at(i)) + QStringLiteral(" and ") + name(controls.at(j))));
        }
    }
    auto* box = window.findChild<QCheckBox*>("chkLinkPages");
    auto* adjust = window.findChild<QCheckBox*>("chkAdjustImageLinks");
    QCOMPARE(box->x(), adjust->x());
    // QRect::bottom() is the last row inside the rectangle, y + height - 1. Adding one gives the
    // first row below it, so the two boxes touch without overlapping.
    QCOMPARE(box->y(), adjust->geometry().bottom() + 1);
    QCOMPARE(box->height(), adjust->height());
    QVERIFY(box->width() >= box->sizeHint().width());
    // Done keeps the bottom right corner.
    const QWidget* done = window.doneButton();
    // The same off-by-one applies here: in a window 405 high, a button whose bottom row is 399
    // leaves 405 - 399 - 1 = 5 free rows.
    QVERIFY(window.height() - done->geometry().bottom() - 1 <= 5);
    QVERIFY(window.width() - done->geometry().right() - 1 <= 5);
}

// Starts from the minimum size, because the first size depends on the screen. The list has to take
// all of the extra 200 by 150 pixels, while the Fetch button only moves right by 200.
void TstFrmLinks::listTakesWhatTheWindowGrowsBy()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(window.minimumSize());
    // A resize may reach the window and its layout only through the event loop, so sizes are
    // polled instead of compared once.
    QTRY_COMPARE(window.size(), window.minimumSize());
    const QSize listBefore = window.linksList()->size();
    const QRect fetchBefore = window.fetchButton()->geometry();
    window.resize(window.minimumSize() + QSize(200, 150));
    QTRY_COMPARE(window.linksList()->size(), listBefore + QSize(200, 150));
    // The buttons keep their size and the right edge.
    QCOMPARE(window.fetchButton()->size(), fetchBefore.size());
    QCOMPARE(window.fetchButton()->x(), fetchBefore.x() + 200);
}

// The first window has to be finished and destroyed before the second is built, hence the inner
// block, with the size noted outside it. The size is larger than the minimum both ways, so a
// window that merely fell back to its minimum would fail the test.
void TstFrmLinks::sizeAndPlaceKeptBetweenRuns()
{
    QSize kept;
    {
        frmLinks window(*m_store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        kept = window.minimumSize() + QSize(91, 47);
        window.resize(kept);
        QTRY_COMPARE(window.size(), kept);
        // Ends the window the way its user does, before the size is looked for in the next one.
        window.Done();
    }
    frmLinks next(*m_store);
    QCOMPARE(next.size(), kept);
}

void TstFrmLinks::invalidDownloadDirectory_data()
{
    QTest::addColumn<QString>("downloadDir");   // "<file>" names a plain file in the test folder
    QTest::addColumn<bool>("invalid");

    QTest::newRow("missing") << QStringLiteral("/no/such/folder") << true;
    QTest::newRow("a file") << QStringLiteral("<file>") << true;
    QTest::newRow("empty is the current directory") << QString() << false;
}

// A directory that cannot be used gives one message, and the list falls back to the current
// directory, which init made the test folder. An empty value leads to the same place without a
// message, as it is a valid setting.
void TstFrmLinks::invalidDownloadDirectory()
{
    QFETCH(QString, downloadDir);
    QFETCH(bool, invalid);
    if (downloadDir == QLatin1String("<file>")) {
        downloadDir = m_dir->filePath(QStringLiteral("plain.txt"));
        QFile file(downloadDir);
        // Opening for writing creates the file, so the path exists but is not a directory.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    setStored(ConfigField::DownloadDir, downloadDir);

    frmLinks window(*m_store);
    if (invalid)
        QCOMPARE(m_dialogs->messageTexts(), QStringList{"Download directory " + downloadDir + " is invalid"});
    else
        QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(window.selectedDirectory(), QDir::currentPath());
    // The stored value stays until the user opens a directory.
    QCOMPARE(stored(ConfigField::DownloadDir), downloadDir);
}

void TstFrmLinks::optionStoredAtOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");       // "" clicks the control instead
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("adjust image links off") << "chkAdjustImageLinks" << "" << QString(ConfigField::AdjustImageLinks) << "0";
    QTest::newRow("link pages off") << "chkLinkPages" << "" << QString(ConfigField::LinkPages) << "0";
    QTest::newRow("requisites off") << "chkRequisites" << "" << QString(ConfigField::Requisites) << "0";
    QTest::newRow("at top of page") << "optOriginalPage0" << "" << QString(ConfigField::OriginalPage) << "0";
    QTest::newRow("time-out") << "txtLinkTimeout" << "120" << QString(ConfigField::LinkTimeout) << "120";
    QTest::newRow("size") << "txtMaxDLSize" << "12345678" << QString(ConfigField::MaxDLFilesize) << "12345678";
    // The ninth digit is refused: 123456789 leaves 12345678 in the box and in the file. That is
    // also below the size limit of 67108864, so no cap changes the result.
    QTest::newRow("size holds 8 digits") << "txtMaxDLSize" << "123456789" << QString(ConfigField::MaxDLFilesize) << "12345678";
    QTest::newRow("index file name") << "txtIndexFileName" << "my index.htm" << QString(ConfigField::IndexFileName)
                                     << "my index.htm";
}

// Reads the file straight after each action while the window is still open, so a value that was
// stored only on closing would fail. The rows that click a check box count on the delivered value
// being yes, so the first click has to store "0".
void TstFrmLinks::optionStoredAtOnce()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget);
    if (typed.isEmpty()) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
    } else {
        auto* box = qobject_cast<QLineEdit*>(widget);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        // The emptied box is in the file before a new digit is typed, so each change is stored and
        // not just the finished entry.
        QCOMPARE(stored(field), QString());
        QTest::keyClicks(box, typed);
    }
    QCOMPARE(stored(field), expected);

    // And back: the other option, the check box again.
    if (control == QLatin1String("optOriginalPage0")) {
        // A radio button is not switched off by a second click, so the way back is to click the
        // other option of the group.
        QTest::mouseClick(window.findChild<QWidget*>("optOriginalPage1"), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(stored(field), QStringLiteral("1"));
    } else if (qobject_cast<QCheckBox*>(widget)) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
        QCOMPARE(stored(field), QStringLiteral("1"));
    }
}

// Types 500, which is within the limit, and then one more 0. That makes 5000, and box and file
// turn to 3600 at that key press, without waiting for the box to lose the focus.
void TstFrmLinks::timeoutCappedAsTyped()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = window.findChild<QLineEdit*>("txtLinkTimeout");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, QStringLiteral("500"));
    QCOMPARE(stored(ConfigField::LinkTimeout), QStringLiteral("500"));
    QTest::keyClicks(box, QStringLiteral("0"));
    QCOMPARE(box->text(), QStringLiteral("3600"));
    QCOMPARE(stored(ConfigField::LinkTimeout), QStringLiteral("3600"));

    // 3600 itself stays; an empty box stores an empty text.
    box->selectAll();
    // Typing over the selection passes through 3, 36 and 360, none of which may be altered on the
    // way to 3600.
    QTest::keyClicks(box, QStringLiteral("3600"));
    QCOMPARE(box->text(), QStringLiteral("3600"));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(stored(ConfigField::LinkTimeout), QString());
}

// In a desktop font half as large again as the one the layout was drawn for.
void TstFrmLinks::numberBoxesShowTheirLargestValueWhole()
{
    // The application font is shared by every later test in the process, so it is noted here and
    // put back below.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    // The results are kept and checked only after the font is restored. A failing QVERIFY returns
    // at once and would leave the larger font to the tests that follow.
    bool timeout = false;
    bool size = false;
    {
        frmLinks window(*m_store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Four digits are as long as the highest time-out, 3600, and the eight in the next line as
        // long as the highest size, 67108864.
        timeout = showsWhole(window.findChild<QLineEdit*>("txtLinkTimeout"), QStringLiteral("8888"));
        size = showsWhole(window.findChild<QLineEdit*>("txtMaxDLSize"), QStringLiteral("88888888"));
    }
    QApplication::setFont(before);
    QVERIFY(timeout);
    QVERIFY(size);
}

// The rule behind the box, on what a paste can put there.
void TstFrmLinks::limitedLinkTimeout_data()
{
    // Only the digits at the start count as the number. A text is replaced when that number is
    // past 3600 and otherwise kept as typed, so "5000s" becomes "3600" while "s5000", which starts
    // with no digit, stays. The row of 23 digits has to be capped as well, although it overflows a
    // 64-bit integer.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("within") << "3600" << "3600";
    QTest::newRow("past") << "3601" << "3600";
    QTest::newRow("leading zeros") << "0003601" << "3600";
    QTest::newRow("digits then text") << "5000s" << "3600";
    QTest::newRow("text then digits kept as typed") << "s5000" << "s5000";
    QTest::newRow("more digits than any number") << "99999999999999999999999" << "3600";
    QTest::newRow("empty") << "" << "";
}

void TstFrmLinks::limitedLinkTimeout()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(FetchSettings::limitedLinkTimeout(typed), kept);
}

// An older file may hold a size past what the fetcher takes: the box, the stored value
// and the job all keep to the page limit.
void TstFrmLinks::sizeCappedAtTheFetchersLimit()
{
    // Stored before the window opens, as typing is not the only way such a value gets in. 99999999
    // fits the eight digits of the box but is past the limit of 67108864, which is 64 x 1024 x
    // 1024.
    setStored(ConfigField::MaxDLFilesize, QStringLiteral("99999999"));
    frmLinks window(*m_store);
    auto* box = window.findChild<QLineEdit*>("txtMaxDLSize");
    QCOMPARE(box->text(), QStringLiteral("67108864"));
    QCOMPARE(stored(ConfigField::MaxDLFilesize), QStringLiteral("67108864"));
    // The two sides of the limit: one byte past it is cut back, the limit itself stays.
    QCOMPARE(FetchSettings::limitedMaxDownloadSize(QStringLiteral("67108865")), QStringLiteral("67108864"));
    QCOMPARE(FetchSettings::limitedMaxDownloadSize(QStringLiteral("67108864")), QStringLiteral("67108864"));
    // Stored behind the open window's back, so this checks that FetchSettings::read applies the
    // limit by itself and does not count on the box having done so.
    setStored(ConfigField::MaxDLFilesize, QStringLiteral("70000000"));
    QCOMPARE(FetchSettings::read(m_store->settings()).maxDownloadSize, QStringLiteral("67108864"));
}

// The label's words stay as they were; its tip and the box's say what a larger page becomes.
void TstFrmLinks::sizeBoxSaysItCutsPages()
{
    frmLinks window(*m_store);
    auto* box = window.findChild<QLineEdit*>("txtMaxDLSize");
    // The label is found by the words it shows. If they change it stays null, and the check below
    // stops the test before it is used.
    QLabel* label = nullptr;
    for (QLabel* l : window.findChildren<QLabel*>()) {
        if (l->text() == QLatin1String("Max dload filesize:"))
            label = l;
    }
    QVERIFY(box && label);
    const QString tip = QStringLiteral("Pages larger than this are stored cut at this size, and marked so in the log, "
                                       "the index and the record");
    QCOMPARE(box->toolTip(), tip);
    QCOMPARE(label->toolTip(), tip);
}

void TstFrmLinks::digitBoxesRefuseOtherCharacters_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("time-out") << "txtLinkTimeout";
    QTest::newRow("size") << "txtMaxDLSize";
}

// Of the keys "1a2 b-3." only 1, 2 and 3 arrive. Backspace then leaves "12", and Home followed by
// Delete takes the 1 away, so "2" is left in the box and in the file.
void TstFrmLinks::digitBoxesRefuseOtherCharacters()
{
    QFETCH(QString, control);
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = window.findChild<QLineEdit*>(control);
    box->clear();
    QTest::keyClicks(box, QStringLiteral("1a2 b-3."));
    QCOMPARE(box->text(), QStringLiteral("123"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("12"));
    // Keys that type nothing still work.
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QStringLiteral("2"));
    QCOMPARE(stored(control == QLatin1String("txtLinkTimeout") ? QString(ConfigField::LinkTimeout)
                                                               : QString(ConfigField::MaxDLFilesize)),
             QStringLiteral("2"));
}

// The digit filter works on key presses, so a paste gets past it. "9x" stays as it is, because its
// number, 9, is within the limit, while 4000 is brought down to 3600 by the cap.
void TstFrmLinks::pasteIsNotFiltered()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = window.findChild<QLineEdit*>("txtLinkTimeout");
    box->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("9x"));
    // Some platforms have no working clipboard. Reading the text back finds that out, and the test
    // is skipped instead of failing for a reason outside the window.
    if (QGuiApplication::clipboard()->text() != QLatin1String("9x"))
        QSKIP("no clipboard on this platform");
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("9x"));
    QCOMPARE(stored(ConfigField::LinkTimeout), QStringLiteral("9x"));

    // A pasted number above the limit is capped all the same.
    box->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("4000"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("3600"));
}

void TstFrmLinks::enterMovesOn()
{
    frmLinks window(*m_store);
    window.show();
    // Waits for the window to be active, not just exposed, because hasFocus() is true only in the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* timeout = window.findChild<QLineEdit*>("txtLinkTimeout");
    auto* size = window.findChild<QLineEdit*>("txtMaxDLSize");
    auto* index = window.findChild<QLineEdit*>("txtIndexFileName");
    timeout->setFocus();
    QTRY_VERIFY(timeout->hasFocus());
    const QString before = timeout->text();
    QTest::keyClick(timeout, Qt::Key_Return);
    QTRY_VERIFY(size->hasFocus());
    QCOMPARE(timeout->text(), before);
    // Return and the keypad's Enter are separate keys in Qt, so both are tried.
    QTest::keyClick(size, Qt::Key_Enter);
    QTRY_VERIFY(index->hasFocus());
    const QString name = index->text();
    QTest::keyClick(index, Qt::Key_Return);
    QTRY_VERIFY(!index->hasFocus());
    QCOMPARE(index->text(), name);
    QVERIFY(window.isVisible());   // no button took the Enter
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TstFrmLinks::removeSelectedRows()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRows({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
    QListWidget* list = window.linksList();
    // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
    // coordinates, so the click has to be sent there.
    auto clickRow = [list](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    };
    clickRow(1, {});
    clickRow(3, Qt::ControlModifier);
    clickRow(6, Qt::ControlModifier);
    QCOMPARE(window.selectedRows(), (QStringList{"r1", "r3", "r6"}));

    QTest::mouseClick(window.findChild<QPushButton*>("cmdRemove"), Qt::LeftButton);
    // Rows 1, 3 and 6 go in one step. If each removal shifted the rows that were still to go, the
    // wrong ones would be missing here.
    QCOMPARE(window.rows(), (QStringList{"r0", "r2", "r4", "r5"}));
    QVERIFY(m_dialogs->messages.isEmpty());
    QTRY_VERIFY(list->hasFocus());

    // A Shift+click range goes just as well.
    clickRow(0, {});
    clickRow(2, Qt::ShiftModifier);
    QTest::mouseClick(window.findChild<QPushButton*>("cmdRemove"), Qt::LeftButton);
    // The range from row 0 to row 2 covered r0, r2 and r4 of the four rows left, so only r5
    // remains.
    QCOMPARE(window.rows(), QStringList{"r5"});

    // Nothing selected: the message, and the rows stay.
    QTest::mouseClick(window.findChild<QPushButton*>("cmdRemove"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"No links selected"});
    QCOMPARE(m_dialogs->messages.first().icon, Dialogs::Icon::Warning);
    QCOMPARE(window.rows(), QStringList{"r5"});
}

void TstFrmLinks::rightClickRemovesSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("nothing selected") << QList<int>() << QStringList{"r0", "r1", "r2", "r3"}
                                      << QStringList{"No links selected"};
    QTest::newRow("two selected, another row under the pointer")
        << QList<int>{0, 2} << QStringList{"r1", "r3"} << QStringList();
}

// The click lands on row 3, which is not in the selection. It has to act on the rows already
// selected without selecting the one under the pointer: with rows 0 and 2 selected, r1 and r3 are
// left.
void TstFrmLinks::rightClickRemovesSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, left);
    QFETCH(QStringList, messages);

    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRows({"r0", "r1", "r2", "r3"});
    QListWidget* list = window.linksList();
    for (int row : selected)
        list->item(row)->setSelected(true);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->item(3)).center());
    QCOMPARE(window.rows(), left);
    QCOMPARE(m_dialogs->messageTexts(), messages);
}

void TstFrmLinks::saveWithNothingSelected()
{
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRows({"r0"});
    QTest::mouseClick(window.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"No links selected"});
    // Still null, so the refusal comes before the dialog is even created.
    QVERIFY(!window.writeLinksDialog());
}

void TstFrmLinks::saveWritesSelectedRowsToHighlightedDirectory()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("saved")));
    const QString saved = m_dir->filePath(QStringLiteral("saved"));
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList rows{MakeLinkRow("http://a/1", "One"), MakeLinkRow("http://a/2", "Two"),
                           MakeLinkRow("http://a/3", "Three")};
    window.setRows(rows);
    window.linksList()->item(0)->setSelected(true);
    window.linksList()->item(2)->setSelected(true);

    // A click highlights the folder without opening it: saving goes there all the same.
    DirectoryList* dirs = window.directoryList();
    QListWidgetItem* entry = dirEntry(dirs, saved);
    QVERIFY(entry);
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(entry).center());
    // Highlighting changes only what selectedDirectory() reports. The stored directory changes
    // when a folder is opened, so the file still has its delivered, empty value.
    QCOMPARE(window.selectedDirectory(), saved);
    QCOMPARE(stored(ConfigField::DownloadDir), QString());

    bool wrote = false;
    // The click on Command1 does not return until the modal dialog is closed. The steps inside the
    // dialog are therefore queued first and run from the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        frmWriteLinks* dialog = window.writeLinksDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->fileNameBox()->text(), QStringLiteral("links"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
        wrote = true;
    });
    QTest::mouseClick(window.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    // A failing check inside the lambda ends only the lambda. This flag, set as its last step,
    // shows that all of it ran.
    QVERIFY(wrote);
    QVERIFY(!window.writeLinksDialog()->isVisible());

    QFile file(saved + QStringLiteral("/links"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The two rows follow each other directly, each ended by CR LF, with two empty lines after
    // them. The line end in front makes sure the first one starts a line of its own.
    QVERIFY(text.contains("\r\n" + rows[0].toUtf8() + "\r\n" + rows[2].toUtf8() + "\r\n\r\n\r\n"));
    QVERIFY(!text.contains(rows[1].toUtf8()));
    QCOMPARE(window.rows(), rows);   // the list is left as it was
}

// Tells apart two things the list keeps: the folder that is open, path(), and the entry that is
// highlighted, selectedDirectory(). A click moves only the second. A double-click or Enter opens
// the entry, which moves both and stores the directory.
void TstFrmLinks::directoryListClickHighlightsDoubleClickOpens()
{
    QDir here(m_dir->path());
    QVERIFY(here.mkpath(QStringLiteral("one/inner")));
    QVERIFY(here.mkpath(QStringLiteral("two")));
    const QString one = here.filePath(QStringLiteral("one"));
    const QString inner = here.filePath(QStringLiteral("one/inner"));

    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DirectoryList* dirs = window.directoryList();
    QCOMPARE(dirs->path(), m_dir->path());
    // The open folder with its parents above and its subfolders below.
    QVERIFY(dirEntry(dirs, QStringLiteral("/")));
    QVERIFY(dirEntry(dirs, here.filePath(QStringLiteral("two"))));
    QVERIFY(!dirEntry(dirs, inner));

    QListWidgetItem* entry = dirEntry(dirs, one);
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(entry).center());
    QCOMPARE(window.selectedDirectory(), one);
    QCOMPARE(dirs->path(), m_dir->path());
    QCOMPARE(stored(ConfigField::DownloadDir), QString());

    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(entry).center());
    QCOMPARE(dirs->path(), one);
    QCOMPARE(window.selectedDirectory(), one);
    QCOMPARE(stored(ConfigField::DownloadDir), one);
    QVERIFY(dirEntry(dirs, inner));

    // Enter opens the highlighted entry.
    dirs->setCurrentItem(dirEntry(dirs, inner));
    QTest::keyClick(dirs, Qt::Key_Return);
    QCOMPARE(stored(ConfigField::DownloadDir), inner);
    // The window is a dialog, so an Enter the list did not take for itself could have pressed a
    // button.
    QVERIFY(window.isVisible());
    QVERIFY(m_dialogs->messages.isEmpty());
}

// The folder is deleted after the list has shown it, so the entry is still there to be opened but
// its folder is gone. The message appears, and both the open folder and the stored one stay as
// they were.
void TstFrmLinks::openingAnUnreadableDirectoryShowsAMessage()
{
    QDir here(m_dir->path());
    QVERIFY(here.mkpath(QStringLiteral("gone")));
    const QString gone = here.filePath(QStringLiteral("gone"));
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DirectoryList* dirs = window.directoryList();
    QListWidgetItem* entry = dirEntry(dirs, gone);
    QVERIFY(entry);
    QVERIFY(here.rmdir(QStringLiteral("gone")));

    // A double-click is a click followed by the double-click event.
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(entry).center());
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(entry).center());
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"Directory " + gone + " cannot be read"});
    QCOMPARE(dirs->path(), m_dir->path());
    QCOMPARE(stored(ConfigField::DownloadDir), QString());
}

// The root of a path is the longest mounted root that contains it, compared by whole names.
// "/media/usb/x" therefore belongs to "/media/usb" and not to "/media", and "/mediax" does not
// belong to "/media" but to "/".
void TstFrmLinks::driveListMovesDirectoryList()
{
    frmLinks window(*m_store);
    DriveList* drives = window.driveList();
    QVERIFY(drives->findText(QStringLiteral("/")) >= 0);
    QCOMPARE(drives->currentText(), DriveList::rootOf(m_dir->path(), DriveList::mountedRoots()));
    QCOMPARE(DriveList::rootOf(QStringLiteral("/media/usb/x"), {"/", "/media", "/media/usb"}), QStringLiteral("/media/usb"));
    QCOMPARE(DriveList::rootOf(QStringLiteral("/mediax"), {"/", "/media"}), QStringLiteral("/"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy chosen(drives, &DriveList::driveChosen);
    drives->setFocus();
    // The user moves to another drive with the keyboard; with a single drive there is
    // nothing to move to, and choosing it again is all there is.
    const int target = drives->currentIndex() == 0 && drives->count() > 1 ? 1 : 0;
    if (target == drives->currentIndex())
        Q_EMIT drives->activated(target);
    else
        QTest::keyClick(drives, target == 0 ? Qt::Key_Home : Qt::Key_Down);
    // Moving to a drive has to report it once. A second signal would open and store the directory
    // twice.
    QCOMPARE(chosen.size(), 1);
    const QString root = drives->itemText(target);
    QCOMPARE(window.directoryList()->path(), root);
    QCOMPARE(stored(ConfigField::DownloadDir), root);
}

void TstFrmLinks::newFolder_data()
{
    QTest::addColumn<QString>("typed");       // null: the question is cancelled
    QTest::addColumn<QString>("made");        // relative to the test folder; "" none
    QTest::addColumn<QString>("message");     // "@" the test folder
    // Blanks are cut only at the ends: "  june pages " makes "june pages". A name with a slash,
    // "..", and an empty one are refused with a message that quotes them.
    QTest::newRow("made and opened") << "pages" << "pages" << "";
    QTest::newRow("blanks left out") << "  june pages " << "june pages" << "";
    QTest::newRow("cancelled") << QString() << "" << "";
    QTest::newRow("a path") << "a/b" << "" << "\"a/b\" is not a folder name";
    QTest::newRow("parent") << ".." << "" << "\"..\" is not a folder name";
    // An empty string that is not null, so it counts as an answer and is refused as a name. The
    // null QString in the cancelled row queues no answer at all.
    QTest::newRow("empty") << "" << "" << "\"\" is not a folder name";
    QTest::newRow("already there") << "taken" << "" << "Cannot create folder @/taken: File exists";
}

void TstFrmLinks::newFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, made);
    QFETCH(QString, message);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("taken")));
    frmLinks window(*m_store);
    window.directoryList()->setPath(m_dir->path());
    const QString before = stored(ConfigField::DownloadDir);
    // With nothing queued the question counts as cancelled.
    if (!typed.isNull())
        m_dialogs->texts << typed;
    QTest::mouseClick(window.newFolderButton(), Qt::LeftButton);
    // Asked once even when the name is refused: the user gets the message, not the question again.
    QCOMPARE(m_dialogs->textLabels.size(), 1);
    if (made.isEmpty()) {
        QCOMPARE(m_dialogs->messageTexts(), message.isEmpty() ? QStringList() : QStringList{message.replace(QLatin1Char('@'), m_dir->path())});
        QCOMPARE(window.directoryList()->path(), m_dir->path());
        QCOMPARE(stored(ConfigField::DownloadDir), before);
        return;
    }
    QVERIFY(m_dialogs->messages.isEmpty());
    QVERIFY(QFileInfo(m_dir->filePath(made)).isDir());
    // The new folder is where the pages go, as if it had been opened in the list.
    QCOMPARE(window.directoryList()->path(), m_dir->filePath(made));
    QCOMPARE(window.selectedDirectory(), m_dir->filePath(made));
    QCOMPARE(stored(ConfigField::DownloadDir), m_dir->filePath(made));
}

// exec() returns only when the window is finished, so the click and the key are queued beforehand
// and arrive once its event loop runs. The second exec() also shows that Done hides the window and
// leaves it fit for use.
void TstFrmLinks::doneHidesAndEndsTheModalShow()
{
    frmLinks window(*m_store);
    QLineEdit urlBox;
    window.setReturnFocus(&urlBox);
    window.setRows({"r0"});
    QTimer::singleShot(0, this, [&] { QTest::mouseClick(window.findChild<QPushButton*>("cmdDone"), Qt::LeftButton); });
    window.exec();
    QVERIFY(!window.isVisible());
    // Escape is Done.
    QTimer::singleShot(0, this, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    window.exec();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.rows(), QStringList{"r0"});   // kept until the next scan
}

// The addresses have to come back from the rows unchanged, including one of 45 characters, which
// must not be cut to fit a column, and a row without a space, which is an address as a whole.
void TstFrmLinks::rowsAndAddresses()
{
    frmLinks window(*m_store);
    const QStringList rows{MakeLinkRow("http://a/1", "First link"), MakeLinkRow(QString(45, u'x'), "Long"),
                           QStringLiteral("nospace")};
    window.setRows(rows);
    QCOMPARE(window.rowCount(), 3);
    QCOMPARE(window.rowAddresses(), (QStringList{"http://a/1", QString(45, u'x'), "nospace"}));
    window.scrollToTop();
    window.clearRows();
    QCOMPARE(window.rowCount(), 0);
    QCOMPARE(window.linksList()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Fixed pitch: every character as wide as any other, so the captions line up.
    const QFontMetrics metrics(window.linksList()->font());
    // Narrow and wide letters are measured four at a time. In a proportional font "iiii" would be
    // clearly narrower than "MMMM".
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")));
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("----")), metrics.horizontalAdvance(QStringLiteral("WWWW")));
}

void TstFrmLinks::failingDatabase()
{
    // The load step passes over what it cannot read; a change that cannot be stored is told.
    m_store->settings().Close();
    frmLinks window(*m_store);
    QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(window.selectedDirectory(), QDir::currentPath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* check = window.findChild<QCheckBox*>("chkAdjustImageLinks");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QCOMPARE(m_dialogs->messages.size(), 1);
    QVERIFY2(m_dialogs->messages.first().text.startsWith(QLatin1String("Cannot store adjustimagelinks: ")),
             qPrintable(m_dialogs->messages.first().text));
    auto* linkPages = window.findChild<QCheckBox*>("chkLinkPages");
    QTest::mouseClick(linkPages, Qt::LeftButton, {}, QPoint(8, linkPages->height() / 2));
    // Each change that fails gives a message of its own, naming its field. That differs from a
    // read-only file, where linkPagesReadOnLoadAndSent expects a single notice for the whole run.
    QCOMPARE(m_dialogs->messages.size(), 2);
    QVERIFY2(m_dialogs->messages.at(1).text.startsWith(QLatin1String("Cannot store linkpages: ")),
             qPrintable(m_dialogs->messages.at(1).text));
}

// The addresses alone come to about 155,000 characters, and the bars between them add another
// 4000, so the request has to be past 100,000. Checking every address and not just the length
// finds a list that was cut or changed on its way.
void TstFrmLinks::fetchHandsALongListOverWhole()
{
    const QString downloads = prepareFetch();
    frmLinks window(*m_store);
    // Far past the 32,767 characters a line edit keeps by default.
    QStringList rows;
    QStringList addresses;
    for (int n = 0; n < 4000; ++n) {
        addresses << QStringLiteral("http://host.example/folder/page%1.htm").arg(n);
        rows << MakeLinkRow(addresses.last(), QStringLiteral("Page %1").arg(n));
    }
    window.setRows(rows);
    m_dialogs->yesNoAnswers << true; // past a thousand pages the job is asked for first
    window.FetchPages();
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
    QCOMPARE(window.ddeItemBox()->text(), QStringLiteral("done"));

    QFile file(m_dir->filePath(QStringLiteral("request.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString request = QString::fromUtf8(file.readAll());
    QVERIFY2(request.size() > 100000, qPrintable(QString::number(request.size())));
    QVERIFY(request.startsWith(downloads + QLatin1Char('|')));
    const QStringList fields = request.split(QLatin1Char('|'));
    QCOMPARE(fields.at(9), QStringLiteral("True"));               // link pages, as delivered
    QCOMPARE(fields.at(10), QStringLiteral("True"));              // store requisites, as delivered
    QCOMPARE(fields.at(11), FetchRequest::defaultScripts(FetchRequest::chromiumFound(QString()))); // page scripts
    QCOMPARE(fields.at(12), QStringLiteral("False"));             // no web archive, as delivered
    // The empty string stands for what split returns after the closing bar.
    QCOMPARE(fields.mid(13), addresses + QStringList{QString()}); // every address, then the final "|"
}

void TstFrmLinks::removalsAreUndoneInTurn_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Delete key") << QStringLiteral("delete");
    QTest::newRow("right button") << QStringLiteral("right");
    QTest::newRow("Remove button") << QStringLiteral("button");
}

// Removes twice and undoes twice, last removal first. Rows 1 and 4 go, and then rows 0 and 3 of
// the remaining four, which are r0 and r5. The first Ctrl+Z has to bring back just r0 and r5, at
// their old places at both ends.
void TstFrmLinks::removalsAreUndoneInTurn()
{
    QFETCH(QString, how);
    frmLinks window(*m_store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList all{"r0", "r1", "r2", "r3", "r4", "r5"};
    window.setRows(all);
    QListWidget* list = window.linksList();
    const auto select = [list](const QList<int>& rows) {
        // setSelected adds to a selection in this list, so the old one is cleared first.
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    };
    const auto remove = [&] {
        if (how == QLatin1String("delete"))
            QTest::keyClick(list, Qt::Key_Delete);
        else if (how == QLatin1String("right"))
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->item(0)).center());
        else
            QTest::mouseClick(window.findChild<QPushButton*>("cmdRemove"), Qt::LeftButton);
    };
    list->setFocus();
    select({1, 4});
    remove();
    QCOMPARE(window.rows(), (QStringList{"r0", "r2", "r3", "r5"}));
    select({0, 3});
    remove();
    QCOMPARE(window.rows(), (QStringList{"r2", "r3"}));
    QCOMPARE(window.countText(), QStringLiteral("2 links"));

    // Each Ctrl+Z puts the last removal back where its rows were.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.rows(), (QStringList{"r0", "r2", "r3", "r5"}));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.rows(), all);
    // There is nothing left to undo, so the key changes nothing and gives no message.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.rows(), all);
    QCOMPARE(window.countText(), QStringLiteral("6 links"));
    QVERIFY(m_dialogs->messages.isEmpty());

    // A new list from a scan is not mixed with rows removed from the one before.
    select({0});
    remove();
    // Setting new rows drops the stored removals, so the Ctrl+Z that follows must not bring r0
    // into the new list.
    window.setRows({"n0"});
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.rows(), QStringList{"n0"});
}

// The singular is used for exactly one row, zero takes the plural, and thousands are set apart by
// a comma.
void TstFrmLinks::countFollowsTheList()
{
    frmLinks window(*m_store);
    QCOMPARE(window.countText(), QStringLiteral("0 links"));
    window.setRows({"r0"});
    QCOMPARE(window.countText(), QStringLiteral("1 link"));
    QStringList rows;
    for (int n = 0; n < 12345; ++n)
        rows << QStringLiteral("r%1").arg(n);
    window.setRows(rows);
    QCOMPARE(window.findChild<QLabel*>("lblCount")->text(), QStringLiteral("12,345 links"));
    window.clearRows();
    QCOMPARE(window.countText(), QStringLiteral("0 links"));
}

void TstFrmLinks::bigJobIsAskedFirst_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("sent");

    // The limit itself is not asked about. The row still queues a no, so if the question did come
    // up the job would not be sent and the row would fail.
    QTest::newRow("a thousand: not asked") << 1000 << false << QString() << true;
    // About 1000 seconds is 16.7 minutes, shown as 17. In the row below, 200,000 seconds is 55.6
    // hours, shown as 56.
    QTest::newRow("more, yes") << 1001 << true
                               << QStringLiteral("Fetch 1,001 pages? With a pause of 1 s between pages this takes about 17 minutes.")
                               << true;
    QTest::newRow("more, no") << 200000 << false
                              << QStringLiteral("Fetch 200,000 pages? With a pause of 1 s between pages this takes about 56 hours.")
                              << false;
}

void TstFrmLinks::bigJobIsAskedFirst()
{
    QFETCH(int, pages);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(bool, sent);
    prepareFetch();
    frmLinks window(*m_store);
    QStringList rows;
    rows.reserve(pages);
    for (int n = 0; n < pages; ++n)
        rows << QStringLiteral("http://host.example/p%1").arg(n);
    window.setRows(rows);
    m_dialogs->yesNoAnswers << answer;
    window.FetchPages();
    QCOMPARE(m_dialogs->questions, question.isEmpty() ? QStringList() : QStringList{question});
    if (!question.isEmpty())
        QCOMPARE(m_dialogs->questionDefaults.first(), Dialogs::Answer::No); // Enter does not start it
    // The fetcher writes request.txt, so the file being there is the sign that the job was handed
    // over.
    QCOMPARE(QFile::exists(m_dir->filePath(QStringLiteral("request.txt"))), sent);
    QCOMPARE(window.rowCount(), pages);
}

// The values lie around the changes of unit and rounding. 119 seconds still count as seconds, and
// 150 are 2.5 minutes, rounded up to 3. 357840 / 3600 = 99.4 hours stays in hours, while 100 hours
// turn into days: 4.2, shown as 4.
void TstFrmLinks::aboutDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("words");
    QTest::newRow("1") << qint64(1) << QStringLiteral("about 1 second");
    QTest::newRow("119") << qint64(119) << QStringLiteral("about 119 seconds");
    QTest::newRow("150") << qint64(150) << QStringLiteral("about 3 minutes");
    QTest::newRow("two hours") << qint64(7200) << QStringLiteral("about 2 hours");
    QTest::newRow("99.4 hours") << qint64(357840) << QStringLiteral("about 99 hours");
    QTest::newRow("100 hours") << qint64(360000) << QStringLiteral("about 4 days");
}

void TstFrmLinks::aboutDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, words);
    QCOMPARE(FetchSettings::aboutDuration(seconds), words);
}

// "|" separates the fields of the request, so one inside a file name would shift all the fields
// after it. The checks show that FetchPages stops before it does anything: no file in the download
// folder, no server listening, no request sent, and the item box untouched.
void TstFrmLinks::barInAFieldStopsFetchPages()
{
    const QString downloads = prepareFetch();
    // Comes after prepareFetch, which stores a plain name in the same field.
    setStored(ConfigField::IndexFileName, QStringLiteral("in|dex.htm"));
    frmLinks window(*m_store);
    window.setRows({MakeLinkRow(QStringLiteral("http://a/1"), QStringLiteral("One"))});
    window.FetchPages();
    QCOMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("The index file name must not contain \"|\": in|dex.htm")});
    QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList());
    QVERIFY(!window.ddeServer() || !window.ddeServer()->isListening());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("request.txt"))));
    QCOMPARE(window.ddeItemBox()->text(), QStringLiteral("txtDDE"));
}

void TstFrmLinks::fetchSettingsLinkPages_data()
{
    QTest::addColumn<QString>("file");          // "delivered", "older" (from before linkpages), "older read-only"
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("ownRecordSet");     // a record set of its own, which adds no field
    QTest::addColumn<bool>("linkPages");

    QTest::newRow("stored yes") << "delivered" << QVariant(true) << false << true;
    QTest::newRow("stored no") << "delivered" << QVariant(false) << false << false;
    QTest::newRow("older file") << "older" << QVariant() << false << true;
    QTest::newRow("older file that cannot be written") << "older read-only" << QVariant() << false << true;
    QTest::newRow("older file, a record set that cannot read the field") << "older read-only" << QVariant() << true << true;
}

// Calls FetchSettings::read without a window. A yes is expected even where the field cannot be
// read, so an older file behaves like a newly delivered one.
void TstFrmLinks::fetchSettingsLinkPages()
{
    QFETCH(QString, file);
    QFETCH(QVariant, stored);
    QFETCH(bool, ownRecordSet);
    QFETCH(bool, linkPages);
    if (file != QLatin1String("delivered"))
        reopenOlderFile(file == QLatin1String("older read-only"));
    if (stored.isValid())
        setStored(ConfigField::LinkPages, stored);

    // Built for every row but used only where ownRecordSet is set. That row also needs the
    // read-only file: on a writable one the store would have added the field while opening, and
    // the record set could read it.
    RecordSet own(QStringLiteral("config"));
    own.setDatabaseName(dbPath());
    own.setReadOnly(true);
    if (ownRecordSet)
        own.Refresh();
    const FetchOptions options = FetchSettings::read(ownRecordSet ? own : m_store->settings());
    QCOMPARE(options.linkPages, linkPages);
    QVERIFY(options.storeRequisites); // yes, as delivered and as added
    // The other options are read as before.
    QCOMPARE(options.indexFileName, QStringLiteral("index.htm"));
    QCOMPARE(options.linkTimeout, QStringLiteral("30"));
    QVERIFY(options.adjustImageLinks);
}

void TstFrmLinks::scriptsAndWarcReadOnLoadAndSent_data()
{
    QTest::addColumn<QString>("file");        // "delivered", "older" (from before both fields), "older read-only"
    QTest::addColumn<QString>("scripts");     // stored before the window opens; "" for the default
    QTest::addColumn<bool>("warc");

    // An empty text stands for no choice made. What it amounts to depends on whether Chromium is
    // found on the machine running the test, so the tests ask FetchRequest for the default and do
    // not spell it out.
    QTest::newRow("delivered: the default, no archive") << "delivered" << "" << false;
    QTest::newRow("run, with an archive") << "delivered" << "run" << true;
    QTest::newRow("keep") << "delivered" << "keep" << false;
    QTest::newRow("drop, with an archive") << "delivered" << "drop" << true;
    QTest::newRow("older file: added as the default") << "older" << "" << false;
    QTest::newRow("older file that cannot be written: read as the default") << "older read-only" << "" << false;
}

// The choice shows what is stored, "" as the default it stands for, and stays "" until the
// user chooses; a choice and a click are stored at once, and Fetch Pages sends what they show.
void TstFrmLinks::scriptsAndWarcReadOnLoadAndSent()
{
    QFETCH(QString, file);
    QFETCH(QString, scripts);
    QFETCH(bool, warc);
    const bool readOnly = file == QLatin1String("older read-only");
    if (file != QLatin1String("delivered"))
        reopenOlderFile(readOnly);
    else {
        setStored(ConfigField::Scripts, scripts);
        setStored(ConfigField::Warc, warc);
    }
    prepareFetch();

    frmLinks window(*m_store);
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("cboScripts"));
    auto* archive = window.findChild<QCheckBox*>(QStringLiteral("chkWarc"));
    QVERIFY(choice && archive);
    QCOMPARE(choice->count(), 3);
    QCOMPARE(choice->itemText(0), QStringLiteral("Run them, then keep the page as shown"));
    QCOMPARE(choice->itemText(1), QStringLiteral("Keep them"));
    QCOMPARE(choice->itemText(2), QStringLiteral("Drop them"));
    QCOMPARE(archive->text(), QStringLiteral("Keep a web archive (WARC)"));
    // The window is expected to look for the browser with the same default, so both sides agree on
    // any machine.
    const QString shown = scripts.isEmpty() ? FetchRequest::defaultScripts(FetchRequest::chromiumFound(QString())) : scripts;
    QCOMPARE(choice->currentData().toString(), shown);
    QCOMPARE(archive->isChecked(), warc);
    QCOMPARE(fileHasField(dbPath(), ConfigField::Scripts), !readOnly);
    QCOMPARE(fileHasField(dbPath(), ConfigField::Warc), !readOnly);
    if (!readOnly) {
        QCOMPARE(stored(ConfigField::Scripts), scripts); // the default is not written down as a choice
        QCOMPARE(stored(ConfigField::Warc), warc ? QStringLiteral("1") : QStringLiteral("0"));
    }

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // From the keyboard, to the other end of the list.
    const QString chosen = shown == QLatin1String("drop") ? QStringLiteral("run") : QStringLiteral("drop");
    choice->setFocus();
    QTest::keyClick(choice, chosen == QLatin1String("run") ? Qt::Key_Home : Qt::Key_End);
    QCOMPARE(choice->currentData().toString(), chosen);
    QCOMPARE(m_store->settings().Text(ConfigField::Scripts), chosen);
    QTest::mouseClick(archive, Qt::LeftButton, {}, QPoint(8, archive->height() / 2));
    QCOMPARE(archive->isChecked(), !warc);
    QCOMPARE(m_store->settings().Flag(ConfigField::Warc), !warc);
    if (readOnly) {
        QVERIFY(!fileHasField(dbPath(), ConfigField::Scripts));
    } else {
        QCOMPARE(stored(ConfigField::Scripts), chosen);
        QCOMPARE(stored(ConfigField::Warc), warc ? QStringLiteral("0") : QStringLiteral("1"));
    }

    window.setRows({MakeLinkRow(QStringLiteral("http://a/1"), QStringLiteral("One"))});
    window.FetchPages();
    QCOMPARE(m_dialogs->messageTexts(), readOnly ? QStringList{SettingsStore::unstoredMessage(dbPath())} : QStringList());
    QFile sent(m_dir->filePath(QStringLiteral("request.txt")));
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(sent.readAll()).split(QLatin1Char('|'));
    // One address again, so 15 pieces: 0 to 12 are settings, with the scripts at 11 and the
    // archive at 12, 13 is the address, and the last is empty.
    QCOMPARE(fields.size(), 15);
    QCOMPARE(fields.at(11), chosen);
    // The click turned the stored value round, so a stored yes is sent as "False".
    QCOMPARE(fields.at(12), warc ? QStringLiteral("False") : QStringLiteral("True"));
    QCOMPARE(fields.at(13), QStringLiteral("http://a/1"));
}

void TstFrmLinks::fetchSettingsScriptsAndWarc_data()
{
    QTest::addColumn<QString>("file");          // "delivered", "older" (from before both fields), "older read-only"
    QTest::addColumn<QString>("scripts");       // stored; "" for the default
    QTest::addColumn<bool>("ownRecordSet");     // a record set of its own, which adds no field
    QTest::addColumn<QString>("expected");      // "" for the default

    QTest::newRow("default") << "delivered" << "" << false << "";
    QTest::newRow("run") << "delivered" << "run" << false << "run";
    QTest::newRow("keep") << "delivered" << "keep" << false << "keep";
    QTest::newRow("drop") << "delivered" << "drop" << false << "drop";
    QTest::newRow("older file") << "older" << "" << false << "";
    QTest::newRow("older file that cannot be written") << "older read-only" << "" << false << "";
    QTest::newRow("older file, a record set that cannot read the fields") << "older read-only" << "" << true << "";
}

// The counterpart of fetchSettingsLinkPages for the two later fields. A stored choice comes back
// unchanged, while an empty or unreadable one is replaced by the default for this machine, so a
// caller never gets an empty text.
void TstFrmLinks::fetchSettingsScriptsAndWarc()
{
    QFETCH(QString, file);
    QFETCH(QString, scripts);
    QFETCH(bool, ownRecordSet);
    QFETCH(QString, expected);
    if (file != QLatin1String("delivered"))
        reopenOlderFile(file == QLatin1String("older read-only"));
    else
        setStored(ConfigField::Scripts, scripts);

    RecordSet own(QStringLiteral("config"));
    own.setDatabaseName(dbPath());
    own.setReadOnly(true);
    if (ownRecordSet)
        own.Refresh();
    const FetchOptions options = FetchSettings::read(ownRecordSet ? own : m_store->settings());
    QCOMPARE(options.scripts, expected.isEmpty() ? FetchRequest::defaultScripts(FetchRequest::chromiumFound(QString())) : expected);
    QVERIFY(!options.warc); // no, as delivered and as added
    QVERIFY(options.linkPages);
    QVERIFY(options.storeRequisites);
}

// Supplies main() with the application object that widgets need, and runs the private slots. The
// class is declared in a source file, so the code moc generates for Q_OBJECT has to be included
// after it.
QTEST_MAIN(TstFrmLinks)
#include "tst_frmlinks.moc"
