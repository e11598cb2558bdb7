/*
 * Checks how image addresses in a stored page are made absolute, and that doing so stays fast on
 * large input. Table rows feed the string functions AdjustImageLinks, SkipWhite, GetAddress and
 * ImageBase directly. Other tests send whole byte arrays through StoredPage::writePageBody by way
 * of storeBody, where a tag can be split between two pieces. AdjustImageLinks rewrites its buffer
 * in place and hands back an unfinished tail, so the tests look at both. The last two tests time
 * one input and another four times its size, and compare the two with verifyLinear.
 */
#include <functional>

#include <QBuffer>
#include <QElapsedTimer>
#include <QtTest>

#include "imagelinks.h"
#include "storedpage.h"

namespace {

const QString kPage = QStringLiteral("http://server/dir/page.htm");

// Runs a whole page through the piece-by-piece writer and returns the bytes written.
QByteArray storeBody(const QByteArray& page, bool adjust, const QString& address, qint64* written = nullptr)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The returned count is handed on separately from the data, so a test can hold it against the
    // number of bytes that really arrived in the buffer.
    const qint64 n = StoredPage::writePageBody(&out, page, adjust, address);
    if (written)
        *written = n;
    return out.data();
}

// Milliseconds the call takes: the best of three runs, as the machine may be busy.
qint64 timeOf(const std::function<void()>& call)
{
    // The value -1 means no run has been measured yet. Runs of 7, 5 and 6 ms leave 7, then 5, then
    // 5. Since the call is made three times, it has to set up its own input afresh each time.
    qint64 best = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        call();
        best = best < 0 ? clock.elapsed() : qMin(best, clock.elapsed());
    }
    return best;
}

// A page of n IMG tags with relative values, and some text between them.
QString manyImages(int n)
{
    QString page;
    // One round of the text is 21 characters, so 24 for each leaves room and the string need not
    // grow while it is filled.
    page.reserve(n * 24);
    for (int k = 0; k < n; ++k)
        page += QStringLiteral("<img src=p.gif> text ");
    return page;
}

// Time grows with the input and not faster: four times the input may take at most about
// four times as long (with room for a loaded machine and sanitizers), never sixteen times.
void verifyLinear(qint64 small, qint64 large)
{
    // The fixed 1500 ms keeps very short runs from failing on clock noise: 2 ms allows 1516 ms.
    // Sixteenfold growth passes the limit only once the small run takes 188 ms or more (3008
    // against 3004), so the inputs must be large. By default a failure returns from this helper
    // only, and the calling test goes on.
    QVERIFY2(large <= 8 * small + 1500, qPrintable(QStringLiteral("%1 ms, then %2 ms for four times as much").arg(small).arg(large)));
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table for the slot of the same name without that ending, which then runs once for each
// row. Rename such a pair together.
class TestImageLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void adjust_data();
    void adjust();
    void skipWhite_data();
    void skipWhite();
    void getAddress_data();
    void getAddress();
    void imageBase_data();
    void imageBase();
    void bodyKeepsBytesWithoutAdjusting();
    void tagCutAtPieceBoundaryIsAdjustedWhole();
    void longUnfinishedTagIsCarriedAndWrittenLast();
    void nonAsciiBytesSurviveAdjusting();
    void pieceCounts_data();
    void pieceCounts();
    void hostileAddress_data();
    void hostileAddress();
    void linearInImagesWithAnyAddress_data();
    void linearInImagesWithAnyAddress();
    void endlessUnfinishedTagIsLinear_data();
    void endlessUnfinishedTagIsLinear();
};

