/*
 * Drives the application's main window through toolbar clicks, keys, mouse events and the view's
 * signals, then compares what it did with what was expected. A test puts stored settings and page
 * files in its own folder, calls loadWindow, and then works in one of two ways. After useRecorder,
 * commands land in m_browser, whose list of calls is compared; otherwise the window's Webster
 * loads pages, usually from a TestHttpServer, and the test reads them back once the load has
 * ended. Message boxes and file dialogs are answered and logged by m_dialogs, so no test waits for
 * a person. Data functions supply the rows, and init and cleanup rebuild the shared objects around
 * each row.
 */
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "appfixture.h"
#include "backgroundindexer.h"
#include "bookmarkfile.h"
#include "busyindicator.h"
#include "frmquorvel.h"
#include "eventwait.h"
#include "frmbookmarks.h"
#include "frmconfig.h"
#include "frmfilters.h"
#include "frmtooltip.h"
#include "historyfile.h"
#include "pageview.h"
#include "picturebox.h"
#include "printing.h"
#include "recordingbrowser.h"
#include "recordset.h"
#include "settingsstore.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "tooltips.h"
#include "webster.h"

// Lets ToolbarButton travel through the data tables, where addColumn stores a cell by its Qt
// meta-type and QFETCH reads it back by the same type.
Q_DECLARE_METATYPE(ToolbarButton)

namespace {

// The two pages differ in what the Links button makes of them: with links on view its first
// sub-button is enabled, without links it is disabled. The links aim at loopback port 1, so no
// outside host is involved even if one were followed.
const QByteArray kPageWithLinks = "<html><head><title>Links here</title></head><body>"
                                  "<a href=\"http://127.0.0.1:1/a\">a</a> <a href=\"http://127.0.0.1:1/b\">b</a></body></html>";
const QByteArray kPageWithoutLinks = "<html><head><title>No links</title></head><body><p>plain</p></body></html>";

} // namespace

// The toolbar's commands in the loaded main window. Most run against a recording
// stand-in for the browser component; a few against the real one and a loopback server.
class TestCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row, not just around each function, so rows
    // of one table share no window, folder or recorded calls.
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the slot of the same name without it. Renaming one
    // of the two alone leaves the test without its rows, and QFETCH then fails.
    void startStateDrawnByTheLoadStep_data();
    void startStateDrawnByTheLoadStep();
    void navigationAndPageCommands_data();
    void navigationAndPageCommands();
    void localPagesFromTheToolbar_data();
    void localPagesFromTheToolbar();
    void numberWithNoActionIsAnInternalError_data();
    void numberWithNoActionIsAnInternalError();
    void keysOfTheMainWindow_data();
    void keysOfTheMainWindow();
    void escapeLeavesEveryDialog();
    void searchBoxShowsTheResultsPage();
    void proxyChangeServesTheNextLoad();
    void dialogsOpenOverTheMainWindow();
    void enterInTheUrlBox_data();
    void enterInTheUrlBox();
    void scanFollowsThePageOnView();
    void locationFollowsThePageOnView();
    void captionNamesThePageOnView();
    void captionTitleIsOneBoundedLine_data();
    void captionTitleIsOneBoundedLine();
    void savePage_data();
    void savePage();
    void saveDialogStartsInTheFolderLastUsed_data();
    void saveDialogStartsInTheFolderLastUsed();
    void savedFileHoldsThePageBytes();
    void printPage_data();
    void printPage();
    void printDialogCancelledSaysNothing();
    void bookmarksAddedAndShown();
    void mouseSideButtonsGoBackAndForward_data();
    void mouseSideButtonsGoBackAndForward();
    void backFromTheHistoryPageWithTheMouse();
    void linkUnderThePointerInTheStatusBox();
    void typedAddressOpensAtItsFragment();
    void forgetHistoryFromTheConfiguration();
    void exitClosesTheWindowAndUnloads();
    void windowStretchesAndIsKeptBetweenRuns();

private:
    // Loads the window with the given start-up page in the current folder.
    void loadWindow(const QByteArray& startup = kPageWithLinks);
    // The same window with the stand-in in the browser component's place.
    void useRecorder();
    // Waits for the load under way to end and for the toolbar to show the idle state, which
    // it takes on the light's next tick: a click before it is refused.
    void waitUntilIdle();

    // Created in init in this order and released in cleanup in the reverse one. m_window stays
    // empty until a test calls loadWindow.
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<TestDialogs> m_dialogs;
    std::unique_ptr<frmQuorvel> m_window;
    // Held by value because useRecorder hands its address to the window. init assigns over it
    // instead of making a new one, so the object stays in one place for the whole run.
    RecordingBrowser m_browser;
};

void TestCommands::init()
{
    // The folder and the dialogs stand before any window does, since loadWindow writes into the
    // folder and the window may put up messages as it loads.
    m_folder = std::make_unique<AppFolder>();
    m_dialogs = std::make_unique<TestDialogs>();
    // A fresh value clears the recorded calls and hourglass marks and takes back answers such as
    // loadState, pageTitle or printResult that the previous row had set.
    m_browser = RecordingBrowser();
}

