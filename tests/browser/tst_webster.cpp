/*
 * Drives the Webster widget as a caller would and checks what can be seen from outside: load
 * states, signals, getters, the text or picture on view and the files it saves. Pages come from a
 * test HTTP server inside the same process or from temporary files, so both sides need the event
 * loop to run. A load is started with LoadURL, which returns with the load in progress, and the
 * QTRY macros then spin the loop until the state or view is as expected. Server and widget are
 * locals of the tests that use them, while the printing folder and the dialog handlers are set
 * through static calls and outlast the test that set them.
 */
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "historyfile.h"
#include "pageview.h"
#include "printing.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

// States 1 to 4 are a load in progress, and 0, 5, 6 and 7 are ends: done, no connection,
// cancelled, and an address that cannot be opened. Waiting for !busy() instead of for 0 lets a
// failed load end the wait at once. It can be used straight after LoadURL because that call sets
// state 1 before it returns.
bool busy(const Webster& w)
{
    return w.LoadState() >= 1 && w.LoadState() <= 4;
}

// A small red picture, as a server would send it.
QByteArray redPixelsPng()
{
    // A new QImage holds undefined pixels, so the fill is what makes the picture, and with it the
    // PNG bytes, the same each time.
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save writes to a device that is already open. The buffer writes straight into png,
    // so the array is complete once save returns.
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    return png;
}

// A page tall enough to scroll, with a place named both ways far down.
QByteArray tallPage(const QByteArray& title)
{
    // With 300 paragraphs on each side, the named places lie well below the first screen and well
    // above the last. The view can then bring either one to its top without being stopped by the
    // end of the scroll range.
    QByteArray html = "<html><head><title>" + title + "</title></head><body>";
    for (int i = 0; i < 300; ++i)
        html += "<p>line " + QByteArray::number(i) + "</p>";
    // One place is marked with an old style anchor name and the other with an id on a heading, so
    // that both ways of resolving a fragment can be tried on the same page.
    html += "<p><a name=\"byname\">by name</a></p><h3 id=\"byid\">by id</h3>";
    for (int i = 0; i < 300; ++i)
        html += "<p>more " + QByteArray::number(i) + "</p>";
    return html + "</body></html>";
}

// The size the view lays out its first picture at; empty when it shows none.
QSize shownPictureSize(const PageView* view)
{
    // In a QTextDocument a picture is a character whose format is an image format, so the search
    // goes through each block's fragments. The size is the one set in that format, cut to whole
    // pixels, and not the natural size of the picture. Without a picture the result is an invalid
    // QSize, for which isEmpty() is true.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                return QSize(int(format.toImageFormat().width()), int(format.toImageFormat().height()));
        }
    }
    return QSize();
}

// A Webster on view at a size that scrolls, keeping its history file to itself.
struct ShownWebster {
    // Declared before the widget, so it is destroyed after it: members go in reverse order, and
    // the history folder is still there while the widget shuts down.
    QTemporaryDir dir;
    Webster w;
    ShownWebster()
    {
        // Set before the first load, so that the pages a test visits are recorded in the temporary
        // folder.
        w.setHistoryPath(dir.filePath(QStringLiteral("history.txt")));
        w.resize(500, 300);
        // The widget must be shown for its view to be laid out and painted. Scroll positions and
        // picture sizes mean nothing before that.
        w.show();
    }
    int scrollY() const { return w.view()->verticalScrollBar()->value(); }
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// is not a test of its own: it fills the table for the slot of the same name, which then runs once
// for each row. A new test has to be declared here to be run.
class TestWebster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateSequenceOfANormalLoad();
    void typedAddressIsSentInNormalForm_data();
    void typedAddressIsSentInNormalForm();
    void signalsFollowTheLoad_data();
    void signalsFollowTheLoad();
    void failedLoads_data();
    void failedLoads();
    void cancelWhileWaiting();
    void stallBeforeFirstByteStaysWaiting();
    void headerIsExactlyAsSent();
    void characterSets_data();
    void characterSets();
    void redirectIsFollowed();
    void compressedReplyIsUnpacked();
    void proxyIsUsedForLaterLoads();
    void imagesOnlyWhenAllowed();
    void fileAddressLoads();
    void historyBackAndForth();
    void clickedLinkGoesThroughLoadUrl();
    void declaredBaseForClicksAndImages();
    void webPageCannotOpenLocalFiles_data();
    void webPageCannotOpenLocalFiles();
    void bookmarksAndStatusPages();
    void printWithoutTheModuleSaysWhy();
    void printCancelledIsNoFailure();
    void printWritesThePage();
    void openDialogStartsInTheFolderLastUsed();
    void replyKindFromTypeBytesAndName_data();
    void replyKindFromTypeBytesAndName();
    void saveNameIsAPlainName_data();
    void saveNameIsAPlainName();
    void replyKinds_data();
    void replyKinds();
    void localTextFileKeepsItsLines();
    void pictureIsScaledToFitTheView_data();
    void pictureIsScaledToFitTheView();
    void unreadablePictureIsOffered();
    void offeredFileOpensWithTheDesktop();
    void offeredFileSavesAs();
    void pageOpensAtItsFragment_data();
    void pageOpensAtItsFragment();
    void placeFollowsPicturesUntilTheUserScrolls_data();
    void placeFollowsPicturesUntilTheUserScrolls();
    void backAndForwardFromHeldCopies();
    void backReturnsToWhereThePageWasLeft();
    void backFromAFailedLoad();
    void heldPagesAreBounded();
    void historyIsKeptAcrossRuns();
    void linkUnderThePointerIsTold();
};

// Slows one reply down so that each state lasts long enough to be observed, then records what the
// getters say each time a signal arrives. The body is 4,022 bytes, 22 of markup and 4,000 of
// filler, so pieces of 1,000 bytes make at least five arrivals.
void TestWebster::stateSequenceOfANormalLoad()
{
    TestHttpServer server;
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", QByteArray(4000, 'x').prepend("<html><title>T</title>"),
                                            {"Content-Type: text/html"});
    reply.firstByteDelayMs = 200;
    reply.chunkSize = 1000;
    reply.chunkDelayMs = 100;
    server.setReply(QStringLiteral("/"), reply);

    Webster w;
    QSignalSpy changed(&w, &Webster::DocumentChanged);
    w.LoadURL(server.url(), 0);
    // State 1 is in place before LoadURL returns. The waits in the other tests lean on this, since
    // a state still at 0 from before would end them at once.
    QCOMPARE(w.LoadState(), 1);
    qsizetype lastLength = 0;
    bool grew = false;
    // Starts with the current state because the signals are connected after LoadURL, too late to
    // hear of state 1.
    QList<int> seen{w.LoadState()};
    // What a caller that asks the getters sees, asked whenever the component says
    // something changed.
    auto look = [&] {
        if (w.LoadState() == 3) {
            // A step from 0 to the first length does not count as growth. The flag needs two
            // readings in state 3, the later one larger than an earlier one that was not zero.
            grew = grew || (lastLength > 0 && w.ContentLength(QString()) > lastLength);
            lastLength = w.ContentLength(QString());
        }
        // The same function answers both signals, and length changes arrive while the state stays
        // at 3, so a repeated state is not added again.
        if (seen.last() != w.LoadState())
            seen.append(w.LoadState());
    };
    connect(&w, &Webster::loadStateChanged, this, look);
    connect(&w, &Webster::contentLengthChanged, this, look);
    // Twenty seconds instead of the macro's usual five leave room for the deliberate delays on a
    // slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
    QCOMPARE(seen, QList<int>({1, 2, 3, 0}));
    QVERIFY(grew);
    // The content grew several times, yet the document is announced as changed once for the whole
    // load.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("T"));
    QCOMPARE(w.PageURL(), server.url());
    QCOMPARE(w.GetContent(QString(), 0, 6), QStringLiteral("<html>"));
}

