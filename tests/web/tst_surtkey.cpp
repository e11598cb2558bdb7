/*
 * Checks the sort key made from an address: the host's labels in reverse order with commas between
 * them, a closing ), then the path and the sorted query, all in lower case. Each row gives an
 * address and the exact key expected for it.
 */
#include <QTest>

#include "surtkey.h"

class TestSurtKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
};

void TestSurtKey::keys_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("plain") << "http://example.com/" << QByteArray("com,example)/");
    QTest::newRow("www dropped, case") << "https://WWW.Example.COM/Path/A.html" << QByteArray("com,example)/path/a.html");
    // A leading www is dropped together with digits behind it. wwwx in the next row is an ordinary
    // label and stays, at the end after the reversal.
    QTest::newRow("www2 dropped") << "http://www2.example.com/x" << QByteArray("com,example)/x");
    QTest::newRow("wwwx kept") << "http://wwwx.example.com/" << QByteArray("com,example,wwwx)/");
    QTest::newRow("default port") << "http://example.com:80/a" << QByteArray("com,example)/a");
    QTest::newRow("other port") << "https://a.example.org:8443/a" << QByteArray("org,example,a:8443)/a");
    // Parameters are ordered by name and value together, so a=0 comes before a=1 although it was
    // written last.
    QTest::newRow("query sorted") << "http://example.com/s?b=2&a=1&a=0" << QByteArray("com,example)/s?a=0&a=1&b=2");
    QTest::newRow("empty query") << "http://example.com/s?" << QByteArray("com,example)/s");
    QTest::newRow("fragment, user") << "http://u:p@example.com/p#top" << QByteArray("com,example)/p");
    QTest::newRow("no path") << "http://example.com" << QByteArray("com,example)/");
    // The four numbers are reversed just like labels. The IPv6 address in the next row is kept in
    // one piece.
    QTest::newRow("ipv4") << "http://127.0.0.1:8080/x" << QByteArray("1,0,0,127:8080)/x");
    QTest::newRow("ipv6") << "http://[::1]/x" << QByteArray("[::1])/x");
    // Text that does not parse as an address still gets a key: itself in lower case.
    QTest::newRow("not an address") << "Not An Address" << QByteArray("not an address");
}

void TestSurtKey::keys()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, key);
    QCOMPARE(SurtKey::of(address), key);
}

QTEST_GUILESS_MAIN(TestSurtKey)
#include "tst_surtkey.moc"