void TestCommands::cleanup()
{
    // The window goes first, while the folder holding its files, the dialogs it reports to and the
    // recorder it may point at all still exist.
    m_window.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void TestCommands::loadWindow(const QByteArray& startup)
{
    // The page has to be on disk before Load runs, because the toolbar's start state is drawn from
    // it: a page without links starts with Scan disabled.
    m_folder->write(QStringLiteral("startup.htm"), startup);
    m_window = std::make_unique<frmQuorvel>();
    // Load comes before show, as the settings and the start state belong to loading. The tests
    // that look at focus, geometry or visibility need the window exposed as well, hence the wait
    // after it.
    QVERIFY(m_window->Load());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // On a busy machine the light's timer may tick while the start-up page loads: the
    // start state is drawn on its next tick.
    QTRY_VERIFY(!m_window->busyIndicator()->WasBusy());
}

// Three things settle one after another: the load itself, the state Webster reports, and the state
// last drawn by the indicator. The last depends on the light's timer, so this wait belongs to
// tests on the real component and not to those that called useRecorder, which stops that timer.
void TestCommands::waitUntilIdle()
{
    m_window->WaitWhileLoading();
    QTRY_VERIFY(!BusyIndicator::IsBusy(m_window->webster()->LoadState()));
    QTRY_VERIFY(!m_window->busyIndicator()->WasBusy());
}

void TestCommands::useRecorder()
{
    // Needs a window, so it comes after loadWindow. Just the commands are redirected: the window's
    // Webster is still there with the start-up page on view, which is why a test can still click
    // on its viewport.
    m_window->setBrowserCommands(&m_browser);
    m_window->stateLightTimer()->stop(); // the tests tick it themselves where it matters
}

void TestCommands::startStateDrawnByTheLoadStep_data()
{
    // The links column is the expected tag of the Links button. A tag has one letter for each
    // sub-button, E for enabled and D for disabled, so DEE means the first of three is off.
    QTest::addColumn<QByteArray>("startup");
    QTest::addColumn<QString>("links");
    QTest::newRow("start-up page with links") << kPageWithLinks << "EEE";
    QTest::newRow("start-up page without links") << kPageWithoutLinks << "DEE";
}

void TestCommands::startStateDrawnByTheLoadStep()
{
    QFETCH(QByteArray, startup);
    QFETCH(QString, links);
    loadWindow(startup);
    Toolbar* toolbar = m_window->toolbar();
    // One string for each button of the toolbar. The D in EED is the cancel command, which has
    // nothing to cancel while the window is idle; the fourth string is the Links button and
    // depends on the start-up page.
    QCOMPARE(toolbarTags(toolbar), (QStringList{"EEE", "EEE", "EED", links, "EE", "EE", "E"}));
    // The tags say what should be enabled; this checks that the pictures were redrawn to agree
    // with them.
    QVERIFY(drawingsMatchFlags(toolbar));
    // Compared as images so that the pixels decide, whichever picture objects hold them.
    QCOMPARE(m_window->stateLight()->picture().toImage(), m_window->busyIndicator()->atRest().toImage());
    // The light's clock stops once the light is at rest, and a load starts it again.
    QCOMPARE(m_window->stateLightTimer()->interval(), 50);
    // Waits for the clock to stop first. Were it still running from the start-up load, the check
    // after LoadURL would pass without the load having started it.
    QTRY_VERIFY(!m_window->stateLightTimer()->isActive());
    m_window->webster()->LoadURL(QStringLiteral("http://127.0.0.1:1/"), 0);
    // A plain QVERIFY, since the timer must be running by the time LoadURL returns. The stop that
    // follows depends on the load ending and so gets a QTRY.
    QVERIFY(m_window->stateLightTimer()->isActive());
    QTRY_VERIFY(!m_window->stateLightTimer()->isActive());
    QVERIFY(m_window->toolTipTimer()->isActive());
    QCOMPARE(m_window->toolTipTimer()->interval(), 800);
    // The load from port 1 is part of this check too: whatever comes of it is not reported in a
    // message box.
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestCommands::navigationAndPageCommands_data()
{
    QTest::addColumn<ToolbarButton>("button");
    // Sub-buttons are counted from 1, left to right, so Move with k = 2 is the second part of the
    // Move button.
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QStringList>("calls");

    const QString page = QStringLiteral("http://127.0.0.1:1/page.htm");
    QTest::newRow("previous page") << ToolbarButton::Move << 2 << page << QStringList{"PreviousPage"};
    QTest::newRow("next page") << ToolbarButton::Move << 3 << page << QStringList{"NextPage"};
    QTest::newRow("status and source") << ToolbarButton::Act << 1 << page << QStringList{"ShowStatus"};
    QTest::newRow("reload") << ToolbarButton::Act << 2 << page << QStringList{"Reload"};
    QTest::newRow("no reload of the component's own page") << ToolbarButton::Act << 2 << "Webster://status"
                                                           << QStringList();
    QTest::newRow("the own-page test is case-sensitive") << ToolbarButton::Act << 2 << "http://h/?go=webster://x"
                                                         << QStringList{"Reload"};
    // The click lands on a disabled sub-button. An empty list of calls shows that the toolbar
    // refused it before any command was reached.
    QTest::newRow("cancel is disabled while idle") << ToolbarButton::Act << 3 << page << QStringList();
    QTest::newRow("history") << ToolbarButton::Help << 1 << page << QStringList{"ShowHistory"};
    QTest::newRow("view a saved file") << ToolbarButton::File << 1 << page << QStringList{"OpenSavedFile"};
    QTest::newRow("show bookmarks") << ToolbarButton::Fave << 1 << page << QStringList{"ShowBookmarks"};
    QTest::newRow("add a bookmark") << ToolbarButton::Fave << 2 << page << QStringList{"AddBookmark"};
}

void TestCommands::navigationAndPageCommands()
{
    QFETCH(ToolbarButton, button);
    QFETCH(int, k);
    QFETCH(QString, pageUrl);
    QFETCH(QStringList, calls);

    loadWindow();
    useRecorder();
    // Set before the click, because the command looks at the address of the page on view to decide
    // whether a reload is allowed.
    m_browser.pageUrl = pageUrl;
    clickSubButton(m_window->toolbar(), button, k);
    QCOMPARE(m_browser.calls, calls);
    // Every command runs under the hourglass, and the pointer is back afterwards.
    QCOMPARE(m_browser.hourglass, QList<bool>(calls.size(), true));
    // Qt keeps override cursors on a stack. A null result means that each hourglass set during the
    // command was taken off again, also when no command ran.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_dialogs->messages.isEmpty());
    // The release must end the press even when the sub-button was disabled, or the toolbar would
    // go on treating the button as held down.
    QVERIFY(!m_window->toolbar()->press().PressActive());
}

// Each row gives the path kept in the settings, the file that really exists, and then either the
// page expected on view or the message expected in its place. The shown and message columns
// exclude each other.
void TestCommands::localPagesFromTheToolbar_data()
{
    QTest::addColumn<ToolbarButton>("button");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");      // relative to the test folder; "" for none
    QTest::addColumn<QString>("fileHere");    // written into the test folder; "" for none
    QTest::addColumn<QString>("shown");       // relative to the test folder; "" for none
    QTest::addColumn<QString>("message");

    // Nothing is stored, yet dbs.htm lies in the test folder. It is found there and loaded, and
    // its full path ends up in HomePage, so the stored field goes from empty to the path of
    // dbs.htm.
    QTest::newRow("databases page from the current folder")
        << ToolbarButton::Move << 1 << "HomePage" << "" << "dbs.htm" << "dbs.htm" << "";
    QTest::newRow("databases page missing")
        << ToolbarButton::Move << 1 << "HomePage" << "" << "" << ""
        << "Databases file cannot be found\rPlease set 'Databases file' in configuration popup";
    // Here the stored path already names an existing file, so the same path is loaded and the
    // field keeps its value.
    QTest::newRow("help page as stored") << ToolbarButton::Help << 2 << "HelpPage" << "docs/ours.htm" << "docs/ours.htm"
                                         << "docs/ours.htm" << "";
    QTest::newRow("help page missing") << ToolbarButton::Help << 2 << "HelpPage" << "" << "" << ""
                                       << "Help file cannot be found\rPlease set 'Help file' in configuration popup";
}

void TestCommands::localPagesFromTheToolbar()
{
    QFETCH(ToolbarButton, button);
    QFETCH(int, k);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, fileHere);
    QFETCH(QString, shown);
    QFETCH(QString, message);

    // An empty cell must stay an empty path. Passing it through path() would give a location in
    // the test folder and turn "nothing stored" into a stored value.
    const QString storedPath = stored.isEmpty() ? QString() : m_folder->path(stored);
    // The field and the file are put in place before loadWindow, so that the window meets them as
    // leftovers of an earlier run.
    m_folder->setStoredField(field, storedPath);
    if (!fileHere.isEmpty())
        m_folder->write(fileHere, "<html><title>local</title></html>");
    loadWindow();
    useRecorder();
    clickSubButton(m_window->toolbar(), button, k);

    // A missing file gives one message and no load, and the stored field is left as it was, so a
    // failed search does not overwrite the user's setting.
    if (shown.isEmpty()) {
        QVERIFY(m_browser.calls.isEmpty());
        QCOMPARE(m_dialogs->messageTexts(), QStringList{message});
        QCOMPARE(m_folder->storedField(field).toString(), storedPath);
        return;
    }
    QCOMPARE(m_browser.calls, QStringList{QStringLiteral("LoadURL file://") + m_folder->path(shown)});
    QCOMPARE(m_browser.hourglass, QList<bool>{true});
    QVERIFY(!QApplication::overrideCursor());
    // Checks the write-back: the path that was found is now the stored one, even for the row that
    // began with nothing stored.
    QCOMPARE(m_folder->storedField(field).toString(), m_folder->path(shown));
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestCommands::numberWithNoActionIsAnInternalError_data()
{
    QTest::addColumn<ToolbarButton>("button");
    QTest::addColumn<double>("x");   // a press and release there, with the fraction a fine pointer gives
    // The three positions fit sub-buttons 24 pixels wide: File has three and ends at 72, Help two
    // and ends at 48, Exit one and ends at 24. The extra 0.6 puts the pointer past the last column
    // while a position cut to whole pixels would still read 72, 48 or 24.
    QTest::newRow("file, just past its last column") << ToolbarButton::File << 72.6;
    QTest::newRow("help, just past its last column") << ToolbarButton::Help << 48.6;
    QTest::newRow("exit, just past its last column") << ToolbarButton::Exit << 24.6;
}

void TestCommands::numberWithNoActionIsAnInternalError()
{
    QFETCH(ToolbarButton, button);
    QFETCH(double, x);
    loadWindow();
    useRecorder();
    ButtonPicture* b = m_window->toolbar()->button(button);
    // The events are built by hand because QTest::mouseClick takes whole-pixel positions and would
    // lose the fraction this test is about.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF pos(x, 12.0);
        // The buttons argument is the state after the event, as Qt defines it: the left button is
        // down after the press, and none is down after the release.
        QMouseEvent event(type, pos, b->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &event);
    }
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"Internal program error"});
    QCOMPARE(m_dialogs->messages.first().icon, Dialogs::Icon::Warning);
    QVERIFY(m_browser.calls.isEmpty());
    // An internal error is reported as a warning and the program goes on; the window must not
    // close because of it.
    QVERIFY(m_window->isVisible());

    // Emptied so that the next comparison counts just the two direct calls.
    m_dialogs->messages.clear();
    // Links has sub-buttons 1 to 3, so 4 and 0 are the nearest numbers outside the range on either
    // side. Each call must report once, giving two messages.
    m_window->LinksCommand(4);
    m_window->LinksCommand(0);
    QCOMPARE(m_dialogs->messageTexts(), (QStringList{"Internal program error", "Internal program error"}));
}