// Each row gives the full list of states, so a state that is missing, repeated or out of order
// fails the test.
void TestWebster::signalsFollowTheLoad_data()
{
    QTest::addColumn<QString>("address");     // a path on the test server, or a whole address
    QTest::addColumn<QList<int>>("states");   // every loadStateChanged, in order
    QTest::addColumn<bool>("pageShown");      // the load's own page at its end, not a page saying why
    QTest::newRow("page in pieces") << QStringLiteral("/pieces") << QList<int>{1, 2, 3, 0} << true;
    // The word "file" is a placeholder that the test swaps for the path of a page it writes
    // itself. A file has no server to wait for, so its load goes from 1 to 3 without state 2.
    QTest::newRow("file") << QStringLiteral("file") << QList<int>{1, 3, 0} << true;
    // With no connection made there is nothing to wait for, so the load goes from 1 straight to 5
    // and then shows a page saying why.
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()) << QList<int>{1, 5}
                             << false;
    QTest::newRow("missing file") << QStringLiteral("file:///no/such/file.htm") << QList<int>{1, 7} << false;
    // The server keeps silent, so the load stays in state 2 until the test cancels it and state 6
    // ends it.
    QTest::newRow("cancelled") << QStringLiteral("/silent") << QList<int>{1, 2, 6} << false;
}

// Whoever waits on the component is woken by these signals alone: each change of state
// is signalled once, in order, the end only when what it shows is in place, and the
// length as it grows.
void TestWebster::signalsFollowTheLoad()
{
    QFETCH(QString, address);
    QFETCH(QList<int>, states);
    QFETCH(bool, pageShown);
    TestHttpServer server;
    const QByteArray body = QByteArray(4000, 'x').prepend("<html><title>T</title>");
    TestHttpServer::Reply pieces = makeReply("HTTP/1.1 200 OK", body, {"Content-Type: text/html"});
    pieces.firstByteDelayMs = 100;
    pieces.chunkSize = 1000;
    pieces.chunkDelayMs = 100;
    server.setReply(QStringLiteral("/pieces"), pieces);
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/silent"), silent);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("page.htm")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
    file.close();
    if (address == QLatin1String("file"))
        address = QStringLiteral("file://") + file.fileName();
    else if (address.startsWith(QLatin1Char('/')))
        address = server.url(address);

    Webster w;
    QList<int> seen;
    QList<qint64> lengths;
    // Set inside the state handler, at the very moment the end is signalled. Looking after the
    // wait would also accept a page put in place a little later.
    bool endInPlace = false;
    connect(&w, &Webster::loadStateChanged, this, [&](int state) {
        // The getter must agree with the signal's argument while the handler is still running. A
        // failed QCOMPARE here leaves just the lambda, but the failure is recorded against the
        // test.
        QCOMPARE(w.LoadState(), state);
        seen.append(state);
        // The cancel comes from a timer 100 ms later, so it reaches the widget through the event
        // loop and not from inside its own signal.
        if (state == 2 && address.endsWith(QLatin1String("/silent")))
            QTimer::singleShot(100, &w, &Webster::CancelLoad);
        if (!busy(w))
            endInPlace = pageShown ? w.PageURL() == address && w.GetRawContent() == body
                                   : state == 6 || w.PageURL().startsWith(QLatin1String("Webster://"));
    });
    connect(&w, &Webster::contentLengthChanged, this, [&](qint64 length) {
        // Lengths are signalled in state 3 alone, and the getter has the new value by the time the
        // signal arrives.
        QCOMPARE(w.LoadState(), 3);
        QCOMPARE(qint64(w.ContentLength()), length);
        lengths.append(length);
    });
    // The handlers are connected before this call, so unlike in the previous test the first state
    // in the list comes from a signal.
    w.LoadURL(address, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
    QCOMPARE(seen, states);
    QVERIFY(endInPlace);
    if (states.contains(3)) {
        QVERIFY(!lengths.isEmpty());
        // Each length must be larger than the one before, so a signal that repeats the same length
        // fails. With a single length the loop has nothing to compare.
        for (qsizetype k = 1; k < lengths.size(); ++k)
            QVERIFY(lengths.at(k) > lengths.at(k - 1));
        QVERIFY(lengths.last() <= body.size());
        // The pieces came apart, and each was told of.
        if (address.endsWith(QLatin1String("/pieces")))
            QVERIFY(lengths.size() >= 2);
    } else {
        // A load that never reached state 3 signals no length, even when a page explaining the
        // failure was put on view.
        QVERIFY(lengths.isEmpty());
    }
}

// Splits failures into two groups. State 5 means no usable connection came about: refused, name
// unknown or TLS handshake failed. State 7 means the address itself cannot be opened: a missing
// file, a scheme that is not supported, or a redirect to a scheme that is not followed.
void TestWebster::failedLoads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("state");
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()) << 5;
    // The .invalid ending is reserved and never given out, so the lookup fails whatever network
    // the test runs on.
    QTest::newRow("name not found") << QStringLiteral("http://no-such-host.invalid/") << 5;
    // The %server% mark stands for the port of a server that does not exist yet, because the rows
    // are built before the test starts one.
    QTest::newRow("TLS handshake with a plain server") << QStringLiteral("https://127.0.0.1:%server%/") << 5;
    QTest::newRow("missing file") << QStringLiteral("file:///no/such/file.htm") << 7;
    QTest::newRow("unsupported scheme") << QStringLiteral("gopher://127.0.0.1/") << 7;
    QTest::newRow("redirect to a local file") << QStringLiteral("http://127.0.0.1:%server%/tofile") << 7;
    QTest::newRow("redirect to another scheme") << QStringLiteral("http://127.0.0.1:%server%/toftp") << 7;
}

void TestWebster::failedLoads()
{
    QFETCH(QString, address);
    QFETCH(int, state);
    TestHttpServer server; // answers in plain HTTP, which no TLS handshake accepts
    address.replace(QLatin1String("%server%"), QString::number(server.port()));
    // Only http and https are followed on a redirect.
    server.setReply(QStringLiteral("/tofile"), makeReply("HTTP/1.1 302 Found", "", {"Location: file:///etc/passwd"}));
    server.setReply(QStringLiteral("/toftp"), makeReply("HTTP/1.1 302 Found", "", {"Location: ftp://127.0.0.1/x"}));
    Webster w;
    w.LoadURL(address, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
    QCOMPARE(w.LoadState(), state);
    // Any failure leaves a page of the component's own on view, with an address that tells it
    // apart from a web page.
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    // Entries of the password file hold this text, so finding it would mean that the redirect had
    // been followed to the local file.
    QVERIFY(!w.GetRawContent().contains("root:"));
}

// Loads one page to the end before the silent one, so that there is an earlier page whose staying
// on view can be checked.
void TestWebster::cancelWhileWaiting()
{
    TestHttpServer server;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/slow"), silent);
    server.setHtml(QStringLiteral("/"), "<html><title>First</title></html>");

    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.LoadURL(server.url(QStringLiteral("/slow")), 0);
    QTRY_COMPARE(w.LoadState(), 2);
    w.CancelLoad();
    // Compared without a wait: CancelLoad moves the state to 6 before it returns.
    QCOMPARE(w.LoadState(), 6);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("First")); // nothing arrived: the old page stays
}

void TestWebster::stallBeforeFirstByteStaysWaiting()
{
    TestHttpServer server;
    TestHttpServer::Reply late = makeReply("HTTP/1.1 200 OK", "<html>late</html>");
    // The stall is long enough for the checks made in state 2 to run before the first byte, and
    // well inside the five second wait for the end.
    late.firstByteDelayMs = 1500;
    server.setReply(QStringLiteral("/"), late);

    Webster w;
    // Through the whole stall the load waits with nothing in: whatever comes after
    // Waiting comes only once the server has begun its reply.
    QList<int> seen;
    bool earlyChange = false;
    connect(&w, &Webster::loadStateChanged, this, [&](int state) {
        seen.append(state);
        // The server counts a request as open until it starts to answer. A state other than 1 or 2
        // while one is open therefore came before there was anything to report.
        earlyChange = earlyChange || (state != 1 && state != 2 && server.openRequests(server.hostField()) > 0);
    });
    // A change of length is judged the same way: with the request still open no byte has been
    // sent, so no length can have changed.
    connect(&w, &Webster::contentLengthChanged, this,
            [&] { earlyChange = earlyChange || server.openRequests(server.hostField()) > 0; });
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 2);
    QTRY_COMPARE(server.openRequests(server.hostField()), 1); // asked, and not yet answered
    QCOMPARE(w.ContentLength(QString()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.LoadState(), 0, 5000);
    QVERIFY(!earlyChange);
    // The start and the end of the sequence are fixed here, and what lies between is left open,
    // because a reply this short may pass through its states quickly.
    QCOMPARE(seen.first(2), QList<int>({1, 2}));
    QCOMPARE(seen.last(), 0);
}

