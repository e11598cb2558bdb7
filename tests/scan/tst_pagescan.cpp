/*
 * Checks how the links of an HTML page become rows of a list: the layout of a row and the way back
 * to its address, substring filters kept per site, the rule on local files, the merging of
 * addresses that name one page, and the tidying of captions. Each data row starts from its own
 * writable copy of a delivered database. Tests put sites and filters into that copy, scan a
 * literal page and compare the result with rows built by MakeLinkRow, whose format linkRow pins
 * down with literal strings.
 */
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "linkrows.h"
#include "pagescan.h"
#include "recordset.h"
#include "settingsstore.h"

namespace {

// "site|substring" rows of the substring table.
using FilterRows = QStringList;

} // namespace

// Qt Test pairs a slot with the one named after it plus _data and runs it once per data row, with
// init and cleanup around each row. A renamed test has to take its _data slot along.
class TstPageScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void linkRow_data();
    void linkRow();
    void linkRowAddress_data();
    void linkRowAddress();
    void scanKeepsWhatTheSiteFiltersLeave_data();
    void scanKeepsWhatTheSiteFiltersLeave();
    void scanReadsFiltersAfresh();
    void localFilesOnlyFromLocalPages_data();
    void localFilesOnlyFromLocalPages();
    void scanOfALocalPageListsItsLocalLinks();
    void scanListsEachPageOnce_data();
    void scanListsEachPageOnce();
    void captionsHaveTheirWhiteSpaceCollapsed_data();
    void captionsHaveTheirWhiteSpaceCollapsed();

private:
    void addSite(const QString& site);
    void addFilter(const QString& site, const QString& substring);

    // Declared before the store, so that the store is destroyed first and the directory outlives
    // the file open in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
};

void TstPageScan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString path = m_dir->filePath(QStringLiteral("quorvel.mdb"));
    // An unset variable gives an empty file name, so the copy fails and Qt Test skips the test
    // function, which would otherwise meet a null m_store.
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), path));
    // QFile::copy carries over the permissions of the source; a read-only delivered file would
    // give a copy that addSite and addFilter cannot write to.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_store = std::make_unique<SettingsStore>();
    m_store->open(path);
}

void TstPageScan::cleanup()
{
    // The store goes first, so that the database is no longer in use when its directory is
    // deleted.
    m_store.reset();
    m_dir.reset();
}

void TstPageScan::addSite(const QString& site)
{
    RecordSet& sites = m_store->sites();
    sites.AddNew();
    sites.SetValue(FilterField::Value, site);
    sites.Update();
}

// The substring is tied to its site by the text in the Url field. No site record is looked for, so
// a test can add a substring whose site has none.
void TstPageScan::addFilter(const QString& site, const QString& substring)
{
    RecordSet& substrings = m_store->substrings();
    substrings.AddNew();
    substrings.SetValue(FilterField::Value, substring);
    substrings.SetValue(FilterField::Url, site);
    substrings.Update();
}

// Dashes fill the address up to 40 characters: 20 characters get 40 - 20 = 20 dashes, 39 get one,
// and an empty address gets all 40. From 40 characters on there is no gap to fill and a fixed
// three are used, hence the cases on both sides of that length.
void TstPageScan::linkRow_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("row");

    const QString a20 = QStringLiteral("http://h.example/abc");    // 20 characters
    const QString a39 = QStringLiteral("http://h.example/abcdefghijklmnopqrstuv");
    const QString a40 = a39 + u'w';
    const QString a41 = a40 + u'x';
    // A miscounted literal would move the cases off the boundary. a40 and a41 need no check, as
    // each adds one character to a39.
    QCOMPARE(a20.size(), 20);
    QCOMPARE(a39.size(), 39);

    QTest::newRow("20 characters") << a20 << "Home page" << a20 + " -------------------- Home page";
    QTest::newRow("39 characters") << a39 << "Next" << a39 + " - Next";
    QTest::newRow("40 characters") << a40 << "Next" << a40 + " --- Next";
    QTest::newRow("41 characters") << a41 << "Next" << a41 + " --- Next";
    QTest::newRow("empty caption") << a39 << "" << a39 + " - ";
    QTest::newRow("empty caption, long address") << a41 << "" << a41 + " --- ";
    QTest::newRow("empty address") << "" << "x" << " " + QString(40, u'-') + " x";
    // The line feed and the tab become one space each, so two spaces are expected. Runs are
    // collapsed by the scan, not by MakeLinkRow.
    QTest::newRow("caption over two lines stays one row") << a39 << "two\n\tlines" << a39 + " - two  lines";
}

