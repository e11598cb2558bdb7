/*
 * Checks how a reply's raw header and first body bytes are read: status, single fields, media
 * type, charset, whether the body is HTML, and the file extension that suits a type. Each test is
 * a table whose rows hold literal bytes, so no network is involved. One rule runs through the
 * field tests: names match whole and in any case, and the last field of a name wins. The body is
 * looked at only when the header gives no media type.
 */
#include <QtTest>

#include "htmlreply.h"
#include "mediatypes.h"

// Qt Test runs each slot once for every row its _data partner adds, and QFETCH finds the values by
// column name and exact type.
class TestHtmlReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tellsHtmlFromTheRest_data();
    void tellsHtmlFromTheRest();
    void namesFilesByType_data();
    void namesFilesByType();
    void readsStatusAndFields_data();
    void readsStatusAndFields();
    void readsCharset_data();
    void readsCharset();
};

void TestHtmlReply::tellsHtmlFromTheRest_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("mediaType");
    QTest::addColumn<bool>("html");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // Looks like HTML to a sniffer, so the rows that pair it with another declared type show that
    // the header outranks the body.
    const QByteArray page = "<html><a href=x>";
    // The reverse case: a body without any markup is still HTML because the header says so.
    QTest::newRow("text/html") << ok + "Content-Type: text/html\r\n\r\n" << QByteArray("plain words") << QByteArray("text/html") << true;
    // The type comes back in small letters, without the blanks around it and without its
    // parameters.
    QTest::newRow("any case, blanks, parameters")
        << ok + "content-TYPE:  Text/HTML ;charset=UTF-8\r\n" << QByteArray() << QByteArray("text/html") << true;
    QTest::newRow("XHTML") << ok + "Content-Type: application/xhtml+xml\r\n" << QByteArray() << QByteArray("application/xhtml+xml") << true;
    QTest::newRow("text/plain, markup inside") << ok + "Content-Type: text/plain\r\n" << page << QByteArray("text/plain") << false;
    QTest::newRow("JSON") << ok + "Content-Type: application/json\r\n" << page << QByteArray("application/json") << false;
    QTest::newRow("the last field counts") << ok + "Content-Type: text/html\r\nContent-Type: image/png\r\n" << page
                                           << QByteArray("image/png") << false;
    // "Content-Type-Options" must not pass for "Content-Type", so no type is found and the body
    // "x" is sniffed instead.
    QTest::newRow("a field whose name only begins so") << ok + "Content-Type-Options: text/html\r\n" << QByteArray("x")
                                                       << QByteArray() << false;
    // A field that is there but empty counts as no type, which leaves the decision to the body.
    QTest::newRow("empty type: sniffed") << ok + "Content-Type: \r\n" << page << QByteArray() << true;
    // A UTF-8 byte order mark and white space before the first tag are skipped, and the tag
    // matches in any case.
    QTest::newRow("no header, HTML") << QByteArray() << QByteArray("\xEF\xBB\xBF \r\n\t<!DOCTYPE HTML>") << QByteArray() << true;
    QTest::newRow("no header, comment") << QByteArray() << QByteArray("<!-- x -->") << QByteArray() << true;
    QTest::newRow("no header, paragraph") << QByteArray() << QByteArray("<P>x") << QByteArray() << true;
    QTest::newRow("no header, <br>") << QByteArray() << QByteArray("<br>") << QByteArray() << true;
    // Markup must come first; a tag further on in the text does not make it HTML.
    QTest::newRow("no header, text first") << QByteArray() << QByteArray("Hello <html>") << QByteArray() << false;
    // The tag's name has to match whole: "<pre>" begins like "<p" but is not a paragraph.
    QTest::newRow("no header, other tag") << QByteArray() << QByteArray("<pre>x</pre>") << QByteArray() << false;
    QTest::newRow("no header, XML") << QByteArray() << QByteArray("<?xml version=\"1.0\"?><html>") << QByteArray() << false;
    // With nothing after the name it can't be known to have ended, so a body cut there is not
    // taken for HTML.
    QTest::newRow("no header, name cut short") << QByteArray() << QByteArray("<html") << QByteArray() << false;
    QTest::newRow("no header, PNG") << QByteArray() << QByteArray("\x89PNG\r\n\x1a\n<html>") << QByteArray() << false;
    QTest::newRow("no header, empty") << QByteArray() << QByteArray() << QByteArray() << false;
}

void TestHtmlReply::tellsHtmlFromTheRest()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, mediaType);
    QFETCH(bool, html);
    QCOMPARE(HtmlReply::mediaType(header), mediaType);
    QCOMPARE(HtmlReply::isHtml(header, body), html);
    // A type the record keeps is judged as the reply's own was.
    if (!mediaType.isEmpty())
        QCOMPARE(HtmlReply::isHtmlType(mediaType), html);
}