void TestWebster::headerIsExactlyAsSent()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/"), makeReply("HTTP/1.1 200 OK", "<p>x</p>",
                                                   {"X-Odd:   spaced  value ", "content-type: text/html"}));
    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Spacing, letter case and the order of the lines must come back untouched, up to and
    // including the blank line. The last field is added on the test server's side: "<p>x</p>" is 8
    // bytes.
    QCOMPARE(w.GetHeader(QString()),
             QStringLiteral("HTTP/1.1 200 OK\r\nX-Odd:   spaced  value \r\ncontent-type: text/html\r\nContent-Length: 8\r\n\r\n"));
}

// The rows fix the order in which a character set is chosen: the header's charset, then one
// declared in a meta element, then UTF-8 if the bytes are valid as such, and Latin-1 when nothing
// else fits.
void TestWebster::characterSets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");

    const QString russian = QStringLiteral("Привет");
    QTest::newRow("header charset") << QByteArray("text/html; charset=windows-1251")
                                    << QByteArray("<title>\xcf\xf0\xe8\xe2\xe5\xf2</title>") << russian;
    QTest::newRow("meta charset") << QByteArray("text/html")
                                  << QByteArray("<meta charset=\"koi8-r\"><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>") << russian;
    // Byte B1 is ą in ISO-8859-2 but a plus-minus sign in Latin-1, so the title shows whether the
    // declaration was used.
    QTest::newRow("meta http-equiv") << QByteArray("text/html")
                                     << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\"><title>\xb1</title>")
                                     << QStringLiteral("ą");
    QTest::newRow("valid utf-8") << QByteArray("text/html") << russian.toUtf8().prepend("<title>").append("</title>") << russian;
    // E9 opens a three byte sequence in UTF-8, but here it is followed by "<". The page is thus
    // not valid UTF-8 and falls back to Latin-1, where E9 is é.
    QTest::newRow("else latin-1") << QByteArray("text/html") << QByteArray("<title>Caf\xe9</title>") << QStringLiteral("Café");
    // C3 A9 is é in UTF-8 and two unrelated characters in KOI8-R, so the title tells which of the
    // two declarations won.
    QTest::newRow("header beats meta") << QByteArray("text/html; charset=utf-8")
                                       << QByteArray("<meta charset=\"koi8-r\"><title>\xc3\xa9</title>") << QStringLiteral("é");
    QTest::newRow("meta in a comment declares nothing")
        << QByteArray("text/html") << QByteArray("<!-- <meta charset=\"koi8-r\"> --><title>\xc3\xa9</title>") << QStringLiteral("é");
    // Covers the loose forms of the declaration: capitals, single quotes, spaces around the equals
    // sign and no http-equiv attribute.
    QTest::newRow("meta content, any letter case") << QByteArray("text/html")
                                                  << QByteArray("<META CONTENT='text/html; CHARSET = koi8-r'><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>")
                                                  << russian;
    // The title is read from the head; a big page is not decoded whole for it.
    QTest::newRow("title after a long script") << QByteArray("text/html")
                                               << "<script>" + QByteArray(200000, 'x') + "</script><title>Late \xc3\xa9</title>"
                                               << QStringLiteral("Late é");
    // The opening markup is 23 bytes, and the filler brings the total to 65,535. The first byte of
    // the next é is then the last one within 64 KiB, and its second byte falls just outside. If a
    // head cut there were judged as invalid UTF-8, the page would be read as Latin-1 and the title
    // would come out as "CafÃ©".
    QByteArray straddling = "<title>Caf\xc3\xa9</title><p>";
    straddling += QByteArray(65535 - straddling.size(), 'x') + "\xc3\xa9" + QByteArray(70000, 'y');
    QTest::newRow("a character cut where the head is read") << QByteArray("text/html") << straddling << QStringLiteral("Café");
}

void TestWebster::characterSets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    TestHttpServer server;
    server.setHtml(QStringLiteral("/"), body, contentType);
    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), title);
    QVERIFY(w.view()->toPlainText().contains(title) || body.contains("<title>"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    // Saving writes the bytes as they came, whatever character set was used to show them. Decoding
    // and encoding again would alter the rows that are not UTF-8.
    QVERIFY(w.SaveToFile(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), body);
    QCOMPARE(w.GetRawContent(), body);
}

// The Location here is just a path, so it has to be resolved against the address first asked for.
void TestWebster::redirectIsFollowed()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/old"), makeReply("HTTP/1.1 302 Found", "", {"Location: /new"}));
    server.setReply(QStringLiteral("/new"), makeReply("HTTP/1.1 200 OK", "<title>New</title>", {"X-Final: yes"}));
    Webster w;
    w.LoadURL(server.url(QStringLiteral("/old")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/new")));
    // The header begins with the final reply's status line, so the 302 header is not kept in front
    // of it.
    QVERIFY(w.GetHeader(QString()).startsWith(QLatin1String("HTTP/1.1 200 OK\r\nX-Final: yes")));
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("New"));
}

void TestWebster::compressedReplyIsUnpacked()
{
    const QByteArray html = "<html><title>Packed</title>" + QByteArray(3000, 'z') + "</html>";
    // HTTP's "deflate" coding is a zlib stream, and qCompress makes one behind a 4 byte length of
    // its own.
    const QByteArray zlib = qCompress(html).mid(4); // a zlib stream without Qt's length prefix
    TestHttpServer server;
    server.setReply(QStringLiteral("/"), makeReply("HTTP/1.1 200 OK", zlib, {"Content-Encoding: deflate"}));
    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // The raw content is the page after unpacking. The bytes as they travelled are not what
    // callers get.
    QCOMPARE(w.GetRawContent(), html);
    // A server may compress when the client has offered to accept it, so the request must carry
    // that field. The request is lowered first because field names may be in any letter case.
    QVERIFY(server.requests().first().raw.toLower().contains("accept-encoding:"));
}

void TestWebster::proxyIsUsedForLaterLoads()
{
    TestHttpServer proxy;
    // The reply registered under "*" stands for every path, so the proxy can answer for a host it
    // knows nothing about.
    proxy.setHtml(QStringLiteral("*"), "<title>Via proxy</title>");
    Webster w;
    w.setProxyServerPort(proxy.port());
    w.setProxyServer(QStringLiteral("127.0.0.1"));
    w.LoadURL(QStringLiteral("http://far-away.example/page.html"), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("Via proxy"));
    QCOMPARE(proxy.requests().size(), 1);
    // A client that uses a proxy puts the whole address in the request line instead of the path
    // alone. The host name is one reserved for examples, so the page can have come from the proxy
    // alone.
    QCOMPARE(proxy.requests().first().target, QByteArray("http://far-away.example/page.html"));
}

void TestWebster::typedAddressIsSentInNormalForm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    // The space becomes %20, and é is first turned into its UTF-8 bytes C3 A9 and then escaped as
    // %C3%A9.
    QTest::newRow("spaces and letters past ASCII") << QStringLiteral("http://far-away.example/a b/caf\u00e9.html")
                                                   << QByteArray("http://far-away.example/a%20b/caf%C3%A9.html");
    // The backslash is read as a slash, which gives /x/../page.html, and the two dots then take
    // "x" away again.
    QTest::newRow("a backslash and dot segments") << QStringLiteral("http://far-away.example/x/..\\page.html")
                                                  << QByteArray("http://far-away.example/page.html");
    // Scheme and host are put in lower case and port 80 is dropped as the default for http. The
    // path and query keep their capitals, and the fragment stays behind because it is not sent to
    // a server.
    QTest::newRow("capitals and the default port") << QStringLiteral("HTTP://Far-Away.example:80/P?Q#F")
                                                   << QByteArray("http://far-away.example/P?Q");
}

