/*
 * Loads documentation pages, and small pages written for one case each, into a Webster and checks
 * what its view shows before and after their style sheets arrive. The pages come from a
 * TestHttpServer or a temporary folder, and their sheets are quick, late, failing, redirected or
 * left unanswered. Each test puts a spy on PageView::stylesSettled before LoadURL, lets the event
 * loop run, and then reads the view's text or layout. LoadState 0 tells that the page is loaded,
 * stylesSettled that the wait for its sheets is over, and the second can come well after the
 * first.
 */
#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "pagestyles.h"
#include "pageview.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

// A fixture that can't be opened comes back empty and is then served as an empty page. Nothing is
// reported here: the test fails later, where it looks for a text of that page.
QByteArray fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + QStringLiteral("/tests/browser/docpages/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Documentation pages as their generators lay them out, each served at its own path with
// its sheets beside it: "path=file" pairs, the page first.
QStringList site(const QString& kind)
{
    // The page must stay first, since serve() gives the first pair out as HTML and returns its
    // path. A path may hold an equals sign of its own, a file name may not, because serve() splits
    // at the last one.
    if (kind == u"sphinx")
        return {QStringLiteral("/3/library/functions.html=sphinx.html"),
                QStringLiteral("/3/library/_static/pygments.css?v=b86133f3=pygments.css"),
                QStringLiteral("/3/library/_static/pydoctheme.css?v=23252803=pydoctheme.css"),
                QStringLiteral("/3/library/_static/classic.css=classic.css"),
                QStringLiteral("/3/library/_static/basic.css=basic.css")};
    if (kind == u"doxygen")
        return {QStringLiteral("/api/classGadget.html=doxygen.html"), QStringLiteral("/api/tabs.css=tabs.css"),
                QStringLiteral("/api/doxygen.css=doxygen.css")};
    // A kind that is neither of the two above ends here, a misspelt one too. The print sheet is on
    // offer so that a test can see from the server's requests that it was left alone.
    return {QStringLiteral("/handbook/en/chapter.html=docbook.html"),
            QStringLiteral("/handbook/en/Common_Content/css/default.css=default.css"),
            QStringLiteral("/handbook/en/Common_Content/css/common.css=common.css"),
            QStringLiteral("/handbook/en/Common_Content/css/overrides.css=overrides.css"),
            QStringLiteral("/handbook/en/Common_Content/css/lang.css=lang.css"),
            QStringLiteral("/handbook/en/Common_Content/css/print.css=print.css")};
}

// Serves kind's page, and its sheets unless withSheets is false; the page's address.
QString serve(TestHttpServer& server, const QString& kind, bool withSheets)
{
    const QStringList files = site(kind);
    for (qsizetype k = 0; k < files.size(); ++k) {
        // Sections 0 to -2 are all that stands before the last equals sign:
        // /3/library/_static/pygments.css?v=b86133f3=pygments.css gives the path with its
        // ?v=b86133f3, and section -1 gives pygments.css.
        const QString path = files.at(k).section(QLatin1Char('='), 0, -2);
        const QString file = files.at(k).section(QLatin1Char('='), -1);
        if (k == 0)
            server.setHtml(path, fixture(file));
        else if (withSheets)
            server.setHtml(path, fixture(file), "text/css");
    }
    return server.url(files.constFirst().section(QLatin1Char('='), 0, -2));
}

// The layout of the view's block holding text, relative to the view's top as it is shown.
QRectF blockOf(PageView* view, const QString& text)
{
    // find() stops at the first match, so a text that also stands earlier in the page, in a menu
    // for instance, would be measured there.
    const QTextCursor found = view->document()->find(text);
    if (found.isNull())
        return QRectF();
    // The layout measures from the top of the document. Taking off the scroll bar's value makes
    // that a distance from the viewport's top: a block at 250 in a view scrolled by 200 is at 50.
    return view->document()->documentLayout()->blockBoundingRect(found.block()).translated(0, -view->verticalScrollBar()->value());
}

} // namespace

// The tests share no fields. Each makes its own Webster and its own server or folder, so one can
// run alone or in another order. A slot with a _data twin runs once for each row of it.
class TestDocPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headingOnTheFirstScreen_data();
    void headingOnTheFirstScreen();
    void docbookParagraphsStandApart();
    void sheetsOfLocalPages_data();
    void sheetsOfLocalPages();
    void slowSheetIsNotWaitedForLong();
    void imagesStayWhenShownAgain();
    void errorRepliesAreNoSheets();
    void importsResolveWhereTheSheetCameFrom();
    void largePageWaitsBrieflyForItsSheets_data();
    void largePageWaitsBrieflyForItsSheets();
};

