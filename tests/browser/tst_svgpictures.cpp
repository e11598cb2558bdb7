/*
 * Checks that SVG pictures are drawn without opening the files they name, and that ordinary ones
 * still draw. The pictures from hostilePictures() are used twice: rebuild() passes them straight
 * to SvgSanitizer and compares bytes, while hostilePicturesOpenNothing() serves them over HTTP to
 * a PageView and watches for opened files. That second test relies on the FIFO which
 * initTestCase() makes in m_folder and which stays for the whole run. The remaining tests cover
 * the memory cost of embedded pictures and the pixels of harmless ones.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <zlib.h>

#include "imagebudget.h"
#include "openwatch.h"
#include "pageview.h"
#include "svgsanitizer.h"
#include "testhttpserver.h"

namespace {

// The svg element is left open, so whatever is built on this must append "</svg>". The xlink
// prefix is declared here for the xlink:href attributes used in the pictures, and the 4 by 4 size
// is what the display tests compare with.
const QByteArray kOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "width=\"4\" height=\"4\">";
const QByteArray kRedSquare = "<rect width=\"4\" height=\"4\" fill=\"#ff0000\"/>";

QByteArray gzipped(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the packed data can reach, so one deflate() call with
    // Z_FINISH is enough and no output loop is needed.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from that upper bound to the bytes really written; otherwise zero bytes
    // would trail the gzip data.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray pngOf(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Pictures that would make Qt's SVG reader open target (a path) if given as they are.
// Each also draws a red square, which shows when the picture is shown.
QList<std::pair<const char*, QByteArray>> hostilePictures(const QByteArray& target)
{
    // The target goes in unescaped here and below, so it must hold no quote, angle bracket or
    // ampersand, or the XML would break for the wrong reason.
    const QByteArray image = "<image width=\"4\" height=\"4\" xlink:href=\"" + target + "\"/>";
    const QByteArray nested = kOpen + image + "</svg>";
    // The entity entry can put image between single quotes because image itself uses only double
    // ones. Callers find the pictures to be refused by looking for "<!DOCTYPE" in the bytes, so a
    // compressed entry must not contain one, as the search could not see it.
    return {
        {"a long comment first", "<!--" + QByteArray(5000, 'x') + "-->" + kOpen + kRedSquare + image + "</svg>"},
        {"a > in an attribute before the name", kOpen + kRedSquare + "<image id=\">\" width=\"4\" height=\"4\" xlink:href=\"" + target + "\"/></svg>"},
        {"href of data and xlink:href of a file",
         kOpen + kRedSquare + "<image href=\"data:,\" width=\"4\" height=\"4\" xlink:href=\"" + target + "\"/></svg>"},
        {"a style sheet instruction", "<?xml-stylesheet type=\"text/css\" href=\"" + target + "\"?>" + kOpen + kRedSquare + "</svg>"},
        {"an entity holding an image", "<!DOCTYPE svg [<!ENTITY e '" + image + "'>]>" + kOpen + kRedSquare + "&e;</svg>"},
        {"an external entity", "<!DOCTYPE svg [<!ENTITY e SYSTEM \"" + target + "\">]>" + kOpen + kRedSquare + "&e;</svg>"},
        {"compressed", gzipped(kOpen + kRedSquare + image + "</svg>")},
        {"@import", kOpen + "<style>@import url(" + target + ");</style>" + kRedSquare + "</svg>"},
        {"url() in a style attribute", kOpen + kRedSquare + "<rect style=\"fill:url(" + target + ")\" width=\"1\" height=\"1\"/></svg>"},
        {"use of another file", kOpen + kRedSquare + "<use xlink:href=\"" + target + "#x\"/></svg>"},
        {"animation", kOpen + kRedSquare + "<animation width=\"4\" height=\"4\" xlink:href=\"" + target + "\"/></svg>"},
        {"font-face-uri", kOpen + "<font-face font-family=\"f\"><font-face-src><font-face-uri xlink:href=\"" + target + "\"/>"
                              "</font-face-src></font-face>" + kRedSquare + "<text font-family=\"f\">a</text></svg>"},
        {"inline SVG naming a file", kOpen + kRedSquare + "<image width=\"4\" height=\"4\" xlink:href=\"data:image/svg+xml;base64,"
                                         + nested.toBase64() + "\"/></svg>"},
        {"inline PNG that is an SVG", kOpen + kRedSquare + "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64,"
                                          + nested.toBase64() + "\"/></svg>"},
    };
}

// A FIFO no reader may ever open; nothing stays blocked on it after the test.
class Fifo
{
public:
    explicit Fifo(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        // mkfifo() also fails when the path already exists, so made() is true only for a FIFO
        // created here.
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    }
    ~Fifo() { release(); }
    // Lets a reader waiting in open() through, to an empty end.
    void release() const
    {
        // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody reads it, instead of
        // waiting. If a reader is blocked in open(), this wakes it, and the close() that follows
        // gives it an end of file.
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    bool made() const { return m_made; }
    // Whether a reader holds it open (or waits to): a writer may then open it at once.
    bool hasReader() const
    {
        // A successful open here also lets a blocked reader through, just as release() does, so a
        // second call may answer differently from the first.
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // ENXIO is the error for a FIFO without a reader. Any other error counts as a reader, so
        // that a broken check fails the test rather than passing it.
        if (fd < 0)
            return errno != ENXIO;
        ::close(fd);
        return true;
    }

private:
    QByteArray m_path;
    bool m_made = false;
};

// Takes the picture from the document's resources, where it is looked up by its full address and
// not by the relative "x.svg" written in the page.
QPixmap shownPixmap(PageView* view, const QUrl& url)
{
    return view->document()->resource(QTextDocument::ImageResource, url).value<QPixmap>();
}

} // namespace

class TestSvgPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rebuild_data();
    void rebuild();
    void inlinePicturesCountInTheCost();
    void hostilePicturesOpenNothing_data();
    void hostilePicturesOpenNothing();
    void picturesStillShow_data();
    void picturesStillShow();

private:
    QTemporaryDir m_folder;
    // Declared after m_folder and so destroyed before it, which means that the last release()
    // still finds the FIFO in its folder.
    std::unique_ptr<Fifo> m_fifo;
};

// Qt Test runs this before the other tests and their data functions, and a failure here keeps them
// from running.
void TestSvgPictures::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_fifo = std::make_unique<Fifo>(m_folder.filePath(QStringLiteral("fifo")));
    QVERIFY(m_fifo->made());
}

// For a picture that is shown, kept must occur in the rebuilt bytes and gone must not; an empty
// gone skips that check. For a refused picture both stay empty, as rebuild() returns before using
// them.
void TestSvgPictures::rebuild_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QByteArray>("gone");

    for (const auto& [name, svg] : hostilePictures("/no/such/file")) {
        // A picture with a document type is expected to be refused whole, whereas the others lose
        // only the parts that name the file and keep the red square byte for byte.
        const bool dtd = svg.contains("<!DOCTYPE");
        QTest::newRow(name) << svg << !dtd << (dtd ? QByteArray() : kRedSquare) << QByteArray("/no/such/file");
    }
    const QByteArray png = pngOf(2, 2, Qt::blue).toBase64();
    QTest::newRow("plain href becomes xlink:href")
        << kOpen + "<defs><rect id=\"r\" width=\"4\" height=\"4\"/></defs><use href=\"#r\"/></svg>" << true
        << QByteArray("<use xlink:href=\"#r\"") << QByteArray("<use href");
    QTest::newRow("inline PNG kept") << kOpen + "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64," + png + "\"/></svg>"
                                     << true << "xlink:href=\"data:image/png;base64," + png + "\"" << QByteArray();
    // The address has a leading space, a type in mixed case and a line break after eight base64
    // characters. The result has none of these, and its type is png because the bytes are,
    // whatever was declared.
    QTest::newRow("inline PNG in lines, declared a JPEG")
        << kOpen + "<image xlink:href=\" data:image/JPEG;base64," + png.left(8) + "\n" + png.mid(8) + "\"/></svg>" << true
        << "xlink:href=\"data:image/png;base64," + png + "\"" << QByteArray();
    QTest::newRow("image of a fragment (a file named #x to Qt)")
        << kOpen + kRedSquare + "<image width=\"4\" height=\"4\" xlink:href=\"#x\"/></svg>" << true << kRedSquare << QByteArray("<image");
    QTest::newRow("a url hidden by a comment")
        << kOpen + "<rect style=\"fill:url/**/( /no/such/file)\" width=\"4\" height=\"4\"/></svg>" << true << QByteArray("<rect")
        << QByteArray("/no/such/file");
    // In CSS, \72 is the character with hexadecimal code 72, the letter r, and the l after it is
    // no hexadecimal digit, so u\72l reads as url.
    QTest::newRow("a url hidden by an escape")
        << kOpen + "<style>rect{fill:u\\72l(/no/such/file)}</style><rect width=\"4\" height=\"4\"/></svg>" << true
        << QByteArray("<rect") << QByteArray("/no/such/file");
    // The CDATA wrapper goes and the comment leaves one space behind, which together with the
    // space before it makes the two spaces expected ahead of </style>.
    QTest::newRow("a fragment url and a class kept")
        << kOpen + "<style><![CDATA[.a{fill:url(#g)} /* c */]]></style><rect class=\"a\" fill=\"url( '#g')\"/></svg>" << true
        << QByteArray("<style>.a{fill:url(#g)}  </style><rect class=\"a\" fill=\"url( '#g')\"/>") << QByteArray("c */");
    QTest::newRow("a gradient in another namespace, a foreign object")
        << kOpen + "<x:linearGradient xmlns:x=\"urn:x\" xlink:href=\"/no/such/file\"/><foreignObject><svg><image xlink:href=\"/no/such/file\"/></svg></foreignObject>"
                   + kRedSquare + "</svg>"
        << true << kRedSquare << QByteArray("/no/such/file");
    QTest::newRow("a use of its own group") << kOpen + "<g id=\"a\"><use xlink:href=\"#a\"/>" + kRedSquare + "</g></svg>" << true
                                            << kRedSquare << QByteArray("<use");
    QTest::newRow("a use of nothing") << kOpen + "<use xlink:href=\"#none\"/></svg>" << true << QByteArray("<svg") << QByteArray("<use");
    // Only the link that closes the circle is dropped: a may still name b, but b, which comes
    // later, loses its link to a.
    QTest::newRow("gradients naming each other")
        << kOpen + "<linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" xlink:href=\"#a\"/></svg>" << true
        << QByteArray("<linearGradient id=\"a\" xlink:href=\"#b\"/>") << QByteArray("\"#a\"");
    // A wrong value costs the element its attribute, not its place in the picture.
    QTest::newRow("xml:space of its two values only")
        << kOpen + "<text xml:space=\"preserve\">a</text><text xml:space=\"prurl(ve\">b</text></svg>" << true
        << QByteArray("<text xml:space=\"preserve\">a</text><text>b</text>") << QByteArray("url(");
    QTest::newRow("a second element of the same id")
        << kOpen + "<rect id=\"a\"/><circle id=\"a\"/></svg>" << true << QByteArray("<circle/>") << QByteArray("<circle id");
    // Each level repeats the one below ten times, so u1 stands for 10 rectangles, u2 for 100 and
    // u6 for 1,000,000, although the source has only 60 use elements. The refusal must therefore
    // come from counting what the uses expand to, not from the length of the text.
    QByteArray fanOut = kOpen + "<defs><rect id=\"u0\"/>";
    for (int level = 1; level <= 6; ++level) {
        fanOut += "<g id=\"u" + QByteArray::number(level) + "\">";
        for (int i = 0; i < 10; ++i)
            fanOut += "<use xlink:href=\"#u" + QByteArray::number(level - 1) + "\"/>";
        fanOut += "</g>";
    }
    QTest::newRow("uses repeating a million elements") << fanOut + "</defs></svg>" << false << QByteArray() << QByteArray();
    QTest::newRow("an undeclared entity") << kOpen + "&x;</svg>" << false << QByteArray() << QByteArray();
    QTest::newRow("an HTML page") << QByteArray("<html><svg/></html>") << false << QByteArray() << QByteArray();
    QTest::newRow("nested too deep") << kOpen + QByteArray("<g>").repeated(300) + QByteArray("</g>").repeated(300) + "</svg>" << false
                                     << QByteArray() << QByteArray();
    // The spaces alone fill the budget and the tags around them go past it, while the packed input
    // is small. The limit thus has to hold for the unpacked size.
    QTest::newRow("unpacking past the budget")
        << gzipped(kOpen + QByteArray(ImageBudget::kMaxImageBytes, ' ') + "</svg>") << false << QByteArray() << QByteArray();
    // Twenty bytes are the ten of the gzip header and just the start of the packed data.
    QTest::newRow("compressed, cut short") << gzipped(kOpen + kRedSquare + "</svg>").left(20) << false << QByteArray() << QByteArray();
}