void TestCommands::keysOfTheMainWindow_data()
{
    QTest::addColumn<QKeySequence>("keys");
    // Busy turns the rules round: Escape works while a load is under way, and F5 and Ctrl+D work
    // while there is none. The table therefore tries Escape and F5 in both states.
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left) << false << QStringList{"PreviousPage"} << QStringList();
    QTest::newRow("Alt+Right") << QKeySequence(Qt::ALT | Qt::Key_Right) << false << QStringList{"NextPage"} << QStringList();
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << false << QStringList{"Reload"} << QStringList();
    QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R) << false << QStringList{"Reload"} << QStringList();
    QTest::newRow("Ctrl+O") << QKeySequence(Qt::CTRL | Qt::Key_O) << false << QStringList{"OpenSavedFile"} << QStringList();
    QTest::newRow("Ctrl+P") << QKeySequence(Qt::CTRL | Qt::Key_P) << false << QStringList{"PrintPage"} << QStringList();
    QTest::newRow("Escape while idle does nothing") << QKeySequence(Qt::Key_Escape) << false << QStringList() << QStringList();
    QTest::newRow("Escape cancels a load") << QKeySequence(Qt::Key_Escape) << true << QStringList{"CancelLoad"} << QStringList();
    QTest::newRow("no reload while busy") << QKeySequence(Qt::Key_F5) << true << QStringList() << QStringList();
    QTest::newRow("Ctrl+D") << QKeySequence(Qt::CTRL | Qt::Key_D) << false << QStringList{"AddBookmark"}
                            << QStringList();
    QTest::newRow("Ctrl+H") << QKeySequence(Qt::CTRL | Qt::Key_H) << false << QStringList{"ShowHistory"} << QStringList();
    QTest::newRow("no bookmark while busy") << QKeySequence(Qt::CTRL | Qt::Key_D) << true << QStringList() << QStringList();
}

// Each key does what its sub-button does, and only while that sub-button is enabled.
void TestCommands::keysOfTheMainWindow()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, busy);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);
    loadWindow();
    useRecorder();
    m_window->show();
    // Key sequences become shortcuts only in an active window. On a window that is merely visible
    // the keys could go nowhere, and the rows expecting no calls would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    if (busy) {
        m_browser.loadState = 3;
        // useRecorder stopped the timer, so the new load state is not noticed by itself. This one
        // tick reads it and redraws the toolbar as busy; without it the sub-buttons would keep
        // their idle flags.
        m_window->StateLightTick();
    }
    QTest::keySequence(m_window.get(), keys);
    QCOMPARE(m_browser.calls, calls);
    QCOMPARE(m_dialogs->messageTexts(), messages);
}