// For an address of n < 40 characters, the part before the caption takes n + 1 + (40 - n) + 1 = 42
// characters, so the caption starts at index 42. Its size is unchanged even with line breaks,
// because they are replaced one for one.
void TstPageScan::linkRow()
{
    QFETCH(QString, address);
    QFETCH(QString, caption);
    QFETCH(QString, row);
    QCOMPARE(MakeLinkRow(address, caption), row);
    // Captions of short addresses all start in column 43.
    if (address.size() < 40)
        QCOMPARE(row.mid(42).size(), caption.size());
}

void TstPageScan::linkRowAddress_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("address");

    QTest::newRow("short") << MakeLinkRow("http://a/b", "Caption with spaces") << "http://a/b";
    QTest::newRow("long") << MakeLinkRow(QString(45, u'z'), "C") << QString(45, u'z');
    QTest::newRow("no space") << "http://a/whole" << "http://a/whole";
    // The first space ends the address when a row is read back, so a space or tab within it has to
    // be written as %20 or %09. Reading back leaves these codes as they are.
    QTest::newRow("space in the address is encoded") << MakeLinkRow("http://a/x y\tz", "C") << "http://a/x%20y%09z";
}

void TstPageScan::linkRowAddress()
{
    QFETCH(QString, row);
    QFETCH(QString, address);
    QCOMPARE(LinkRowAddress(row), address);
}

// linkCount is 4 in each row because it counts the links found before filtering; only the kept
// list shrinks.
void TstPageScan::scanKeepsWhatTheSiteFiltersLeave_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<FilterRows>("filters");
    QTest::addColumn<int>("linkCount");
    QTest::addColumn<QStringList>("kept");   // addresses, in order

    const QString page = QStringLiteral("http://shop.example/index.html");
    // "ads" occurs in the first and third address, "Ads" only in the second and "news" only in the
    // fourth. The expected lists pick from these by index.
    const QStringList all{"http://shop.example/ads/1.html", "http://shop.example/Ads/2.html",
                          "http://other.example/ads.html", "http://other.example/news.html"};

    QTest::newRow("no filters") << page << QStringList() << FilterRows() << 4 << all;
    QTest::newRow("exact letter case")
        << page << QStringList{"shop.example"} << FilterRows{"shop.example|ads"} << 4
        << QStringList{all[1], all[3]};
    QTest::newRow("capital filter leaves small letters")
        << page << QStringList{"shop.example"} << FilterRows{"shop.example|ADS"} << 4 << all;
    // Every string contains the empty string, so all four links match.
    QTest::newRow("empty substring drops every link")
        << page << QStringList{"shop.example"} << FilterRows{"shop.example|"} << 4 << QStringList();
    // By the link's own site nothing would be dropped: the news link is on other.example, whose
    // filter is "Ads". It goes because the page's site filters "news".
    QTest::newRow("filters of the page's site, not the link's")
        << page << QStringList{"shop.example", "other.example"}
        << FilterRows{"shop.example|news", "other.example|Ads"} << 4
        << QStringList{all[0], all[1], all[2]};
    // One match is enough to drop a link: "/1." takes the first, "other" the third and fourth
    // through their host.
    QTest::newRow("several substrings of one site")
        << page << QStringList{"shop.example"} << FilterRows{"shop.example|/1.", "shop.example|other"} << 4
        << QStringList{all[1]};
    QTest::newRow("site key found ignoring letter case")
        << page << QStringList{"SHOP.example"} << FilterRows{"Shop.Example|ads"} << 4
        << QStringList{all[1], all[3]};
    QTest::newRow("substrings without a site row are not used")
        << page << QStringList() << FilterRows{"shop.example|ads"} << 4 << all;
    // Neither the scheme nor port 8443 is part of the site key, so the filters of the plain host
    // apply.
    QTest::newRow("https page")
        << "https://shop.example:8443/index.html" << QStringList{"shop.example"} << FilterRows{"shop.example|ads"}
        << 4 << QStringList{all[1], all[3]};
    QTest::newRow("every link filtered")
        << page << QStringList{"shop.example"} << FilterRows{"shop.example|.example/"} << 4 << QStringList();
    // A file address has no host, so its key is empty and matches a site record with an empty
    // value. The filter row starts with the bar for the same reason.
    QTest::newRow("a page without a web address has the empty site key")
        << "file:///home/u/page.htm" << QStringList{""} << FilterRows{"|other"} << 4
        << QStringList{all[0], all[1]};
}

