/*
 * Loads pages that could hang the program, fill its memory or stall its layout, and checks the
 * state they end in, the bytes kept, and the time and memory spent. initTestCase() fills a shared
 * folder with a FIFO, a folder and a large file for the file addresses, while web replies come
 * from a server made for each run. The states seen are 1 to 4 during a load, 0 for a page loaded
 * whole, 6 for one cut or cancelled, and 7 for an error page. Two limits are tested apart: one on
 * the bytes a page keeps, one on the characters its view lays out.
 */
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "pageview.h"
#include "peakmemory.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "eventwait.h"
#include "transfer.h"
#include "viewlimit.h"
#include "webster.h"

namespace {

// The tests poll this instead of waiting for one final state, so a load that ends in the wrong
// state fails at once at the comparison that follows, not after a timeout.
bool busy(const Webster& w)
{
    return w.LoadState() >= 1 && w.LoadState() <= 4;
}

// The caller writes the status line, the headers and the chunk framing into whole, which lets a
// test send trailers or a header without an end.
TestHttpServer::Reply rawReply(const QByteArray& whole)
{
    TestHttpServer::Reply reply;
    reply.raw = true;
    reply.body = whole;
    return reply;
}

// Lines of text up to size bytes.
QByteArray textOf(qint64 size)
{
    const QByteArray line = "<p>A line of an oversized page, repeated.</p>\n";
    QByteArray text;
    text.reserve(qsizetype(size));
    // Only whole lines are added, so the result can fall short of size: a line has 46 bytes, and
    // textOf(64) is one line, as a second would make 92.
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

} // namespace

// Lets a whole reply be a column of the test data, which is kept as QVariant. It stands outside
// the unnamed namespace because the macro specializes a template of Qt's.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

// The view's character limit in these tests: the same rule as the program's, laid out in
// a moment also under the sanitizers.
constexpr qsizetype kViewCharacters = 256 * 1024;

class TestHostilePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fileAddresses_data();
    void fileAddresses();
    void fileTransferEndsOnTheEventLoop();
    void webReplies_data();
    void webReplies();
    void viewLaysOutABoundedPart_data();
    void viewLaysOutABoundedPart();
    void viewLimitOnTagsThatNeverClose();
    void endingProgramLaysNothingOut();

private:
    // Lives as long as the test object and is removed with all it holds. fileAddresses() and
    // fileTransferEndsOnTheEventLoop() use it.
    QTemporaryDir m_dir;
};

void TestHostilePages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No one writes to this FIFO, so a plain blocking open for reading would wait for ever.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0);
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    QFile big(m_dir.filePath(QStringLiteral("big.htm")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 1023 letters and a line feed make 1024 bytes; 3 * 1024 such lines are 3145728 bytes, three
    // times the limit that fileAddresses() sets.
    const QByteArray line = QByteArray(1023, 'b') + '\n';
    for (int i = 0; i < 3 * 1024; ++i) // 3 MiB
        big.write(line);
}

void TestHostilePages::fileAddresses_data()
{
    QTest::addColumn<QString>("path");   // %dir% is the test's folder
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason"); // on the error page; or the size kept for a cut page
    QTest::newRow("FIFO") << "%dir%/fifo" << 7 << "is not a regular file (a FIFO)";
    // Devices like this one have no end, so reading until the end of the file would not finish.
    QTest::newRow("endless device") << "/dev/zero" << 7 << "is not a regular file (a character device)";
    QTest::newRow("random device") << "/dev/urandom" << 7 << "is not a regular file (a character device)";
    QTest::newRow("folder") << "%dir%/folder" << 7 << "is not a regular file (a folder)";
    QTest::newRow("missing") << "%dir%/none.htm" << 7 << "No such file or directory";
    // The size is the test's cap, 1024 * 1024, written out as text because the column holds
    // strings. The two must be changed together.
    QTest::newRow("file past the limit") << "%dir%/big.htm" << 6 << "1048576";
}

void TestHostilePages::fileAddresses()
{
    QFETCH(QString, path);
    QFETCH(int, state);
    QFETCH(QString, reason);
    path.replace(QLatin1String("%dir%"), m_dir.path());
    const qint64 cap = 1024 * 1024;

    // The meter is made before the Webster, so what the component itself needs counts towards the
    // 64 MiB as well.
    PeakMemory meter;
    QElapsedTimer clock;
    clock.start();
    Webster w;
    w.setMaxPageBytes(cap);
    w.LoadURL(QStringLiteral("file://") + path, 0);
    QVERIFY(busy(w)); // nothing is opened before the event loop runs
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 10000);
    // The wait above allows 10 seconds and this check only 5, so a load that is merely slow fails
    // with this message and not as a timeout.
    QVERIFY2(clock.elapsed() < 5000, "opening it must not wait");
    QCOMPARE(w.LoadState(), state);
    if (state == 7) {
        QVERIFY(w.PageURL().startsWith(QLatin1String("Webster://")));
        QVERIFY2(w.GetContent(QString(), 0, 100000).contains(reason), qPrintable(w.GetContent(QString(), 0, 100000)));
    } else {
        QVERIFY(w.PageWasCut());
        QCOMPARE(QString::number(w.GetRawContent().size()), reason);
        QCOMPARE(w.PageURL(), QStringLiteral("file://") + path);
    }
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 64);
}