void TestSvgPictures::rebuild()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, shown);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, gone);
    const SvgSanitizer::Result result = SvgSanitizer::rebuild(svg, ImageBudget::kMaxImageBytes);
    // A result has either a picture or a reason for refusal, never both and never neither.
    QCOMPARE(!result.svg.isEmpty(), shown);
    QCOMPARE(result.refusal.isEmpty(), shown);
    if (!shown)
        return;
    QVERIFY2(result.svg.contains(kept), result.svg.constData());
    if (!gone.isEmpty())
        QVERIFY2(!result.svg.contains(gone), result.svg.constData());
    // What comes out is read the same way again, and reads back to itself.
    QCOMPARE(SvgSanitizer::rebuild(result.svg, ImageBudget::kMaxImageBytes).svg, result.svg);
}

void TestSvgPictures::inlinePicturesCountInTheCost()
{
    // The embedded picture is much larger than the 4 by 4 area it is drawn in, to show that its
    // own size is what counts.
    const QByteArray png = pngOf(300, 200, Qt::blue).toBase64();
    const QByteArray image = "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64," + png + "\"/>";
    const SvgSanitizer::Result result = SvgSanitizer::rebuild(kOpen + image + image + "</svg>", ImageBudget::kMaxImageBytes);
    // The same data is embedded twice and counted twice: 2 * 300 * 200 = 120,000 pixels.
    QCOMPARE(result.embeddedPixels, qint64(2 * 300 * 200));
    const ImageBudget::Prepared prepared = ImageBudget::prepare(kOpen + image + image + "</svg>");
    QVERIFY(prepared.plan.ok);
    QCOMPARE(prepared.plan.format, QByteArray("svg"));
    // At four bytes a pixel the embedded pictures add 480,000 bytes to the cost of a plain 4 by 4
    // picture.
    QCOMPARE(prepared.plan.cost, ImageBudget::plan(QSize(4, 4)).cost + 2 * 300 * 200 * 4);
}

