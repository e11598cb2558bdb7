/*
 * Tests how web addresses are parsed, normalised and resolved against a base. Two data tables each
 * drive a test that runs once per row: one compares the normal form and fragment of a text, the
 * other compares the outcome of resolving a reference. A further test reads the separate parts of
 * a few fixed addresses. In both tables an empty expected address means the result must be
 * invalid, so one column checks both validity and value. The tests share no state and can run in
 * any order.
 */
#include <QtTest>

#include "webaddress.h"

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot
// without that ending. Renaming one of a pair alone leaves QFETCH without its columns.
class TestWebAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalForm_data();
    void normalForm();
    void parts();
    void resolved_data();
    void resolved();
};

void TestWebAddress::normalForm_data()
{
    // Column names and types must match the QFETCH lines in normalForm(), and each row streams its
    // values in this column order.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal"); // "" when no absolute address
    QTest::addColumn<QString>("fragment"); // null when none

    // A null string, distinct from the "" of the "empty fragment" row: null expects hasFragment()
    // to be false, "" expects it to be true.
    const QString none;
    QTest::newRow("plain") << "http://h/a/b.html" << "http://h/a/b.html" << none;
    QTest::newRow("dot-dot") << "http://h/library/../reference/grammar.html" << "http://h/reference/grammar.html" << none;
    QTest::newRow("dot") << "http://h/a/./b/." << "http://h/a/b/" << none;
    // At the root there is no segment left to remove, so the surplus ".." segments vanish instead
    // of making the address invalid.
    QTest::newRow("dot-dot above root") << "http://h/../../x" << "http://h/x" << none;
    // Escaped dots count as dots: "%2e%2E" acts as ".." and removes "a", leaving "/b".
    QTest::newRow("encoded dot-dot") << "http://h/a/%2e%2E/b" << "http://h/b" << none;
    QTest::newRow("encoded dot") << "http://h/a/%2E/b" << "http://h/a/b" << none;
    QTest::newRow("dots in query kept") << "http://h/a?x=/../b" << "http://h/a?x=/../b" << none;
    QTest::newRow("http 80") << "http://h:80/x" << "http://h/x" << none;
    QTest::newRow("https 443") << "https://h:443/x" << "https://h/x" << none;
    QTest::newRow("ftp 21") << "ftp://h:21/x" << "ftp://h/x" << none;
    // A port is dropped only when it is the default of the address's own scheme; 443 is the
    // default of https, so http must keep it.
    QTest::newRow("http 443 kept") << "http://h:443/x" << "http://h:443/x" << none;
    QTest::newRow("other port") << "http://h:8080/x" << "http://h:8080/x" << none;
    QTest::newRow("upper case") << "HTTP://Example.COM/Path/A" << "http://example.com/Path/A" << none;
    QTest::newRow("empty path") << "http://h" << "http://h/" << none;
    QTest::newRow("empty path, query") << "http://h?q" << "http://h/?q" << none;
    QTest::newRow("ipv6") << "http://[::1]:8080/x" << "http://[::1]:8080/x" << none;
    QTest::newRow("ipv6 default port") << "http://[FE80::1]:80" << "http://[fe80::1]/" << none;
    QTest::newRow("empty user info") << "http://@h/x" << "http://h/x" << none;
    QTest::newRow("user info") << "http://Me:Secret@H/x" << "http://Me:Secret@h/x" << none;
    // Backslashes count as slashes up to the "?", giving "/a/../b" and then "/b"; in the query a
    // backslash is data and becomes %5C.
    QTest::newRow("backslashes") << "http:\\\\h\\a\\..\\b?x\\y" << "http://h/b?x%5Cy" << none;
    QTest::newRow("one slash") << "http:/h/x" << "http://h/x" << none;
    QTest::newRow("non-ascii path") << QString::fromUtf8("http://h/caf\u00e9.htm") << "http://h/caf%C3%A9.htm" << none;
    QTest::newRow("non-ascii query") << QString::fromUtf8("http://h/s?q=\u00e9t\u00e9 x") << "http://h/s?q=%C3%A9t%C3%A9%20x" << none;
    QTest::newRow("space in path") << "http://h/a b" << "http://h/a%20b" << none;
    // An escape already present stays as written, even though %E9 alone is not valid UTF-8;
    // escaping its percent sign again would name another resource.
    QTest::newRow("percent kept") << "http://h/caf%E9.htm" << "http://h/caf%E9.htm" << none;
    QTest::newRow("tab and newlines") << " \thttp://h/a\n/b\r\n.html " << "http://h/a/b.html" << none;
    QTest::newRow("fragment") << "http://h/a#Top" << "http://h/a" << "Top";
    QTest::newRow("empty fragment") << "http://h/a#" << "http://h/a" << "";
    QTest::newRow("fragment encoded") << "http://h/a#x y" << "http://h/a" << "x%20y";
    QTest::newRow("file") << "file:///home/me/a/../b.htm" << "file:///home/me/b.htm" << none;
    QTest::newRow("file, one slash") << "file:/u/p.htm" << "file:///u/p.htm" << none;
    QTest::newRow("file, no slash") << "file:u/p.htm" << "file:///u/p.htm" << none;
    QTest::newRow("data") << "data:text/html,<b>hi</b>" << "data:text/html,%3Cb%3Ehi%3C/b%3E" << none;
    QTest::newRow("javascript") << "javascript:alert(1)" << "javascript:alert(1)" << none;
    QTest::newRow("path from // without a host") << "x:/.//p" << "x:/.//p" << none;
    QTest::newRow("mailto") << "MAILTO:a@b.c" << "mailto:a@b.c" << none;
    QTest::newRow("relative") << "a/b.html" << "" << none;
    QTest::newRow("host-relative") << "//h/x" << "" << none;
    QTest::newRow("empty") << "" << "" << none;
    QTest::newRow("no host") << "http://" << "" << none;
    QTest::newRow("no host, path") << "https:///" << "" << none;
    // Ports are 16-bit numbers, so 65535 is the highest possible and 99999 makes the whole address
    // invalid.
    QTest::newRow("bad port") << "http://h:99999/" << "" << none;
    QTest::newRow("garbage") << "::::" << "" << none;
    QTest::newRow("digit scheme") << "1http://h/" << "" << none;
    QTest::newRow("bad ipv6") << "http://[::1/x" << "" << none;
    // An IPv6 host with a zone is refused whether its percent sign is escaped or bare, whether the
    // zone is empty, and under schemes other than http too.
    QTest::newRow("ipv6 zone") << "http://[fe80::1%25eth0]/x" << "" << none;
    QTest::newRow("ipv6 zone, bare %") << "http://[fe80::1%eth0]/x" << "" << none;
    QTest::newRow("ipv6 zone, empty") << "https://[::1%25]:8080/" << "" << none;
    QTest::newRow("ipv6 zone, other scheme") << "x://[::1%251]/" << "" << none;
}