void TestHostilePages::fileTransferEndsOnTheEventLoop()
{
    QFile page(m_dir.filePath(QStringLiteral("page one.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    const QByteArray html = "<html><title>Local</title>" + QByteArray(3 * 1024 * 1024, 'p') + "</html>";
    page.write(html);
    page.close();

    // The space in the file's name becomes %20 while the slashes stay, so this also checks that
    // the transfer decodes the address before it opens the file.
    Transfer t(QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(page.fileName(), "/")), QString());
    QSignalSpy states(&t, &Transfer::stateChanged);
    QSignalSpy finished(&t, &Transfer::finished);
    t.start();
    // start() returns before anything is read and sends no finished signal itself, so the wait
    // below can't miss it.
    QCOMPARE(t.state(), Transfer::Connecting);
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(t.state(), Transfer::Done);
    // The spy was there before start(), and still the first change it holds is Receiving: going to
    // Connecting is not signalled.
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).toInt(), int(Transfer::Receiving));
    QCOMPARE(states.at(1).at(0).toInt(), int(Transfer::Done));
    QCOMPARE(t.body(), html);
    QVERIFY(t.header().isEmpty());
    // No limit was set on this transfer, so the 3 MiB arrive whole, unlike the file of the same
    // size class in fileAddresses().
    QVERIFY(!t.wasCut());
}

void TestHostilePages::webReplies_data()
{
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("keptSize");      // bytes of the page on view; -1: an error page of the component's own
    QTest::addColumn<QByteArray>("keptStart");
    QTest::addColumn<QByteArray>("headerStart");
    QTest::addColumn<QString>("click");        // a link clicked on the page once it is on view
    QTest::addColumn<int>("messages");

    const qint64 cap = 4 * 1024 * 1024;
    const QByteArray unpacked = textOf(16 * cap); // 64 MiB once unpacked, a few hundred KiB on the wire
    // qCompress() puts four bytes of length before its zlib stream. mid(4) takes them off, because
    // HTTP's deflate is the bare zlib stream.
    TestHttpServer::Reply packed = makeReply("HTTP/1.1 200 OK", qCompress(unpacked).mid(4),
                                             {"Content-Type: text/html", "Content-Encoding: deflate"});
    // Exactly cap bytes are expected, counted after unpacking: the packed body is far smaller than
    // the limit and would pass it unnoticed.
    QTest::newRow("compressed far past the limit") << packed << 6 << cap << unpacked.left(64) << QByteArray("HTTP/1.1 200 OK")
                                                   << QString() << 0;

    TestHttpServer::Reply endless = makeReply("HTTP/1.1 200 OK", textOf(64 * 1024), {"Content-Type: text/html"});
    endless.endless = true;
    QTest::newRow("endless body") << endless << 6 << cap << textOf(64) << QByteArray("HTTP/1.1 200 OK") << QString() << 0;

    // The chunk size c is hexadecimal for 12, the length of the hello paragraph, hence the 12
    // bytes kept. X-More comes as a trailer that the Trailer header doesn't announce.
    const QByteArray chunked = "Transfer-Encoding: chunked\r\nTrailer: X-Checksum\r\nContent-Type: text/html\r\n\r\n"
                               "c\r\n<p>hello</p>\r\n0\r\nX-Checksum: abc\r\nX-More: 1\r\n\r\n";
    QTest::newRow("chunked reply with trailers")
        << rawReply("HTTP/1.1 200 OK\r\n" + chunked) << 0 << qint64(12) << QByteArray("<p>hello</p>")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n") << QString() << 0;
    // A server's error reply with a body is shown as an ordinary page in state 0; state 7 is for
    // the component's own error pages.
    QTest::newRow("chunked error with trailers")
        << rawReply("HTTP/1.1 500 Internal Server Error\r\n" + chunked) << 0 << qint64(12) << QByteArray("<p>hello</p>")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n") << QString() << 0;

    // No empty line ends this header, so no body ever begins. It is over 1 MiB of lines, and the
    // load must give up on it.
    QByteArray endlessHeader = "HTTP/1.1 200 OK\r\n";
    while (endlessHeader.size() < 1024 * 1024)
        endlessHeader += "X-Pad: " + QByteArray(90, 'h') + "\r\n";
    QTest::newRow("header without end") << rawReply(endlessHeader) << 7 << qint64(-1) << QByteArray() << QByteArray()
                                        << QString() << 0;

    const QByteArray linking = "<a href=\"file:///etc/passwd\">secrets</a>";
    QTest::newRow("local file link on a web page clicked")
        << makeReply("HTTP/1.1 200 OK", linking, {"Content-Type: text/html"}) << 0 << qint64(linking.size()) << linking
        << QByteArray("HTTP/1.1 200 OK") << "file:///etc/passwd" << 1;
}