void TestSvgPictures::hostilePicturesOpenNothing_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("shown");
    // This must be the same file name as in initTestCase(), or the pictures would name a path that
    // does not exist and the test would prove nothing.
    const QByteArray fifo = QFile::encodeName(m_folder.filePath(QStringLiteral("fifo")));
    // Opening the FIFO shows in hasReader(), and /dev/zero has no end, so reading it to the end
    // would never finish.
    for (const QByteArray& target : {fifo, QByteArray("/dev/zero")}) {
        for (const auto& [name, svg] : hostilePictures(target))
            QTest::addRow("%s, %s", name, target == fifo ? "a FIFO" : "/dev/zero") << svg << !svg.contains("<!DOCTYPE");
    }
}

void TestSvgPictures::hostilePicturesOpenNothing()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, shown);
    // Made before the view, so that the watch covers the whole load.
    OpenWatch watch(m_folder.path());
    TestHttpServer server;
    server.setReply(QStringLiteral("/x.svg"), makeReply("HTTP/1.1 200 OK", svg, {"Content-Type: image/svg+xml"}));

    // Declared before the guard below, so on leaving the function the guard runs first and the
    // FIFO is released before the view is destroyed.
    PageView view;
    // A failed check must not leave the view's decoder blocked on the FIFO as the view closes.
    const auto releaseFifo = qScopeGuard([this] { m_fifo->release(); });
    view.resize(200, 100);
    view.show();
    view.showPage(QStringLiteral("<p>a picture: <img src=\"x.svg\"></p>"), QUrl(server.url(QStringLiteral("/page.html"))), true);
    // Without this wait, a count of zero pending pictures could mean that loading had not yet
    // begun.
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/x.svg")));
    QTRY_COMPARE_WITH_TIMEOUT(view.pendingImages(), 0, 30000);
    QVERIFY(!m_fifo->hasReader());
    QVERIFY2(watch.opened().isEmpty(), qPrintable(watch.opened().join(u' ')));
    const QPixmap picture = shownPixmap(&view, QUrl(server.url(QStringLiteral("/x.svg"))));
    if (shown) {
        QCOMPARE(picture.size(), QSize(4, 4));
        QCOMPARE(picture.toImage().pixelColor(2, 2), QColor(Qt::red));
    } else {
        // Equal cache keys mean that this is the view's own placeholder pixmap and not merely one
        // that looks like it.
        QCOMPARE(picture.cacheKey(), view.missingPicture().cacheKey());
    }
}