// Ctrl+K goes to the search box; Return shows the results page of the kept pages.
void TestCommands::searchBoxShowsTheResultsPage()
{
    // A kept job is a folder with its page files and a quorvel-job.json that lists them. The file
    // entry must match the name written here, and the search result links to this local copy, not
    // to the address it came from.
    m_folder->write(QStringLiteral("job/quorvel0.htm"), "<title>Okapi</title><p>The okapi lives in forests.</p>");
    m_folder->write(QStringLiteral("job/quorvel-job.json"),
                    R"({"format": "quorvel-job", "version": 1, "title": "Zoo", "pages": [{"address": "https://zoo.example/okapi",)"
                    R"( "finalAddress": "https://zoo.example/okapi", "file": "quorvel0.htm", "mediaType": "text/html",)"
                    R"( "stored": "2026-12-14T18:05:00Z"}]})");
    // Indexed before the window is loaded, so the search further down finds the page without
    // depending on when background work gets done. The empty list is the result expected of a run
    // with nothing to report.
    QCOMPARE(BackgroundIndexer::indexNow({m_folder->path(QStringLiteral("job"))}, QString()), QStringList());
    loadWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Beside Location, overlapping nothing, at the smallest size too.
    m_window->resize(m_window->minimumSize());
    QTRY_COMPARE(m_window->size(), m_window->minimumSize());
    // The boxes stand in one row: Location, search, load images. Comparing each right edge with
    // the next left edge catches an overlap at the narrowest width, where it would show first.
    QVERIFY(m_window->urlBox()->geometry().right() < m_window->searchBox()->x());
    QVERIFY(m_window->searchBox()->geometry().right() < m_window->loadImagesBox()->x());

    // Focus is moved elsewhere first, so that finding it in the search box proves that Ctrl+K put
    // it there.
    m_window->toolbarStrip()->setFocus();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(m_window->focusWidget(), m_window->searchBox());
    QTest::keyClicks(m_window->searchBox(), QStringLiteral("forest*"));
    QTest::keyClick(m_window->searchBox(), Qt::Key_Return);
    // The star is a wildcard: forest* has to find "forests". In the address it is escaped as %2A,
    // while the page title checked at the end shows the words as they were typed.
    QTRY_COMPARE(m_window->webster()->PageURL(), QStringLiteral("Webster://search?q=forest%2A"));
    const QString page = m_window->webster()->GetContent(QString(), 0, m_window->webster()->ContentLength());
    QVERIFY2(page.contains(QStringLiteral("<a href=\"file://") + m_folder->path(QStringLiteral("job/quorvel0.htm")) + QStringLiteral("\">Okapi</a>")),
             qPrintable(page));
    // The excerpt marks the whole word that matched, "forests", and not just the six letters that
    // were typed.
    QVERIFY(page.contains(QStringLiteral("The okapi lives in <b>forests</b>.")));
    QCOMPARE(m_window->webster()->PageTitle(), QStringLiteral("Search: forest*"));
}

void TestCommands::escapeLeavesEveryDialog()
{
    loadWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Ctrl+L: to the Location box, its text selected for typing over.
    m_window->toolbarStrip()->setFocus();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(m_window->focusWidget(), m_window->urlBox());
    // Equal texts mean that the whole box is selected, so the next key typed replaces the old
    // address.
    QCOMPARE(m_window->urlBox()->selectedText(), m_window->urlBox()->text());

    // The casts give both dialogs one type, which the braced list needs in order to be deduced.
    for (QDialog* dialog : {static_cast<QDialog*>(m_window->filtersDialog()), static_cast<QDialog*>(m_window->configDialog())}) {
        bool openBeforeEscape = false;
        // Queued before exec, which does not return until the dialog closes. The timer fires
        // inside the dialog's own event loop, and capturing by reference is fine because exec ends
        // within the same pass of the loop.
        QTimer::singleShot(0, dialog, [&] {
            openBeforeEscape = dialog->isVisible();
            // The key goes to the widget with the focus, as it would from a keyboard, so a child
            // that swallowed Escape would be noticed. The dialog itself stands in when nothing has
            // the focus.
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        });
        dialog->exec();
        // Without this, a dialog that had not opened would also count as closed afterwards.
        QVERIFY(openBeforeEscape);
        QVERIFY(!dialog->isVisible());
    }
}

void TestCommands::proxyChangeServesTheNextLoad()
{
    loadWindow();
    Webster* webster = m_window->webster();
    QCOMPARE(webster->ProxyServer(), QString());
    // Writes the proxy fields straight to the settings record, between Edit and Update as a record
    // set requires. Webster is not told here; that is left to configure.
    const auto store = [this](bool useProxy) {
        RecordSet& settings = m_window->store()->settings();
        settings.Edit();
        settings.SetValue(ConfigField::UseProxy, useProxy);
        settings.SetValue(ConfigField::ProxyName, QStringLiteral("127.0.0.1"));
        settings.SetValue(ConfigField::ProxyPort, 3128);
        settings.Update();
    };
    const auto configure = [this] {
        // The Escape is queued first, because the click opens the configuration dialog modally and
        // comes back only when it has closed. Closing the dialog is the moment at which Webster
        // takes over the stored proxy.
        QTimer::singleShot(0, m_window->configDialog(), [this] { QTest::keyClick(m_window->configDialog(), Qt::Key_Escape); });
        clickSubButton(m_window->toolbar(), ToolbarButton::Links, 3);
    };
    store(true);
    configure();
    QCOMPARE(webster->ProxyServer(), QStringLiteral("127.0.0.1"));
    QCOMPARE(webster->ProxyServerPort(), 3128);
    store(false);
    configure();
    QCOMPARE(webster->ProxyServer(), QString());
}

void TestCommands::dialogsOpenOverTheMainWindow()
{
    loadWindow();
    const QRect screen = m_window->screen()->geometry();
    // Away from the screen's centre, and far enough from its edges for any dialog.
    m_window->resize(m_window->minimumSize());
    // Puts the window's centre about 40 pixels left of the screen's centre and 30 below it: the
    // corner is centre - (w/2 + 40, h/2 - 30), and adding half the size back leaves (-40, +30). A
    // dialog centred on the screen would miss the two-pixel limit below by far.
    const QPoint place = screen.center() - QPoint(m_window->width() / 2 + 40, m_window->height() / 2 - 30);
    m_window->move(place);
    // Moving a window is up to the window system and may take a moment, so the position is waited
    // for before anything is measured against it.
    QTRY_COMPARE(m_window->frameGeometry().topLeft(), place);
    for (int k : {2, 3}) {
        QPoint centre;
        // Runs inside the dialog's modal loop. The centre has to be taken before Escape closes the
        // dialog, and by the time clickSubButton returns it has been filled in.
        QTimer::singleShot(0, m_window.get(), [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            centre = dialog->frameGeometry().center();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        clickSubButton(m_window->toolbar(), ToolbarButton::Links, k);
        // Whole pixels: a centre may round either way on each side.
        const QPoint off = centre - m_window->frameGeometry().center();
        QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2, qPrintable(QString::number(k)));
    }
}

void TestCommands::enterInTheUrlBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("bare address gets http") << "127.0.0.1:8/x" << QStringList{"LoadURL http://127.0.0.1:8/x"};
    QTest::newRow("full address as typed") << "http://127.0.0.1:8/y" << QStringList{"LoadURL http://127.0.0.1:8/y"};
    QTest::newRow("file address as typed") << "file:///tmp/a.htm" << QStringList{"LoadURL file:///tmp/a.htm"};
    QTest::newRow("empty box loads nothing") << "" << QStringList();
}

void TestCommands::enterInTheUrlBox()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, calls);
    loadWindow();
    useRecorder();
    QLineEdit* box = m_window->urlBox();
    box->setFocus();
    box->clear(); // it shows the start-up page's address
    // Typed key by key rather than set with setText, so that whatever the box does on user input
    // takes place as well.
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(m_browser.calls, calls);
    QCOMPARE(box->text(), typed); // the box holds only what the user typed
}

