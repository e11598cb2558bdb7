/*
 * Checks how an address is reduced to its site and when two addresses count as the same site. Both
 * tests parse their text with WebAddress first and hand the result to Site, one for the site's
 * name and one for the comparison of a page with a part of it. Scheme and port play no role in
 * either.
 */
#include <QtTest>

#include "site.h"
#include "webaddress.h"

// Sites as browsers judge them for cookies: by the public suffix list.
class TestSite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void siteOfAnAddress_data();
    void siteOfAnAddress();
    void sameSite_data();
    void sameSite();
};

void TestSite::siteOfAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("site");

    QTest::newRow("name") << "http://example.com/" << "example.com";
    QTest::newRow("subdomain") << "https://a.b.example.com:8443/x" << "example.com";
    // The suffix here is co.uk, so the site is that plus one label, three in all. Simply keeping
    // the last two labels would make one site of all names under co.uk.
    QTest::newRow("two-label suffix") << "http://www.shop.example.co.uk/" << "example.co.uk";
    QTest::newRow("private suffix") << "https://someone.github.io/page" << "someone.github.io";
    QTest::newRow("letter case") << "http://CDN.Example.COM/" << "example.com";
    // An IP address has no labels to cut, so it is its own site in full. IPv6 keeps its brackets.
    QTest::newRow("IPv4 address") << "http://127.0.0.2:8080/" << "127.0.0.2";
    QTest::newRow("IPv6 address") << "http://[::1]:8080/" << "[::1]";
    QTest::newRow("single label") << "http://localhost/" << "localhost";
    // With no label in front of the suffix there is nothing to add, and the host itself is
    // returned.
    QTest::newRow("public suffix itself") << "http://co.uk/" << "co.uk";
    QTest::newRow("no host") << "file:///tmp/x" << "";
}

void TestSite::siteOfAnAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, site);
    QCOMPARE(Site::of(WebAddress::parse(address)), site);
}

void TestSite::sameSite_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("same");

    QTest::newRow("sibling subdomains") << "http://sub.example.com/" << "https://cdn.example.com/a.png" << true;
    QTest::newRow("other port") << "http://example.com/" << "http://example.com:8080/a.png" << true;
    QTest::newRow("other domain") << "http://example.com/" << "http://example.org/a.png" << false;
    QTest::newRow("neighbours under a suffix") << "http://a.co.uk/" << "http://b.co.uk/" << false;
    QTest::newRow("neighbours under a private suffix") << "https://a.github.io/" << "https://b.github.io/" << false;
    QTest::newRow("other IP address") << "http://127.0.0.1/" << "http://127.0.0.2/" << false;
    QTest::newRow("same IP address") << "http://127.0.0.1:1/" << "http://127.0.0.1:2/" << true;
    // Hosts are compared as written: a name is not looked up to see which address it stands for.
    QTest::newRow("name and its address") << "http://localhost/" << "http://127.0.0.1/" << false;
    // Both sites are empty strings here, yet the answer is false. Comparing the two results of
    // Site::of() alone would say true.
    QTest::newRow("without a host") << "file:///a" << "file:///b" << false;
}

void TestSite::sameSite()
{
    QFETCH(QString, page);
    QFETCH(QString, part);
    QFETCH(bool, same);
    QCOMPARE(Site::same(WebAddress::parse(page), WebAddress::parse(part)), same);
}

// Runs without any application object, so code tested here cannot rely on an event loop or on
// QCoreApplication.
QTEST_APPLESS_MAIN(TestSite)
#include "tst_site.moc"