void TestHtmlReply::namesFilesByType_data()
{
    QTest::addColumn<QByteArray>("mediaType");
    QTest::addColumn<QString>("extension");
    QTest::newRow("HTML") << QByteArray("text/html") << QStringLiteral("htm");
    QTest::newRow("XHTML") << QByteArray("application/xhtml+xml") << QStringLiteral("htm");
    QTest::newRow("PDF") << QByteArray("application/pdf") << QStringLiteral("pdf");
    QTest::newRow("JPEG") << QByteArray("image/jpeg") << QStringLiteral("jpg");
    QTest::newRow("font") << QByteArray("font/woff2") << QStringLiteral("woff2");
    QTest::newRow("from the system's database") << QByteArray("application/x-tar") << QStringLiteral("tar");
    // "bin" is the answer when no better one is known: for no type, for plain bytes and for an
    // unknown type.
    QTest::newRow("none") << QByteArray() << QStringLiteral("bin");
    QTest::newRow("bytes") << QByteArray("application/octet-stream") << QStringLiteral("bin");
    QTest::newRow("unknown") << QByteArray("x-unknown/what") << QStringLiteral("bin");
    // The type comes from a server, so its text must not find its way into a file name; slashes
    // and dots in it lead to the fallback.
    QTest::newRow("a path in the type") << QByteArray("../../etc/passwd") << QStringLiteral("bin");
}

void TestHtmlReply::namesFilesByType()
{
    QFETCH(QByteArray, mediaType);
    QFETCH(QString, extension);
    QCOMPARE(MediaTypes::extension(mediaType), extension);
}

void TestHtmlReply::readsStatusAndFields_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("etag"); // null: no such field

    QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\nETag: \"a1\"\r\n\r\n") << 200 << QByteArray("\"a1\"");
    QTest::newRow("HTTP/2 without a reason, field in small letters")
        << QByteArray("HTTP/2 404\r\netag:  W/\"x\" \r\n\r\n") << 404 << QByteArray("W/\"x\"");
    QTest::newRow("the last field counts") << QByteArray("HTTP/1.0 304 Not Modified\r\nETag: 1\r\nETag: 2\r\n") << 304
                                           << QByteArray("2");
    // QByteArray("") is empty but not null: the field exists without a value. The next row expects
    // a null one, as it has no such field.
    QTest::newRow("empty field") << QByteArray("HTTP/1.1 200 OK\r\nETag:\r\n") << 200 << QByteArray("");
    QTest::newRow("a field whose name only begins so")
        << QByteArray("HTTP/1.1 200 OK\r\nETagged: 1\r\n") << 200 << QByteArray();
    // A status is exactly three digits: 2000, 2x0 and a line cut after "20" all give 0.
    QTest::newRow("four digits") << QByteArray("HTTP/1.1 2000 OK\r\n") << 0 << QByteArray();
    QTest::newRow("letters") << QByteArray("HTTP/1.1 2x0 OK\r\n") << 0 << QByteArray();
    // Fields are found even where the status line is missing, so one failure does not bring the
    // other.
    QTest::newRow("no status line") << QByteArray("ETag: 1\r\n") << 0 << QByteArray("1");
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 20") << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
}

void TestHtmlReply::readsStatusAndFields()
{
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    QFETCH(QByteArray, etag);
    QCOMPARE(HtmlReply::statusCode(header), status);
    const QByteArray value = HtmlReply::fieldValue(header, "etag");
    // QCOMPARE takes a null and an empty QByteArray as equal, so the next check alone would not
    // tell a missing field from an empty one.
    QCOMPARE(value.isNull(), etag.isNull());
    QCOMPARE(value, etag);
}

void TestHtmlReply::readsCharset_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("charset");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("plain") << ok + "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n" << QByteArray("ISO-8859-1");
    // Blanks around the equals sign and the quotes are dropped, while the name itself keeps its
    // letters as written.
    QTest::newRow("any case, blanks, quotes") << ok + "content-type: text/html;CHARSET = \"koi8-r\"\r\n" << QByteArray("koi8-r");
    QTest::newRow("single quotes, then a parameter") << ok + "Content-Type: text/html; charset='utf-8'; x=y\r\n"
                                                     << QByteArray("utf-8");
    // The underscore belongs to the name, the slash ends it.
    QTest::newRow("the name ends at what names none") << ok + "Content-Type: text/html; charset=Shift_JIS/x\r\n"
                                                      << QByteArray("Shift_JIS");
    QTest::newRow("the last charset of the field") << ok + "Content-Type: text/html; charset=a; charset=b\r\n"
                                                   << QByteArray("b");
    // An empty charset does not displace the one before it, so "a" stays although it is not the
    // last.
    QTest::newRow("a later charset that names none") << ok + "Content-Type: text/html; charset=a; charset=\r\n"
                                                     << QByteArray("a");
    // The last Content-Type decides alone. It names no charset, and that of the earlier field is
    // not used in its place.
    QTest::newRow("the last field counts") << ok + "Content-Type: text/html; charset=a\r\nContent-Type: text/html\r\n"
                                           << QByteArray();
    QTest::newRow("another field's charset") << ok + "Content-Type: text/html\r\nX-Note: charset=a\r\n" << QByteArray();
    QTest::newRow("none") << ok + "Content-Type: text/html\r\n" << QByteArray();
    QTest::newRow("no header") << QByteArray() << QByteArray();
}

void TestHtmlReply::readsCharset()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, charset);
    QCOMPARE(HtmlReply::charset(header), charset);
}

// Needs only a QCoreApplication, as nothing here has a window; the test can run without a display.
QTEST_GUILESS_MAIN(TestHtmlReply)
#include "tst_htmlreply.moc"