void TestCommands::scanFollowsThePageOnView()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/links.htm"), kPageWithLinks);
    server.setHtml(QStringLiteral("/plain.htm"), kPageWithoutLinks);
    loadWindow(kPageWithoutLinks);
    m_window->stateLightTimer()->stop(); // only the page view's change of page may redraw Scan here
    ButtonPicture* links = m_window->toolbar()->button(ToolbarButton::Links);
    QCOMPARE(links->Tag(), QStringLiteral("DEE"));

    // The start-up page leaves the tag at DEE, and the list then goes EEE, DEE, EEE. Each step
    // changes the tag, so a button that was not redrawn fails at once instead of matching by
    // chance.
    for (const auto& [path, tag] : {std::pair{"/links.htm", "EEE"}, std::pair{"/plain.htm", "DEE"}, std::pair{"/links.htm", "EEE"}}) {
        QString address = server.url(QLatin1String(path));
        m_window->GetPage(address);
        m_window->WaitWhileLoading();
        QCOMPARE(links->Tag(), QLatin1String(tag));
        QVERIFY(drawingsMatchFlags(m_window->toolbar()));
    }
}

void TestCommands::locationFollowsThePageOnView()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/dir/a.htm"), "<a href=\"b.htm\">b</a>");
    server.setHtml(QStringLiteral("/dir/b.htm"), kPageWithoutLinks);
    loadWindow(kPageWithoutLinks);
    QLineEdit* box = m_window->urlBox();
    const QString a = server.url(QStringLiteral("/dir/a.htm"));
    const QString b = server.url(QStringLiteral("/dir/b.htm"));

    // Typed and loaded; a link clicked on the page; back and forth through the history.
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, a.mid(7)); // typed without its scheme
    QTest::keyClick(box, Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(box->text(), a);
    // Emitting the view's signal stands for a click on the link without having to find its place
    // on the page. The address is relative, so b.htm must be resolved against /dir/a.htm to give
    // /dir/b.htm.
    Q_EMIT m_window->webster()->view()->anchorClicked(QUrl(QStringLiteral("b.htm")));
    waitUntilIdle();
    QCOMPARE(box->text(), b);
    // Back and forward are toolbar clicks, which a busy toolbar refuses; hence the waitUntilIdle
    // after each step, before the next click.
    clickSubButton(m_window->toolbar(), ToolbarButton::Move, 2);
    waitUntilIdle();
    QCOMPARE(box->text(), a);
    clickSubButton(m_window->toolbar(), ToolbarButton::Move, 3);
    waitUntilIdle();
    QCOMPARE(box->text(), b);
    // The component's own pages show their own address.
    clickSubButton(m_window->toolbar(), ToolbarButton::Act, 1);
    waitUntilIdle();
    QCOMPARE(box->text(), QStringLiteral("Webster://status"));
    // A load that fails leaves what was typed, to be mended.
    box->clear();
    QTest::keyClicks(box, QStringLiteral("http://127.0.0.1:1/nothing-here"));
    QTest::keyClick(box, Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(box->text(), QStringLiteral("http://127.0.0.1:1/nothing-here"));
}

void TestCommands::captionNamesThePageOnView()
{
    TestHttpServer server;
    // The title is written with an entity, and the caption must show the plain character: "First
    // &amp; best" becomes "First & best".
    server.setHtml(QStringLiteral("/titled.htm"), "<html><head><title>First &amp; best</title></head>"
                                                   "<body><a href=\"untitled.htm\">on</a></body></html>");
    server.setHtml(QStringLiteral("/untitled.htm"), "<html><body><p>no title here</p></body></html>");
    loadWindow(kPageWithoutLinks);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("No links - Quorvel"));
    QLineEdit* box = m_window->urlBox();
    // Enters an address as a user would, by the box and Return, and comes back when Webster
    // reports that it is no longer busy. settle is the same wait for moves started in some other
    // way.
    const auto go = [this, box](const QString& address) {
        box->setText(address);
        QTest::keyClick(box, Qt::Key_Return);
        m_window->WaitWhileLoading();
        QTRY_VERIFY(!BusyIndicator::IsBusy(m_window->webster()->LoadState()));
    };
    const auto settle = [this] {
        m_window->WaitWhileLoading();
        QTRY_VERIFY(!BusyIndicator::IsBusy(m_window->webster()->LoadState()));
    };

    go(server.url(QStringLiteral("/titled.htm")));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("First & best - Quorvel"));
    Q_EMIT m_window->webster()->view()->anchorClicked(QUrl(QStringLiteral("untitled.htm")));
    settle();
    // A page without a title gives the bare program name. The title of the page before it must not
    // stay in the caption.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Quorvel"));
    clickSubButton(m_window->toolbar(), ToolbarButton::Move, 2);
    settle();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("First & best - Quorvel"));
    clickSubButton(m_window->toolbar(), ToolbarButton::Move, 3);
    settle();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Quorvel"));
    // The component's own pages and a failed load name themselves.
    clickSubButton(m_window->toolbar(), ToolbarButton::Help, 1);
    settle();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("History - Quorvel"));
    go(QStringLiteral("http://127.0.0.1:1/nothing-here"));
    // The failed load puts a page of its own on view, and its title is what the caption shows,
    // just as for any loaded page.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Page not loaded - Quorvel"));
    QVERIFY(!m_window->windowTitle().contains(QLatin1String("32 bit")));
}

void TestCommands::captionTitleIsOneBoundedLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    QTest::newRow("none") << QString() << "Quorvel";
    // A title of nothing but white space counts as no title, so no separator is left standing in
    // front of the program name.
    QTest::newRow("blank") << " \t\n " << "Quorvel";
    QTest::newRow("spread over lines") << "  Two\n\tlines \r\n" << "Two lines - Quorvel";
    QTest::newRow("controls and marks") << QStringLiteral("a\u0007b\u202Ec") << "a b c - Quorvel";
    // The limit is 120 characters and one ellipsis after them: of 5000 letters the first 120
    // remain.
    QTest::newRow("very long") << QString(5000, QLatin1Char('x'))
                               << QString(120, QLatin1Char('x')) + QChar(0x2026) + QStringLiteral(" - Quorvel");
    // A pair of surrogates is never split at the cut.
    QTest::newRow("cut at a pair") << QString(119, QLatin1Char('x')) + QStringLiteral("\U0001F600\U0001F600")
                                   << QString(119, QLatin1Char('x')) + QChar(0x2026) + QStringLiteral(" - Quorvel");
}

void TestCommands::captionTitleIsOneBoundedLine()
{
    QFETCH(QString, title);
    QFETCH(QString, caption);
    QCOMPARE(frmQuorvel::captionFor(title), caption);
}

