#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "pageview.h"
#include "printing.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

bool busy(const Webster& w)
{
    return w.LoadState() >= 1 && w.LoadState() <= 4;
}

// A small red picture, as a server would send it.
QByteArray redPixelsPng()
{
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestWebster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateSequenceOfANormalLoad();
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
};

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
    QCOMPARE(w.LoadState(), 1);
    qsizetype lastLength = 0;
    bool grew = false;
    QList<int> seen{w.LoadState()};
    while (busy(w)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (w.LoadState() == 3) {
            grew = grew || (lastLength > 0 && w.ContentLength(QString()) > lastLength);
            lastLength = w.ContentLength(QString());
        }
        if (seen.last() != w.LoadState())
            seen.append(w.LoadState());
    }
    QCOMPARE(seen, QList<int>({1, 2, 3, 0}));
    QVERIFY(grew);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("T"));
    QCOMPARE(w.PageURL(), server.url());
    QCOMPARE(w.GetContent(QString(), 0, 6), QStringLiteral("<html>"));
}

void TestWebster::signalsFollowTheLoad_data()
{
    QTest::addColumn<QString>("address");     // a path on the test server, or a whole address
    QTest::addColumn<QList<int>>("states");   // every loadStateChanged, in order
    QTest::addColumn<bool>("pageShown");      // the load's own page at its end, not a page saying why
    QTest::newRow("page in pieces") << QStringLiteral("/pieces") << QList<int>{1, 2, 3, 0} << true;
    QTest::newRow("file") << QStringLiteral("file") << QList<int>{1, 3, 0} << true;
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()) << QList<int>{1, 5}
                             << false;
    QTest::newRow("missing file") << QStringLiteral("file:///no/such/file.htm") << QList<int>{1, 7} << false;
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
    bool endInPlace = false;
    connect(&w, &Webster::loadStateChanged, this, [&](int state) {
        QCOMPARE(w.LoadState(), state);
        seen.append(state);
        if (state == 2 && address.endsWith(QLatin1String("/silent")))
            QTimer::singleShot(100, &w, &Webster::CancelLoad);
        if (!busy(w))
            endInPlace = pageShown ? w.PageURL() == address && w.GetRawContent() == body
                                   : state == 6 || w.PageURL().startsWith(QLatin1String("Webster://"));
    });
    connect(&w, &Webster::contentLengthChanged, this, [&](qint64 length) {
        QCOMPARE(w.LoadState(), 3);
        QCOMPARE(qint64(w.ContentLength()), length);
        lengths.append(length);
    });
    w.LoadURL(address, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 20000);
    QCOMPARE(seen, states);
    QVERIFY(endInPlace);
    if (states.contains(3)) {
        QVERIFY(!lengths.isEmpty());
        for (qsizetype k = 1; k < lengths.size(); ++k)
            QVERIFY(lengths.at(k) > lengths.at(k - 1));
        QVERIFY(lengths.last() <= body.size());
        // The pieces came apart, and each was told of.
        if (address.endsWith(QLatin1String("/pieces")))
            QVERIFY(lengths.size() >= 2);
    } else {
        QVERIFY(lengths.isEmpty());
    }
}

void TestWebster::failedLoads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("state");
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort()) << 5;
    QTest::newRow("name not found") << QStringLiteral("http://no-such-host.invalid/") << 5;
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
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    QVERIFY(!w.GetRawContent().contains("root:"));
}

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
    QCOMPARE(w.LoadState(), 6);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("First")); // nothing arrived: the old page stays
}

void TestWebster::stallBeforeFirstByteStaysWaiting()
{
    TestHttpServer server;
    TestHttpServer::Reply late = makeReply("HTTP/1.1 200 OK", "<html>late</html>");
    late.firstByteDelayMs = 1500;
    server.setReply(QStringLiteral("/"), late);

    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 2);
    QTest::qWait(700);
    QCOMPARE(w.LoadState(), 2);
    QCOMPARE(w.ContentLength(QString()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.LoadState(), 0, 5000);
}

void TestWebster::headerIsExactlyAsSent()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/"), makeReply("HTTP/1.1 200 OK", "<p>x</p>",
                                                   {"X-Odd:   spaced  value ", "content-type: text/html"}));
    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetHeader(QString()),
             QStringLiteral("HTTP/1.1 200 OK\r\nX-Odd:   spaced  value \r\ncontent-type: text/html\r\nContent-Length: 8\r\n\r\n"));
}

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
    QTest::newRow("meta http-equiv") << QByteArray("text/html")
                                     << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\"><title>\xb1</title>")
                                     << QStringLiteral("ą");
    QTest::newRow("valid utf-8") << QByteArray("text/html") << russian.toUtf8().prepend("<title>").append("</title>") << russian;
    QTest::newRow("else latin-1") << QByteArray("text/html") << QByteArray("<title>Caf\xe9</title>") << QStringLiteral("Café");
    QTest::newRow("header beats meta") << QByteArray("text/html; charset=utf-8")
                                       << QByteArray("<meta charset=\"koi8-r\"><title>\xc3\xa9</title>") << QStringLiteral("é");
    QTest::newRow("meta in a comment declares nothing")
        << QByteArray("text/html") << QByteArray("<!-- <meta charset=\"koi8-r\"> --><title>\xc3\xa9</title>") << QStringLiteral("é");
    QTest::newRow("meta content, any letter case") << QByteArray("text/html")
                                                  << QByteArray("<META CONTENT='text/html; CHARSET = koi8-r'><title>\xf0\xd2\xc9\xd7\xc5\xd4</title>")
                                                  << russian;
    // The title is read from the head; a big page is not decoded whole for it.
    QTest::newRow("title after a long script") << QByteArray("text/html")
                                               << "<script>" + QByteArray(200000, 'x') + "</script><title>Late \xc3\xa9</title>"
                                               << QStringLiteral("Late é");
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
    QVERIFY(w.SaveToFile(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), body);
    QCOMPARE(w.GetRawContent(), body);
}