void TstPageScan::scanKeepsWhatTheSiteFiltersLeave()
{
    QFETCH(QString, pageUrl);
    QFETCH(QStringList, sites);
    QFETCH(FilterRows, filters);
    QFETCH(int, linkCount);
    QFETCH(QStringList, kept);

    for (const QString& site : sites)
        addSite(site);
    // Only the first bar separates: section 0 is the site, and everything from section 1 on is the
    // substring, which may therefore contain a bar itself.
    for (const QString& filter : filters)
        addFilter(filter.section(u'|', 0, 0), filter.section(u'|', 1));

    // Tags in capitals, bold text inside a caption and a link without a caption must all be found.
    // The last still counts and gives a row.
    const QString html = QStringLiteral(
        "<html><body><a href=\"http://shop.example/ads/1.html\">One</a>\r\n"
        "<a href=\"http://shop.example/Ads/2.html\">Two <b>bold</b></a>\r\n"
        "<A HREF=\"http://other.example/ads.html\">Three</A>"
        "<a href=\"http://other.example/news.html\"></a></body></html>");
    const QHash<QString, QString> captionOf{{"http://shop.example/ads/1.html", "One"},
                                            {"http://shop.example/Ads/2.html", "Two bold"},
                                            {"http://other.example/ads.html", "Three"},
                                            {"http://other.example/news.html", ""}};

    const PageScan scan = ScanPage(html, pageUrl, *m_store);
    QCOMPARE(scan.linkCount, linkCount);
    QStringList expected;
    for (const QString& address : kept)
        expected.append(MakeLinkRow(address, captionOf.value(address)));
    QCOMPARE(scan.rows, expected);
}

void TstPageScan::scanReadsFiltersAfresh()
{
    const QString pageUrl = QStringLiteral("http://site.example/");
    const QString html = QStringLiteral("<a href=\"/a\">A</a><a href=\"/b\">B</a>");

    // Both links pass before the filter exists, so the later loss of /b is due to the filter
    // alone, and no filter list is carried over from this call.
    QCOMPARE(ScanPage(html, pageUrl, *m_store).rows.size(), 2);
    addSite(QStringLiteral("site.example"));
    addFilter(QStringLiteral("site.example"), QStringLiteral("/b"));
    QCOMPARE(ScanPage(html, pageUrl, *m_store).rows, QStringList{MakeLinkRow("http://site.example/a", "A")});

    // A page without links gives no rows and a count of 0, telling it apart from a page
    // whose links were all filtered.
    const PageScan none = ScanPage(QStringLiteral("<p>No links here</p>"), pageUrl, *m_store);
    QCOMPARE(none.linkCount, 0);
    QVERIFY(none.rows.isEmpty());
}

void TstPageScan::localFilesOnlyFromLocalPages_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QStringList>("kept");

    const QStringList local{"file:///etc/passwd", "FILE:///home/u/a.htm", " file:/dev/zero"};
    const QString web = QStringLiteral("http://other.example/a.html");
    QTest::newRow("http page") << "http://site.example/" << QStringList{web};
    QTest::newRow("https page") << "https://site.example/" << QStringList{web};
    QTest::newRow("web page address in capitals") << "HTTP://site.example/" << QStringList{web};
    QTest::newRow("local page") << "file:///home/u/page.htm" << (local + QStringList{web});
    // A page need not be a file itself to list local files.
    QTest::newRow("page of the component's own") << "Webster://bookmarks" << (local + QStringList{web});
}

void TstPageScan::localFilesOnlyFromLocalPages()
{
    QFETCH(QString, pageUrl);
    QFETCH(QStringList, kept);
    const QStringList urls{"file:///etc/passwd", "FILE:///home/u/a.htm", " file:/dev/zero", "http://other.example/a.html"};
    const QStringList captions{"a", "b", "c", "d"};
    QStringList expected;
    // urls and captions run in parallel. indexOf compares exactly, so a kept address has to be
    // spelled as in urls, leading space included, or captions.at would get -1.
    for (const QString& address : kept)
        expected.append(MakeLinkRow(address, captions.at(urls.indexOf(address))));
    QCOMPARE(KeptLinkRows(urls, captions, QStringList(), pageUrl), expected);
    for (const QString& address : urls)
        QCOMPARE(LinkAllowedFromPage(pageUrl, address), kept.contains(address));
}

void TstPageScan::scanOfALocalPageListsItsLocalLinks()
{
    // The link has no scheme as written; it becomes a file address only when resolved against the
    // page, and the rule has to accept that form.
    const PageScan scan = ScanPage(QStringLiteral("<a href=\"b.htm\">B</a>"), QStringLiteral("file:///home/u/a.htm"), *m_store);
    QCOMPARE(scan.rows, QStringList{MakeLinkRow("file:///home/u/b.htm", "B")});
}