// The values of a row must follow the columns in order and type, and a plain literal is stored as
// a QString. An empty hiddenLink leaves out the checks on hidden links.
void TestDocPages::headingOnTheFirstScreen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withSheets");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("hiddenLink"); // a link of a menu the page hides
    QTest::addColumn<bool>("onFirstScreen");
    // The widths lie on both sides of the theme's limit of 1023 pixels: 900 falls under its narrow
    // rules, 1024 just misses them, and 1400 is well past them.
    QTest::addColumn<int>("windowWidth");

    // Without their sheets the hidden menus come first and push the heading down: the
    // fixtures show the fault, and the sheets mend it.
    QTest::newRow("Sphinx") << "sphinx" << true << "Built-in Functions" << "Section 39 of the manual" << true << 1024;
    // A false onFirstScreen demands that the heading lies too low. If a fixture's menus were too
    // short to push it down, this row would fail, and the row with sheets would prove nothing.
    QTest::newRow("Sphinx without its sheets") << "sphinx" << false << "Built-in Functions" << "" << false << 1024;
    // Narrower than the theme's desktop rules: its menu bar instead of the related bar.
    QTest::newRow("Sphinx, narrow window") << "sphinx" << true << "Built-in Functions" << "Section 39 of the manual" << true << 900;
    // Wide enough for the theme's desktop rules: the related bar is shown, the sidebar
    // comes after the body, as it is written.
    QTest::newRow("Sphinx, wide window") << "sphinx" << true << "Built-in Functions" << "Section 39 of the manual" << true << 1400;
    QTest::newRow("Doxygen") << "doxygen" << true << "Gadget Class Reference" << "Module 7.7" << true << 1024;
    QTest::newRow("Doxygen without its sheets") << "doxygen" << false << "Gadget Class Reference" << "" << false << 1024;
    // The book's index is hidden by its attribute, sheets or none.
    QTest::newRow("DocBook") << "docbook" << true << "Chapter 1. The Debian Project" << "Part 39: A part of the book" << true << 1024;
    QTest::newRow("DocBook without its sheets")
        << "docbook" << false << "Chapter 1. The Debian Project" << "Part 39: A part of the book" << true << 1024;
}