// A typed address is read by WebAddress, as a link on a page is, before curl sends it.
void TestWebster::typedAddressIsSentInNormalForm()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    // A proxy is used here because its request line carries the full address, so the scheme, host
    // and port can be checked as well as the path.
    TestHttpServer proxy;
    proxy.setHtml(QStringLiteral("*"), "<title>Via proxy</title>");
    Webster w;
    w.setProxyServerPort(proxy.port());
    w.setProxyServer(QStringLiteral("127.0.0.1"));
    w.LoadURL(typed, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(proxy.requests().first().target, sent);
}

void TestWebster::imagesOnlyWhenAllowed()
{
    const QByteArray png = redPixelsPng();

    TestHttpServer server;
    // Each page names a picture of its own. A request can then be tied to one of the two loads,
    // and no copy kept from the first could stand in for the second.
    server.setHtml(QStringLiteral("/off.html"), "<html><body><img src=\"off.png\"><p>text</p></body></html>");
    server.setHtml(QStringLiteral("/on.html"), "<html><body><img src=\"on.png\"><p>text</p></body></html>");
    server.setReply(QStringLiteral("/off.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    server.setReply(QStringLiteral("/on.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));

    Webster w;
    w.resize(400, 300);
    w.show();
    w.setLoadImages(false);
    w.LoadURL(server.url(QStringLiteral("/off.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Painting the view lays the page out, which is where an allowed picture is asked for.
    w.grab();
    QCOMPARE(w.view()->pendingImages(), 0);
    QVERIFY(!server.wasRequested(QStringLiteral("/off.png")));

    w.setLoadImages(true);
    w.LoadURL(server.url(QStringLiteral("/on.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/on.png")));
}

// The file name has a space in it and is typed unescaped, and PageURL gives the address back in
// the same form.
void TestWebster::fileAddressLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a page.htm"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><title>Local</title><a href=\"x.htm\">x</a></html>");
    file.close();

    Webster w;
    const QString address = QStringLiteral("file://") + path;
    w.LoadURL(address, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), address);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("Local"));
    // A file comes without a reply header, so the header is empty and not made up.
    QCOMPARE(w.GetHeader(QString()), QString());
    QCOMPARE(w.LinkCount(QString()), 1);
}