void TestHostilePages::webReplies()
{
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(int, state);
    QFETCH(qint64, keptSize);
    QFETCH(QByteArray, keptStart);
    QFETCH(QByteArray, headerStart);
    QFETCH(QString, click);
    QFETCH(int, messages);

    TestHttpServer server;
    server.setReply(QStringLiteral("/"), reply);
    TestDialogs dialogs;
    PeakMemory meter;
    const qint64 cap = 4 * 1024 * 1024;
    {
        Webster w;
        w.resize(640, 480);
        // The same figure as cap in webReplies_data(), whose keptSize values depend on it.
        w.setMaxPageBytes(cap);
        w.setMaxViewCharacters(256 * 1024);
        w.LoadURL(server.url(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
        QCOMPARE(w.LoadState(), state);
        if (keptSize < 0) {
            QVERIFY(w.PageURL().startsWith(QLatin1String("Webster://")));
        } else {
            QCOMPARE(w.PageURL(), server.url());
            QCOMPARE(qint64(w.GetRawContent().size()), keptSize);
            QVERIFY(w.GetRawContent().startsWith(keptStart));
            QVERIFY2(w.GetHeader().startsWith(QString::fromLatin1(headerStart)), qPrintable(w.GetHeader()));
            QVERIFY(!w.GetHeader().contains(QLatin1String("X-More")));
            QCOMPARE(w.PageWasCut(), state == 6);
            QVERIFY(w.view()->toPlainText().size() > 0);
            if (state == 6) {
                // The status page takes the place of the page on view, so its text is read through
                // GetContent(), and PreviousPage() goes back afterwards.
                w.ShowStatus();
                QVERIFY(w.GetContent(QString(), 0, 2000).contains(
                    QStringLiteral("The page was cut at %1 bytes").arg(keptSize)));
                w.PreviousPage();
            }
        }
        if (!click.isEmpty()) {
            const QString shown = w.PageURL();
            // Sends the view's own signal, as a click would, without looking for the link on the
            // screen. State and address must stay as they were, with one message shown instead.
            Q_EMIT w.view()->anchorClicked(QUrl(click));
            QCOMPARE(w.LoadState(), 0);
            QCOMPARE(w.PageURL(), shown);
        }
        QCOMPARE(dialogs.messages.size(), messages);
    }
    // 12 * cap is 48 MiB, less than the 64 MiB the compressed reply unpacks to, so holding that
    // body whole would already break the bound.
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 12 * cap / (1024 * 1024));
}

void TestHostilePages::viewLaysOutABoundedPart_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<qsizetype>("shown"); // -1: the whole page

    QString divs;
    for (int i = 0; i < 1000000; ++i)
        divs += QLatin1String("<div>");
    QString tables;
    for (int i = 0; i < 1000; ++i)
        tables += QLatin1String("<table><tr><td>");
    // The p and li tags are left open a thousand times, yet the page is expected whole: they must
    // not count as levels.
    QString closed;
    for (int i = 0; i < 1000; ++i)
        closed += QLatin1String("<b>x</b><p>y<li>z<br><img src=a.png/>");
    QTest::newRow("ordinary page") << QStringLiteral("<html><body><table><tr><td>a</td></tr></table></body></html>")
                                   << qsizetype(-1);
    QTest::newRow("many closed and self-closing tags") << closed << qsizetype(-1);
    // Each tag has 5 characters, so the cut falls right after the last level allowed. A round of
    // the nested tables has 15 characters and is counted against a limit of its own.
    QTest::newRow("a million nested div") << divs + QStringLiteral("deep") << qsizetype(ViewLimit::kMaxNesting * 5);
    QTest::newRow("nested tables") << tables << qsizetype(ViewLimit::kMaxTableNesting * 15);
    // What holds no tags for HtmlTokenizer opens no level either.
    const QString someDivs = divs.left(5 * ViewLimit::kMaxNesting * 2);
    // someDivs holds twice as many tags as the nesting limit, enough to be cut if the ones inside
    // a comment, script or attribute were counted.
    QTest::newRow("div in a comment") << QStringLiteral("<!--") + someDivs + QStringLiteral("-->") << qsizetype(-1);
    QTest::newRow("div in a script") << QStringLiteral("<script>") + someDivs + QStringLiteral("</script>") << qsizetype(-1);
    QTest::newRow("div in an attribute") << QStringLiteral("<p title='") + someDivs + QStringLiteral("'>") << qsizetype(-1);
    QTest::newRow("self-closing div") << QStringLiteral("<div/>").repeated(ViewLimit::kMaxNesting * 2) << qsizetype(-1);
    QTest::newRow("text past the limit") << QString(kViewCharacters + 10, u'x') << kViewCharacters;
    // The opening tag has 12 characters and starts 10 before the limit: 262134 to 262146, across
    // 262144. The cut moves back to its start, so no half tag reaches the view.
    QTest::newRow("cut before the last tag") << QString(kViewCharacters - 10, u'x') + QStringLiteral("<a href=\"y\">y</a>")
                                             << kViewCharacters - 10;
}