// Column names and types must match the QFETCH lines in adjust(). The column "expected" is the
// buffer after the call, and "leftovers" is what was cut off its end. Plain literals are stored as
// QString here.
void TestImageLinks::adjust_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("leftovers");

    const QString https = QStringLiteral("https://server/dir/page.htm");
    // The examples given for the page http://server/dir/page.htm.
    QTest::newRow("quoted relative") << kPage << "<IMG SRC=\"pic.gif\">" << "<IMG SRC=\"http://server/dir/pic.gif\">" << "";
    QTest::newRow("unquoted root, small letters") << kPage << "<img src=/icons/a.gif>" << "<img src=http://server/icons/a.gif>" << "";
    // A leading "./" is dropped before the directory goes in front, while the "parent directory"
    // row below keeps its "../" as written.
    QTest::newRow("dot slash") << kPage << "<img src=\"./b.gif\">" << "<img src=\"http://server/dir/b.gif\">" << "";
    QTest::newRow("already absolute") << kPage << "<img src=\"http://other/x.gif\">" << "<img src=\"http://other/x.gif\">" << "";
    // The " y" behind the link matters: a buffer that ends in </a> has that tag held back, as the
    // "final </a>" row shows.
    QTest::newRow("anchor untouched") << kPage << "<a href=\"x.htm\">x</a> y" << "<a href=\"x.htm\">x</a> y" << "";
    QTest::newRow("several tags and text") << kPage << "a<img src=1.gif> b <IMG SRC=\"2.gif\" alt=x>c"
                                           << "a<img src=http://server/dir/1.gif> b <IMG SRC=\"http://server/dir/2.gif\" alt=x>c" << "";
    QTest::newRow("spaces around =") << kPage << "<img src = \"a.gif\">" << "<img src = \"http://server/dir/a.gif\">" << "";
    // A tag name that merely begins with IMG is enough, so IMGX is adjusted, but IMAGE differs at
    // its third letter and is left alone.
    QTest::newRow("IMGX counts") << kPage << "<IMGX src=a.gif>" << "<IMGX src=http://server/dir/a.gif>" << "";
    QTest::newRow("IMAGE does not") << kPage << "<IMAGE src=a.gif>" << "<IMAGE src=a.gif>" << "";
    QTest::newRow("no src") << kPage << "<img alt=x>" << "<img alt=x>" << "";
    QTest::newRow("src without value") << kPage << "<img src>" << "<img src>" << "";
    QTest::newRow("page without scheme") << "server/dir/p.htm" << "<img src=/x.gif><img src=y.gif>"
                                         << "<img src=http:///x.gif><img src=server/dir/y.gif>" << "";

    // Absolute values in any letter case and any scheme.
    QTest::newRow("capital scheme") << kPage << "<img src=\"HTTPS://h/x.gif\">" << "<img src=\"HTTPS://h/x.gif\">" << "";
    QTest::newRow("data value") << kPage << "<img src=\"data:image/gif;base64,R0lG\">" << "<img src=\"data:image/gif;base64,R0lG\">" << "";
    // A scheme has to start with a letter, so "1ab:x.gif" counts as a file name and gets the
    // directory.
    QTest::newRow("digit first is no scheme") << kPage << "<img src=1ab:x.gif>" << "<img src=http://server/dir/1ab:x.gif>" << "";
    QTest::newRow("scheme-relative") << kPage << "<img src=\"//cdn/x.gif\">" << "<img src=\"http://cdn/x.gif\">" << "";
    // The inserted scheme is taken from the page, not fixed at http.
    QTest::newRow("scheme-relative on https") << https << "<img src=//cdn/x.gif>" << "<img src=https://cdn/x.gif>" << "";
    QTest::newRow("root keeps the port") << "http://server:8080/a/p.htm" << "<img src=/x.gif><img src=y.gif>"
                                         << "<img src=http://server:8080/x.gif><img src=http://server:8080/a/y.gif>" << "";
    QTest::newRow("parent directory") << kPage << "<img src=\"../c.gif\">" << "<img src=\"http://server/dir/../c.gif\">" << "";
    QTest::newRow("single quotes") << kPage << "<img src='pic.gif'>" << "<img src='http://server/dir/pic.gif'>" << "";
    QTest::newRow("tab before value") << kPage << "<img src=\t\"pic.gif\">" << "<img src=\t\"http://server/dir/pic.gif\">" << "";
    QTest::newRow("tab after <") << kPage << "<\timg\tsrc=pic.gif>" << "<\timg\tsrc=http://server/dir/pic.gif>" << "";
    // Only an attribute whose whole name is src counts. This row and the next fail if the search
    // accepts "src" at the end of a longer name.
    QTest::newRow("lowsrc is not src") << kPage << "<img lowsrc=\"lo.gif\" src=\"hi.gif\">"
                                       << "<img lowsrc=\"lo.gif\" src=\"http://server/dir/hi.gif\">" << "";
    QTest::newRow("data-src is not src") << kPage << "<img data-src=lo.gif SRC=hi.gif>"
                                         << "<img data-src=lo.gif SRC=http://server/dir/hi.gif>" << "";
    QTest::newRow("form feed is white space") << kPage << "<img\fsrc=a.gif\falt=x><img alt=x\fsrc=b.gif>"
                                              << "<img\fsrc=http://server/dir/a.gif\falt=x><img alt=x\fsrc=http://server/dir/b.gif>"
                                              << "";
    QTest::newRow("first src counts") << kPage << "<img SRC=a.gif src=b.gif>" << "<img SRC=http://server/dir/a.gif src=b.gif>" << "";
    // Text inside a quoted value must be passed over, or the "src=" within alt would be taken for
    // the attribute.
    QTest::newRow("src inside another value") << kPage << "<img alt=\"src=no.gif\" src=yes.gif>"
                                              << "<img alt=\"src=no.gif\" src=http://server/dir/yes.gif>" << "";
    // The address has no path, so a slash has to be added between host and value.
    QTest::newRow("host only") << "http://server" << "<img src=pic.gif>" << "<img src=http://server/pic.gif>" << "";
    // The value stays as written behind its prefix; a browser reads "\" as "/" in it.
    QTest::newRow("backslash root") << kPage << "<img src=\"\\i\\a.gif\">" << "<img src=\"http://server\\i\\a.gif\">" << "";
    QTest::newRow("backslash host") << kPage << "<img src=\\\\cdn/a.gif>" << "<img src=http:\\\\cdn/a.gif>" << "";
    QTest::newRow("dot backslash") << kPage << "<img src=.\\b.gif>" << "<img src=http://server/dir/b.gif>" << "";
    QTest::newRow("backslash on a file page") << "file:///d/p.htm" << "<img src=\\a.gif>" << "<img src=file:///d/\\a.gif>" << "";
    QTest::newRow("slash in the page's query") << "http://server/dir/p.htm?u=/x/y" << "<img src=a.gif>"
                                               << "<img src=http://server/dir/a.gif>" << "";
    QTest::newRow("https page") << https << "<img src=pic.gif><img src=/r.gif>"
                                << "<img src=https://server/dir/pic.gif><img src=https://server/r.gif>" << "";

    // Tails held back for the next piece.
    QTest::newRow("IMG without >") << kPage << "abc<IMG SRC=\"x.gif\"" << "abc" << "<IMG SRC=\"x.gif\"";
    QTest::newRow("lone <") << kPage << "text <" << "text " << "<";
    QTest::newRow("< and white space") << kPage << "a<  \r\n" << "a" << "<  \r\n";
    QTest::newRow("final </a>") << kPage << "<p><a href=\"x.htm\">x</a>" << "<p><a href=\"x.htm\">x" << "</a>";
    QTest::newRow("short <IMG") << kPage << "x<IMG" << "x" << "<IMG";
    QTest::newRow("adjusted then cut") << kPage << "<img src=a.gif>b<img src=c"
                                       << "<img src=http://server/dir/a.gif>b" << "<img src=c";
}

