/*
 * Checks how the text of a link is turned into an absolute address and which declared base a page
 * may use for that. Both tests are tables: resolveLink() compares ResolveLink() for a value and a
 * page address, usableBase() compares UsableBase() for a declared base and the page address it
 * falls back on. The results are compared as strings, so the rows also fix which parts stay
 * exactly as written.
 */
#include <QtTest>

#include "siteaddress.h"

// The rules the scan and the image adjustment share beyond their own tables
// (tst_linkparser, tst_imagelinks): what browsers do with the text of a value.
class TestSiteAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolveLink_data();
    void resolveLink();
    void usableBase_data();
    void usableBase();
};

void TestSiteAddress::resolveLink_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("expected");

    const QString page = QStringLiteral("http://host/dir/page.html?q=1#f");
    // The page's query and fragment are no part of its directory. The accented letter becomes its
    // two UTF-8 bytes C3 A9.
    QTest::newRow("non-ascii path") << QString::fromUtf8("caf\u00e9.htm") << page << "http://host/dir/caf%C3%A9.htm";
    QTest::newRow("non-ascii query") << QString::fromUtf8("s?q=\u00e9 t") << page << "http://host/dir/s?q=%C3%A9%20t";
    // The character takes two UTF-16 units in a QString. They have to be encoded together as four
    // bytes; one at a time they are lone surrogates with no UTF-8 form.
    QTest::newRow("beyond 16 bits") << QString::fromUtf8("\U0001F600.htm") << page << "http://host/dir/%F0%9F%98%80.htm";
    QTest::newRow("space in an absolute address") << "http://other/a b" << page << "http://other/a%20b";
    // Encoding stops at the #: path and query are encoded, the fragment is not.
    QTest::newRow("fragment left as written") << QString::fromUtf8("x#\u00e9 t") << page << QString::fromUtf8("http://host/dir/x#\u00e9 t");
    QTest::newRow("host left as written") << QString::fromUtf8("//caf\u00e9.example/") << page << QString::fromUtf8("http://caf\u00e9.example/");
    QTest::newRow("mailto left as written") << "mailto:a b@host" << page << "mailto:a b@host";
    QTest::newRow("tab and line break dropped") << "a\t/b\r\n.html" << page << "http://host/dir/a/b.html";
    QTest::newRow("backslash relative") << "sub\\x.html" << page << "http://host/dir/sub/x.html";
    QTest::newRow("backslash root") << "\\x.html" << page << "http://host/x.html";
    QTest::newRow("backslash host") << "\\\\cdn\\x" << page << "http://cdn/x";
    // Backslashes turn into slashes up to the query; from the ? on they stay.
    QTest::newRow("backslash in query kept") << "a?b\\c" << page << "http://host/dir/a?b\\c";
    // The scheme is recognised in any case but kept as written.
    QTest::newRow("backslash absolute") << "HTTPS:\\\\h\\x" << page << "HTTPS://h/x";
    // On a file page the backslash is left alone, as it can be part of a file name.
    QTest::newRow("backslash on a file page") << "a\\b" << "file:///d/p.htm" << "file:///d/a\\b";
    QTest::newRow("dot slash") << "./x.html" << page << "http://host/dir/x.html";
    QTest::newRow("slash in the page's query") << "x.html" << "http://host/d/p?u=/a/b" << "http://host/d/x.html";
    QTest::newRow("slash in the page's fragment") << "x.html" << "http://host/d/p#/a/b" << "http://host/d/x.html";
}

void TestSiteAddress::resolveLink()
{
    QFETCH(QString, value);
    QFETCH(QString, pageUrl);
    QFETCH(QString, expected);
    QCOMPARE(ResolveLink(value, pageUrl), expected);
}

void TestSiteAddress::usableBase_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("base");

    const QString page = QStringLiteral("http://host/dir/page.html");
    QTest::newRow("none") << QString() << page << page;
    QTest::newRow("empty") << "" << page << page;
    QTest::newRow("white space") << " \n" << page << page;
    QTest::newRow("absolute") << "http://cdn/a/" << page << "http://cdn/a/";
    // The base is joined to the directory but its .. is not resolved here.
    QTest::newRow("relative") << "../b/" << page << "http://host/dir/../b/";
    QTest::newRow("root") << "/r/" << page << "http://host/r/";
    QTest::newRow("file") << "file:///d/" << page << "file:///d/";
    // Nothing can be resolved against data:, javascript: or mailto:, so the page's address is
    // used, even where a path follows as in javascript:/x/.
    QTest::newRow("data") << "data:text/html,<b>x</b>" << page << page;
    QTest::newRow("data, capitals") << " DATA:,x" << page << page;
    QTest::newRow("javascript") << "javascript:void(0)" << page << page;
    QTest::newRow("javascript with a path") << "javascript:/x/" << page << page;
    QTest::newRow("mailto") << "mailto:me@host" << page << page;
    QTest::newRow("no host") << "http://" << page << page;
    // Ports end at 65535, so the whole base is refused, just as one without a host is.
    QTest::newRow("bad port") << "http://h:99999/" << page << page;
    // Without a scheme on either side the join still works on the directory part, dir/ plus sub/.
    QTest::newRow("page without a scheme") << "sub/" << "dir/page.html" << "dir/sub/";
}

void TestSiteAddress::usableBase()
{
    QFETCH(QString, declared);
    QFETCH(QString, pageUrl);
    QFETCH(QString, base);
    QCOMPARE(UsableBase(declared, pageUrl), base);
}

QTEST_GUILESS_MAIN(TestSiteAddress)
#include "tst_siteaddress.moc"