void TestWebster::historyBackAndForth()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a"), "<title>A</title>");
    server.setHtml(QStringLiteral("/b"), "<title>B</title>");
    Webster w;
    // With an empty history both steps do nothing: the state stays at 0 and no address appears.
    w.PreviousPage(); // nothing to go back to
    w.NextPage();
    QCOMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), QString());

    w.LoadURL(server.url(QStringLiteral("/a")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.LoadURL(server.url(QStringLiteral("/b")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.NextPage(); // already at the end
    QCOMPARE(w.LoadState(), 0);
    w.PreviousPage();
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("A"));
    w.PreviousPage(); // already at the start
    QCOMPARE(w.LoadState(), 0);
    w.NextPage();
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("B"));
    // Steps back and forward move within the history and add no entries to it.
    QCOMPARE(w.history().size(), 2);

    // Compared without a wait, since the component builds its own pages without a load. The number
    // given to GetContent is a limit large enough to take in the whole page.
    w.ShowHistory();
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    QVERIFY(w.GetContent(QString(), 0, 100000).contains(server.url(QStringLiteral("/a"))));
}

void TestWebster::declaredBaseForClicksAndImages()
{
    const QByteArray png = redPixelsPng();

    TestHttpServer server;
    // Three base elements, one of which counts: the first is inside a comment and the second has
    // no href. "../other/" taken against /dir/start.html gives /other/, which is where both the
    // picture and the link must lead.
    server.setHtml(QStringLiteral("/dir/start.html"),
                   "<!-- <base href=\"/commented/\"> --><head><base target=_top><base href=\"../other/\"></head>"
                   "<img src=\"pic.png\"><a href=\"next.html\">next</a>");
    server.setReply(QStringLiteral("/other/pic.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    server.setHtml(QStringLiteral("/other/next.html"), "<title>Next</title>");
    Webster w;
    w.resize(400, 300);
    w.show();
    w.setLoadImages(true);
    w.LoadURL(server.url(QStringLiteral("/dir/start.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // PageBase returns the href as the page wrote it, not the address it resolves to.
    QCOMPARE(w.PageBase(), QStringLiteral("../other/"));
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/other/pic.png")));
    QVERIFY(!server.wasRequested(QStringLiteral("/dir/pic.png")));
    // Emits the view's signal directly, which stands for a click without depending on where the
    // link was laid out.
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("next.html")));
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/other/next.html")));
    // The new page declares no base, and the one from the page before must not carry over to it.
    QVERIFY(w.PageBase().isNull());

    // A base browsers ignore leaves the page's own address for its pictures.
    server.setHtml(QStringLiteral("/dir/ignored.html"), "<base href=\"data:text/html,x\"><img src=\"pic2.png\">");
    server.setReply(QStringLiteral("/dir/pic2.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    w.LoadURL(server.url(QStringLiteral("/dir/ignored.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/dir/pic2.png")));
}

void TestWebster::clickedLinkGoesThroughLoadUrl()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/dir/start.html"), "<a href=\"next.html\">next</a>");
    server.setHtml(QStringLiteral("/dir/next.html"), "<title>Next</title>");
    Webster w;
    QSignalSpy changed(&w, &Webster::DocumentChanged);
    w.LoadURL(server.url(QStringLiteral("/dir/start.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("next.html")));
    // The slot runs during the emit, so the load has begun by the time the emit returns. The wait
    // below would otherwise pass at once on the old 0.
    QCOMPARE(w.LoadState(), 1);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/dir/next.html")));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(w.history().size(), 2);

    // A web page's link to a local file is refused with a word on how to open one ...
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.htm"));
    QFile local(path);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("<title>Local</title><a href=\"other.htm\">other</a>");
    local.close();
    QFile other(dir.filePath(QStringLiteral("other.htm")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("<title>Other</title>");
    other.close();
    // Created before the click that is refused, so that the message ends up in its list and does
    // not wait for a person to close it.
    TestDialogs dialogs;
    Q_EMIT w.view()->anchorClicked(QUrl::fromLocalFile(path));
    // A refused link starts no load at all: state and page are as they were, and one message is
    // the whole effect.
    QCOMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/dir/next.html")));
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().text.contains(QLatin1String("type its address in Location")));

    // ... while a typed address opens it, and a local page's links to local files work.
    w.LoadURL(QStringLiteral("file://") + path, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("Local"));
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("other.htm")));
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("Other"));
    // Still the one message from before, so following the link between two local files raised
    // none.
    QCOMPARE(dialogs.messages.size(), 1);
}

// Whether a link may be followed depends on the page it is on as well as on its target. In these
// rows an http or https page is denied a file address, while a local page or one of the
// component's own is not.
void TestWebster::webPageCannotOpenLocalFiles_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("http page, local file") << "http://h.example/" << "file:///etc/passwd" << false;
    QTest::newRow("https page, capitals") << "https://h.example/" << "FILE:///etc/passwd" << false;
    QTest::newRow("http page, web link") << "http://h.example/" << "http://h.example/b" << true;
    QTest::newRow("local page, local file") << "file:///home/u/a.htm" << "file:///home/u/b.htm" << true;
    QTest::newRow("history page, local file") << "Webster://history" << "file:///home/u/b.htm" << true;
}

void TestWebster::webPageCannotOpenLocalFiles()
{
    QFETCH(QString, pageUrl);
    QFETCH(QString, link);
    QFETCH(bool, allowed);
    // Asked of the class and not of a widget, so the rule is tested on addresses alone and no page
    // needs to exist.
    QCOMPARE(Webster::mayFollow(pageUrl, link), allowed);
}

void TestWebster::bookmarksAndStatusPages()
{
    QTemporaryDir dir;
    TestHttpServer server;
    server.setHtml(QStringLiteral("/"), "<title>Keep &amp; me</title><p>body</p>");
    Webster w;
    w.setBookmarkPath(dir.filePath(QStringLiteral("sub/bookmarks.txt")));
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.AddBookmark(QString(), true);
    w.AddBookmark(QString(), true); // kept once

    w.ShowStatus();
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    // The status page shows the source of the page on view as text, so its tags must be escaped.
    // Otherwise the view would take them as markup of the status page.
    QVERIFY(w.GetContent(QString(), 0, 100000).contains(QLatin1String("&lt;p&gt;body&lt;/p&gt;")));

    w.ShowBookmarks();
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    const QString page = w.GetContent(QString(), 0, 100000);
    // One entry holds the address twice. A bookmark stored a second time would bring the count to
    // 4.
    QCOMPARE(page.count(server.url()), 2); // the link and its address beneath
    // The title is decoded when it is read and escaped once when it is listed. Escaping the stored
    // text twice would give "&amp;amp;" and fail here.
    QVERIFY(page.contains(QLatin1String("Keep &amp; me")));
}

void TestWebster::openDialogStartsInTheFolderLastUsed()
{
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("saved.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<title>Saved</title>");
    page.close();
    TestDialogs dialogs;
    // One file name for two dialogs: the first call takes it, and the second finds none left and
    // so counts as cancelled.
    dialogs.fileNames = QStringList{page.fileName()};
    Webster w;
    w.OpenSavedFile();
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(), QStringLiteral("Saved"));
    w.OpenSavedFile(); // cancelled
    // The first dialog starts in the home folder because none has been used yet, the second in the
    // folder of the file just opened. The extra brackets keep the macro from splitting the list at
    // its comma.
    QCOMPARE(dialogs.fileDialogDirs, (QStringList{QDir::homePath(), dir.path()}));
    QCOMPARE(dialogs.fileDialogFilters.first(), QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
}

void TestWebster::printWithoutTheModuleSaysWhy()
{
    QTemporaryDir empty;
    // An empty folder stands for a missing module. The setting is static and stays after this
    // test, so the other printing tests set the folder themselves.
    Printing::setModuleFolder(empty.path());
    TestDialogs dialogs;
    dialogs.printAccepted = true;
    Webster w;
    QCOMPARE(w.PrintPage(true, 0, 0), Webster::kPrintUnavailable);
    // The test would have accepted the dialog, so a count of 0 shows that the module is looked for
    // before the user is asked anything.
    QCOMPARE(dialogs.printDialogs, 0);
    const QStringList messages = dialogs.messageTexts();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QLatin1String("Cannot print: the printing module quorvel-print.so is missing"))
                 && messages.first().contains(empty.path()),
             qPrintable(messages.first()));
}

void TestWebster::printCancelledIsNoFailure()
{
    // The environment must name the folder that holds the printing module. Without the module this
    // test would get the result for unavailable instead of the one for cancelled.
    Printing::setModuleFolder(qEnvironmentVariable("QUORVEL_RUN_DIR"));
    TestDialogs dialogs;
    dialogs.printAccepted = false;
    Webster w;
    QCOMPARE(w.PrintPage(true, 0, 0), Webster::kPrintCancelled);
    QCOMPARE(dialogs.printDialogs, 1);
}

void TestWebster::printWritesThePage()
{
    // The module beside the programs, as the program finds it, prints to a PDF file here.
    Printing::setModuleFolder(qEnvironmentVariable("QUORVEL_RUN_DIR"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    TestDialogs dialogs;
    // Setting an empty set of handlers returns the ones in force. A copy of those gets a print
    // handler of its own, so the other dialogs are still answered as before.
    Dialogs::Handlers handlers = Dialogs::setHandlers(Dialogs::Handlers());
    Dialogs::Handlers toFile = handlers;
    toFile.printSetup = [&pdf](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    Dialogs::setHandlers(toFile);
    Webster w;
    const int printed = w.PrintPage(true, 0, 0);
    // Put back before the first check: a failing QCOMPARE returns from the function, and the
    // handler left behind would hold a reference to a local that is gone.
    Dialogs::setHandlers(handlers);
    QCOMPARE(printed, 1);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these five characters, which tells a printed page from an empty or
    // broken file.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(dialogs.messages.isEmpty());
}


void TestWebster::replyKinds_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown"); // text the view shows; "" for a picture

    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                           "<rect width=\"40\" height=\"20\" fill=\"red\"/></svg>";
    // The kinds go into the table as plain ints, so the enum need not be registered as a type for
    // test data.
    const int html = int(ReplyKind::Kind::Html), picture = int(ReplyKind::Kind::Picture),
              text = int(ReplyKind::Kind::Text), other = int(ReplyKind::Kind::Other);
    QTest::newRow("html") << QByteArray("text/html") << QByteArray("<title>T</title><b>bold</b>") << html << "bold";
    QTest::newRow("png") << QByteArray("image/png") << redPixelsPng() << picture << QString();
    // Without a type the bytes decide, and the PNG signature is enough to make this a picture.
    QTest::newRow("png untyped") << QByteArray() << redPixelsPng() << picture << QString();
    QTest::newRow("svg") << QByteArray("image/svg+xml") << svg << picture << QString();
    QTest::newRow("text/plain") << QByteArray("text/plain; charset=utf-8") << QByteArray("<b>not bold</b>\nsecond line")
                                << text << "<b>not bold</b>\nsecond line";
    QTest::newRow("css") << QByteArray("text/css") << QByteArray("p { color: red }") << text << "p { color: red }";
    QTest::newRow("json") << QByteArray("application/json") << QByteArray("{\"a\": \"<i>\"}") << text << "{\"a\": \"<i>\"}";
    QTest::newRow("pdf") << QByteArray("application/pdf") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") << other
                         << "Open with the desktop's program";
    // The length is given because the bytes include zeros. Without it the array would end at the
    // first one and hold 4 bytes instead of 8.
    QTest::newRow("zip") << QByteArray("application/zip") << QByteArray("PK\x03\x04\0\0\0\0", 8) << other << "Save as";
    // The type alone does not make a picture. Bytes that cannot be read as one are offered for
    // saving instead.
    QTest::newRow("png named but broken") << QByteArray("image/png") << QByteArray("not a picture") << other
                                          << "Save as";
}

void TestWebster::replyKinds()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    TestHttpServer server;
    QList<QByteArray> headers;
    // For a row without a type no Content-Type field is passed on, which is not the same as
    // passing an empty one.
    if (!contentType.isEmpty())
        headers << "Content-Type: " + contentType;
    // The address ends in .bin for all rows, so the name gives no help and the kind must come from
    // the type or the bytes.
    server.setReply(QStringLiteral("/files/reply.bin"), makeReply("HTTP/1.1 200 OK", body, headers));
    ShownWebster shown_;
    Webster& w = shown_.w;
    const QString address = server.url(QStringLiteral("/files/reply.bin"));
    w.LoadURL(address, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(int(w.PageKind()), kind);
    QCOMPARE(w.PageURL(), address);
    QCOMPARE(w.GetRawContent(), body);
    // Such replies have no title element, so the last part of the address serves as the title.
    if (kind != int(ReplyKind::Kind::Html))
        QCOMPARE(w.PageTitle(), QStringLiteral("reply.bin"));
    if (kind == int(ReplyKind::Kind::Picture)) {
        QTRY_VERIFY(w.view()->showsPicture());
        // A picture has no text, so its content length is 0 although its raw bytes are kept.
        QCOMPARE(w.ContentLength(), 0);
    } else {
        QTRY_VERIFY2(w.view()->toPlainText().contains(shown), qPrintable(w.view()->toPlainText()));
    }
    if (kind == int(ReplyKind::Kind::Text)) {
        QCOMPARE(w.GetContent(QString(), 0, 1000), QString::fromUtf8(body));
        // Text is not searched for markup, so nothing in it counts as a link.
        QCOMPARE(w.LinkCount(QString()), 0);
        // Fixed pitch: the text sits in a <pre> block.
        QVERIFY(w.view()->toHtml().contains(QLatin1String("<pre")));
    }
    // The page that offers the file must say how many bytes came, of what type and under what
    // name, since the user sees nothing of the contents.
    if (kind == int(ReplyKind::Kind::Other)) {
        const QString page = w.view()->toPlainText();
        QVERIFY(page.contains(QStringLiteral("%1 bytes").arg(body.size())));
        QVERIFY(page.contains(QString::fromLatin1(contentType)));
        QVERIFY(page.contains(QLatin1String("reply.bin")));
    }
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved"));
    // Saving gives the bytes received for every kind, not the page built around them.
    QVERIFY(w.SaveToFile(saved));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), body);
}

void TestWebster::localTextFileKeepsItsLines()
{
    // The saved-links file: plain text, its rows on lines of their own.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("links.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The rows end in CR LF, and the lines are later compared whole, so a carriage return left at
    // the end of one would fail. The <x> must come through as text and not vanish as an unknown
    // tag.
    file.write("---------------------------------------\r\n01-04-2027 10:00:00\r\n\r\nhttp://a.example/<x>\r\n"
               "http://b.example/\r\n");
    file.close();
    ShownWebster shown;
    shown.w.LoadURL(QStringLiteral("file://") + path, 0);
    QTRY_COMPARE(shown.w.LoadState(), 0);
    QCOMPARE(shown.w.PageKind(), ReplyKind::Kind::Text);
    QCOMPARE(shown.w.PageTitle(), QStringLiteral("links.txt"));
    const QStringList lines = shown.w.view()->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QLatin1String("http://a.example/<x>")));
    QVERIFY(lines.contains(QLatin1String("http://b.example/")));
}

