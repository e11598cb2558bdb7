/*
 * Drives the three commands of the toolbar's Links button in a real main window: scan, filters and
 * configuration. Pages come from a local test server and filters are written to the settings
 * database before the window loads. The commands open modal windows, so a click does not return
 * until the window closes; a zero timer started before the click runs inside that modal loop,
 * notes what is shown and presses the closing button. The notes are compared after the click has
 * returned.
 */
#include <QPushButton>
#include <QtTest>

#include "appfixture.h"
#include "frmconfig.h"
#include "frmfilters.h"
#include "frmlinks.h"
#include "frmquorvel.h"
#include "linkrows.h"
#include "settingsstore.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "toolbar.h"

namespace {

// What the links window showed while it was open, read from inside its modal loop.
struct Shown {
    // Stays false when the scan opened no window; rows are noted in either case.
    bool opened = false;
    QStringList rows;
};

// Scans through the toolbar as a user does, closing the links window with Done.
Shown scan(frmQuorvel& window)
{
    Shown shown;
    frmLinks* links = window.linksWindow();
    // Started before the click, because nothing after the click runs while the window is open. The
    // lambda writes to the local shown, so it must have run before scan() returns; processEvents()
    // below sees to that when no modal loop did.
    QTimer::singleShot(0, links, [&shown, links] {
        shown.opened = links->isVisible();
        shown.rows = links->rows();
        // Without this click the modal loop would not end and the test would hang. When the window
        // is not open there is nothing to close.
        if (shown.opened)
            QTest::mouseClick(links->doneButton(), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 1);
    QCoreApplication::processEvents(); // the timer fires here when no window opened
    return shown;
}

void addFilters(const QString& dbPath, const QStringList& sites, const QStringList& siteAndSubs)
{
    // A store of its own that goes out of scope on return, so the filters are in the file before
    // the main window opens it.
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

} // namespace

class TestScanCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanFiltersByThePagesSite_data();
    void scanFiltersByThePagesSite();
    void pageWithoutLinksLeavesTheWindowClosed();
    void filtersAndConfigurationOpenModally();
};

void TestScanCommand::scanFiltersByThePagesSite_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("filters");     // "site|substring"
    QTest::addColumn<QStringList>("kept");        // paths on the page's server, or whole addresses

    // In the order of the links on the page, which is also the order the rows must have.
    const QStringList all{"/dir/ads/1.html", "/dir/Ads/2.html", "http://other.example/ads.html", "/dir/news.html"};
    QTest::newRow("no filters") << QStringList() << QStringList() << all;
    // The site is that of the page, not of the link: "ads" drops all[0] and also all[2] on
    // other.example, while all[1] stays because "Ads" differs in case.
    QTest::newRow("exact letter case, links to other sites too")
        << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1|ads"} << QStringList{all[1], all[3]};
    QTest::newRow("one filter drops one link") << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1|news"}
                                                  << QStringList{all[0], all[1], all[2]};
    QTest::newRow("filters of another site do not apply")
        << QStringList{"other.example"} << QStringList{"other.example|ads"} << all;
    // A substring takes effect only when its site has a row in the sites table as well, so here
    // nothing is dropped.
    QTest::newRow("filters without a site row are not used") << QStringList() << QStringList{"127.0.0.1|ads"} << all;
    // An empty substring is contained in any address, so no link is left; the window must open all
    // the same.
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
    server.setHtml(QStringLiteral("/dir/index.html"),
                   "<html><body><a href=\"ads/1.html\">One</a> <a class=\"x\" href=\"Ads/2.html\">Two</a>"
                   "<a href=\"http://other.example/ads.html\">Elsewhere</a>\n<a href='news.html' target=_blank>News\n"
                   "today</a></body></html>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    // A variable and not a temporary, because GetPage takes a reference through which it may
    // complete the address.
    QString address = server.url(QStringLiteral("/dir/index.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    // The end of loading does not mean that Scan is enabled already, so the test waits for the
    // sub-button before it clicks.
    QTRY_VERIFY(!SubButtonDisabled(*window.toolbar()->button(ToolbarButton::Links), 1));

    const Shown shown = scan(window);
    QVERIFY(shown.opened);
    // The text of the link as it stands in the page; the line break inside "News today" has to
    // survive into the row.
    const QHash<QString, QString> captions{{"/dir/ads/1.html", "One"},
                                           {"/dir/Ads/2.html", "Two"},
                                           {"http://other.example/ads.html", "Elsewhere"},
                                           {"/dir/news.html", "News\ntoday"}};
    QStringList expected;
    for (const QString& k : kept)
        expected.append(MakeLinkRow(k.startsWith(u'/') ? server.url(k) : k, captions.value(k)));
    QCOMPARE(shown.rows, expected);
    QVERIFY(!window.linksWindow()->isVisible());
    // A scan that changed the pointer has to put it back.
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TestScanCommand::pageWithoutLinksLeavesTheWindowClosed()
{
    AppFolder folder;
    TestHttpServer server;
    // A page with one link comes first so that the list holds a row; otherwise the count of 0 at
    // the end would prove nothing.
    server.setHtml(QStringLiteral("/links.html"), "<a href=\"a.html\">A</a>");
    server.setHtml(QStringLiteral("/plain.html"), "<p>No links here, only <b>text</b>.</p>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/links.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    QCOMPARE(scan(window).rows.size(), 1);

    address = server.url(QStringLiteral("/plain.html"));
    window.GetPage(address);
    window.WaitWhileLoading();
    // Scan is drawn disabled on a page without links; the command itself still clears the list.
    window.LinksCommand(1);
    QVERIFY(!window.linksWindow()->isVisible());
    QCOMPARE(window.linksWindow()->rowCount(), 0);
    // The folder has no start-up page, so a message about that may be there; the empty scan itself
    // must not add one in front.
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
    // Notes the state from within the modal loop and then presses OK. The flag stays false if the
    // dialog was hidden or not modal at that moment.
    QTimer::singleShot(0, window.filtersDialog(), [&] {
        filtersModal = window.filtersDialog()->isVisible() && window.filtersDialog()->isModal();
        QTest::mouseClick(window.filtersDialog()->findChild<QPushButton*>(QStringLiteral("cmdOk")), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 2);
    QVERIFY(filtersModal);

    bool configModal = false;
    // The same pattern as for the filters. Only one dialog is open at a time, since the click
    // above returned after its own had closed.
    QTimer::singleShot(0, window.configDialog(), [&] {
        configModal = window.configDialog()->isVisible() && window.configDialog()->isModal();
        QTest::mouseClick(window.configDialog()->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 3);
    QVERIFY(configModal);
    QVERIFY(!window.configDialog()->isVisible());
}

QTEST_MAIN(TestScanCommand)
#include "tst_scancommand.moc"