void TestDocPages::headingOnTheFirstScreen()
{
    QFETCH(QString, kind);
    QFETCH(bool, withSheets);
    QFETCH(QString, heading);
    QFETCH(QString, hiddenLink);
    QFETCH(bool, onFirstScreen);
    QFETCH(int, windowWidth);

    TestHttpServer server;
    const QString address = serve(server, kind, withSheets);
    Webster w;
    // The size is set before the load because both results hang on it: the height decides what the
    // first screen holds, the width which @media rules apply.
    w.resize(windowWidth, 768);
    w.show();
    // The spy has to exist before the load starts, or a signal sent early would be missed and the
    // wait below would time out.
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    w.LoadURL(address, 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Rows without sheets wait for this signal too: it tells that no more sheets are awaited, not
    // that one was applied.
    QTRY_VERIFY(styled.count() > 0);

    PageView* view = w.view();
    const QRectF block = blockOf(view, heading);
    // This must come before the comparison: the null rectangle of a text not found has its bottom
    // at 0, which would pass as being on the first screen.
    QVERIFY2(!block.isNull(), qPrintable(heading));
    // The bottom edge is compared, so a heading that is only partly visible doesn't count as on
    // the first screen.
    QCOMPARE(block.bottom() <= view->viewport()->height(), onFirstScreen);
    if (!hiddenLink.isEmpty()) {
        QVERIFY(!view->toPlainText().contains(hiddenLink));
        // Left out of the view only: the page is whole for the scan and for saving.
        const QString content = w.GetContent(QString(), 0, w.ContentLength());
        QVERIFY(content.contains(hiddenLink));
        QVERIFY(w.GetRawContent().contains(hiddenLink.toUtf8()));
    }
    // The theme hides its related bar on narrow screens: @media is read for the view's
    // width, its scroll bar included as in a browser (the theme's narrow rules end at 1023 px).
    if (kind == u"sphinx")
        QCOMPARE(view->toPlainText().contains(QStringLiteral("page 5")), !withSheets || windowWidth > 1023);
    if (withSheets) {
        // All sheets of a page end in one signal, though the Sphinx set alone has four of them.
        QCOMPARE(styled.count(), 1); // shown once more, not again and again
        QVERIFY(!server.wasRequested(QStringLiteral("print.css"))); // of no use on a screen
    }
}

void TestDocPages::docbookParagraphsStandApart()
{
    // The run without sheets shows how close the paragraphs stand by default, so the gap in the
    // second run can only come from the sheets. Server and Webster are new each time, and nothing
    // carries over.
    for (const bool withSheets : {false, true}) {
        TestHttpServer server;
        const QString address = serve(server, QStringLiteral("docbook"), withSheets);
        Webster w;
        w.resize(1024, 768);
        w.show();
        QSignalSpy styled(w.view(), &PageView::stylesSettled);
        w.LoadURL(address, 0);
        QTRY_COMPARE(w.LoadState(), 0);
        QTRY_VERIFY(styled.count() > 0);
        // Both rectangles are shifted by the same scroll value, so the gap between them doesn't
        // depend on where the view is scrolled.
        const QRectF first = blockOf(w.view(), QStringLiteral("Before diving"));
        const QRectF second = blockOf(w.view(), QStringLiteral("Debian is a Linux"));
        QVERIFY(!first.isNull() && !second.isNull());
        // The sheet's ".para" margins; the print sheet, which hides them, is not read.
        if (withSheets)
            QVERIFY2(second.top() - first.bottom() >= 10, qPrintable(QString::number(second.top() - first.bottom())));
        else
            QVERIFY2(second.top() - first.bottom() < 2, qPrintable(QString::number(second.top() - first.bottom())));
        QVERIFY(w.view()->toPlainText().contains(QStringLiteral("Before diving")));
    }
}

void TestDocPages::sheetsOfLocalPages_data()
{
    QTest::addColumn<QString>("href"); // %1: the page's folder
    QTest::addColumn<bool>("images");
    QTest::addColumn<bool>("applied");

    QTest::newRow("beside the page") << "menu.css" << true << true;
    QTest::newRow("below the page") << "css/menu.css" << true << true;
    // With pictures off even a sheet beside the page is left out, so the menu stays in view.
    QTest::newRow("beside, pictures off") << "menu.css" << false << false;
    QTest::newRow("outside the page's folder") << "../outside.css" << true << false;
    // The address starts with the page's own folder and leaves it through the two dots. It names
    // the same file as the row above, written as a full address.
    QTest::newRow("outside, as a file address") << "file://%1/../outside.css" << true << false;
}

void TestDocPages::sheetsOfLocalPages()
{
    QFETCH(QString, href);
    QFETCH(bool, images);
    QFETCH(bool, applied);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("site/css")));
    const QString folder = dir.filePath(QStringLiteral("site"));
    for (const QString& path : {dir.filePath(QStringLiteral("outside.css")), folder + QStringLiteral("/menu.css"),
                                folder + QStringLiteral("/css/menu.css")}) {
        // The three files hold the same rule, and the one outside really exists. If the menu
        // stays, the sheet was refused, not merely missing. Each file is flushed when css goes out
        // of scope at the end of its turn.
        QFile css(path);
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write(".menu { display: none }");
    }
    QFile page(folder + QStringLiteral("/page.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The folder is put in only where href has a %1 of its own, since QString::arg() warns about a
    // string without a place to fill. The outer arg() then sets the finished href into the page.
    page.write(QStringLiteral("<html><head><link rel=stylesheet href=\"%1\"></head><body><div class=menu>Menu link</div>"
                              "<h1>Heading</h1></body></html>")
                   .arg(href.contains(QLatin1String("%1")) ? href.arg(folder) : href)
                   .toUtf8());
    // The page object lives on to the end of the test, so without this close the text could still
    // sit in its buffer when the file is loaded.
    page.close();

    Webster w;
    w.setLoadImages(images);
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    w.LoadURL(QStringLiteral("file://") + page.fileName(), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    QTRY_VERIFY(styled.count() > 0);
    QCOMPARE(!w.view()->toPlainText().contains(QStringLiteral("Menu link")), applied);
    // An empty view would also lack the menu link; the heading proves that the page was shown at
    // all.
    QVERIFY(w.view()->toPlainText().contains(QStringLiteral("Heading")));
}

// A sheet that gets no answer may hold back neither the page nor, past kMaxWaitMs, the end of the
// wait. The style element's own rule must work from the first showing on.
void TestDocPages::slowSheetIsNotWaitedForLong()
{
    TestHttpServer server;
    TestHttpServer::Reply never;
    never.neverAnswer = true;
    server.setReply(QStringLiteral("/slow.css"), never);
    server.setHtml(QStringLiteral("/page.html"),
                   "<link rel=stylesheet href=slow.css><style>.a{display:none}</style><p class=a>gone</p><p>kept</p>");
    Webster w;
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    // The clock starts before the load, so it covers at least the whole wait, and the lower bound
    // below holds however long the page itself takes.
    QElapsedTimer clock;
    clock.start();
    w.LoadURL(server.url(QStringLiteral("/page.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    // Shown at once with the style element's rules, the link still loading.
    QVERIFY(styled.isEmpty());
    QVERIFY(!w.view()->toPlainText().contains(QStringLiteral("gone")));
    QVERIFY(w.view()->toPlainText().contains(QStringLiteral("kept")));
    // The page has no pictures, so what is pending here is the sheet: the view counts both
    // together.
    QVERIFY(w.view()->pendingImages() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(styled.count() == 1, PageStyles::kMaxWaitMs + 5000);
    // A coarse timer may end the wait a little early.
    QVERIFY2(clock.elapsed() >= PageStyles::kMaxWaitMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    // The end of the wait also gives up the unanswered request, which would otherwise keep the
    // count above 0.
    QCOMPARE(w.view()->pendingImages(), 0);
    QVERIFY2(w.view()->toPlainText().contains(QStringLiteral("kept")), qPrintable(w.view()->toHtml()));
}

void TestDocPages::imagesStayWhenShownAgain()
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    TestHttpServer server;
    TestHttpServer::Reply image;
    image.headers = {"Content-Type: image/png"};
    image.body = png;
    server.setReply(QStringLiteral("/a.png"), image);
    TestHttpServer::Reply sheet;
    sheet.headers = {"Content-Type: text/css"};
    sheet.body = ".menu { display: none }";
    // The delay lets the page and its picture be shown first. The sheet then makes the view show
    // the page again, which is the moment the picture could be lost.
    sheet.firstByteDelayMs = 500;
    server.setReply(QStringLiteral("/late.css"), sheet);
    server.setHtml(QStringLiteral("/page.html"), "<link rel=stylesheet href=late.css><div class=menu>Menu</div><img src=a.png><p>text</p>");

    Webster w;
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    w.LoadURL(server.url(QStringLiteral("/page.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    const QUrl url(server.url(QStringLiteral("/a.png")));
    // Reads the picture's size from the document's own resources. Until it has arrived the size
    // isn't 4 by 3, which is why the first comparison below is retried and the later one is not.
    auto shown = [&] { return w.view()->document()->resource(QTextDocument::ImageResource, url).value<QPixmap>().size(); };
    QTRY_COMPARE(shown(), QSize(4, 3));
    // Makes sure that the picture was there before the sheet; otherwise the page would not be
    // shown again with a picture already in place.
    QVERIFY(styled.isEmpty());
    QTRY_COMPARE(styled.count(), 1);
    QVERIFY(!w.view()->toPlainText().contains(QStringLiteral("Menu")));
    QCOMPARE(shown(), QSize(4, 3));
    // The three are the page, the sheet and the picture; a second fetch of the picture would make
    // four.
    QCOMPARE(server.requests().size(), 3); // the picture is not asked for again
}

void TestDocPages::errorRepliesAreNoSheets()
{
    TestHttpServer server;
    TestHttpServer::Reply missing;
    missing.statusLine = "HTTP/1.1 404 Not Found";
    missing.headers = {"Content-Type: text/css"};
    missing.body = ".menu { display: none }";
    server.setReply(QStringLiteral("/missing.css"), missing);
    // The copy keeps the text/css header, so the two replies differ only in status and rule. That
    // Other disappears shows that sheets were applied, and that Menu stays is then due to the 404.
    TestHttpServer::Reply good = missing;
    good.statusLine = "HTTP/1.1 200 OK";
    good.body = ".other { display: none }";
    server.setReply(QStringLiteral("/good.css"), good);
    server.setHtml(QStringLiteral("/page.html"), "<head><link rel=stylesheet href=missing.css><link rel=stylesheet href=good.css>"
                                                 "</head><div class=menu>Menu</div><div class=other>Other</div>");
    Webster w;
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    w.LoadURL(server.url(QStringLiteral("/page.html")), 0);
    QTRY_COMPARE(styled.count(), 1);
    QVERIFY(w.view()->toPlainText().contains(QStringLiteral("Menu")));
    QVERIFY(!w.view()->toPlainText().contains(QStringLiteral("Other")));
}

// The base address makes old.css /old.css, which redirects to /theme/main.css. Its import of
// menu.css must therefore become /theme/menu.css; taken from the address first asked for, it would
// be /menu.css, where no reply is set.
void TestDocPages::importsResolveWhereTheSheetCameFrom()
{
    TestHttpServer server;
    TestHttpServer::Reply moved;
    moved.statusLine = "HTTP/1.1 302 Found";
    moved.headers = {"Location: /theme/main.css"};
    server.setReply(QStringLiteral("/old.css"), moved);
    TestHttpServer::Reply main;
    main.headers = {"Content-Type: text/css"};
    main.body = "@import url(menu.css) screen; @import 'print-only.css' print;";
    server.setReply(QStringLiteral("/theme/main.css"), main);
    TestHttpServer::Reply menu = main;
    menu.body = ".menu { display: none }";
    server.setReply(QStringLiteral("/theme/menu.css"), menu);
    // This sheet would hide the text paragraph, so reading it would show in the view as well as in
    // the server's requests.
    TestHttpServer::Reply print = main;
    print.body = ".text { display: none }";
    server.setReply(QStringLiteral("/theme/print-only.css"), print);
    server.setHtml(QStringLiteral("/doc/page.html"), "<head><base href=\"/\"><link rel=stylesheet href=old.css></head>"
                                                     "<div class=menu>Menu</div><p class=text>Text</p>");
    Webster w;
    QSignalSpy styled(w.view(), &PageView::stylesSettled);
    w.LoadURL(server.url(QStringLiteral("/doc/page.html")), 0);
    QTRY_COMPARE(styled.count(), 1);
    QVERIFY(server.wasRequested(QStringLiteral("/theme/menu.css")));
    QVERIFY(!server.wasRequested(QStringLiteral("/theme/print-only.css")));
    QVERIFY(!w.view()->toPlainText().contains(QStringLiteral("Menu")));
    QVERIFY(w.view()->toPlainText().contains(QStringLiteral("Text")));
}

void TestDocPages::largePageWaitsBrieflyForItsSheets_data()
{
    QTest::addColumn<bool>("sheetComes");
    QTest::newRow("the sheet comes at once: one layout") << true;
    QTest::newRow("the sheet never comes: shown without it") << false;
}

// A long page is held back for a moment so that it needn't be laid out twice, unlike the short
// page of slowSheetIsNotWaitedForLong(), which is shown at once.
void TestDocPages::largePageWaitsBrieflyForItsSheets()
{
    QFETCH(bool, sheetComes);
    TestHttpServer server;
    TestHttpServer::Reply sheet;
    sheet.headers = {"Content-Type: text/css"};
    sheet.body = ".menu { display: none }";
    sheet.neverAnswer = !sheetComes;
    server.setReply(QStringLiteral("/theme.css"), sheet);
    QByteArray page = "<head><link rel=stylesheet href=theme.css></head><div class=menu>Menu</div><h1>Heading</h1>";
    // Grows the page to at least 300 KiB; with a short one the view would not hold back its first
    // layout.
    while (page.size() < 300 * 1024)
        page += "<p>A paragraph of a long page, one of many.</p>\n";
    server.setHtml(QStringLiteral("/page.html"), page);

    Webster w;
    PageView* view = w.view();
    QSignalSpy styled(view, &PageView::stylesSettled);
    int layouts = 0;
    bool menuShown = false;
    connect(view->document(), &QTextDocument::contentsChanged, this, [&] {
        ++layouts;
        menuShown = menuShown || !view->document()->find(QStringLiteral("Menu")).isNull();
    });
    w.LoadURL(server.url(QStringLiteral("/page.html")), 0);
    QTRY_COMPARE(w.LoadState(), 0);
    if (sheetComes) {
        QTRY_COMPARE(styled.count(), 1);
        QVERIFY(!view->toPlainText().contains(QStringLiteral("Menu")));
        QVERIFY(!menuShown); // never laid out without its sheet
    } else {
        // Shown within its short wait, well before the sheets' own.
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains(QStringLiteral("Heading")), PageStyles::kMaxWaitMs / 2);
        // The text is in view while the sheets' wait still runs, so the page was shown by its own
        // shorter wait and not by the end of the longer one.
        QVERIFY(styled.isEmpty());
        QVERIFY(view->toPlainText().contains(QStringLiteral("Menu")));
    }
    QVERIFY(view->toPlainText().contains(QStringLiteral("Heading")));
    const int shown = layouts;
    // Guards the counting itself: if the view had taken another document, the connection would
    // have seen no change.
    QVERIFY(shown > 0);
    if (!sheetComes) {
        QTRY_VERIFY_WITH_TIMEOUT(styled.count() == 1, PageStyles::kMaxWaitMs + 5000);
        QVERIFY(layouts > shown); // shown once more when the wait ended
    }
}

QTEST_MAIN(TestDocPages)
#include "tst_docpages.moc"