void TestHostilePages::viewLaysOutABoundedPart()
{
    QFETCH(QString, html);
    QFETCH(qsizetype, shown);
    QCOMPARE(ViewLimit::shownLength(html, kViewCharacters), shown < 0 ? html.size() : shown);
    const QString part = ViewLimit::shownPart(html, kViewCharacters);
    // A page shown whole must come back unchanged, without the notice. Only the cut ones go on to
    // a real load.
    if (shown < 0) {
        QCOMPARE(part, html);
        return;
    }
    QVERIFY(part.startsWith(html.left(shown)));
    QVERIFY(part.contains(QLatin1String("Quorvel shows only the first")));

    // The view takes the part in a moment, whatever the nesting.
    QElapsedTimer clock;
    clock.start();
    Webster w;
    w.setMaxViewCharacters(kViewCharacters);
    w.resize(640, 480);
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("deep.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write(html.toUtf8());
    page.close();
    w.LoadURL(QStringLiteral("file://") + page.fileName(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
    // A shortened view is no cut page: the state is 0 and not 6, as only the byte limit leads to
    // that.
    QCOMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetContent(QString(), 0, html.size()), html); // the page itself stays whole
    QVERIFY(w.view()->toPlainText().contains(QLatin1String("Quorvel shows only the first")));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestHostilePages::viewLimitOnTagsThatNeverClose()
{
    // Text past a small limit with no tag at all is cut at the limit.
    QCOMPARE(ViewLimit::shownLength(QString(1000, u'x'), 256), qsizetype(256));

    // Opening tags without their ">" are read in one pass, not one search to the end each.
    const QString html = QStringLiteral("<b x</b x").repeated(2000000);
    QElapsedTimer clock;
    clock.start();
    // The text is 18 million characters in pieces of 9, with two tags begun in each. A search to
    // the end for every missing bracket would take time in the square of the length.
    const qsizetype shown = ViewLimit::shownLength(html);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The cut may fall back to the start of a tag, but by less than one piece of 9 characters.
    QVERIFY(shown > ViewLimit::kMaxCharacters - 9 && shown <= ViewLimit::kMaxCharacters);
}

void TestHostilePages::endingProgramLaysNothingOut()
{
    TestHttpServer server;
    TestHttpServer::Reply endless = makeReply("HTTP/1.1 200 OK", textOf(64 * 1024), {"Content-Type: text/html"});
    endless.endless = true;
    server.setReply(QStringLiteral("/"), endless);
    Webster w;
    QSignalSpy changed(&w, &Webster::DocumentChanged);
    w.LoadURL(server.url(), 0);
    // Waits until part of the body is there, so that the cancelled load has something it could lay
    // out.
    QTRY_VERIFY(w.ContentLength() > 0);
    EventWait::endProgram(0); // closing the window says this before it cancels the load
    w.CancelLoad();
    // Taken back before the comparisons, because a failing one returns at once and would leave the
    // program marked as ending for whatever runs next.
    EventWait::resetProgramEnding();
    QCOMPARE(w.LoadState(), 6);
    QCOMPARE(changed.count(), 0);
    QVERIFY(w.PageURL().isEmpty());
    QVERIFY(w.view()->toPlainText().isEmpty());
}

QTEST_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"
