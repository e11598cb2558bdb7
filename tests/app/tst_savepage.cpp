/*
 * Drives saving a page through the main window's File button, against a local HTTP server and with
 * the file dialogs' answers queued in TestDialogs beforehand. A window test sets the server's
 * replies, calls loadWindow, shows a page, saves it, then reads the outcome from the pageSaved
 * signal and the files on disk. The proposed names and the time limit for parts are checked
 * without a window, by calling SaveDialog and PageSaver directly. Folder, dialogs and server are
 * made afresh for each test and shared through the members.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "appfixture.h"
#include "frmquorvel.h"
#include "pagesaver.h"
#include "paths.h"
#include "recordingbrowser.h"
#include "savedialog.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

const QByteArray kPng = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// A file that cannot be opened reads as empty, just like an empty one, so tests that need a file
// to be absent ask QFileInfo::exists instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Save As in the main window: the name it proposes, the page as it came or complete with
// its parts beside it, and the open dialog starting where the page went.
class TestSavePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test function, and for the data-driven ones
    // around every row, so no row sees files or replies of the row before.
    void init();
    void cleanup();

    void proposedName_data();
    void proposedName();
    void dialogProposesThePagesName_data();
    void dialogProposesThePagesName();
    void completePageStoresItsParts_data();
    void completePageStoresItsParts();
    void completePageWithoutPartsIsStillLinked();
    void completePageThatCannotBeWrittenSaysWhy();
    void partsThatDoNotComeAreGivenUpInTime();
    void closingTheWindowEndsTheSave();
    void openStartsWhereTheLastSaveWent();

private:
    void loadWindow();
    void showServerPage(const QString& path);
    // Saves the page on view as the given type into name in the test folder and waits for
    // the save to end.
    void saveAs(const QString& name, const QString& type);

    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<TestDialogs> m_dialogs;
    // Stays null in tests that never call loadWindow.
    std::unique_ptr<frmQuorvel> m_window;
    // Has the test object as parent, yet cleanup deletes it so that each test starts with a server
    // without replies.
    TestHttpServer* m_server = nullptr;
};

void TestSavePage::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_dialogs = std::make_unique<TestDialogs>();
    m_server = new TestHttpServer(this);
}

void TestSavePage::cleanup()
{
    // Teardown runs in the reverse order of creation: the window goes first, while the server,
    // dialogs and folder it works with still exist. Resetting a window that was never made does
    // nothing.
    m_window.reset();
    delete m_server;
    m_server = nullptr;
    m_dialogs.reset();
    m_folder.reset();
}

void TestSavePage::loadWindow()
{
    // The start page has to be on disk before the window is built and loaded.
    m_folder->write(QStringLiteral("startup.htm"), "<title>Start</title><p>start</p>");
    m_window = std::make_unique<frmQuorvel>();
    // QVERIFY returns from this helper only. By default the calling test goes on after a failure
    // here, though the failure is recorded.
    QVERIFY(m_window->Load());
    m_window->stateLightTimer()->stop();
}

void TestSavePage::showServerPage(const QString& path)
{
    QString address = m_server->url(path);
    m_window->GetPage(address);
    m_window->WaitWhileLoading();
    // Checked here so that a page that did not load is reported as such and not as an odd result
    // of the save.
    QCOMPARE(m_window->webster()->LoadState(), 0);
}

void TestSavePage::saveAs(const QString& name, const QString& type)
{
    // Both answers must be in place before the click, because the dialog runs and takes them while
    // the click is handled.
    m_dialogs->fileNames = {m_folder->path(name)};
    m_dialogs->fileTypes = {type};
    QSignalSpy saved(m_window.get(), &frmQuorvel::pageSaved);
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    // A complete save ends later, from the event loop, so a signal is still to come once the click
    // returns. If it had been emitted during the click, wait would miss it and time out. Other
    // types are not waited for.
    if (type == SaveDialog::kCompleteType)
        QVERIFY(saved.wait(20000));
}

void TestSavePage::proposedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("title") << "A page" << "http://h/x" << "A page.htm";
    // Runs of white space, line ends and tabs included, shrink to one space, and the ends are
    // trimmed.
    QTest::newRow("title on one line") << "  Two\n lines\t here " << "http://h/x" << "Two lines here.htm";
    // The slash turns into a space, which then merges with the spaces on either side.
    QTest::newRow("no slash") << "News / Today" << "http://h/x" << "News Today.htm";
    QTest::newRow("no letters other systems refuse") << "a\\b:c*d?e\"f<g>h|i" << "http://h/x" << "a b c d e f g h i.htm";
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x01b would be read as the single character 0x1b, and \x8ec would go wrong the same way. The
    // three bytes e2 80 8e are U+200E, an invisible direction mark.
    QTest::newRow("no control characters") << QString::fromUtf8("a\x01" "b\xe2\x80\x8e" "c") << "http://h/x" << "a b c.htm";
    // Leading dots go, since a name starting with one is hidden on Unix.
    QTest::newRow("not hidden") << "..hidden" << "http://h/x" << "hidden.htm";
    // The extension is recognised whatever its letter case, so no second one is added.
    QTest::newRow("its own extension kept") << "Index.HTML" << "http://h/x" << "Index.HTML";
    QTest::newRow("no title: the last segment") << "" << "http://h/docs/report.html" << "report.html";
    // The segment is cut off before it is decoded. It decodes to a/../b?c, whose slashes and
    // question mark then become spaces, so an encoded slash cannot steer the file into another
    // folder.
    QTest::newRow("segment decoded and made safe") << "" << "http://h/a%2F..%2Fb%3Fc" << "a .. b c.htm";
    QTest::newRow("nothing to go by") << "" << "http://h/dir/" << "page.htm";
    // Without its dots the title is empty, and the address ends in a slash and gives no segment
    // either, so the fixed name is left.
    QTest::newRow("only dots") << "..." << "http://h/" << "page.htm";
    // The limit of 100 does not count the extension: 300 letters become 100 plus .htm, 104 in all.
    QTest::newRow("long title cut") << QString(300, QLatin1Char('x')) << "http://h/" << QString(100, QLatin1Char('x')) + ".htm";
    // The last character takes two UTF-16 units, at positions 100 and 101. A plain cut at 100
    // would leave half of it, so it is dropped whole and 99 letters remain.
    QTest::newRow("cut never halves a letter") << QString(99, QLatin1Char('x')) + QString::fromUtf8("\xf0\x9f\x98\x80")
                                               << "http://h/" << QString(99, QLatin1Char('x')) + ".htm";
}

void TestSavePage::proposedName()
{
    QFETCH(QString, title);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(SaveDialog::proposedName(title, address), name);
}

void TestSavePage::dialogProposesThePagesName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("its title") << "Okapi: facts" << "http://127.0.0.1:1/o.htm" << "Okapi facts.htm";
    // A title of white space alone counts as none, so the address supplies the name.
    QTest::newRow("its address") << " " << "http://127.0.0.1:1/okapi.html" << "okapi.html";
}

// The dialog proposes the page's name and offers both types, the page as it came first.
void TestSavePage::dialogProposesThePagesName()
{
    QFETCH(QString, title);
    QFETCH(QString, address);
    QFETCH(QString, proposed);
    loadWindow();
    // Stands in for the real browser, so the title and address come from the row and nothing is
    // loaded from the address.
    RecordingBrowser browser;
    browser.pageTitle = title;
    browser.pageUrl = address;
    m_window->setBrowserCommands(&browser);
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    // Taken out before the checks, because a failing QCOMPARE returns at once and the window,
    // which lives until cleanup, would keep a pointer to a local object that is gone.
    m_window->setBrowserCommands(nullptr);
    QCOMPARE(m_dialogs->fileDialogNames, QStringList{proposed});
    // The expected list is in parentheses because the preprocessor does not group by braces and
    // would split the macro's arguments at its commas.
    QCOMPARE(m_dialogs->fileDialogFilters.first().split(QStringLiteral(";;")),
             (QStringList{"Web pages (*.htm *.html)", "Web page, complete (*.htm *.html)", "All files (*)"}));
    QVERIFY(browser.calls.isEmpty()); // cancelled
}

void TestSavePage::completePageStoresItsParts_data()
{
    QTest::addColumn<QString>("name");      // the file chosen
    QTest::addColumn<QString>("reference"); // how the page names its parts' folder
    QTest::newRow("plain name") << "okapi.htm" << "okapi_files";
    // Only the reference is escaped. A bare # in it would start a fragment, and the browser would
    // look for a file called "my ".
    QTest::newRow("name with a space and a hash") << "my #1 page.htm" << "my%20%231%20page_files";
}

// Its pictures and style sheets, and what the sheets use, go to NAME_files beside it; the
// page and the sheets name those files, and its other relative links become absolute.
void TestSavePage::completePageStoresItsParts()
{
    QFETCH(QString, name);
    QFETCH(QString, reference);
    // The page covers each case once: a style sheet, a picture given by an absolute path, a link
    // to another page and a picture the server refuses.
    m_server->setHtml(QStringLiteral("/zoo/okapi.htm"),
                      "<html><head><title>Okapi</title><link rel=\"stylesheet\" href=\"style.css\"></head>"
                      "<body><img src=\"/pics/okapi.png\"><a href=\"giraffe.htm\">next</a>"
                      "<img src=\"missing.png\"></body></html>");
    TestHttpServer::Reply png;
    png.headers = {"Content-Type: image/png"};
    png.body = kPng;
    m_server->setReply(QStringLiteral("/pics/okapi.png"), png);
    TestHttpServer::Reply css;
    css.headers = {"Content-Type: text/css"};
    css.body = "body { background: url(\"back.png\") }";
    m_server->setReply(QStringLiteral("/zoo/style.css"), css);
    m_server->setReply(QStringLiteral("/zoo/back.png"), png);
    TestHttpServer::Reply missing;
    missing.statusLine = "HTTP/1.1 404 Not Found";
    m_server->setReply(QStringLiteral("/zoo/missing.png"), missing);
    loadWindow();
    showServerPage(QStringLiteral("/zoo/okapi.htm"));

    // saveAs waits on a spy of its own that ends with it. This one is kept to read the signal's
    // arguments: path, success and summary.
    QSignalSpy saved(m_window.get(), &frmQuorvel::pageSaved);
    saveAs(name, SaveDialog::kCompleteType);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(0).toString(), m_folder->path(name));
    QVERIFY(saved.first().at(1).toBool());
    const QString summary = saved.first().at(2).toString();
    // The three are style.css, okapi.png and back.png, which only the sheet names. missing.png is
    // the one refused.
    QVERIFY2(summary.startsWith(QStringLiteral("Stored 3 parts")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("1 not stored: 404 (1)")), qPrintable(summary));
    QVERIFY(m_dialogs->messages.isEmpty());

    const QString folder = m_folder->path(PageSaver::partsName(name));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"back.png", "okapi.png", "style.css"}));
    QCOMPARE(readAll(folder + QStringLiteral("/okapi.png")), kPng);
    // The sheet's text stays as it was, because back.png now lies next to it in the same folder.
    QCOMPARE(readAll(folder + QStringLiteral("/style.css")), QByteArray("body { background: url(\"back.png\") }"));
    const QByteArray page = readAll(m_folder->path(name));
    QVERIFY2(page.contains("href=\"" + reference.toUtf8() + "/style.css\""), page.constData());
    QVERIFY2(page.contains("src=\"" + reference.toUtf8() + "/okapi.png\""), page.constData());
    QVERIFY2(page.contains("href=\"" + m_server->url(QStringLiteral("/zoo/giraffe.htm")).toUtf8() + "\""), page.constData());
    // A part that was not stored keeps its full address, so the saved page can still fetch it from
    // the server.
    QVERIFY2(page.contains("src=\"" + m_server->url(QStringLiteral("/zoo/missing.png")).toUtf8() + "\""), page.constData());

    // The saved page opens from its folder.
    QString saved2 = Paths::fileUrl(m_folder->path(name));
    m_window->GetPage(saved2);
    m_window->WaitWhileLoading();
    QCOMPARE(m_window->webster()->PageTitle(), QStringLiteral("Okapi"));
}

void TestSavePage::completePageWithoutPartsIsStillLinked()
{
    m_server->setHtml(QStringLiteral("/plain.htm"), "<title>Plain</title><a href=\"next.htm\">next</a>");
    loadWindow();
    showServerPage(QStringLiteral("/plain.htm"));
    QSignalSpy saved(m_window.get(), &frmQuorvel::pageSaved);
    saveAs(QStringLiteral("plain.htm"), SaveDialog::kCompleteType);
    QVERIFY(saved.first().at(1).toBool());
    QCOMPARE(saved.first().at(2).toString(), QStringLiteral("Stored 0 parts, 0 bytes"));
    // With no part to store, no folder is made.
    QVERIFY(!QFileInfo::exists(m_folder->path(QStringLiteral("plain_files"))));
    QCOMPARE(readAll(m_folder->path(QStringLiteral("plain.htm"))),
             "<title>Plain</title><a href=\"" + m_server->url(QStringLiteral("/next.htm")).toUtf8() + "\">next</a>");
}

// A folder that is not there: the page is not written, and a message says why.
void TestSavePage::completePageThatCannotBeWrittenSaysWhy()
{
    m_server->setHtml(QStringLiteral("/plain.htm"), "<title>Plain</title><p>x</p>");
    loadWindow();
    showServerPage(QStringLiteral("/plain.htm"));
    QSignalSpy saved(m_window.get(), &frmQuorvel::pageSaved);
    saveAs(QStringLiteral("no/such/folder/plain.htm"), SaveDialog::kCompleteType);
    // A failed save also ends with pageSaved, carrying false, so whoever waits for the end is not
    // left waiting.
    QVERIFY(!saved.first().at(1).toBool());
    QCOMPARE(m_dialogs->messageTexts().size(), 1);
    QVERIFY2(m_dialogs->messageTexts().first().startsWith(QStringLiteral("Cannot write the file ")
                                                          + m_folder->path(QStringLiteral("no/such/folder/plain.htm"))),
             qPrintable(m_dialogs->messageTexts().first()));
}

// A part whose server never answers is given up at the page's deadline; the page is
// written all the same, naming that part by its address.
void TestSavePage::partsThatDoNotComeAreGivenUpInTime()
{
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    m_server->setReply(QStringLiteral("/slow.png"), silent);
    const QByteArray html = "<title>Slow</title><img src=\"slow.png\">";
    PageSaver::Settings settings;
    // One second keeps the test short. The wait below allows ten, so a slow machine does not fail
    // it.
    settings.partsSeconds = 1;
    PageSaver saver(settings);
    QSignalSpy finished(&saver, &PageSaver::finished);
    const QString path = m_folder->path(QStringLiteral("slow.htm"));
    // The page is handed over as bytes and is never requested. Its address serves to resolve
    // slow.png.
    saver.start(path, html, m_server->url(QStringLiteral("/slow.htm")), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
    QVERIFY(finished.isEmpty()); // never before start returns
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.first().at(0).toBool());
    const QString summary = finished.first().at(1).toString();
    QVERIFY2(summary.contains(QStringLiteral("1 not stored: time-out (1)")), qPrintable(summary));
    QVERIFY(readAll(path).contains("src=\"" + m_server->url(QStringLiteral("/slow.png")).toUtf8() + "\""));
    // A folder that does not exist lists as empty too, so this holds whether or not one was made.
    QCOMPARE(QDir(m_folder->path(QStringLiteral("slow_files"))).entryList(QDir::Files), QStringList());
}

// Closing the window while parts load stops them, removes their files not yet whole and
// writes the page with what was stored.
void TestSavePage::closingTheWindowEndsTheSave()
{
    m_server->setHtml(QStringLiteral("/slow.htm"), "<title>Slow</title><img src=\"slow.png\">");
    TestHttpServer::Reply trickle;
    trickle.headers = {"Content-Type: image/png"};
    // At 10 bytes every 50 ms the 100000 bytes would take about 500 seconds, so the part cannot be
    // whole before the window closes.
    trickle.body = QByteArray(100000, 'x');
    trickle.chunkSize = 10;
    trickle.chunkDelayMs = 50;
    m_server->setReply(QStringLiteral("/slow.png"), trickle);
    loadWindow();
    showServerPage(QStringLiteral("/slow.htm"));
    QSignalSpy saved(m_window.get(), &frmQuorvel::pageSaved);
    // saveAs is not used here, because it would wait for the save to end.
    m_dialogs->fileNames = {m_folder->path(QStringLiteral("slow.htm"))};
    m_dialogs->fileTypes = {SaveDialog::kCompleteType};
    clickSubButton(m_window->toolbar(), ToolbarButton::File, 2);
    QVERIFY(m_window->pageSaver());
    // Once the part's first bytes are on disk, the window goes.
    QTRY_VERIFY(!QDir(m_folder->path(QStringLiteral("slow_files"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    m_window->close();
    // No waiting: the save has to be finished by the time close returns.
    QCOMPARE(saved.size(), 1);
    QVERIFY(saved.first().at(1).toBool());
    QVERIFY2(saved.first().at(2).toString().contains(QStringLiteral("cancelled")), qPrintable(saved.first().at(2).toString()));
    QVERIFY(!m_window->pageSaver());
    QCOMPARE(QDir(m_folder->path(QStringLiteral("slow_files"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(readAll(m_folder->path(QStringLiteral("slow.htm"))).contains(m_server->url(QStringLiteral("/slow.png")).toUtf8()));
}

// The open dialog starts in the folder a page was last saved in, then where the last one
// opened was.
void TestSavePage::openStartsWhereTheLastSaveWent()
{
    m_server->setHtml(QStringLiteral("/plain.htm"), "<title>Plain</title><p>x</p>");
    loadWindow();
    m_window->show();
    // Keyboard shortcuts act only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    showServerPage(QStringLiteral("/plain.htm"));
    // The folder is made first, since the save is not counted on to create it.
    QDir().mkpath(m_folder->path(QStringLiteral("saved")));
    saveAs(QStringLiteral("saved/plain.htm"), SaveDialog::kPageType);
    QVERIFY(QFileInfo::exists(m_folder->path(QStringLiteral("saved/plain.htm"))));

    m_folder->write(QStringLiteral("other/page.htm"), "<title>Other</title>");
    m_dialogs->fileNames = {m_folder->path(QStringLiteral("other/page.htm"))};
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(m_dialogs->fileDialogDirs.last(), m_folder->path(QStringLiteral("saved")));
    m_window->WaitWhileLoading();
    QCOMPARE(m_window->webster()->PageTitle(), QStringLiteral("Other"));
    // Opening other/page.htm has replaced the remembered folder, so this dialog no longer starts
    // in saved.
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(m_dialogs->fileDialogDirs.last(), m_folder->path(QStringLiteral("other")));
}

QTEST_MAIN(TestSavePage)
#include "tst_savepage.moc"