void TestImageLinks::adjust()
{
    QFETCH(QString, url);
    QFETCH(QString, buffer);
    QFETCH(QString, expected);
    QFETCH(QString, leftovers);
    // The tail starts out filled so that rows with no leftovers prove that the call replaces the
    // old content and does not append to it.
    QString tail = QStringLiteral("stale");
    AdjustImageLinks(buffer, tail, url);
    QCOMPARE(buffer, expected);
    QCOMPARE(tail, leftovers);
}

// The result is the index of the first character at or after "from" that is not white space, or -1
// if there is none. A start beyond the end also gives -1.
void TestImageLinks::skipWhite_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("spaces") << "  x" << 0 << 2;
    QTest::newRow("tab CR LF") << "\t\r\nx" << 0 << 3;
    QTest::newRow("at a character") << "a b" << 2 << 2;
    QTest::newRow("only white") << "a   " << 1 << -1;
    QTest::newRow("past the end") << "ab" << 5 << -1;
}

void TestImageLinks::skipWhite()
{
    QFETCH(QString, s);
    QFETCH(int, from);
    QFETCH(int, expected);
    // QCOMPARE wants the same type on both sides, hence the conversion of the int column.
    QCOMPARE(SkipWhite(s, from), qsizetype(expected));
}

// The expected host has no scheme, user name or port, and keeps its letter case. An address
// without a valid scheme gives an empty host, even if its first part looks like one.
void TestImageLinks::getAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::newRow("path") << "http://server/dir/p.htm" << "server";
    QTest::newRow("port dropped") << "http://server:8080/a/p.htm" << "server";
    QTest::newRow("host only") << "http://server" << "server";
    QTest::newRow("https") << "https://Host.example:443/x" << "Host.example";
    QTest::newRow("no scheme") << "server/dir/p.htm" << "";
    QTest::newRow("user name dropped") << "ftp://me:pw@server:21/x" << "server";
    // The colons inside the brackets belong to the host. Only the one after "]" starts the port.
    QTest::newRow("IPv6 literal") << "http://[::1]:8080/x" << "[::1]";
    QTest::newRow("scheme starting with a digit") << "1ab://server/x" << "";
}