void TestWebster::unreadablePictureIsOffered()
{
    // Its bytes say PNG, but it breaks after the header: offered, not shown.
    QByteArray png = redPixelsPng();
    // The PNG signature takes 8 bytes and the header chunk 25, so a cut at 40 keeps both and ends
    // 7 bytes into what follows. The picture can be recognised by its start but not decoded.
    png.truncate(40);
    TestHttpServer server;
    server.setReply(QStringLiteral("/p.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    ShownWebster shown;
    shown.w.LoadURL(server.url(QStringLiteral("/p.png")), 0);
    QTRY_COMPARE(shown.w.LoadState(), 0);
    // Waited for and not compared at once, so that the change of kind may come after the load has
    // ended.
    QTRY_COMPARE(shown.w.PageKind(), ReplyKind::Kind::Other);
    QTRY_VERIFY(shown.w.view()->toPlainText().contains(QLatin1String("Save as")));
    QVERIFY(shown.w.view()->toPlainText().contains(QLatin1String("cannot be read")));
    QVERIFY(!shown.w.view()->showsPicture());
}

void TestWebster::offeredFileOpensWithTheDesktop()
{
    TestHttpServer server;
    const QByteArray pdf("%PDF-1.4 a document");
    server.setReply(QStringLiteral("/docs/report.pdf"), makeReply("HTTP/1.1 200 OK", pdf, {"Content-Type: application/pdf"}));
    QTemporaryDir downloads;
    TestDialogs dialogs;
    QStringList opened;
    ShownWebster shown;
    Webster& w = shown.w;
    w.setDownloadFolder(downloads.path());
    // Takes the place of the desktop: it notes the path it is given, and its true says that a
    // program was found.
    w.setDesktopOpener([&opened](const QString& path) {
        opened << path;
        return true;
    });
    w.LoadURL(server.url(QStringLiteral("/docs/report.pdf")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Through the page's own link, twice: the second never writes over the first.
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("webster://offer/open")));
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("webster://offer/open")));
    // A name already taken in the folder gets a number before its ending, so the second copy
    // becomes "report (2).pdf".
    QCOMPARE(opened, QStringList({downloads.filePath(QStringLiteral("report.pdf")),
                                  downloads.filePath(QStringLiteral("report (2).pdf"))}));
    for (const QString& path : opened) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf);
    }
    QVERIFY(dialogs.messages.isEmpty());
    // Both copies were written from the reply already held: the server saw the one request of the
    // load.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/docs/report.pdf"))); // still on view

    // A desktop without the program is told so; the file stays saved.
    w.setDesktopOpener([](const QString&) { return false; });
    w.OpenWithDesktop();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.at(0).text.contains(QLatin1String("report (3).pdf")));
}

void TestWebster::offeredFileSavesAs()
{
    TestHttpServer server;
    const QByteArray zip("PK\x03\x04 an archive");
    server.setReply(QStringLiteral("/a.zip"), makeReply("HTTP/1.1 200 OK", zip, {"Content-Type: application/zip"}));
    QTemporaryDir dir;
    TestDialogs dialogs;
    const QString target = dir.filePath(QStringLiteral("kept.zip"));
    // Two answers for two dialogs: a path for the first and an empty string, which counts as
    // cancelled, for the second.
    dialogs.fileNames << target << QString();
    ShownWebster shown;
    shown.w.setDownloadFolder(dir.path());
    shown.w.LoadURL(server.url(QStringLiteral("/a.zip")), 0);
    QTRY_COMPARE(shown.w.LoadState(), 0);
    Q_EMIT shown.w.view()->anchorClicked(QUrl(QStringLiteral("webster://offer/save")));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), zip);
    // The dialog starts with the reply's own name filled in. value(0) gives an empty string if no
    // dialog was opened, so the check fails instead of reading past the list.
    QVERIFY(dialogs.fileDialogDirs.value(0).endsWith(QLatin1String("a.zip")));
    shown.w.SaveReplyAs(); // cancelled: nothing happens
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWebster::pageOpensAtItsFragment_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::newRow("a name") << QStringLiteral("byname");
    QTest::newRow("id") << QStringLiteral("byid");
}