void TestWebster::redirectIsFollowed()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/old"), makeReply("HTTP/1.1 302 Found", "", {"Location: /new"}));
    server.setReply(QStringLiteral("/new"), makeReply("HTTP/1.1 200 OK", "<title>New</title>", {"X-Final: yes"}));
    Webster w;
    w.LoadURL(server.url(QStringLiteral("/old")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/new")));
    QVERIFY(w.GetHeader(QString()).startsWith(QLatin1String("HTTP/1.1 200 OK\r\nX-Final: yes")));
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("New"));
}

void TestWebster::compressedReplyIsUnpacked()
{
    const QByteArray html = "<html><title>Packed</title>" + QByteArray(3000, 'z') + "</html>";
    const QByteArray zlib = qCompress(html).mid(4); // a zlib stream without Qt's length prefix
    TestHttpServer server;
    server.setReply(QStringLiteral("/"), makeReply("HTTP/1.1 200 OK", zlib, {"Content-Encoding: deflate"}));
    Webster w;
    w.LoadURL(server.url(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetRawContent(), html);
    QVERIFY(server.requests().first().raw.toLower().contains("accept-encoding:"));
}

void TestWebster::proxyIsUsedForLaterLoads()
{
    TestHttpServer proxy;
    proxy.setHtml(QStringLiteral("*"), "<title>Via proxy</title>");
    Webster w;
    w.setProxyServerPort(proxy.port());
    w.setProxyServer(QStringLiteral("127.0.0.1"));
    w.LoadURL(QStringLiteral("http://far-away.example/page.html"), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(QString()), QStringLiteral("Via proxy"));
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(proxy.requests().first().target, QByteArray("http://far-away.example/page.html"));
}

void TestWebster::imagesOnlyWhenAllowed()
{
    const QByteArray png = redPixelsPng();

    TestHttpServer server;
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
    QTest::qWait(300);
    QVERIFY(!server.wasRequested(QStringLiteral("/off.png")));

    w.setLoadImages(true);
    w.LoadURL(server.url(QStringLiteral("/on.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/on.png")));
}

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
    QCOMPARE(w.GetHeader(QString()), QString());
    QCOMPARE(w.LinkCount(QString()), 1);
}

void TestWebster::historyBackAndForth()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a"), "<title>A</title>");
    server.setHtml(QStringLiteral("/b"), "<title>B</title>");
    Webster w;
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
    QCOMPARE(w.history().size(), 2);

    w.ShowHistory();
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    QVERIFY(w.GetContent(QString(), 0, 100000).contains(server.url(QStringLiteral("/a"))));
}

void TestWebster::declaredBaseForClicksAndImages()
{
    const QByteArray png = redPixelsPng();

    TestHttpServer server;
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
    QCOMPARE(w.PageBase(), QStringLiteral("../other/"));
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/other/pic.png")));
    QVERIFY(!server.wasRequested(QStringLiteral("/dir/pic.png")));
    Q_EMIT w.view()->anchorClicked(QUrl(QStringLiteral("next.html")));
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.PageURL(), server.url(QStringLiteral("/other/next.html")));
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
    TestDialogs dialogs;
    Q_EMIT w.view()->anchorClicked(QUrl::fromLocalFile(path));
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
    QCOMPARE(dialogs.messages.size(), 1);
}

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
    QVERIFY(w.GetContent(QString(), 0, 100000).contains(QLatin1String("&lt;p&gt;body&lt;/p&gt;")));

    w.ShowBookmarks();
    QVERIFY(w.PageURL().contains(QLatin1String("Webster://")));
    const QString page = w.GetContent(QString(), 0, 100000);
    QCOMPARE(page.count(server.url()), 2); // the link and its address beneath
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
    dialogs.fileNames = QStringList{page.fileName()};
    Webster w;
    w.OpenSavedFile();
    QTRY_COMPARE(w.LoadState(), 0);
    QCOMPARE(w.GetTitle(), QStringLiteral("Saved"));
    w.OpenSavedFile(); // cancelled
    QCOMPARE(dialogs.fileDialogDirs, (QStringList{QDir::homePath(), dir.path()}));
    QCOMPARE(dialogs.fileDialogFilters.first(), QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
}

void TestWebster::printWithoutTheModuleSaysWhy()
{
    QTemporaryDir empty;
    Printing::setModuleFolder(empty.path());
    TestDialogs dialogs;
    dialogs.printAccepted = true;
    Webster w;
    QCOMPARE(w.PrintPage(true, 0, 0), Webster::kPrintUnavailable);
    QCOMPARE(dialogs.printDialogs, 0);
    const QStringList messages = dialogs.messageTexts();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QLatin1String("Cannot print: the printing module quorvel-print.so is missing"))
                 && messages.first().contains(empty.path()),
             qPrintable(messages.first()));
}

void TestWebster::printCancelledIsNoFailure()
{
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
    Dialogs::setHandlers(handlers);
    QCOMPARE(printed, 1);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(TestWebster)
#include "tst_webster.moc"