void TestImageLinks::getAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QCOMPARE(GetAddress(url), host);
}

// Each declared base is resolved against kPage. With nothing usable declared, the page's own
// address is the base.
void TestImageLinks::imageBase_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("base");
    // A null string stands for no declaration at all. The "empty" row below covers a declared but
    // empty one, and both lead to the page address.
    QTest::newRow("none") << QString() << kPage;
    QTest::newRow("absolute") << "http://cdn/assets/" << "http://cdn/assets/";
    // White space around the declared value is removed, while "../" stays in the result
    // unresolved.
    QTest::newRow("relative") << " ../img/ " << "http://server/dir/../img/";
    QTest::newRow("dot slash") << "./v2/" << "http://server/dir/v2/";
    QTest::newRow("root") << "/static/" << "http://server/static/";
    QTest::newRow("scheme-relative") << "//cdn/x/" << "http://cdn/x/";
    QTest::newRow("empty") << "" << kPage;
    // Images cannot be relative to a data or javascript address, so these two rows fall back to
    // the page.
    QTest::newRow("data") << "data:text/html,x" << kPage;
    QTest::newRow("javascript") << " javascript:void(0)" << kPage;
    // Here backslashes become slashes, unlike in adjust(), where an image value keeps its own.
    QTest::newRow("backslashes") << "\\\\cdn\\x\\" << "http://cdn/x/";
}

void TestImageLinks::imageBase()
{
    QFETCH(QString, declared);
    QFETCH(QString, base);
    QCOMPARE(ImageBase(declared, kPage), base);
}

void TestImageLinks::bodyKeepsBytesWithoutAdjusting()
{
    QByteArray page;
    // The page runs through all 256 byte values, zero, "<" and ">" among them, and its 9001 bytes
    // fill two pieces of 4000 and part of a third.
    for (int k = 0; k < 9001; ++k)
        page += char(k % 256);
    qint64 written = 0;
    QCOMPARE(storeBody(page, false, kPage, &written), page);
    QCOMPARE(written, qint64(page.size()));
}

void TestImageLinks::tagCutAtPieceBoundaryIsAdjustedWhole()
{
    // The tag starts 10 bytes before the end of the first 4000-byte piece.
    QByteArray page = QByteArray(3990, 'x') + "<img src=\"pic.gif\"> tail</a>";
    // The ten bytes before the cut are <img src=" so the first piece ends right behind the opening
    // quote. The closing </a> also checks that a tail held back at the very end is still written.
    const QByteArray expected = QByteArray(3990, 'x') + "<img src=\"http://server/dir/pic.gif\"> tail</a>";
    qint64 written = 0;
    QCOMPARE(storeBody(page, true, kPage, &written), expected);
    QCOMPARE(written, qint64(expected.size()));
}

void TestImageLinks::longUnfinishedTagIsCarriedAndWrittenLast()
{
    // An IMG tag that stays open for many pieces, and one that finally closes.
    const QByteArray open = "<p>x</p><img alt=\"" + QByteArray(100000, 'a');
    // The tag never closes, so its 100,000 and more bytes must be carried across the pieces and
    // come out unchanged once the input ends.
    QCOMPARE(storeBody(open, true, kPage), open);
    const QByteArray closed = open + "\" src=q.gif><img src=r.gif>";
    QCOMPARE(storeBody(closed, true, kPage),
             "<p>x</p><img alt=\"" + QByteArray(100000, 'a') + "\" src=http://server/dir/q.gif><img src=http://server/dir/r.gif>");
    // The white space between "<" and "img" covers several pieces. A lone "<" with only white
    // space behind it must therefore be kept until the tag name arrives.
    const QByteArray spaces = "ab<" + QByteArray(20000, ' ') + "img src=s.gif>";
    QCOMPARE(storeBody(spaces, true, kPage), "ab<" + QByteArray(20000, ' ') + "img src=http://server/dir/s.gif>");
}

