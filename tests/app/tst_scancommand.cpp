/*
 * Tests scanning a page for links: the scan drops the links that the filters of the page's site
 * match and shows the rest in a modal window. That window runs its own event loop inside the
 * toolbar click, so the tests queue a watcher or timer before the click and act from within it.
 * Some tests have Chromium run the page's scripts before the links are read, and check what is
 * listed when it is not found or is cancelled. Each test keeps its folder, dialogs and window on
 * the stack, with the window made last and so destroyed first.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "appfixture.h"
#include "browsercommands.h"
#include "busyindicator.h"
#include "frmconfig.h"
#include "frmfilters.h"
#include "frmlinks.h"
#include "frmquorvel.h"
#include "linkrows.h"
#include "scanrender.h"
#include "settingsstore.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "toolbar.h"

namespace {

// What the links window showed while it was open, read from inside its modal loop.
struct Shown {
    // Tells a window that opened with an empty list from one that did not open at all, since rows
    // is empty in both cases.
    bool opened = false;
    QStringList rows;
};

// Scans through the toolbar as a user does, closing the links window with Done.
Shown scan(frmQuorvel& window)
{
    Shown shown;
    frmLinks* links = window.linksWindow();
    // Must exist before the click below, which does not return until the links window closes. The
    // rows are read first, then Done ends the modal loop; without that click the scan would never
    // come back.
    const WhenShown done(links, [&shown, links] {
        shown.opened = links->isVisible();
        shown.rows = links->rows();
        if (shown.opened)
            QTest::mouseClick(links->doneButton(), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 1);
    return shown;
}

// Writes the filters straight into the database file, so it has to run before the window loads its
// settings.
void addFilters(const QString& dbPath, const QStringList& sites, const QStringList& siteAndSubs)
{
    SettingsStore store;
    store.open(dbPath);
    for (const QString& site : sites) {
        store.sites().AddNew();
        store.sites().SetValue(QStringLiteral("value"), site);
        store.sites().Update();
    }
    for (const QString& pair : siteAndSubs) {
        store.substrings().AddNew();
        store.substrings().SetValue(QStringLiteral("url"), pair.section(u'|', 0, 0));
        store.substrings().SetValue(QStringLiteral("value"), pair.section(u'|', 1));
        store.substrings().Update();
    }
}

// Tests that need a real Chromium are skipped when this file cannot be run.
const QString kChromium = QStringLiteral("/usr/bin/chromium");

// A page with one link of its own and two its script makes; links.html's script keeps
// fetching besides, so that its render never settles.
const QByteArray kMadeLinks = "<html><head><title>Made</title></head><body><a href=\"static.html\">Static</a>"
                              "<script>for (const n of ['one', 'two']) { const a = document.createElement('a');"
                              " a.href = n + '.html'; a.textContent = 'Made ' + n; document.body.appendChild(a); }"
                              "</script></body></html>";
// The counter gives each request a new address, so none can be answered from a cache and the
// network never falls quiet.
const QByteArray kBusyScript = "<script>let n = 0; setInterval(() => fetch('tick?' + n++), 50);</script>";

// PATH without any Chromium for the length of a scope.
class NoChromiumOnPath
{
public:
    NoChromiumOnPath()
        : m_path(qgetenv("PATH"))
    {
        // PATH now names an existing but empty folder, so a search there finds nothing. The change
        // holds for the whole process.
        qputenv("PATH", m_empty.path().toUtf8());
    }
    // Done in the destructor, so that PATH also comes back when a failed check leaves the test
    // early. The temporary folder is removed only after this.
    ~NoChromiumOnPath() { qputenv("PATH", m_path); }

private:
    QByteArray m_path;
    QTemporaryDir m_empty;
};

} // namespace

// Has no members: each test function builds all it needs, so a failure in one leaves nothing
// behind for the next.
class TestScanCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanFiltersByThePagesSite_data();
    void scanFiltersByThePagesSite();
    void pageWithoutLinksLeavesTheWindowClosed();
    void filtersAndConfigurationOpenModally();
    void scanReadsWhatThePageScriptsMade_data();
    void scanReadsWhatThePageScriptsMade();
    void missingChromiumIsSaidOnce();
    void cancelEndsARenderThatNeverSettles();
    void closingTheWindowEndsARender();
};

void TestScanCommand::scanFiltersByThePagesSite_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("filters");     // "site|substring"
    QTest::addColumn<QStringList>("kept");        // paths on the page's server, or whole addresses

    // The links in page order. The first two differ in the letter case of ads, and the third leads
    // to another site.
    const QStringList all{"/dir/ads/1.html", "/dir/Ads/2.html", "http://other.example/ads.html", "/dir/news.html"};
    QTest::newRow("no filters") << QStringList() << QStringList() << all;
    // "ads" drops all[0] and all[2]. all[1] has "Ads" and stays. all[2] goes although it is on
    // another host, because the filters are picked by the page's site and not by the link's.
    QTest::newRow("exact letter case, links to other sites too")
        << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1|ads"} << QStringList{all[1], all[3]};
    QTest::newRow("one filter drops one link") << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1|news"}
                                                  << QStringList{all[0], all[1], all[2]};
    QTest::newRow("filters of another site do not apply")
        << QStringList{"other.example"} << QStringList{"other.example|ads"} << all;
    QTest::newRow("filters without a site row are not used") << QStringList() << QStringList{"127.0.0.1|ads"} << all;
    // An empty string is contained in every address, so all four links go. The window still opens,
    // unlike for a page that has no links.
    QTest::newRow("empty substring: an empty list opens") << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1|"}
                                                          << QStringList();
}

void TestScanCommand::scanFiltersByThePagesSite()
{
    QFETCH(QStringList, sites);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, kept);

    AppFolder folder;
    addFilters(folder.dbPath(), sites, filters);
    TestHttpServer server;
    // The markup varies on purpose: an attribute before href, single quotes, an unquoted attribute
    // and a line break within a link's text.
    server.setHtml(QStringLiteral("/dir/index.html"),
                   "<html><body><a href=\"ads/1.html\">One</a> <a class=\"x\" href=\"Ads/2.html\">Two</a>"
                   "<a href=\"http://other.example/ads.html\">Elsewhere</a>\n<a href='news.html' target=_blank>News\n"
                   "today</a></body></html>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/dir/index.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    // The Scan entry becomes usable once the page is known to have links, which may be a little
    // after loading ends.
    QTRY_VERIFY(!SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Links), 1));

    const Shown shown = scan(window);
    QVERIFY(shown.opened);
    // Link texts by the same keys as the rows' kept lists. The line break in the last one is
    // expected to survive.
    const QHash<QString, QString> captions{{"/dir/ads/1.html", "One"},
                                           {"/dir/Ads/2.html", "Two"},
                                           {"http://other.example/ads.html", "Elsewhere"},
                                           {"/dir/news.html", "News\ntoday"}};
    QStringList expected;
    // Entries that start with a slash get the server's address put before them. Whole addresses
    // are used as they are.
    for (const QString& k : kept)
        expected.append(MakeLinkRow(k.startsWith(u'/') ? server.url(k) : k, captions.value(k)));
    QCOMPARE(shown.rows, expected);
    QVERIFY(!window.linksWindow()->isVisible());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TestScanCommand::pageWithoutLinksLeavesTheWindowClosed()
{
    AppFolder folder;
    TestHttpServer server;
    server.setHtml(QStringLiteral("/links.html"), "<a href=\"a.html\">A</a>");
    server.setHtml(QStringLiteral("/plain.html"), "<p>No links here, only <b>text</b>.</p>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/links.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    // Fills the list with one row, so that the count of 0 further down shows it was cleared and
    // not merely never filled.
    QCOMPARE(scan(window).rows.size(), 1);

    address = server.url(QStringLiteral("/plain.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    // Scan is drawn disabled on a page without links; the command itself still clears the list.
    window.LinksCommand(1);
    QVERIFY(!window.linksWindow()->isVisible());
    QCOMPARE(window.linksWindow()->rowCount(), 0);
    // A message from startup is allowed for. Without one, there must have been none.
    QVERIFY(dialogs.messages.isEmpty() || dialogs.messageTexts().first().startsWith(QLatin1String("Startup")));
}

void TestScanCommand::filtersAndConfigurationOpenModally()
{
    AppFolder folder;
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QVERIFY(!window.filtersDialog()->isVisible());
    QVERIFY(!window.configDialog()->isVisible());

    bool filtersModal = false;
    // Queued before the click, the timer fires inside the dialog's own event loop. The state is
    // read there, and the button then closes the dialog so that the click can return.
    QTimer::singleShot(0, window.filtersDialog(), [&] {
        filtersModal = window.filtersDialog()->isVisible() && window.filtersDialog()->isModal();
        QTest::mouseClick(window.filtersDialog()->findChild<QPushButton*>(QStringLiteral("cmdOk")), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 2);
    QVERIFY(filtersModal);

    bool configModal = false;
    QTimer::singleShot(0, window.configDialog(), [&] {
        configModal = window.configDialog()->isVisible() && window.configDialog()->isModal();
        QTest::mouseClick(window.configDialog()->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 3);
    QVERIFY(configModal);
    QVERIFY(!window.configDialog()->isVisible());
}

void TestScanCommand::scanReadsWhatThePageScriptsMade_data()
{
    QTest::addColumn<bool>("renderScan");   // the setting
    QTest::addColumn<QString>("setting");   // the chromium setting
    QTest::addColumn<QString>("override");  // --chromium, null without
    QTest::addColumn<bool>("rendered");

    // An empty setting leaves Chromium to be looked up on PATH.
    QTest::newRow("rendering on, Chromium on PATH") << true << "" << QString() << true;
    QTest::newRow("rendering on, Chromium named") << true << kChromium << QString() << true;
    // The setting names a file that does not exist, so a rendered result proves that the override
    // was used.
    QTest::newRow("--chromium over a setting that names none") << true << "/nonexistent/chromium" << kChromium << true;
    QTest::newRow("rendering off") << false << "" << QString() << false;
}

// With rendering on, the scan lists the links the page's scripts made, with the page's own,
// in page order, and says nothing; without, only the links the server sent.
void TestScanCommand::scanReadsWhatThePageScriptsMade()
{
    QFETCH(bool, renderScan);
    QFETCH(QString, setting);
    QFETCH(QString, override);
    QFETCH(bool, rendered);
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("no Chromium at /usr/bin/chromium");

    AppFolder folder;
    // Stored before the window is made, so that Load finds these values.
    folder.setStoredField(QString(ConfigField::RenderScan), renderScan);
    folder.setStoredField(QString(ConfigField::Chromium), setting);
    TestHttpServer server;
    server.setHtml(QStringLiteral("/dir/made.html"), kMadeLinks);
    TestDialogs dialogs;
    frmQuorvel window;
    // Null means the option was not given, which is not the same as an empty value. It is set
    // before Load.
    if (!override.isNull())
        window.setChromium(override);
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/dir/made.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    QTRY_VERIFY(!SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Links), 1));

    const Shown shown = scan(window);
    QVERIFY(shown.opened);
    QStringList expected{MakeLinkRow(server.url(QStringLiteral("/dir/static.html")), QStringLiteral("Static"))};
    if (rendered)
        expected << MakeLinkRow(server.url(QStringLiteral("/dir/one.html")), QStringLiteral("Made one"))
                 << MakeLinkRow(server.url(QStringLiteral("/dir/two.html")), QStringLiteral("Made two"));
    QCOMPARE(shown.rows, expected);
    QVERIFY2(!window.statusBox()->isVisible(), qPrintable(window.statusBox()->text()));
    QVERIFY(!window.scanRendering());
    // Null shows that every override cursor set during the scan was taken back.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The page was not asked for again: Chromium was handed the reply the window holds.
    int pageRequests = 0;
    for (const TestHttpServer::Request& request : server.requests())
        pageRequests += int(request.target == "/dir/made.html");
    QCOMPARE(pageRequests, 1);
}

// No Chromium to be found: the scan reads the page as the server sent it and says why,
// once in the run; a local page is scanned as ever, with nothing to say.
void TestScanCommand::missingChromiumIsSaidOnce()
{
    // Made first, so PATH is already without Chromium when the window is built.
    const NoChromiumOnPath noChromium;
    AppFolder folder;
    // Neither the setting nor PATH leads to a Chromium, so both ways of finding one fail.
    folder.setStoredField(QString(ConfigField::Chromium), QStringLiteral("/nonexistent/chromium"));
    folder.write(QStringLiteral("local.html"), kMadeLinks);
    TestHttpServer server;
    server.setHtml(QStringLiteral("/made.html"), kMadeLinks);
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.resize(1600, window.height()); // the status box has room for the whole line
    window.show();

    // The local page is scanned before the server's, while the message has not been given yet, so
    // the silence cannot come from its having been said already.
    QString address = QUrl::fromLocalFile(folder.path(QStringLiteral("local.html"))).toString();
    window.GetPage(address);
    window.WaitWhileLoading();
    Shown shown = scan(window);
    QCOMPARE(shown.rows, QStringList{MakeLinkRow(QUrl::fromLocalFile(folder.path(QStringLiteral("static.html"))).toString(),
                                                 QStringLiteral("Static"))});
    QVERIFY(!window.statusBox()->isVisible());

    address = server.url(QStringLiteral("/made.html"));
    const QStringList asSent{MakeLinkRow(server.url(QStringLiteral("/static.html")), QStringLiteral("Static"))};
    // The same page is loaded and scanned twice with the same rows each time. The status box shows
    // on the first pass and is hidden on the second.
    for (const bool first : {true, false}) {
        window.GetPage(address);
        window.WaitWhileLoading();
        shown = scan(window);
        QCOMPARE(shown.rows, asSent);
        QCOMPARE(window.statusBox()->isVisible(), first);
        if (first)
            QCOMPARE(window.statusBox()->text(), ScanRender::notFoundMessage());
    }
    QVERIFY(dialogs.messages.isEmpty() || dialogs.messageTexts().first().startsWith(QLatin1String("Startup")));
}

// Escape while Chromium renders a page that never settles: the hourglass and the busy light
// show meanwhile, the render ends at once and the scan reads the page as the server sent it.
void TestScanCommand::cancelEndsARenderThatNeverSettles()
{
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("no Chromium at /usr/bin/chromium");
    AppFolder folder;
    TestHttpServer server;
    QByteArray busy = kMadeLinks;
    busy.replace("</body>", kBusyScript + "</body>");
    server.setHtml(QStringLiteral("/busy.html"), busy);
    // Answers the script's fetches, whose addresses change each time.
    server.setHtml(QStringLiteral("*"), "tock");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.resize(1600, window.height());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString address = server.url(QStringLiteral("/busy.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    QTRY_VERIFY(!SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Links), 1));

    // Noted inside the timer and checked after the scan: a failed check in the lambda would leave
    // only the lambda, before Escape is pressed.
    bool hourglass = false;
    bool cancelUsable = false;
    QElapsedTimer clock;
    // Runs inside the render's wait: the scan is under way below it.
    QTimer::singleShot(0, &window, [&] {
        // Up to 30 seconds for the render to get under way. The clock starts after this, so the
        // start-up time does not count.
        QTRY_VERIFY_WITH_TIMEOUT(window.scanRendering(), 30000);
        hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QTRY_VERIFY(window.busyIndicator()->WasBusy());
        cancelUsable = !SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Act), 3);
        clock.start();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    const Shown shown = scan(window);
    QVERIFY(hourglass);
    QVERIFY(cancelUsable);
    // The clock starts just before Escape, so an invalid one means the timer's steps were cut
    // short and the elapsed time below would mean nothing.
    QVERIFY(clock.isValid());
    // A page that never settles would otherwise be rendered up to this limit, so a shorter time
    // shows that Escape ended it.
    QVERIFY2(clock.elapsed() < PageRenderer::kMaxSettleMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!window.scanRendering());
    // Only the link the server sent: the two the script made are absent, since the render's result
    // is not used.
    QCOMPARE(shown.rows, QStringList{MakeLinkRow(server.url(QStringLiteral("/static.html")), QStringLiteral("Static"))});
    QCOMPARE(window.statusBox()->text(), ScanRender::notRunMessage(QStringLiteral("cancelled")));
    QVERIFY(window.statusBox()->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The toolbar is at rest again, and the page loaded before stays on view.
    QVERIFY(SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Act), 3));
    QCOMPARE(window.browser()->PageURL(), address);
    QCOMPARE(window.browser()->LoadState(), 0);
}

// The window closed while Chromium renders: the render ends, no links window opens, and
// the scan's Chromium goes with the window.
void TestScanCommand::closingTheWindowEndsARender()
{
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("no Chromium at /usr/bin/chromium");
    AppFolder folder;
    TestHttpServer server;
    QByteArray busy = kMadeLinks;
    busy.replace("</body>", kBusyScript + "</body>");
    server.setHtml(QStringLiteral("/busy.html"), busy);
    server.setHtml(QStringLiteral("*"), "tock");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/busy.html"));
    window.GetPage(address);
    window.WaitWhileLoading();

    bool closed = false;
    QElapsedTimer clock;
    // Closes the window from inside the render's wait, while LinksCommand is still running further
    // down the stack.
    QTimer::singleShot(0, &window, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(window.scanRendering(), 30000);
        clock.start();
        closed = window.close();
    });
    // Called directly and not through scan, because no links window is to open and there would be
    // no Done to click.
    window.LinksCommand(1);
    QVERIFY(closed);
    QVERIFY2(clock.elapsed() < PageRenderer::kMaxSettleMs, qPrintable(QString::number(clock.elapsed())));
    // The window object is a local and outlives its closing, so its state can still be asked here.
    QVERIFY(!window.scanRendering());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestScanCommand)
#include "tst_scancommand.moc"