void TestWebAddress::normalForm()
{
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QFETCH(QString, fragment);

    const WebAddress address = WebAddress::parse(text);
    QCOMPARE(address.isValid(), !normal.isEmpty());
    QCOMPARE(address.normalForm(), normal);
    QCOMPARE(WebAddress::normalForm(text), normal);
    if (address.isValid()) {
        QCOMPARE(address.hasFragment(), !fragment.isNull());
        // QString compares null and empty as equal, so this line cannot tell "a" from "a#"; the
        // hasFragment() check before it does.
        QCOMPARE(address.fragment(), fragment.isNull() ? QString() : fragment);
        // The normal form is a fixed point: reading it again changes nothing.
        QCOMPARE(WebAddress::normalForm(normal), normal);
    }
}

void TestWebAddress::parts()
{
    const WebAddress a = WebAddress::parse(u"HTTPS://u:p@[::1]:8443/a/../b%20c?q=1#f");
    QVERIFY(a.isValid());
    QCOMPARE(a.scheme(), QStringLiteral("https"));
    QCOMPARE(a.userInfo(), QStringLiteral("u:p"));
    QCOMPARE(a.host(), QStringLiteral("[::1]"));
    QCOMPARE(a.port(), 8443);
    QCOMPARE(a.path(), QStringLiteral("/b%20c"));
    QVERIFY(a.hasQuery());
    QCOMPARE(a.query(), QStringLiteral("q=1"));
    QCOMPARE(a.fragment(), QStringLiteral("f"));
    QVERIFY(a.isWeb());
    QVERIFY(a.hasAuthority());
    // The origin here includes the user info and the non-default port, not just scheme and host.
    QCOMPARE(a.origin(), QStringLiteral("https://u:p@[::1]:8443"));

    const WebAddress plain = WebAddress::parse(u"http://h:80");
    // A default port is not stored: port() gives -1 rather than 80, and the origin below has no
    // port either.
    QCOMPARE(plain.port(), -1);
    QVERIFY(!plain.hasQuery());
    QVERIFY(!plain.hasFragment());
    QCOMPARE(plain.origin(), QStringLiteral("http://h"));

    const WebAddress data = WebAddress::parse(u"data:,x");
    QVERIFY(data.isValid());
    QVERIFY(!data.isWeb());
    QVERIFY(!data.hasAuthority());
    QCOMPARE(data.origin(), QString());

    // A default-constructed address behaves like a failed parse: invalid, with an empty normal
    // form.
    QVERIFY(!WebAddress().isValid());
    QCOMPARE(WebAddress().normalForm(), QString());
}