void TestImageLinks::nonAsciiBytesSurviveAdjusting()
{
    const QByteArray utf8 = QStringLiteral("<p>Grüße €</p><img src=\"bild.png\" alt=\"Ä\">").toUtf8();
    QCOMPARE(storeBody(utf8, true, kPage),
             QStringLiteral("<p>Grüße €</p><img src=\"http://server/dir/bild.png\" alt=\"Ä\">").toUtf8());
    // These bytes are not valid UTF-8. They survive only if the page is handled byte for byte and
    // not decoded as UTF-8 text.
    const QByteArray latin1 = "<p>caf\xe9</p><img src=a.gif>\xff";
    QCOMPARE(storeBody(latin1, true, kPage), QByteArray("<p>caf\xe9</p><img src=http://server/dir/a.gif>\xff"));
    // An address with letters outside ASCII goes in as its UTF-8 bytes.
    QCOMPARE(storeBody("<img src=a.gif>", true, QStringLiteral("http://hö/d/p.htm")),
             QStringLiteral("<img src=http://hö/d/a.gif>").toUtf8());
}

// The sizes lie at the edges of the 4000-byte piece: nothing, exactly one piece, one byte over,
// and 12345, which makes three full pieces and 345 bytes.
void TestImageLinks::pieceCounts_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one piece") << 4000;
    QTest::newRow("one more byte") << 4001;
    QTest::newRow("many pieces") << 12345;
}

void TestImageLinks::pieceCounts()
{
    QFETCH(int, size);
    QByteArray page(size, 'y');
    // Each tag replaces 15 letters with 15 characters, so the size stays the same, and the limit
    // keeps the last tag inside the page. In the largest row the fifth tag covers bytes 3988 to
    // 4002 and so crosses the first piece boundary. The empty row gets no tags.
    for (int k = 0; k + 20 < size; k += 997)
        page.replace(k, 15, "<img src=z.gif>");
    QString whole = QString::fromLatin1(page);
    QString tail;
    AdjustImageLinks(whole, tail, kPage);
    qint64 written = 0;
    const QByteArray stored = storeBody(page, true, kPage, &written);
    // One call on the whole page serves as the reference. Its tail is added because the writer
    // also puts out what was held back at the end.
    QCOMPARE(QString::fromLatin1(stored), whole + tail);
    QCOMPARE(stored.count("http://server/dir/z.gif"), page.count("<img"));
    QCOMPARE(written, qint64(stored.size()));
}

void TestImageLinks::hostileAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("expected");

    // What the address puts in is never read again, and cannot end the value or the tag.
    QTest::newRow("> and an IMG tag in the address")
        << "http://h/a><img src=x>/p.htm" << "<img src=pic.gif>b<img src=\"/r.gif\">"
        << "<img src=http://h/a%3E%3Cimg%20src=x%3E/pic.gif>b<img src=\"http://h/r.gif\">";
    // The percent forms stand for the characters that could end a value or tag: %3C for <, %3E for
    // >, %20 for a space, and in the next row %22 and %27 for the two quotes.
    QTest::newRow("IMG tag in the host")
        << "http://<img src=y>/p.htm" << "<img src=/r.gif><img src=q.gif>"
        << "<img src=http://%3Cimg%20src=y%3E/r.gif><img src=http://%3Cimg%20src=y%3E/q.gif>";
    QTest::newRow("quote in the address")
        << "http://h/\"onerror=x'/p.htm" << "<img src=\"pic.gif\"><img src='a.gif'>"
        << "<img src=\"http://h/%22onerror=x%27/pic.gif\"><img src='http://h/%22onerror=x%27/a.gif'>";
    // "ht>tp" is not a valid scheme, so the value gets http: instead.
    QTest::newRow("scheme-relative with > before the scheme's end")
        << "ht>tp://h/p.htm" << "<img src=//cdn/x.gif>" << "<img src=http://cdn/x.gif>";
    // This address has no slash and so no directory to put in front, which leaves the value as it
    // was.
    QTest::newRow("only > and <") << "><><" << "<img src=a.gif>" << "<img src=a.gif>";
    QTest::newRow("empty address") << "" << "<img src=a.gif><img src=/b.gif>" << "<img src=a.gif><img src=http:///b.gif>";
}