void TestCommands::savePage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("answers");    // what the save dialog gives; "<dir>" is the test folder
    QTest::addColumn<bool>("written");           // what SaveToFile reports
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("dialogs");

    // An answer is waiting, but with no title there is no page to save. The dialog must not be
    // shown at all, which the 0 in the last column checks.
    QTest::newRow("no page on view") << "" << QStringList{"<dir>/x.htm"} << true << QStringList()
                                     << QStringList{"Nothing to save"} << 0;
    // An empty list of answers makes the dialog return no name, which stands for Cancel: one
    // dialog, no call and no message.
    QTest::newRow("dialog cancelled") << "A page" << QStringList() << true << QStringList() << QStringList() << 1;
    QTest::newRow("name keeps its case") << "A page" << QStringList{"<dir>/Pages/Index.HTM"} << true
                                         << QStringList{"SaveToFile <dir>/Pages/Index.HTM"} << QStringList() << 1;
    // Only a name without an extension is completed, so saved becomes saved.htm while saved.txt
    // and Index.HTM stay as given.
    QTest::newRow("name without extension gets htm") << "A page" << QStringList{"<dir>/saved"} << true
                                                     << QStringList{"SaveToFile <dir>/saved.htm"} << QStringList() << 1;
    QTest::newRow("other extension kept") << "A page" << QStringList{"<dir>/saved.txt"} << true
                                          << QStringList{"SaveToFile <dir>/saved.txt"} << QStringList() << 1;
    // SaveToFile is still called and reports failure through saveResult; the command then names
    // the full path in its message.
    QTest::newRow("file cannot be written") << "A page" << QStringList{"<dir>/no/such/folder/x.htm"} << false
                                            << QStringList{"SaveToFile <dir>/no/such/folder/x.htm"}
                                            << QStringList{"Cannot write the file <dir>/no/such/folder/x.htm"} << 1;
}

void TestCommands::savePage()
{
    QFETCH(QString, title);
    QFETCH(QStringList, answers);
    QFETCH(bool, written);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);
    QFETCH(int, dialogs);

    // The rows use <dir> because a data function runs before init, when this row's folder does not
    // exist yet. The real path is put in here, in the answers and in the expected calls and
    // messages alike.
    const QString dir = m_folder->dir.path();
    loadWindow();
    useRecorder();
    m_browser.pageTitle = title;
    m_browser.saveResult = written;
    m_dialogs->fileNames = answers.replaceInStrings(QStringLiteral("<dir>"), dir);
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);

    QCOMPARE(m_browser.calls, calls.replaceInStrings(QStringLiteral("<dir>"), dir));
    // The hourglass belongs to the call that writes the file; the marks are one for each recorded
    // call, so a cancelled dialog expects none.
    QCOMPARE(m_browser.hourglass, QList<bool>(calls.size(), true));
    QCOMPARE(m_dialogs->messageTexts(), messages.replaceInStrings(QStringLiteral("<dir>"), dir));
    QCOMPARE(m_dialogs->fileDialogFilters.size(), dialogs);
    // first() needs a non-empty list, and the rows without a dialog have logged no filter.
    if (dialogs > 0)
        QCOMPARE(m_dialogs->fileDialogFilters.first(), QStringLiteral("Web pages (*.htm *.html);;Web page, complete (*.htm *.html);;All files (*)"));
    QVERIFY(!QApplication::overrideCursor());
}

void TestCommands::saveDialogStartsInTheFolderLastUsed_data()
{
    QTest::addColumn<QString>("firstDownloadDir");
    QTest::addColumn<QString>("secondDialogDir");
    // The stored folder is changed to "later" between two saves. In the first row the window
    // already has "downloads" from the first dialog and keeps it; in the second it had none, so it
    // reads the setting again and finds "later".
    QTest::newRow("first folder kept for the run") << "downloads" << "downloads";
    QTest::newRow("no folder at first: the next save looks again") << "" << "later";
}

void TestCommands::saveDialogStartsInTheFolderLastUsed()
{
    QFETCH(QString, firstDownloadDir);
    QFETCH(QString, secondDialogDir);
    const QString first = firstDownloadDir.isEmpty() ? QString() : m_folder->path(firstDownloadDir);
    m_folder->setStoredField(QStringLiteral("DownloadDir"), first);
    loadWindow();
    useRecorder();

    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    RecordSet& settings = m_window->store()->settings();
    // Changes the setting behind the window's back, between the two dialogs, to show whether the
    // second one reads it again.
    settings.Edit();
    settings.SetValue(ConfigField::DownloadDir, m_folder->path(QStringLiteral("later")));
    settings.Update();
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);

    QCOMPARE(m_dialogs->fileDialogDirs, (QStringList{first, m_folder->path(secondDialogDir)}));
    QVERIFY(m_browser.calls.isEmpty()); // both dialogs were cancelled

    // A file chosen: the next save starts in its folder.
    m_dialogs->fileNames = QStringList{m_folder->path(QStringLiteral("elsewhere/page.htm"))};
    // The first of these clicks is answered with a name in the folder "elsewhere". The second is
    // made just to see where the following dialog starts, which is the last entry in the log.
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    QCOMPARE(m_dialogs->fileDialogDirs.last(), m_folder->path(QStringLiteral("elsewhere")));
}

void TestCommands::savedFileHoldsThePageBytes()
{
    TestHttpServer server;
    // Line ends of two bytes and characters of several bytes in UTF-8 would both show a difference
    // if the file were written from decoded text or with its line ends converted.
    const QByteArray page = "<html><head><title>Caf\xc3\xa9</title></head><body>\r\n<p>bytes \xe2\x82\xac as sent</p></body></html>";
    server.setHtml(QStringLiteral("/page.htm"), page, "text/html; charset=utf-8");
    loadWindow();
    QString address = server.url(QStringLiteral("/page.htm"));
    m_window->GetPage(address);
    waitUntilIdle();
    // The name has a space and no extension, so the file is looked for below with .htm added.
    const QString target = m_folder->path(QStringLiteral("Saved Page"));
    m_dialogs->fileNames = {target};

    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    QVERIFY(m_dialogs->messages.isEmpty());
    QFile saved(target + QStringLiteral(".htm"));
    // Opened without the Text flag, so that reading does not convert the line ends and the bytes
    // compare as they are on disk.
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), page);
}

void TestCommands::printPage_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("printed") << "A page" << 1 << QStringList{"PrintPage"} << QStringList();
    // A result of 0 is a failed job and is reported. kPrintCancelled and kPrintUnavailable must be
    // told apart from it, because they bring no message from the window.
    QTest::newRow("print job failed") << "A page" << 0 << QStringList{"PrintPage"} << QStringList{"Print job failed"};
    QTest::newRow("print dialog cancelled") << "A page" << int(Webster::kPrintCancelled) << QStringList{"PrintPage"} << QStringList();
    // The browser has said why already.
    QTest::newRow("no printing module") << "A page" << int(Webster::kPrintUnavailable) << QStringList{"PrintPage"} << QStringList();
    QTest::newRow("no page on view") << "" << 1 << QStringList() << QStringList{"Nothing to print"};
}

void TestCommands::printPage()
{
    QFETCH(QString, title);
    QFETCH(int, result);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);
    loadWindow();
    useRecorder();
    m_browser.pageTitle = title;
    m_browser.printResult = result;
    // Starts with the focus on another widget, so that the check at the end can tell whether the
    // command moved it. Without a page nothing is printed, and the focus has to stay here.
    m_window->loadImagesBox()->setFocus();

    clickSubButton(m_window->toolbar(), ToolbarButton::File, 3);
    QCOMPARE(m_browser.calls, calls);
    QCOMPARE(m_browser.hourglass, QList<bool>(calls.size(), true));
    QCOMPARE(m_dialogs->messageTexts(), messages);
    QVERIFY(!QApplication::overrideCursor());
    // After a print, good or not, the keyboard goes to the URL box.
    if (!calls.isEmpty())
        QCOMPARE(m_window->focusWidget(), m_window->urlBox());
    else
        QCOMPARE(m_window->focusWidget(), m_window->loadImagesBox());
}

