/*
 * Checks how a page's pictures are admitted, fetched, decoded and shown, first on ImageBudget
 * alone and then through a PageView or a whole Webster that loads from local test servers. The
 * helpers build picture bytes, some with a header that claims far more than the data holds, and
 * read back what the view's document keeps for an address. The usual path is to set up the
 * replies, show a page, wait until no picture is pending, and compare the stored pixmap with an
 * expected size or with the view's missing-picture mark. Memory meters are created only once the
 * served pictures are built.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "imagebudget.h"
#include "openwatch.h"
#include "pageview.h"
#include "peakmemory.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A single flat colour compresses to very little, so a picture that takes 32,000,000 bytes decoded
// (4000 x 2000 at 4 bytes) is still quick to serve.
QByteArray solidPng(int width, int height, QColor color = Qt::blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return pngOf(image);
}

// The CRC-32 that PNG stores after each chunk, worked out a bit at a time from the low end. The
// register starts as all ones and is inverted at the end; a reader that checks chunks would reject
// the header without it.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast keeps the sign out: a signed char holding 0x89 would widen to 0xffffff89 and
        // flip the upper bits too.
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives all ones or zero, so the polynomial is mixed in
        // only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 50000, hex C350, becomes 00 00 C3 50.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk such
// as IEND therefore has length 0 but still carries a checksum.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A few dozen bytes whose header claims a picture of width x height.
// Processor time of the clock (this thread's or the whole process's) in nanoseconds.
qint64 cpuNanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // Widened before multiplying, so the product is worked out in 64 bits whatever the width of
    // tv_sec.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The chunks and their checksums are well formed, so a reader gets as far as the claimed size; the
// pixel data is just 64 zero bytes, compressed.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray ihdr = bigEndian(width) + bigEndian(height);
    // The length is passed because the bytes include zeros, where a plain C string would end.
    ihdr += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    // qCompress puts a four-byte length before the zlib stream; IDAT holds the bare stream, hence
    // mid(4).
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + pngChunk("IEND", QByteArray());
}

// The same size goes into the screen header and the image descriptor, so both make the same claim.
// GIF stores it low byte first in 16 bits, which leaves room for sides up to 65535.
QByteArray gifClaiming(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    QByteArray size(4, '\0');
    qToLittleEndian(width, size.data());
    qToLittleEndian(height, size.data() + 2);
    gif += size + QByteArray("\x00\x00\x00", 3);           // no global colour table
    gif += QByteArray(",\x00\x00\x00\x00", 5) + size + QByteArray("\x00", 1); // image descriptor
    gif += QByteArray("\x02\x02\x44\x01\x00;", 6);
    return gif;
}

// Open TCP connections to each of ports (client ends, as the kernel lists them).
QHash<quint16, int> openConnections(const QSet<quint16>& ports)
{
    // Stays empty if the kernel's table can't be opened, which a caller sees as no connections at
    // all.
    QHash<quint16, int> counts;
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return counts;
    const QList<QByteArray> lines = tcp.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The columns are padded with spaces, so they are collapsed before splitting. The heading
        // line drops out below, as its fourth field is not 01.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.at(3) != "01") // 01: established
            continue;
        // The third field is the remote end as hex address:port, so 0100007F:1F90 gives port 8080.
        // Matching the remote port picks the client's end; the server's end of the same connection
        // has that port as its local one.
        const quint16 remotePort = quint16(fields.at(2).mid(fields.at(2).indexOf(':') + 1).toUInt(nullptr, 16));
        if (ports.contains(remotePort))
            ++counts[remotePort];
    }
    return counts;
}

// Looks the picture up by its full address, so url must be spelled as the page resolves it.
// Without a picture the pixmap is null and its size 0 x 0, which lets a retrying size comparison
// go on waiting.
QPixmap shownPixmap(PageView* view, const QUrl& url)
{
    return view->document()->resource(QTextDocument::ImageResource, url).value<QPixmap>();
}

// Compares identity, not pixels: the view has to have stored its own mark, and a picture that
// merely looks the same does not count.
bool isMark(PageView* view, const QUrl& url)
{
    return shownPixmap(view, url).cacheKey() == view->missingPicture().cacheKey();
}

// The declared type is image/png whatever the bytes are, so the GIF below also travels under that
// label.
TestHttpServer::Reply imageReply(const QByteArray& bytes, int delayMs = 0)
{
    TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", bytes, {"Content-Type: image/png"});
    reply.firstByteDelayMs = delayMs;
    return reply;
}

} // namespace

// The first four tests and their tables use ImageBudget by itself, without a window or server. The
// rest show a real widget and depend on the event loop running while they wait, since loads and
// decodes finish there.
class TestPageView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mayLoad_data();
    void mayLoad();
    void plan_data();
    void plan();
    void queueKeepsHostAndTotalLimits();
    void decodedBytesAreShared();
    void localImagesOnlyOnLocalPages_data();
    void localImagesOnlyOnLocalPages();
    void svgAndWebpPicturesShow();
    void manyImagesWithinConnectionLimits();
    void hugeImagesRefusedBeforeDecoding_data();
    void hugeImagesRefusedBeforeDecoding();
    void largeImagesShareTheBudget();
    void pageChangeAndCloseDuringDecode();
    void bigImageDecodedOffTheWindowThread();
};

void TestPageView::mayLoad_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("web page, web image") << "http://a.example/" << "https://b.example/x.png" << true;
    QTest::newRow("web page, file image") << "http://a.example/" << "file:///etc/passwd" << false;
    // QUrl lowers the scheme, so upper case must not get a file past the rule.
    QTest::newRow("secure page, file image") << "https://a.example/" << "FILE:///tmp/x.png" << false;
    QTest::newRow("web page, other scheme") << "http://a.example/" << "ftp://a.example/x.png" << false;
    QTest::newRow("web page, data") << "http://a.example/" << "data:image/png;base64,AAAA" << false;
    QTest::newRow("local page, file image") << "file:///tmp/p.htm" << "file:///tmp/x.png" << true;
    QTest::newRow("local page, web image") << "file:///tmp/p.htm" << "http://b.example/x.png" << true;
    // Only a page that is itself a file may show files; the component's own pages do not count as
    // local.
    QTest::newRow("own page, file image") << "Webster://status" << "file:///tmp/x.png" << false;
}

void TestPageView::mayLoad()
{
    QFETCH(QString, page);
    QFETCH(QString, image);
    QFETCH(bool, allowed);
    QCOMPARE(ImageBudget::mayLoad(QUrl(page), QUrl(image)), allowed);
}

void TestPageView::plan_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QSize>("scaledTo");
    QTest::addColumn<qint64>("cost");
    QTest::newRow("small") << QSize(10, 20) << 4 << true << QSize(10, 20) << qint64(800);
    // One byte a pixel would be 200 bytes, but the charge never assumes less than four: 10 * 20 *
    // 4 = 800.
    QTest::newRow("indexed counts as 32-bit") << QSize(10, 20) << 1 << true << QSize(10, 20) << qint64(800);
    QTest::newRow("16-bit channels") << QSize(10, 20) << 8 << true << QSize(10, 20) << qint64(1600);
    // Exactly 4096 is still within the limit: nothing is scaled, and the picture is charged once.
    QTest::newRow("at the side limit") << QSize(4096, 100) << 4 << true << QSize(4096, 100) << qint64(4096 * 100 * 4);
    // The longer side comes down to 4096 and the other follows: 2000 * 4096 / 8000 = 1024. Both
    // the full and the scaled picture are charged, 64,000,000 + 16,777,216 bytes, as both exist
    // while scaling.
    QTest::newRow("wide, scaled") << QSize(8000, 2000) << 4 << true << QSize(4096, 1024)
                                  << qint64(8000 * 2000 * 4 + 4096 * 1024 * 4);
    // In proportion the width would be 4096 / 30000, about 0.14, and round to nothing; it is held
    // at 1.
    QTest::newRow("thin, scaled to at least a pixel") << QSize(1, 30000) << 4 << true << QSize(1, 4096)
                                                      << qint64(30000 * 4 + 4096 * 4);
    // That is 32,008,000 pixels. Neither side matters here by itself, as the row of 8000 x 2000
    // above is accepted.
    QTest::newRow("over the pixel limit") << QSize(8000, 4001) << 4 << false << QSize() << qint64(0);
    // The product, 2,500,000,000, is more than a signed 32-bit int holds, so a count kept in int
    // would go wrong here.
    QTest::newRow("decode bomb") << QSize(50000, 50000) << 4 << false << QSize() << qint64(0);
    // A default QSize is -1 x -1, whose product is a harmless-looking 1, so the sides have to be
    // tested and not just the pixel count.
    QTest::newRow("no size") << QSize() << 4 << false << QSize() << qint64(0);
    QTest::newRow("empty") << QSize(0, 10) << 4 << false << QSize() << qint64(0);
}

void TestPageView::plan()
{
    QFETCH(QSize, size);
    QFETCH(int, bytesPerPixel);
    QFETCH(bool, ok);
    QFETCH(QSize, scaledTo);
    QFETCH(qint64, cost);
    const ImageBudget::Plan plan = ImageBudget::plan(size, bytesPerPixel);
    QCOMPARE(plan.ok, ok);
    // For a refused size only the verdict is compared; the scaled size and cost in those rows are
    // fillers.
    if (ok) {
        QCOMPARE(plan.scaledTo, scaledTo);
        QCOMPARE(plan.cost, cost);
    }
}

void TestPageView::queueKeepsHostAndTotalLimits()
{
    ImageBudget budget;
    const QStringList hosts{QStringLiteral("http://a.example"), QStringLiteral("http://b.example:8080"),
                            QStringLiteral("https://c.example"), QStringLiteral("http://d.example")};
    // Forty addresses, ten for each of four hosts, queued in turn. Queuing starts nothing;
    // takeStartable moves addresses from waiting to loading.
    for (int i = 0; i < 10; ++i) {
        for (const QString& host : hosts)
            QVERIFY(budget.enqueue(QUrl(host + QStringLiteral("/%1.png").arg(i))));
    }
    QList<QUrl> started = budget.takeStartable();
    QCOMPARE(started.size(), ImageBudget::kMaxTransfers);
    QHash<QString, int> perHost;
    for (const QUrl& url : started)
        ++perHost[ImageBudget::hostKey(url)];
    for (int n : std::as_const(perHost))
        QVERIFY(n <= ImageBudget::kMaxTransfersPerHost);
    QCOMPARE(perHost.size(), 4); // every host has its turn
    // Asking again gives nothing until done() frees a place, so the caller may ask as often as it
    // likes.
    QVERIFY(budget.takeStartable().isEmpty());
    QCOMPARE(budget.loading(), ImageBudget::kMaxTransfers);
    QCOMPARE(budget.waiting(), 40 - ImageBudget::kMaxTransfers);

    // One finishes: one more starts, never past a host's limit.
    budget.done(started.first());
    started = budget.takeStartable();
    QCOMPARE(started.size(), 1);

    // Only one host left: it keeps to its own limit although the total has room.
    ImageBudget single;
    for (int i = 0; i < 50; ++i)
        single.enqueue(QUrl(QStringLiteral("http://a.example/%1.png").arg(i)));
    // The other 50 - kMaxTransfersPerHost addresses stay queued.
    QCOMPARE(single.takeStartable().size(), ImageBudget::kMaxTransfersPerHost);

    // The number of images of a page is bounded, and a new page starts afresh.
    ImageBudget many;
    // The bound applies to addresses queued: none of these has been started, yet the next one is
    // refused.
    for (int i = 0; i < ImageBudget::kMaxImages; ++i)
        QVERIFY(many.enqueue(QUrl(QStringLiteral("http://a.example/%1.png").arg(i))));
    QVERIFY(!many.enqueue(QUrl(QStringLiteral("http://a.example/one-more.png"))));
    many.reset();
    QVERIFY(many.enqueue(QUrl(QStringLiteral("http://a.example/one-more.png"))));
    QCOMPARE(many.images(), 1);
}

void TestPageView::decodedBytesAreShared()
{
    ImageBudget budget;
    // Leaves room for exactly 100 bytes. The refused charge of 101 must not be recorded, or the
    // 100 after it would no longer fit; filling the budget to the last byte is allowed.
    QVERIFY(budget.charge(ImageBudget::kMaxPageDecodedBytes - 100));
    QVERIFY(!budget.charge(101));
    QVERIFY(budget.charge(100));
    QVERIFY(!budget.charge(1));
    QCOMPARE(budget.decodedBytes(), ImageBudget::kMaxPageDecodedBytes);

    // The header alone decides, and decoding keeps to what was planned.
    const QByteArray png = solidPng(5000, 40);
    const ImageBudget::Prepared prepared = ImageBudget::prepare(png);
    const ImageBudget::Plan plan = prepared.plan;
    QVERIFY(plan.ok);
    QCOMPARE(prepared.bytes, png);
    QCOMPARE(plan.size, QSize(5000, 40));
    // 40 * 4096 / 5000 is 32.77, and the fraction is dropped.
    QCOMPARE(plan.scaledTo, QSize(4096, 32));
    QCOMPARE(ImageBudget::decode(png, plan).size(), QSize(4096, 32));
    QVERIFY(!ImageBudget::prepare(pngClaiming(50000, 50000)).plan.ok);
    QVERIFY(!ImageBudget::prepare("<html>not a picture</html>").plan.ok);
    // A plan that says 10 x 10 for a picture that is really 5000 x 40: decode must give a null
    // image and not produce more than was charged for.
    ImageBudget::Plan lying = plan;
    lying.size = QSize(10, 10);
    lying.scaledTo = QSize(10, 10);
    QVERIFY(ImageBudget::decode(png, lying).isNull());
}

void TestPageView::localImagesOnlyOnLocalPages_data()
{
    QTest::addColumn<bool>("localPage");
    QTest::addColumn<QString>("markup"); // %1: the folder holding local.png and local.css
    QTest::addColumn<bool>("localShown");
    QTest::newRow("web page, file image") << false << QStringLiteral("<img src=\"file://%1/local.png\">") << false;
    QTest::newRow("web page, path image") << false << QStringLiteral("<img src=\"%1/local.png\">") << false;
    QTest::newRow("web page, file style sheet")
        << false << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"file://%1/local.css\">") << false;
    // A base address in a local folder does not turn a web page into a local one.
    QTest::newRow("web page, base in a local folder") << false << QStringLiteral("<base href=\"file://%1/\"><img src=\"local.png\">") << false;
    // Qt is never asked to read a sheet; the component reads a local page's sheets beside
    // it (PageStyles) while it loads the page's local pictures.
    QTest::newRow("local page, style sheet")
        << true << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"local.css\">") << false;
    QTest::newRow("local page, file image") << true << QStringLiteral("<img src=\"file://%1/local.png\">") << true;
    QTest::newRow("local page, relative image") << true << QStringLiteral("<img src=\"local.png\">") << true;
}

void TestPageView::localImagesOnlyOnLocalPages()
{
    QFETCH(bool, localPage);
    QFETCH(QString, markup);
    QFETCH(bool, localShown);

    QTemporaryDir dir;
    // Its 3 x 5 pixels tell it apart from the 2 x 2 web picture; only the size is ever looked at.
    QVERIFY(QImage(3, 5, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("local.png"))));
    QFile css(dir.filePath(QStringLiteral("local.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p { color: red }");
    css.close();

    TestHttpServer server;
    server.setReply(QStringLiteral("/web.png"), imageReply(solidPng(2, 2)));
    // The page also shows a web image: once it is on view, the page has asked for all of its images.
    const QString local = markup.contains(QLatin1String("%1")) ? markup.arg(dir.path()) : markup;
    const bool inHead = markup.startsWith(QLatin1String("<link"));
    // The three-argument arg() fills all places in one pass, so a percent sign in the folder's
    // path is not taken for another place.
    const QByteArray html = (QStringLiteral("<html><head>%1</head><body>%2<img src=\"%3\"><p>text</p></body></html>")
                                 .arg(inHead ? local : QString(), inHead ? QString() : local, server.url(QStringLiteral("/web.png"))))
                                .toUtf8();
    server.setHtml(QStringLiteral("/page.html"), html);
    QString address = server.url(QStringLiteral("/page.html"));
    if (localPage) {
        QFile page(dir.filePath(QStringLiteral("page.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(html);
        page.close();
        address = QStringLiteral("file://") + page.fileName();
    }

    // Created after the test has written and closed its own files, so that those openings are not
    // put down to the component.
    OpenWatch watch(dir.path());
    Webster w;
    w.resize(400, 300);
    w.show();
    w.setLoadImages(true);
    w.LoadURL(address, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    PageView* view = w.view();
    const QUrl web(server.url(QStringLiteral("/web.png")));
    QTRY_COMPARE(shownPixmap(view, web).size(), QSize(2, 2));
    QTRY_COMPARE(view->pendingImages(), 0);

    const QUrl localImage = QUrl::fromLocalFile(dir.filePath(QStringLiteral("local.png")));
    const QStringList opened = watch.opened();
    if (localShown) {
        QTRY_COMPARE(shownPixmap(view, localImage).size(), QSize(3, 5));
    } else {
        // It is not enough that the picture isn't shown: the file must not have been opened at
        // all.
        QVERIFY2(!opened.contains(QStringLiteral("local.png")), qPrintable(opened.join(QLatin1Char(','))));
        QVERIFY2(opened.contains(QStringLiteral("local.css")) == (localPage && markup.contains(QLatin1String("local.css"))),
                 qPrintable(opened.join(QLatin1Char(','))));
        // A file address is looked up as it stands. A bare path on a web page means that path on
        // the server, so its mark is sought under the server's address.
        if (markup.contains(QLatin1String("<img")))
            QVERIFY(isMark(view, markup.startsWith(QLatin1String("<img src=\"file")) ? localImage
                                                                                     : web.resolved(QUrl(dir.filePath(QStringLiteral("local.png"))))));
    }
}

// Debian's Qt image format and SVG plugins are among what the programs need.
void TestPageView::svgAndWebpPicturesShow()
{
    QByteArray webp;
    QBuffer buffer(&webp);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(7, 3, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // The test encodes the picture with the same plugin the view needs for reading, so a machine
    // without it fails here with the package to install.
    QVERIFY2(picture.save(&buffer, "WEBP"), "no WebP image plugin: install qt6-image-formats-plugins");
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"5\">"
                           "<rect width=\"12\" height=\"5\" fill=\"red\"/></svg>";
    TestHttpServer server;
    server.setReply(QStringLiteral("/p.webp"), makeReply("HTTP/1.1 200 OK", webp, {"Content-Type: image/webp"}));
    server.setReply(QStringLiteral("/p.svg"), makeReply("HTTP/1.1 200 OK", svg, {"Content-Type: image/svg+xml"}));
    server.setHtml(QStringLiteral("/page.html"), "<img src=\"p.webp\"><img src=\"p.svg\"><p>text</p>");

    Webster w;
    w.resize(400, 300);
    w.show();
    w.setLoadImages(true);
    w.LoadURL(server.url(QStringLiteral("/page.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    PageView* view = w.view();
    QTRY_COMPARE(shownPixmap(view, QUrl(server.url(QStringLiteral("/p.webp")))).size(), QSize(7, 3));
    QTRY_COMPARE(shownPixmap(view, QUrl(server.url(QStringLiteral("/p.svg")))).size(), QSize(12, 5));
}

void TestPageView::manyImagesWithinConnectionLimits()
{
    // Three hosts (servers on their own ports) with 100 small pictures each; every
    // reply waits a little so that the loads overlap.
    std::vector<std::unique_ptr<TestHttpServer>> servers;
    QSet<quint16> ports;
    QString body;
    QList<QUrl> urls;
    for (int s = 0; s < 3; ++s) {
        // Held by pointer, so the servers stay where they are when the vector grows.
        servers.push_back(std::make_unique<TestHttpServer>());
        TestHttpServer& server = *servers.back();
        ports.insert(server.port());
        for (int i = 0; i < 100; ++i) {
            const QString path = QStringLiteral("/img%1.png").arg(i);
            // Width runs from 3 to 7 with the index and the colour depends on index and server, so
            // a picture put under the wrong address can be noticed by its size.
            server.setReply(path, imageReply(solidPng(3 + i % 5, 4, QColor(i, s * 50, 0)), 15));
            urls.append(QUrl(server.url(path)));
            body += QStringLiteral("<img src=\"%1\">").arg(server.url(path));
        }
    }
    PeakMemory meter;

    PageView view;
    view.resize(600, 400);
    view.show();
    // Set up before showPage, so that no signal is missed.
    QSignalSpy settled(&view, &PageView::imagesSettled);
    int mostToOneHost = 0;
    int mostInAll = 0;
    QTimer sampler;
    // The timer fires from the same event loop that the wait below runs. It sees only the state at
    // each tick, so the maxima are samples, not a full record.
    sampler.setInterval(2);
    connect(&sampler, &QTimer::timeout, this, [&] {
        // Connections kept open for reuse count against their host; in all, the loads under way count.
        const QHash<quint16, int> counts = openConnections(ports);
        for (int n : counts)
            mostToOneHost = std::max(mostToOneHost, n);
        mostInAll = std::max(mostInAll, view.imageBudget().loading());
    });
    sampler.start();
    view.showPage(QStringLiteral("<html><body>%1</body></html>").arg(body), QUrl(servers.front()->url(QStringLiteral("/page.html"))), true);
    QTRY_VERIFY_WITH_TIMEOUT(settled.count() > 0 && view.pendingImages() == 0, 60000);
    sampler.stop();

    QVERIFY2(mostToOneHost <= ImageBudget::kMaxTransfersPerHost, qPrintable(QString::number(mostToOneHost)));
    QVERIFY2(mostInAll <= ImageBudget::kMaxTransfers, qPrintable(QString::number(mostInAll)));
    // Without a lower bound the limits above would also hold if pictures came one by one, or if
    // the kernel's table could not be read and the count stayed 0.
    QVERIFY(mostToOneHost >= 2); // the loads did overlap
    QCOMPARE(mostInAll, ImageBudget::kMaxTransfers);
    // The remainder by 100 gives back the index within one server: address 237 is picture 37,
    // whose width is 3 + 37 % 5 = 5.
    for (int i = 0; i < urls.size(); ++i)
        QCOMPARE(shownPixmap(&view, urls.at(i)).size(), QSize(3 + i % 100 % 5, 4));
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 100);
}

void TestPageView::hugeImagesRefusedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("PNG claiming 50000 x 50000") << pngClaiming(50000, 50000);
    // The largest side PNG allows. The square is about 4.6e18 pixels, which still fits a signed
    // 64-bit number, but four bytes for each would not, so the pixel limit has to be tested before
    // the bytes are worked out.
    QTest::newRow("PNG claiming 2^31 - 1 square") << pngClaiming(0x7fffffff, 0x7fffffff);
    QTest::newRow("GIF claiming 50000 x 50000") << gifClaiming(50000, 50000);
    QTest::newRow("PNG over the pixel limit by a row") << pngClaiming(8000, 4001);
}

void TestPageView::hugeImagesRefusedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    TestHttpServer server;
    server.setReply(QStringLiteral("/bomb.png"), imageReply(bytes));
    server.setReply(QStringLiteral("/wide.png"), imageReply(solidPng(6000, 30)));
    PeakMemory meter;

    PageView view;
    view.resize(400, 300);
    view.show();
    view.showPage(QStringLiteral("<img src=\"bomb.png\"><img src=\"wide.png\">"), QUrl(server.url(QStringLiteral("/"))), true);
    QTRY_COMPARE_WITH_TIMEOUT(view.pendingImages(), 0, 20000);
    // The page's decoded bytes are the wide picture's alone: the huge one was refused from
    // its header, before any decoder was given it.
    QCOMPARE(view.imageBudget().decodedBytes(), ImageBudget::prepare(solidPng(6000, 30)).plan.cost);
    // Shows that the mark below stands for a picture that was fetched and refused, not for one
    // never asked for.
    QVERIFY(server.wasRequested(QStringLiteral("/bomb.png")));
    QVERIFY(isMark(&view, QUrl(server.url(QStringLiteral("/bomb.png")))));
    // A picture longer than the side limit is scaled while read.
    QCOMPARE(shownPixmap(&view, QUrl(server.url(QStringLiteral("/wide.png")))).size(), QSize(4096, 20));
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 64);
}

void TestPageView::largeImagesShareTheBudget()
{
    // Twenty pictures of 4000 x 2000 decode to 32 MB each: together far past the page's budget.
    const QByteArray png = solidPng(4000, 2000);
    // Both sides are under 4096, so nothing is scaled and each picture costs 4000 * 2000 * 4 =
    // 32,000,000 bytes.
    const qint64 cost = ImageBudget::plan(QSize(4000, 2000)).cost;
    TestHttpServer server;
    // A real picture, only larger than one image may be.
    QImage noise(1700, 1700, QImage::Format_ARGB32);
    // Random pixels hardly compress: 1700 * 1700 * 4 is 11,560,000 bytes raw, and the PNG stays
    // near that. The check after it makes sure the file really passes the limit.
    for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
    const QByteArray noisePng = pngOf(noise);
    QVERIFY(noisePng.size() > ImageBudget::kMaxImageBytes);
    TestHttpServer::Reply tooBig = imageReply(noisePng);
    // This reply has no end, so the count of pending pictures reaches 0 only if the view itself
    // gives the transfer up at its size limit.
    server.setReply(QStringLiteral("/endless.png"), [] {
        TestHttpServer::Reply r;
        r.endless = true;
        return r;
    }());
    server.setReply(QStringLiteral("/toobig.png"), tooBig);
    QString html = QStringLiteral("<img src=\"endless.png\"><img src=\"toobig.png\">");
    for (int i = 0; i < 20; ++i) {
        server.setReply(QStringLiteral("/big%1.png").arg(i), imageReply(png));
        html += QStringLiteral("<img src=\"big%1.png\">").arg(i);
    }
    PeakMemory meter;

    PageView view;
    view.resize(400, 300);
    view.show();
    view.showPage(html, QUrl(server.url(QStringLiteral("/"))), true);
    QTRY_COMPARE_WITH_TIMEOUT(view.pendingImages(), 0, 60000);

    int shown = 0;
    for (int i = 0; i < 20; ++i) {
        if (!isMark(&view, QUrl(server.url(QStringLiteral("/big%1.png").arg(i)))))
            ++shown;
    }
    // Whole division gives the number of pictures that fit. All cost the same, so the order in
    // which they arrive changes which are shown but not how many.
    QCOMPARE(qint64(shown), ImageBudget::kMaxPageDecodedBytes / cost);
    // A refused picture leaves no charge behind, nor do the two that were too large to take.
    QCOMPARE(view.imageBudget().decodedBytes(), shown * cost);
    QVERIFY(isMark(&view, QUrl(server.url(QStringLiteral("/endless.png")))));
    QVERIFY(isMark(&view, QUrl(server.url(QStringLiteral("/toobig.png")))));
    // Allows for the decoded budget plus sixteen compressed pictures of the largest size accepted,
    // turned into MiB.
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, (ImageBudget::kMaxPageDecodedBytes + 16 * ImageBudget::kMaxImageBytes) / (1024 * 1024));
}

void TestPageView::pageChangeAndCloseDuringDecode()
{
    TestHttpServer server;
    const QByteArray big = solidPng(3000, 3000);
    server.setReply(QStringLiteral("/big.png"), imageReply(big));
    // The query makes this a different address with the same bytes, so the last part of the test
    // has a load of its own.
    server.setReply(QStringLiteral("/big.png?again"), imageReply(big));
    server.setReply(QStringLiteral("/small.png"), imageReply(solidPng(2, 2)));
    const QUrl base(server.url(QStringLiteral("/")));

    auto view = std::make_unique<PageView>();
    view->show();
    view->showPage(QStringLiteral("<img src=\"big.png\">"), base, true);
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/big.png")));
    QTRY_VERIFY(view->imageBudget().decodedBytes() > 0); // arrived, being decoded
    // A new page while the old page's picture is decoded: its result is dropped.
    QSignalSpy settled(view.get(), &PageView::imagesSettled);
    view->showPage(QStringLiteral("<img src=\"small.png\">"), base, true);
    // One decode at a time, each result queued in turn: once the small picture is in and
    // settled, the big one's result has come back before it (or was never made).
    QVERIFY(settled.wait(10000));
    QCOMPARE(shownPixmap(view.get(), QUrl(server.url(QStringLiteral("/small.png")))).size(), QSize(2, 2));
    // Only the new page counts: one image and 2 * 2 * 4 = 16 bytes. The old picture's charge, or
    // its late result, would show up here.
    QCOMPARE(view->imageBudget().images(), 1);
    QCOMPARE(view->imageBudget().decodedBytes(), ImageBudget::plan(QSize(2, 2)).cost);

    // Closing while a picture is decoded leaves nothing behind that calls back.
    view->showPage(QStringLiteral("<img src=\"big.png?again\">"), base, true);
    QTRY_VERIFY(view->imageBudget().decodedBytes() > 0);
    view.reset();
    // The view waited for its decode to end: what it had queued for itself is delivered
    // now (or was dropped with it), and the transfers it let go are deleted.
    QCoreApplication::sendPostedEvents();
    // Outside an event loop the plain call above leaves deferred deletions waiting, so they are
    // asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPageView::bigImageDecodedOffTheWindowThread()
{
    // About a second of decoding on an idle machine: the window's thread must not do it.
    // What each thread spent is measured in its own processor time, which a busy machine
    // does not stretch.
    TestHttpServer server;
    server.setReply(QStringLiteral("/big.png"), imageReply(solidPng(5000, 5000)));
    PageView view;
    view.show();
    // The thread clock covers the calling thread, which here is the window's, as the test runs on
    // the main thread. Both clocks are read before the page is shown, so the later differences
    // cover the load, decode and display.
    const qint64 windowBefore = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processBefore = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    view.showPage(QStringLiteral("<img src=\"big.png\">"), QUrl(server.url(QStringLiteral("/"))), true);
    QTRY_COMPARE_WITH_TIMEOUT(view.pendingImages(), 0, 60000);
    const qint64 window = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - windowBefore;
    // What the whole process spent less the window thread's share, that is, the time of all other
    // threads together.
    const qint64 others = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - window;
    // Confirms that a full decode and scaling took place; a refused picture would make the times
    // below meaningless.
    QCOMPARE(shownPixmap(&view, QUrl(server.url(QStringLiteral("/big.png")))).size(), QSize(4096, 4096));
    // Decoded on the window's thread, the window would have spent the most by far.
    QVERIFY2(window < others, qPrintable(QStringLiteral("window thread %1 ms, other threads %2 ms")
                                             .arg(window / 1000000).arg(others / 1000000)));
}

// Creates the application object before the first test runs; widgets and pixmaps can't be used
// without one.
QTEST_MAIN(TestPageView)
#include "tst_pageview.moc"