void TestImageLinks::hostileAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, buffer);
    QFETCH(QString, expected);
    // The bytes have to be taken before the call below, which overwrites buffer with the adjusted
    // text.
    const QByteArray page = buffer.toLatin1();
    QString tail;
    AdjustImageLinks(buffer, tail, url);
    QCOMPARE(buffer, expected);
    QCOMPARE(tail, QString());
    // The same through the piece-by-piece writer.
    QCOMPARE(storeBody(page, true, url), expected.toLatin1());
}

void TestImageLinks::linearInImagesWithAnyAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("plain address") << kPage;
    QTest::newRow("> and an IMG tag in the address") << "http://h/a><img src=x>/p.htm";
}

void TestImageLinks::linearInImagesWithAnyAddress()
{
    QFETCH(QString, url);
    // At 21 characters a tag, the two rounds handle about 1 million and 4.2 million characters.
    const int n = 50000;
    qint64 times[2] = {};
    for (int round = 0; round < 2; ++round) {
        const int count = round == 0 ? n : 4 * n;
        const QString input = manyImages(count);
        QString page;
        QString tail;
        // The page is set back to the input in each run. Otherwise the second and third runs would
        // find addresses already made absolute, and the best time would belong to easier work.
        times[round] = timeOf([&] {
            page = input;
            AdjustImageLinks(page, tail, url);
        });
        QCOMPARE(tail, QString());
        // The counts make sure that the timed call did its work and that no raw IMG tag from the
        // address got into the page.
        QCOMPARE(page.count(QStringLiteral("<img src=")), qsizetype(count));
        QCOMPARE(page.count(QStringLiteral("p.gif>")), qsizetype(count));
    }
    verifyLinear(times[0], times[1]);
    // 200,000 tags through the writer, 4000 bytes at a time.
    const QByteArray bytes = manyImages(4 * n).toLatin1();
    QByteArray stored;
    const qint64 ms = timeOf([&] { stored = storeBody(bytes, true, url); });
    QCOMPARE(stored.count("<img src="), qsizetype(4 * n));
    // There is no second size to compare with here, so a fixed ceiling of 20 seconds is used.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
}

void TestImageLinks::endlessUnfinishedTagIsLinear_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<char>("fill");
    // The head is wrapped in QByteArray because a bare literal would be stored as a QString and
    // not fit the column. No head leaves its last tag closed, and no fill is ">", so that tag
    // stays open to the end.
    QTest::newRow("IMG tag without >") << QByteArray("<p>x</p><img alt=") << 'a';
    QTest::newRow("< then white space") << QByteArray("ab<") << ' ';
    QTest::newRow("< then line ends") << QByteArray("ab<") << '\n';
    QTest::newRow("other tag without >") << QByteArray("<a href=") << 'h';
    // Every filler byte looks like the start of another tag, which must not set off a new search
    // through the rest.
    QTest::newRow("IMG tag, < inside") << QByteArray("<img alt=") << '<';
}

void TestImageLinks::endlessUnfinishedTagIsLinear()
{
    QFETCH(QByteArray, head);
    QFETCH(char, fill);
    // This makes about 500 pieces, then 2000. Searching the carried tag from its start at each
    // piece would cost about sixteen times as much in the second round, not four.
    const qsizetype n = 2'000'000;
    qint64 times[2] = {};
    for (int round = 0; round < 2; ++round) {
        const QByteArray page = head + QByteArray(round == 0 ? n : 4 * n, fill);
        QByteArray stored;
        times[round] = timeOf([&] { stored = storeBody(page, true, kPage); });
        QCOMPARE(stored.size(), page.size());
        QVERIFY(stored == page);
    }
    verifyLinear(times[0], times[1]);
}

// The tests need no GUI, so this main sets up only a core application. The include below it must
// stay, because a Q_OBJECT class defined in a source file needs its moc output there.
QTEST_GUILESS_MAIN(TestImageLinks)
#include "tst_imagelinks.moc"