void TestSvgPictures::picturesStillShow_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("color");
    const QByteArray gradient = kOpen + "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">"
                                        "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/>"
                                        "</linearGradient></defs><rect width=\"4\" height=\"4\" fill=\"url(#g)\"/></svg>";
    // The centre of pixel 0 lies at 0.5 / 4 = 0.125 of the gradient, which gives about 223 red and
    // 32 blue. Both are within the tolerance of 48 that picturesStillShow() allows.
    QTest::newRow("gradient, left") << gradient << QSize(4, 4) << QPoint(0, 2) << QColor(Qt::red);
    QTest::newRow("gradient, right") << gradient << QSize(4, 4) << QPoint(3, 2) << QColor(Qt::blue);
    QTest::newRow("use of a plain href")
        << kOpen + "<defs><rect id=\"r\" width=\"4\" height=\"4\" fill=\"#00ff00\"/></defs><use href=\"#r\"/></svg>" << QSize(4, 4)
        << QPoint(1, 1) << QColor(Qt::green);
    QTest::newRow("inline PNG")
        << kOpen + "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64," + pngOf(2, 2, Qt::blue).toBase64() + "\"/></svg>"
        << QSize(4, 4) << QPoint(1, 1) << QColor(Qt::blue);
    // The viewBox of 4 by 2 is scaled by ten to 40 by 20, so the rectangle from x = 2 covers
    // pixels 20 to 39. The point (30, 10) is thus green, and (10, 10) stays transparent.
    const QByteArray scaled = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 4 2\">"
                              "<style>.c{fill:#00ff00}</style><rect class=\"c\" x=\"2\" width=\"2\" height=\"2\"/></svg>";
    QTest::newRow("viewBox, drawn half") << scaled << QSize(40, 20) << QPoint(30, 10) << QColor(Qt::green);
    QTest::newRow("viewBox, empty half") << scaled << QSize(40, 20) << QPoint(10, 10) << QColor(Qt::transparent);
    QTest::newRow("compressed") << gzipped(kOpen + kRedSquare + "</svg>") << QSize(4, 4) << QPoint(1, 1) << QColor(Qt::red);
}