void TestWebAddress::resolved_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("expected"); // normal form and "#" fragment; "" when invalid

    // The base has a query and a fragment to show what a reference inherits: "?q" survives only
    // for an empty or fragment-only reference, and "#f" survives in no row.
    const QString page = QStringLiteral("http://h/dir/page.html?q#f");
    QTest::newRow("file") << page << "b.html" << "http://h/dir/b.html";
    QTest::newRow("dot-dot") << page << "../up/x.html" << "http://h/up/x.html";
    QTest::newRow("dot-dot past root") << page << "../../../x" << "http://h/x";
    QTest::newRow("dot") << page << "./" << "http://h/dir/";
    QTest::newRow("encoded dot-dot") << page << "%2e%2e/x" << "http://h/x";
    QTest::newRow("root") << page << "/r/./s" << "http://h/r/s";
    QTest::newRow("host") << page << "//Other:80/x" << "http://other/x";
    QTest::newRow("query") << page << "?z" << "http://h/dir/page.html?z";
    QTest::newRow("fragment") << page << "#g" << "http://h/dir/page.html?q#g";
    QTest::newRow("empty") << page << "" << "http://h/dir/page.html?q";
    QTest::newRow("spaces") << page << "  a b.html\n" << "http://h/dir/a%20b.html";
    QTest::newRow("backslashes") << page << "..\\x\\y.html" << "http://h/x/y.html";
    QTest::newRow("backslash host") << page << "\\\\g\\x" << "http://g/x";
    QTest::newRow("backslash in query kept") << page << "a?b\\c" << "http://h/dir/a?b%5Cc";
    // A reference that repeats the base's scheme without slashes is read as relative, so "x.html"
    // lands in "/dir/".
    QTest::newRow("same scheme relative") << page << "http:x.html" << "http://h/dir/x.html";
    QTest::newRow("absolute") << page << "HTTPS://G/a/../b" << "https://g/b";
    QTest::newRow("other scheme") << page << "mailto:me@h" << "mailto:me@h";
    QTest::newRow("non-ascii") << page << QString::fromUtf8("caf\u00e9.htm?\u00e9") << "http://h/dir/caf%C3%A9.htm?%C3%A9";
    QTest::newRow("fragment kept apart") << page << "x#a b" << "http://h/dir/x#a%20b";
    QTest::newRow("ipv6 base") << "http://[::1]:8080/a/b" << "c" << "http://[::1]:8080/a/c";
    QTest::newRow("file base") << "file:///home/me/a.htm" << "../b.htm" << "file:///home/b.htm";
    // The last segment "p.htm" goes first, then ".." removes "u", which leaves the root.
    QTest::newRow("file base, one slash") << "file:/u/p.htm" << ".." << "file:///";
    // The empty segment between the slashes counts as a segment: "c" is dropped, ".." removes "b",
    // and "/a//" remains to take "d".
    QTest::newRow("double slash kept") << "http://h/a//b/c" << "../d" << "http://h/a//d";
    // A data address has no hierarchy to resolve a path against, so only a fragment, as in the
    // next row, or an absolute address gives a valid result.
    QTest::newRow("data base") << "data:text/html,x" << "a.html" << "";
    QTest::newRow("data base, fragment") << "data:text/html,x" << "#a" << "data:text/html,x#a";
    QTest::newRow("javascript base") << "javascript:void(0)" << "/a.html" << "";
    QTest::newRow("javascript base, absolute") << "javascript:void(0)" << "http://h/" << "http://h/";
    QTest::newRow("invalid base") << "nothing" << "a.html" << "";
    QTest::newRow("bad reference") << page << "http://[x" << "";
    QTest::newRow("zone in reference") << page << "//[fe80::1%25eth0]/x" << "";
    QTest::newRow("zone in absolute reference") << page << "http://[fe80::1%25eth0]/x" << "";
    // Found by fuzz_webaddress: a zone past ASCII came out in small-letter escapes.
    const auto bytes = [](const char* hex) { return QString::fromUtf8(QByteArray::fromHex(hex)); };
    // Written in hex because the bytes are not all readable text; fromUtf8 puts replacement
    // characters in place of malformed sequences, so the parser still receives a string.
    QTest::newRow("fuzz: zone past ascii, port")
        << bytes("68747470733a2f5b3a3a25000000f332652a5d3a3837") << "x?y" << "";
    QTest::newRow("fuzz: zone past ascii, no slash") << bytes("485454503a5b3a3a25ffff5d") << "/:" << "";
}

void TestWebAddress::resolved()
{
    QFETCH(QString, base);
    QFETCH(QString, reference);
    QFETCH(QString, expected);

    const WebAddress result = WebAddress::parse(base).resolved(reference);
    // normalForm() leaves the fragment out, so it is added back to compare the whole address in
    // one string. An invalid result becomes a null string, which equals the table's "".
    const QString got = result.isValid()
        ? result.normalForm() + (result.hasFragment() ? QLatin1Char('#') + result.fragment() : QString())
        : QString();
    QCOMPARE(got, expected);
}

// Creates a QCoreApplication, so the test needs no display. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