void TstPageScan::scanListsEachPageOnce_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("ownLinks");
    QTest::addColumn<QStringList>("kept"); // address TAB caption, in order

    // The page is http://docs.example/library/os.html.
    QTest::newRow("dot segments gone") << "<a href=\"../reference/grammar.html\">G</a><a href=\"./sys.html\">S</a>" << false
                                       << QStringList{"http://docs.example/reference/grammar.html\tG",
                                                      "http://docs.example/library/sys.html\tS"};
    // All three come down to one address: dot segments are resolved, scheme and host go to small
    // letters, and port 80 is dropped as the default of http.
    QTest::newRow("one page under several spellings, first caption")
        << "<a href=\"sys.html\">One</a><a href=\"../library/sys.html\">Two</a><a href=\"HTTP://Docs.Example:80/library/sys.html\">Three</a>"
        << false << QStringList{"http://docs.example/library/sys.html\tOne"};
    QTest::newRow("an empty path is /") << "<a href=\"http://Other.Example\">O</a>" << false
                                        << QStringList{"http://other.example/\tO"};
    QTest::newRow("links to the page itself left out")
        << "<a href=\"#top\">Top</a><a href=\"\">Self</a><a href=\"os.html#path\">Path</a>"
           "<a href=\"../library/os.html\">Again</a><a href=\"sys.html#argv\">Argv</a>"
        << false << QStringList{"http://docs.example/library/sys.html#argv\tArgv"};
    // Fragments tell entries apart here: #top, the bare page and #path make three, while the
    // second #top repeats the first and is dropped with its caption.
    QTest::newRow("links to the page itself listed when asked")
        << "<a href=\"#top\">Top</a><a href=\"\">Self</a><a href=\"os.html#path\">Path</a><a href=\"#top\">Twice</a>"
        << true
        << QStringList{"http://docs.example/library/os.html#top\tTop", "http://docs.example/library/os.html\tSelf",
                       "http://docs.example/library/os.html#path\tPath"};
    QTest::newRow("fragments of another page are pages of their own")
        << "<a href=\"sys.html#a\">A</a><a href=\"sys.html#b\">B</a><a href=\"sys.html#a\">A again</a>" << false
        << QStringList{"http://docs.example/library/sys.html#a\tA", "http://docs.example/library/sys.html#b\tB"};
    QTest::newRow("addresses that are no web pages as written")
        << "<a href=\"mailto:me@docs.example\">Mail</a><a href=\"javascript:void(0)\">Js</a>" << false
        << QStringList{"mailto:me@docs.example\tMail", "javascript:void(0)\tJs"};
}

void TstPageScan::scanListsEachPageOnce()
{
    QFETCH(QString, html);
    QFETCH(bool, ownLinks);
    QFETCH(QStringList, kept);
    const PageScan scan = ScanPageWithoutFilters(html, QStringLiteral("http://docs.example/library/os.html"), ownLinks);
    // Joining address and caption lets one comparison cover both lists, their pairing and their
    // order.
    QStringList listed;
    for (qsizetype k = 0; k < scan.addresses.size(); ++k)
        listed.append(scan.addresses.at(k) + QLatin1Char('\t') + scan.captions.at(k));
    QCOMPARE(listed, kept);
    QVERIFY(scan.linkCount > 0); // the list opens, empty or not
    QCOMPARE(scan.rows.size(), kept.size());

    // The setting does the same for the window's scan.
    m_store->settings().Edit();
    // Written for each data row, so that the outcome does not rest on the value in the delivered
    // database.
    m_store->settings().SetValue(ConfigField::OwnLinks, ownLinks);
    m_store->settings().Update();
    QCOMPARE(ScanPage(html, QStringLiteral("http://docs.example/library/os.html"), *m_store).addresses, scan.addresses);
}

void TstPageScan::captionsHaveTheirWhiteSpaceCollapsed_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("caption");

    QTest::newRow("line breaks of every kind") << "<a href=x>cr\rin\r\ncaption\nhere</a>" << "cr in caption here";
    QTest::newRow("runs and ends") << "<a href=x> \t a \f\n  b\t</a>" << "a b";
    QTest::newRow("markup between words") << "<a href=x>one<br>\n<b>two</b></a>" << "one two";
    QTest::newRow("nothing but white space") << "<a href=x>\n   \n</a>" << "";
    // QString::simplified would not pass this row: it counts U+00A0 as white space and would turn
    // the pair into one plain space.
    QTest::newRow("a no-break space is no white space here") << QStringLiteral("<a href=x>a\u00a0 b</a>")
                                                             << QStringLiteral("a\u00a0 b");
}

void TstPageScan::captionsHaveTheirWhiteSpaceCollapsed()
{
    QFETCH(QString, html);
    QFETCH(QString, caption);
    const PageScan scan = ScanPageWithoutFilters(html, QStringLiteral("http://site.example/"));
    QCOMPARE(scan.captions, QStringList{caption});
    QCOMPARE(scan.rows, QStringList{MakeLinkRow(QStringLiteral("http://site.example/x"), caption)});
}

// A QCoreApplication is enough, so the tests run without a display. The moc file has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstPageScan)
#include "tst_pagescan.moc"