void TestWebster::pageOpensAtItsFragment()
{
    QFETCH(QString, fragment);
    TestHttpServer server;
    server.setHtml(QStringLiteral("/tall"), tallPage("Tall"));
    server.setHtml(QStringLiteral("/other"), "<title>Other</title>");
    ShownWebster shown;
    Webster& w = shown.w;
    const QString address = server.url(QStringLiteral("/tall#")) + fragment;
    w.LoadURL(address, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), address);
    // Waited for because the place is known once the page has been laid out, which may follow the
    // end of the load.
    QTRY_VERIFY(shown.scrollY() > 1000);
    const int place = shown.scrollY();
    QCOMPARE(server.requests().last().target, QByteArray("/tall")); // the fragment is never sent

    // Again when it comes from the history.
    w.LoadURL(server.url(QStringLiteral("/other")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // A page without a fragment opens at its top and does not take over the position of the page
    // before it.
    QTRY_COMPARE(shown.scrollY(), 0);
    w.PreviousPage();
    QTRY_COMPARE(w.PageURL(), address);
    QTRY_COMPARE(shown.scrollY(), place);
}

void TestWebster::backAndForwardFromHeldCopies()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a"), "<title>A</title><p>page a</p>");
    server.setHtml(QStringLiteral("/b"), "<title>B</title><p>page b</p>");
    ShownWebster shown;
    Webster& w = shown.w;
    w.LoadURL(server.url(QStringLiteral("/a")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.LoadURL(server.url(QStringLiteral("/b")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Both pages are steps in the history like any other, so it now holds four: /a, /b, Bookmarks
    // and Status.
    w.ShowBookmarks();
    w.ShowStatus();
    const qsizetype requests = server.requests().size();

    // From the component's own pages back to the page they were shown from, and on.
    w.PreviousPage();
    // No wait is needed for pages that are still held: they are shown before the call returns.
    QCOMPARE(w.PageTitle(), QStringLiteral("Bookmarks"));
    w.PreviousPage();
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/b")));
    QVERIFY(w.view()->toPlainText().contains(QLatin1String("page b")));
    w.PreviousPage();
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/a")));
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("A"));
    QVERIFY(w.view()->toPlainText().contains(QLatin1String("page a")));
    w.NextPage();
    w.NextPage();
    w.NextPage();
    QCOMPARE(w.PageTitle(), QStringLiteral("Status"));
    QCOMPARE(w.LoadState(), 0);
    QCOMPARE(server.requests().size(), requests); // nothing asked again
    QCOMPARE(w.history().size(), 4);

    // Once its copy is let go, the page is asked for again.
    w.PreviousPage();
    w.PreviousPage();
    // Two steps back from Status, at index 3, lead to /b at index 1, and its copy is the one let
    // go. The step to /a and forward again then finds /a held but has to load /b, which makes
    // exactly one more request.
    w.releasePage();
    w.PreviousPage();
    w.NextPage();
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(w.view()->toPlainText().contains(QLatin1String("page b")));
    QCOMPARE(server.requests().size(), requests + 1);
    QCOMPARE(w.historyIndex(), 1);
}

void TestWebster::backReturnsToWhereThePageWasLeft()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/tall"), tallPage("Tall"));
    server.setHtml(QStringLiteral("/next"), tallPage("Next"));
    ShownWebster shown;
    Webster& w = shown.w;
    w.LoadURL(server.url(QStringLiteral("/tall")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // A scroll bar cuts a value off at its maximum, so setting 1500 before the page is laid out
    // would leave it somewhere higher up.
    QTRY_VERIFY(w.view()->verticalScrollBar()->maximum() > 2000);
    w.view()->verticalScrollBar()->setValue(1500);
    w.LoadURL(server.url(QStringLiteral("/next")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_COMPARE(shown.scrollY(), 0);
    // The second page gets a position of its own, so the test can tell whether each page's place
    // is kept apart and works in both directions.
    w.view()->verticalScrollBar()->setValue(700);
    w.PreviousPage();
    QTRY_COMPARE(shown.scrollY(), 1500);
    w.NextPage();
    QTRY_COMPARE(shown.scrollY(), 700);
}

void TestWebster::heldPagesAreBounded()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("*"), "<title>Any</title>");
    ShownWebster shown;
    Webster& w = shown.w;
    for (int i = 0; i < Webster::kMaxHeldPages + 5; ++i) {
        w.LoadURL(server.url(QStringLiteral("/p%1").arg(i)), 0);
        QTRY_COMPARE(w.LoadState(), 0);
    }
    QCOMPARE(w.history().size(), Webster::kMaxHeldPages + 5);
    QCOMPARE(w.heldPages(), Webster::kMaxHeldPages);
    // The oldest went first: going all the way back asks the server for those alone.
    const qsizetype requests = server.requests().size();
    // With a limit of N there are N + 5 entries, and those from index 5 on are held. N - 1 steps
    // back from the last entry at N + 4 reach index 5 without a request, and the next step, to
    // index 4, is the first that has to ask.
    for (int i = 0; i < Webster::kMaxHeldPages - 1; ++i)
        w.PreviousPage();
    QCOMPARE(server.requests().size(), requests);
    w.PreviousPage();
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(server.requests().size(), requests + 1);
}

void TestWebster::historyIsKeptAcrossRuns()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a"), "<title>First &lt;one&gt;</title>");
    server.setHtml(QStringLiteral("/b"), "<title>Second</title>");
    QTemporaryDir dir;
    // The folder "data" does not exist yet, so writing the history has to create it.
    const QString path = dir.filePath(QStringLiteral("data/history.txt"));
    {
        // A scope of its own destroys the first widget before the second reads the file, as
        // between two runs of a program.
        Webster w;
        w.setHistoryPath(path);
        w.LoadURL(server.url(QStringLiteral("/a")), 0);
        QTRY_COMPARE(w.LoadState(), 0);
        w.LoadURL(server.url(QStringLiteral("/b")), 0);
        QTRY_COMPARE(w.LoadState(), 0);
        w.ShowBookmarks(); // the component's own pages are not kept
    }
    // Takes the rights of the owner and the current user away and expects nothing to be left. Any
    // right for the group or others fails, and so does a right to execute.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFileDevice::Permissions());

    Webster later;
    later.setHistoryPath(path);
    later.ShowHistory();
    const QString page = later.GetContent(QString(), 0, 100000);
    const qsizetype second = page.indexOf(QLatin1String("Second"));
    // The title reached the file as plain text, so its angle brackets must be escaped again when
    // the page lists it.
    const qsizetype first = page.indexOf(QLatin1String("First &lt;one&gt;"));
    // indexOf gives -1 for text not found, so this also makes sure that the entry is there before
    // the order is compared.
    QVERIFY(second > 0);
    QVERIFY(first > second); // newest first
    QVERIFY(page.contains(server.url(QStringLiteral("/a"))));
    QVERIFY(!page.contains(QLatin1String("Webster://bookmarks")));
    QVERIFY(!page.contains(QLatin1String("<one>")));

    // Forgotten, the page says no page was viewed.
    QVERIFY(HistoryFile(path).forget());
    later.ShowHistory();
    QVERIFY(!later.GetContent(QString(), 0, 100000).contains(server.url(QStringLiteral("/a"))));
}

void TestWebster::linkUnderThePointerIsTold()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/dir/page"), "<title>P</title><a href=\"other.html\">other</a>");
    ShownWebster shown;
    QSignalSpy hovered(&shown.w, &Webster::LinkHovered);
    shown.w.LoadURL(server.url(QStringLiteral("/dir/page")), 0);
    QTRY_COMPARE(shown.w.LoadState(), 0);
    Q_EMIT shown.w.view()->highlighted(QUrl(QStringLiteral("other.html")));
    // The view sends an empty address when the pointer leaves a link. It must be passed on as an
    // empty string, since resolving it against the page would give the page's own address.
    Q_EMIT shown.w.view()->highlighted(QUrl());
    QCOMPARE(hovered.size(), 2);
    QCOMPARE(hovered.at(0).at(0).toString(), server.url(QStringLiteral("/dir/other.html")));
    QCOMPARE(hovered.at(1).at(0).toString(), QString());
}

void TestWebster::placeFollowsPicturesUntilTheUserScrolls_data()
{
    QTest::addColumn<bool>("userScrolls");
    QTest::newRow("left alone") << false;
    QTest::newRow("user scrolls first") << true;
}

void TestWebster::placeFollowsPicturesUntilTheUserScrolls()
{
    QFETCH(bool, userScrolls);
    // A tall picture above the place arrives after the page is laid out and pushes it down.
    QImage tall(10, 1500, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tall.save(&buffer, "PNG");
    TestHttpServer server;
    TestHttpServer::Reply picture = makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"});
    // Half a second gives the page time to be laid out and moved to its fragment before the
    // picture changes its height.
    picture.firstByteDelayMs = 500;
    server.setReply(QStringLiteral("/tall.png"), picture);
    server.setHtml(QStringLiteral("/page"), "<title>P</title><img src=\"tall.png\">" + tallPage("P"));
    ShownWebster shown;
    Webster& w = shown.w;
    // Attached before the load so that the signal cannot be missed.
    QSignalSpy settled(w.view(), &PageView::imagesSettled);
    w.LoadURL(server.url(QStringLiteral("/page#byname")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(shown.scrollY() > 1000);
    const int before = shown.scrollY();
    // triggerAction is used because it emits actionTriggered, as a user working the scroll bar
    // does. Setting the value directly would look like a move made by the program.
    if (userScrolls)
        w.view()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int left = shown.scrollY();
    QAbstractTextDocumentLayout* layout = w.view()->document()->documentLayout();
    // The height before the picture is in. Comparing with it later shows when the layout has
    // really grown.
    const qreal tallest = layout->documentSize().height();
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 10000);
    if (userScrolls) {
        // Once the picture is laid out, the page stays where the user put it.
        QTRY_VERIFY(layout->documentSize().height() > tallest + 1000);
        // Checked after the document has grown. Before that the position would be unchanged for
        // want of anything to react to.
        QCOMPARE(shown.scrollY(), left);
    } else {
        // The picture adds up to 1500 pixels above the place. The test asks for more than 1000,
        // which allows for the room its position already took.
        QTRY_VERIFY_WITH_TIMEOUT(shown.scrollY() > before + 1000, 5000);
    }
}

void TestWebster::backFromAFailedLoad()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a"), "<title>A</title>");
    ShownWebster shown;
    Webster& w = shown.w;
    w.LoadURL(server.url(QStringLiteral("/a")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    w.LoadURL(QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()), 0);
    QTRY_COMPARE(w.LoadState(), 5);
    QCOMPARE(w.PageTitle(), QStringLiteral("Page not loaded"));
    QCOMPARE(w.history().size(), 1); // a page that did not load is no step back
    // The failed page is not in the history, so a step back from it leads to the one entry there
    // is, /a, and not past it. That entry is still held, so it is on view again without a wait.
    w.PreviousPage();
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/a")));
    QCOMPARE(w.LoadState(), 0);
}

void TestWebster::replyKindFromTypeBytesAndName_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    const int html = int(ReplyKind::Kind::Html), picture = int(ReplyKind::Kind::Picture),
              text = int(ReplyKind::Kind::Text), other = int(ReplyKind::Kind::Other);
    const QByteArray svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    QTest::newRow("untyped markup") << QByteArray() << QByteArray("<html><p>x") << "http://h.example/x" << html;
    // For a local file the name .htm settles the matter, even when the contents hold no markup.
    QTest::newRow("local .htm whatever it holds") << QByteArray() << QByteArray("words") << "file:///tmp/page.htm" << html;
    QTest::newRow("local words") << QByteArray() << QByteArray("just words\n") << "file:///tmp/notes" << text;
    QTest::newRow("local .css") << QByteArray() << QByteArray("body {}") << "file:///tmp/s.css" << text;
    // The length is given because of the zero byte in the middle. It is also that byte which makes
    // the file something other than text.
    QTest::newRow("local binary") << QByteArray() << QByteArray("ab\0cd", 5) << "file:///tmp/blob" << other;
    QTest::newRow("local picture, any name") << QByteArray() << redPixelsPng() << "file:///tmp/x.dat" << picture;
    QTest::newRow("local svg") << QByteArray() << svg << "file:///tmp/x.svg" << picture;
    // An svg element further inside does not make a picture of the whole.
    QTest::newRow("markup with an svg inside") << QByteArray() << QByteArray("<section><svg></svg></section>")
                                               << "http://h.example/s" << text;
    // For this general type the bytes are still looked at, and a picture is recognised. Plain
    // words under the same type are not shown as text but offered, as the next row has it.
    QTest::newRow("octet-stream picture") << QByteArray("application/octet-stream") << redPixelsPng() << "http://h.example/d"
                                          << picture;
    QTest::newRow("octet-stream words") << QByteArray("application/octet-stream") << QByteArray("words")
                                        << "http://h.example/d" << other;
    QTest::newRow("jpeg that is none") << QByteArray("image/jpeg") << QByteArray("garbage") << "http://h.example/j.jpg" << other;
    // A server that says text/plain is taken at its word, so markup is shown as text and not
    // rendered.
    QTest::newRow("text/plain markup") << QByteArray("text/plain") << QByteArray("<html><b>x") << "http://h.example/t" << text;
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << QByteArray("<html/>") << "http://h.example/x" << html;
    QTest::newRow("ld+json") << QByteArray("application/ld+json") << QByteArray("{}") << "http://h.example/j" << text;
    QTest::newRow("audio") << QByteArray("audio/mpeg") << QByteArray("ID3") << "http://h.example/a.mp3" << other;
}

void TestWebster::replyKindFromTypeBytesAndName()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QFETCH(int, kind);
    // A row without a type passes an empty header, which is also what a local file has.
    const QByteArray header = contentType.isEmpty() ? QByteArray()
                                                    : "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
    QCOMPARE(int(ReplyKind::of(header, body, address)), kind);
}

void TestWebster::saveNameIsAPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("mediaType");
    QTest::addColumn<QString>("saved");
    QTest::newRow("plain") << "report.pdf" << QByteArray("application/pdf") << "report.pdf";
    // Slashes become underscores, giving ".._.._etc_passwd", and the leading dots are then
    // dropped. What is left cannot name another folder.
    QTest::newRow("climbs out") << "../../etc/passwd" << QByteArray() << "_.._etc_passwd";
    QTest::newRow("hidden") << ".profile" << QByteArray() << "profile";
    QTest::newRow("line break") << "a\nb.txt" << QByteArray("text/plain") << "a_b.txt";
    // Dropping the dots leaves nothing, so the name falls back to "download" with an ending taken
    // from the media type.
    QTest::newRow("nothing left") << ".." << QByteArray("application/pdf") << "download.pdf";
    QTest::newRow("no name, no type") << "" << QByteArray() << "download.bin";
}