void TestCommands::printDialogCancelledSaysNothing()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/page.htm"), kPageWithLinks);
    loadWindow();
    QString address = server.url(QStringLiteral("/page.htm"));
    m_window->GetPage(address);
    waitUntilIdle();
    // Printing goes through the real component in this test, so the module is looked for in the
    // folder named by QUORVEL_RUN_DIR in the environment.
    Printing::setModuleFolder(qEnvironmentVariable("QUORVEL_RUN_DIR"));
    m_dialogs->printAccepted = false;
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 3);
    // One print dialog shows that the command got as far as asking. Without this count, the lack
    // of messages could also mean that printing had not been tried.
    QCOMPARE(m_dialogs->printDialogs, 1);
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
}

void TestCommands::bookmarksAddedAndShown()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/fave.htm"), "<html><head><title>Favourite</title></head><body>x</body></html>");
    loadWindow();
    QString address = server.url(QStringLiteral("/fave.htm"));
    m_window->GetPage(address);
    waitUntilIdle();

    clickSubButton(m_window->toolbar(), ToolbarButton::Fave, 2);
    // The tooltip line, where the pointer that clicked is, says so.
    frmToolTip* tip = m_window->toolTips()->window();
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->lblTip()->text(), QStringLiteral("Bookmark added: Favourite"));
    // The text contains the page's own title. As plain text, any markup in that title is shown as
    // characters and not rendered.
    QCOMPARE(tip->lblTip()->textFormat(), Qt::PlainText);
    // A page bookmarked already is not added again, nor said to be.
    m_window->toolTips()->ShowToolTip(QString());
    // The tip was hidden just before, so a tip on view after this second click could only come
    // from the click itself.
    clickSubButton(m_window->toolbar(), ToolbarButton::Fave, 2);
    QVERIFY(!tip->isVisible());
    // Read back from the bookmark file and not from the window, so the count is of what was really
    // stored after both clicks.
    QCOMPARE(BookmarkFile(BookmarkFile::defaultPath()).read().size(), 1);

    // Ctrl+B opens the bookmarks for editing, once however often it is pressed.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_B));
    // A QPointer turns null when the dialog is destroyed. That lets the test see, after close,
    // that the dialog is gone and not just hidden.
    QPointer<frmBookmarks> edit = m_window->bookmarksDialog();
    QVERIFY(edit && edit->isVisible());
    QCOMPARE(edit->list()->count(), 1);
    QCOMPARE(edit->list()->item(0)->text(), QStringLiteral("Favourite  -  ") + address);
    m_window->EditBookmarks();
    // Counts the window's children, since a second dialog would lie there unnoticed even if
    // bookmarksDialog still returned the first.
    QCOMPARE(m_window->findChildren<frmBookmarks*>().size(), 1);
    edit->close();
    // The dialog is not necessarily destroyed within close, so the event loop is given time to do
    // it.
    QTRY_VERIFY(!edit);

    clickSubButton(m_window->toolbar(), ToolbarButton::Fave, 1);
    Webster* webster = m_window->webster();
    QVERIFY2(webster->PageURL().startsWith(QLatin1String("Webster://")), qPrintable(webster->PageURL()));
    const QString shown = webster->GetContent(QString(), 0, webster->ContentLength());
    QVERIFY(shown.contains(address));
    QVERIFY(shown.contains(QLatin1String("Favourite")));
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestCommands::exitClosesTheWindowAndUnloads()
{
    loadWindow();
    m_window->toolTips()->ShowToolTip(QStringLiteral("a tip"));
    // The tip has to be on view before the exit, and it is watched through a QPointer because
    // unloading destroys it; a plain pointer would dangle at the check below.
    QPointer<frmToolTip> tip = m_window->toolTips()->window();
    QVERIFY(tip && tip->isVisible());

    clickSubButton(m_window->toolbar(), ToolbarButton::Exit, 1);
    QVERIFY(!m_window->isVisible());
    // Leaving by the Exit button must also undo what loading set up: the settings store is closed,
    // both timers are stopped and the program is marked as ending.
    QVERIFY(!m_window->store()->isOpen());
    QVERIFY(!m_window->stateLightTimer()->isActive());
    QVERIFY(!m_window->toolTipTimer()->isActive());
    QVERIFY(!tip);
    QVERIFY(EventWait::programEnding());
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestCommands::windowStretchesAndIsKeptBetweenRuns()
{
    loadWindow();
    QLineEdit* box = m_window->urlBox();
    // Found by object name, so the names chkLoadImages and lblUrl are something this test depends
    // on when the window is changed.
    auto* images = m_window->findChild<QCheckBox*>(QStringLiteral("chkLoadImages"));
    auto* caption = m_window->findChild<QWidget*>(QStringLiteral("lblUrl"));
    QWidget* light = m_window->stateLight()->parentWidget();
    // At its smallest nothing overlaps; wider, the Location box takes the width.
    m_window->resize(m_window->minimumSize());
    QTRY_COMPARE(m_window->size(), m_window->minimumSize());
    QVERIFY(caption->geometry().right() < box->geometry().left());
    QVERIFY(box->geometry().right() < images->geometry().left());
    QVERIFY(images->geometry().right() < m_window->width());
    QVERIFY(m_window->toolbarStrip()->geometry().right() < light->geometry().left());
    QVERIFY(m_window->webster()->height() > 0);
    const int narrow = box->width();
    m_window->resize(m_window->minimumWidth() + 300, m_window->minimumHeight() + 200);
    // The window grew by 300 and the box must have grown by exactly 300: a box of 200 pixels
    // becomes 500, and the other widgets of the row keep their widths.
    QTRY_COMPARE(box->width(), narrow + 300);

    // Size and place are kept for the next run.
    const QSize kept = m_window->size();
    m_window->close();
    // The mark that the program is ending is not held by the window, so it outlasts the closed
    // one. It is cleared here so that the next window starts as in a new run.
    EventWait::resetProgramEnding();
    frmQuorvel next;
    // Load alone must bring the size back; the second window is not shown and nobody resizes it.
    QVERIFY(next.Load());
    QCOMPARE(next.size(), kept);
}

void TestCommands::mouseSideButtonsGoBackAndForward_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("overThePage");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("back over the page") << Qt::BackButton << true << false << QStringList{"PreviousPage"};
    QTest::newRow("forward over the page") << Qt::ForwardButton << true << false << QStringList{"NextPage"};
    QTest::newRow("back over the window") << Qt::BackButton << false << false << QStringList{"PreviousPage"};
    QTest::newRow("forward over the window") << Qt::ForwardButton << false << false << QStringList{"NextPage"};
    // The idle rows show that Back works over the page, so an empty list here can be put down to
    // the busy state.
    QTest::newRow("not while busy") << Qt::BackButton << true << true << QStringList();
    QTest::newRow("the middle button is no move") << Qt::MiddleButton << true << false << QStringList();
}

