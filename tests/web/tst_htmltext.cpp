/*
 * Checks what is read out of a page's HTML: its title from decoded text, and the address in its
 * base tag from raw bytes together with the reply's header. The base rows cover how the encoding
 * is found, by the header's charset first and otherwise by whether the bytes are valid UTF-8. The
 * last check ties two functions together, so that the charset named for a page is the one it is
 * decoded with.
 */
#include <QtTest>

#include "htmltext.h"

class TestHtmlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageTitle_data();
    void pageTitle();
    void declaredBaseFromBytes_data();
    void declaredBaseFromBytes();
};

void TestHtmlText::pageTitle_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("title");
    // A title decodes its references as a link's caption does.
    QTest::newRow("references as in captions") << QStringLiteral("<title>&Eacute;t&eacute; &amp; &hellip;&nbsp;&#x41;</title>")
                                               << QString::fromUtf8("\u00C9t\u00E9 & \u2026 A");
    QTest::newRow("white space simplified") << QStringLiteral("<TITLE lang=en>\n  Two\t words \n</Title>") << QStringLiteral("Two words");
    QTest::newRow("no title") << QStringLiteral("<p>text</p>") << QString();
    // A title that is never closed counts as none, so the rest of the page can't end up in it.
    QTest::newRow("title never closed") << QStringLiteral("<title>open") << QString();
}

void TestHtmlText::pageTitle()
{
    QFETCH(QString, html);
    QFETCH(QString, title);
    QCOMPARE(HtmlText::pageTitle(html), title);
}

// Read from the bytes, the base is what reading the decoded page gives, whatever the encoding.
void TestHtmlText::declaredBaseFromBytes_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("base");
    const QByteArray latin1 = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n";
    QTest::newRow("none") << QByteArray() << QByteArray("<p>no base</p>") << QString();
    // &amp; becomes an ampersand and &#50; the digit 2, code 50, which gives "/a?x=1&y=2".
    QTest::newRow("references decoded") << QByteArray() << QByteArray("<BASE HREF='/a?x=1&amp;y=&#50;'>")
                                        << QStringLiteral("/a?x=1&y=2");
    QTest::newRow("empty href") << QByteArray() << QByteArray("<base href=\"\">") << QStringLiteral("");
    // The first base tag stands inside a comment and must be passed over for the second.
    QTest::newRow("commented out") << QByteArray() << QByteArray("<!-- <base href=/c/> --><base href=/d/>")
                                   << QStringLiteral("/d/");
    QTest::newRow("Latin-1 letter") << latin1 << QByteArray("<base href=\"/caf\xE9/\">") << QString::fromUtf8("/caf\u00E9/");
    QTest::newRow("UTF-8 letter") << QByteArray() << QByteArray("<base href=\"/caf\xC3\xA9/\">") << QString::fromUtf8("/caf\u00E9/");
    // The byte E9 followed by a slash is not valid UTF-8, so with no declared charset the page is
    // read as Latin-1.
    QTest::newRow("Latin-1 without a declaration") << QByteArray() << QByteArray("<base href=\"/caf\xE9/\">")
                                                   << QString::fromUtf8("/caf\u00E9/");
    // C3 A9 alone would be one UTF-8 letter, but the lone EF at the end makes the page as a whole
    // invalid, so both bytes are read as Latin-1 letters.
    QTest::newRow("cut UTF-8 at the end: Latin-1") << QByteArray() << QByteArray("<base href=\"/\xC3\xA9/\"><\xEF")
                                                   << QString::fromUtf8("/\u00C3\u00A9/");
    // The tag has 17 characters of two bytes, hence 34. The length must be given because half of
    // the bytes are zero and would end a C string; the literal has the machine's byte order, so
    // the row supposes little-endian.
    QTest::newRow("UTF-16") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-16LE\r\n\r\n")
                            << QByteArray(reinterpret_cast<const char*>(u"<base href=\"/w/\">"), 34) << QStringLiteral("/w/");
}

void TestHtmlText::declaredBaseFromBytes()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, base);
    QCOMPARE(HtmlText::declaredBase(bytes, header), base);
    QByteArray used;
    // Only the charset reported through the third argument is of interest here, not the decoded
    // text.
    HtmlText::decodePage(bytes, header, &used);
    QCOMPARE(HtmlText::pageCharset(bytes, header), used);
}

QTEST_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