void TestWebster::saveNameIsAPlainName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, mediaType);
    QFETCH(QString, saved);
    QCOMPARE(ReplyKind::saveName(name, mediaType), saved);
    // A name of 304 characters must be cut to 120 at most, and the cut must come out of the front
    // part, since the ending is what tells the desktop how to open the file. The ending in the
    // name also stays, whatever type the row gives.
    const QString longName = ReplyKind::saveName(QString(300, QLatin1Char('n')) + QStringLiteral(".zip"), mediaType);
    QVERIFY(longName.size() <= 120);
    QVERIFY(longName.endsWith(QLatin1String(".zip")));
}

void TestWebster::pictureIsScaledToFitTheView_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::newRow("larger than the view") << QSize(1600, 1200);
    // Its width fits either window, so the height alone decides the scale.
    QTest::newRow("taller than the view") << QSize(100, 2000);
    QTest::newRow("small: never enlarged") << QSize(40, 30);
}

void TestWebster::pictureIsScaledToFitTheView()
{
    QFETCH(QSize, natural);
    QImage image(natural, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    TestHttpServer server;
    server.setReply(QStringLiteral("/big.png"), makeReply("HTTP/1.1 200 OK", png, {"Content-Type: image/png"}));
    ShownWebster shown;
    Webster& w = shown.w;
    w.LoadURL(server.url(QStringLiteral("/big.png")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(w.view()->showsPicture());
    QSize before;
    // The smaller window comes first, so the second round shows that a picture already on view is
    // scaled again when the window grows.
    for (const QSize window : {QSize(500, 300), QSize(900, 700)}) {
        w.resize(window);
        QTRY_VERIFY(!shownPictureSize(w.view()).isEmpty());
        // A larger window shows a picture that did not fit larger.
        if (before.isValid() && before != natural)
            QTRY_VERIFY(shownPictureSize(w.view()).height() > before.height());
        // Read after the wait above, so that the new size is measured and not the one from before
        // the resize.
        const QSize size = shownPictureSize(w.view());
        before = size;
        const QSize room = w.view()->viewport()->size();
        QVERIFY2(size.width() <= room.width() && size.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(size.width()).arg(size.height()).arg(room.width()).arg(room.height())));
        // The picture may shrink but not grow past its natural size. The shape check after it
        // compares cross products to avoid division: 400 by 300 from 1600 by 1200 gives 480,000 -
        // 480,000 = 0, and one pixel more in width gives a difference of 1200, still within the
        // 1600 allowed.
        QVERIFY(size.width() <= natural.width() && size.height() <= natural.height());
        // Its shape kept, to a pixel.
        QVERIFY(qAbs(size.width() * natural.height() - size.height() * natural.width())
                <= qMax(natural.width(), natural.height()));
        if (natural.width() < 100 && natural.height() < 100)
            QCOMPARE(size, natural);
        // The picture and the space around it must fit together, or a bar would appear beside a
        // picture meant to be seen whole.
        QVERIFY(w.view()->verticalScrollBar()->maximum() == 0);
    }
}

// Provides main(), which creates the application object the widgets need and then runs the slots.
// The include after it brings in the code moc generates for this class, which is needed here
// because the class is declared in a source file and not in a header.
QTEST_MAIN(TestWebster)
#include "tst_webster.moc"