// The side buttons do what Alt+Left and Alt+Right do, and only while those may.
void TestCommands::mouseSideButtonsGoBackAndForward()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, overThePage);
    QFETCH(bool, busy);
    QFETCH(QStringList, calls);
    loadWindow();
    useRecorder();
    if (busy) {
        m_browser.loadState = 3;
        m_window->StateLightTick();
    }
    // Mouse events on a scrolling view arrive at its viewport, so that is where a click on the
    // page has to be sent. The cast gives both branches of the choice one type.
    QWidget* target = overThePage ? m_window->webster()->view()->viewport() : static_cast<QWidget*>(m_window.get());
    // For the window itself the point lies two pixels from its lower left corner, away from the
    // toolbar.
    const QPoint where = overThePage ? QPoint(20, 20) : QPoint(2, m_window->height() - 2);
    QTest::mouseClick(target, button, {}, where);
    // The recorder may also note that the window asked for the page's address. That is a question
    // and not a move, so it is taken out before comparing.
    QStringList moves = m_browser.calls;
    moves.removeAll(QStringLiteral("PageURL"));
    QCOMPARE(moves, calls);
}

// With the real component: from the History page the back button returns to the page
// it was shown from, as it was held, and forward to the History page again.
void TestCommands::backFromTheHistoryPageWithTheMouse()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/one.htm"), "<html><head><title>One</title></head><body>first</body></html>");
    loadWindow();
    QString address = server.url(QStringLiteral("/one.htm"));
    m_window->GetPage(address);
    waitUntilIdle();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_H));
    QCOMPARE(m_window->webster()->PageTitle(), QStringLiteral("History"));
    QVERIFY(m_window->webster()->GetContent(QString(), 0, 100000).contains(address));
    // The toolbar has to be idle again before the side button is pressed, as a move is refused
    // while busy.
    waitUntilIdle();
    // Counted once the History page is up and compared after going back. An unchanged number shows
    // that the page came from what was held and was not fetched again.
    const qsizetype requests = server.requests().size();
    QWidget* page = m_window->webster()->view()->viewport();
    QTest::mouseClick(page, Qt::BackButton, {}, QPoint(20, 20));
    QCOMPARE(m_window->webster()->PageURL(), address);
    QCOMPARE(m_window->urlBox()->text(), address);
    QCOMPARE(m_window->windowTitle(), frmQuorvel::captionFor(QStringLiteral("One")));
    QCOMPARE(server.requests().size(), requests);
    waitUntilIdle();
    QTest::mouseClick(page, Qt::ForwardButton, {}, QPoint(20, 20));
    QCOMPARE(m_window->webster()->PageTitle(), QStringLiteral("History"));
}

void TestCommands::linkUnderThePointerInTheStatusBox()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/dir/page.htm"), "<html><head><title>P</title></head><body><a href=\"next.htm\">next</a></body></html>");
    loadWindow();
    QString address = server.url(QStringLiteral("/dir/page.htm"));
    m_window->GetPage(address);
    waitUntilIdle();
    QLabel* status = m_window->statusBox();
    QVERIFY(!status->isVisible());
    // The signal carries the link as it is written in the page. The status box must show it in
    // full, resolved against the page: next.htm under /dir/ becomes /dir/next.htm.
    Q_EMIT m_window->webster()->view()->highlighted(QUrl(QStringLiteral("next.htm")));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), server.url(QStringLiteral("/dir/next.htm")));
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // Over the page's lower left corner, whole in the window.
    const QRect page = m_window->webster()->geometry();
    QCOMPARE(status->geometry().bottom(), page.bottom());
    QCOMPARE(status->x(), page.x());
    QVERIFY(status->width() <= page.width());
    // An empty address is how the view reports that the pointer has left the link, and the box
    // must disappear.
    Q_EMIT m_window->webster()->view()->highlighted(QUrl());
    QVERIFY(!status->isVisible());
}

void TestCommands::forgetHistoryFromTheConfiguration()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/kept.htm"), "<html><head><title>Kept</title></head><body>x</body></html>");
    loadWindow();
    QString address = server.url(QStringLiteral("/kept.htm"));
    m_window->GetPage(address);
    waitUntilIdle();
    const HistoryFile history(m_window->webster()->historyPath());
    // Makes sure the history in use lies in the test folder before the test goes on to erase it.
    QVERIFY(history.path().startsWith(m_folder->path(QStringLiteral("data"))));
    // value(0) gives a default entry when the list is empty, so a missing history fails the
    // comparison instead of reading past the end. The list is read from the file at each call,
    // which lets the same object show the erasure later.
    QCOMPARE(history.read().value(0).url, address);
    frmconfig* config = m_window->configDialog();
    QVERIFY(config);
    auto* forget = config->findChild<QPushButton*>(QStringLiteral("cmdForgetHistory"));
    // isHidden and not isVisible: the dialog is not open, so none of its children counts as
    // visible, while isHidden tells whether the button itself was hidden.
    QVERIFY(forget && !forget->isHidden());
    // The button asks before it erases. The answer has to be in place before click, which returns
    // only when the question has been dealt with.
    m_dialogs->yesNoAnswers = {true};
    forget->click();
    QVERIFY(history.read().isEmpty());
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"The pages you have viewed are forgotten."});
}

void TestCommands::typedAddressOpensAtItsFragment()
{
    QByteArray tall = "<html><head><title>Tall</title></head><body>";
    // Four hundred paragraphs make the page much taller than the view, so there is a long way to
    // scroll and the heading lies near its end.
    for (int i = 0; i < 400; ++i)
        tall += "<p>line " + QByteArray::number(i) + "</p>";
    tall += "<h2 id=\"end\">The end</h2><p>after</p></body></html>";
    TestHttpServer server;
    server.setHtml(QStringLiteral("/tall.htm"), tall);
    loadWindow();
    const QString address = server.url(QStringLiteral("/tall.htm#end"));
    QLineEdit* box = m_window->urlBox();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, address);
    QTest::keyClick(box, Qt::Key_Return);
    waitUntilIdle();
    QCOMPARE(box->text(), address);
    QScrollBar* scroll = m_window->webster()->view()->verticalScrollBar();
    // The jump to the fragment may come after the load has ended, once the text is laid out, so
    // the first movement is waited for.
    QTRY_VERIFY(scroll->value() > 0);
    // The heading stands after all 400 lines, so the view must end up in the lower half. A small
    // scroll for some other reason would not be enough.
    QVERIFY(scroll->value() > scroll->maximum() / 2);
}

// Supplies main with the application object that widgets need and runs the slots of the class. The
// moc output is included after it because the Q_OBJECT class is declared in this source and not in
// a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