void TestSvgPictures::picturesStillShow()
{
    QFETCH(QByteArray, svg);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QColor, color);
    TestHttpServer server;
    server.setReply(QStringLiteral("/x.svg"), makeReply("HTTP/1.1 200 OK", svg, {"Content-Type: image/svg+xml"}));
    PageView view;
    view.resize(200, 100);
    view.show();
    view.showPage(QStringLiteral("<img src=\"x.svg\">"), QUrl(server.url(QStringLiteral("/"))), true);
    QTRY_COMPARE_WITH_TIMEOUT(view.pendingImages(), 0, 30000);
    const QImage image = shownPixmap(&view, QUrl(server.url(QStringLiteral("/x.svg")))).toImage();
    QCOMPARE(image.size(), size);
    const QColor shown = image.pixelColor(at);
    // A gradient's ends are near their stop colours, not on them.
    QVERIFY2(qAbs(shown.red() - color.red()) < 48 && qAbs(shown.green() - color.green()) < 48
                 && qAbs(shown.blue() - color.blue()) < 48 && qAbs(shown.alpha() - color.alpha()) < 48,
             qPrintable(shown.name(QColor::HexArgb)));
}

// The test class is defined in this source file, so moc's output for it has to be included here as
// well.
QTEST_MAIN(TestSvgPictures)
#include "tst_svgpictures.moc"
