#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include "appfixture.h"
#include "findbar.h"
#include "frmquorvel.h"
#include "pageview.h"
#include "paths.h"
#include "recordingbrowser.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "toolbar.h"
#include "webster.h"
#include "zoom.h"

namespace {

// The body holds three matches for "okapi", each in another spelling: okapi, OKAPI, and Okapi
// inside "Okapis". The spelling of the selected text therefore tells which match is current. The
// title's word is not among the three counted, so changing the body text changes the numbers the
// tests expect.
const QByteArray kOkapiPage = "<html><head><title>Okapi</title></head><body><p>The okapi lives in forests.</p>"
                              "<p>An OKAPI is shy.</p><p>Okapis eat leaves.</p></body></html>";

} // namespace

// Find in page and zoom in the loaded main window, keys pressed as a user presses them.
class TestFindAndZoom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its _data slot by name: the _data slot fills the table once, then
    // the test runs for each row.
    void findAllIgnoresCaseInOnePass_data();
    void findAllIgnoresCaseInOnePass();
    void findBarCountsAndStepsThroughMatches();
    void findBarSaysNoMatches();
    void escapeInTheFieldClosesOnlyTheBar();
    void escapeCancelsALoadOnlyOutsideTheBar();
    void currentMatchIsScrolledTo();
    void newPageIsSearchedAgain();
    void matchesAfterTablesAndPicturesAreSelectedWhereTheyStand();
    void zoomKeys_data();
    void zoomKeys();
    void zoomIsKeptAcrossPages();
    void picturesFollowTheZoom();
    void controlWheelZoomsTheView_data();
    void controlWheelZoomsTheView();

private:
    void loadWindow(const QByteArray& startup = kOkapiPage);
    // Shows the page bytes from a file of the test folder and waits for it.
    void showPage(const QString& name, const QByteArray& bytes);
    // Valid only after loadWindow; before that m_window is null.
    PageView* view() const { return m_window->webster()->view(); }
    QString selectedText() const { return view()->textCursor().selectedText(); }

    // Members are destroyed in reverse order of declaration, so the window also goes before the
    // dialogs and the folder when the object itself ends.
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<TestDialogs> m_dialogs;
    RecordingBrowser m_browser; // outlives the window that may use it
    std::unique_ptr<frmQuorvel> m_window;
};

// The window is not made here because the tests differ in the startup page they need, and it must
// be written before the window loads.
void TestFindAndZoom::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_dialogs = std::make_unique<TestDialogs>();
    // The browser is a plain member that lives through all tests, so it is assigned afresh to drop
    // the calls and load state recorded by the last one.
    m_browser = RecordingBrowser();
}

void TestFindAndZoom::cleanup()
{
    // The window goes first, while the dialogs, the folder and the browser it may still refer to
    // exist.
    m_window.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void TestFindAndZoom::loadWindow(const QByteArray& startup)
{
    // Written before Load, since this is the page the window shows on starting.
    m_folder->write(QStringLiteral("startup.htm"), startup);
    m_window = std::make_unique<frmQuorvel>();
    QVERIFY(m_window->Load());
    m_window->show();
    // Keyboard focus belongs to the active window: without this wait QApplication::focusWidget()
    // could still be null and the key shortcuts might not fire.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->WaitWhileLoading();
}

void TestFindAndZoom::showPage(const QString& name, const QByteArray& bytes)
{
    m_folder->write(name, bytes);
    QString address = Paths::fileUrl(m_folder->path(name));
    m_window->GetPage(address);
    m_window->WaitWhileLoading();
    // State 0 after the wait means that no load is left running, so a test can read the new page
    // at once.
    QCOMPARE(m_window->webster()->LoadState(), 0);
}

void TestFindAndZoom::findAllIgnoresCaseInOnePass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QList<int>>("starts");
    QTest::newRow("letter case ignored") << "Okapi okapi OKAPI" << "oKaPi" << QList<int>{0, 6, 12};
    QTest::newRow("none") << "okapi" << "zebra" << QList<int>();
    QTest::newRow("needle longer than text") << "ok" << "okapi" << QList<int>();
    QTest::newRow("empty needle") << "okapi" << "" << QList<int>();
    // After the match at 0 the search goes on at 2, not 1; the match there ends at 4, and the one
    // letter left is too short. Overlapping matches would give 0, 1, 2, 3.
    QTest::newRow("matches do not overlap") << "aaaaa" << "aa" << QList<int>{0, 2};
    // The needle fails twice after its first two letters, at 0 and at 3, before it fits at 6. A
    // search that skips ahead too far after a partial match would miss it.
    QTest::newRow("repeated beginning") << "aabaabaaab" << "aaab" << QList<int>{6};
    // Positions count characters of the QString, not UTF-8 bytes: "Café " is five characters but
    // six bytes, so the second match starts at 5.
    QTest::newRow("accented letters") << QString::fromUtf8("Café CAFÉ") << QString::fromUtf8("café") << QList<int>{0, 5};
    // Full case folding would turn ß into ss and also match STRASSE at 7. Folding letter by letter
    // keeps positions in the folded text equal to those in the page.
    QTest::newRow("one letter that folds to two stays one") << QString::fromUtf8("Straße STRASSE")
                                                            << QString::fromUtf8("straße") << QList<int>{0};
    // A naive search would compare about a million characters at each of a million places.
    QTest::newRow("long near-misses") << QString(1000000, QLatin1Char('a')) + QLatin1Char('b')
                                      << QString(1000, QLatin1Char('a')) + QLatin1Char('b') << QList<int>{999000};
}

// In the last row the text has 1000001 characters and the needle 1001, and the only b ends both,
// so the single match starts at 1000001 - 1001 = 999000.
void TestFindAndZoom::findAllIgnoresCaseInOnePass()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QList<int>, starts);
    QCOMPARE(FindBar::findAll(text, needle), starts);
}

// Ctrl+F opens the bar under the toolbar; every match is highlighted, the current one
// selected; F3, Shift+F3 and Enter step through them, round past either end.
void TestFindAndZoom::findBarCountsAndStepsThroughMatches()
{
    loadWindow();
    FindBar* bar = m_window->findBar();
    QVERIFY(bar->isHidden());
    // Taken while the bar is hidden, to show below that the page moves down by exactly the bar's
    // height.
    const int pageTop = m_window->webster()->y();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->field());
    QCOMPARE(bar->y(), m_window->toolbar()->height());
    QCOMPARE(m_window->webster()->y(), pageTop + bar->height());

    // Typing alone starts the search: the first match is current without Enter being pressed.
    QTest::keyClicks(bar->field(), QStringLiteral("okapi"));
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    QCOMPARE(view()->extraSelections().size(), 3);
    QCOMPARE(selectedText(), QStringLiteral("okapi"));

    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("2 of 3"));
    QCOMPARE(selectedText(), QStringLiteral("OKAPI"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("3 of 3"));
    QCOMPARE(selectedText(), QStringLiteral("Okapi"));
    // From the third match a step forward goes round to the first, and the Shift+F3 after it goes
    // back round to the third.
    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("3 of 3"));
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("2 of 3"));
    // The current match stands out from the others.
    const QList<QTextEdit::ExtraSelection> marks = view()->extraSelections();
    // The last step left 2 of 3 current, which is index 1 in the list; the other two share one
    // background.
    QVERIFY(marks[1].format.background() != marks[0].format.background());
    QCOMPARE(marks[0].format.background(), marks[2].format.background());

    // The page view has the keyboard: F3 still steps.
    view()->setFocus();
    // Moves on from 2 to 3, so the position is kept when the focus leaves the field.
    QTest::keyClick(view(), Qt::Key_F3);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("3 of 3"));
}

void TestFindAndZoom::findBarSaysNoMatches()
{
    loadWindow();
    FindBar* bar = m_window->findBar();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClicks(bar->field(), QStringLiteral("zebra"));
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("No matches"));
    QVERIFY(view()->extraSelections().isEmpty());
    // With nothing to step to, F3 must leave the message as it is.
    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("No matches"));
    bar->field()->clear();
    // An empty field is a state of its own: the label goes blank instead of reporting no matches.
    QCOMPARE(bar->countLabel()->text(), QString());
}

// Escape in the field closes the bar and drops the highlights; it cancels no load. The
// page takes the bar's place again and has the keyboard.
void TestFindAndZoom::escapeInTheFieldClosesOnlyTheBar()
{
    loadWindow();
    FindBar* bar = m_window->findBar();
    // Kept to prove that the page gets back its full place, position and size, once the bar is
    // closed.
    const QRect pageBefore = m_window->webster()->geometry();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClicks(bar->field(), QStringLiteral("okapi"));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(view()->extraSelections().isEmpty());
    QCOMPARE(m_window->webster()->geometry(), pageBefore);
    QCOMPARE(QApplication::focusWidget(), view());
    QCOMPARE(m_window->webster()->LoadState(), 0);
    // Opened again, it selects what it held, for a new word to replace it.
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(bar->field()->selectedText(), QStringLiteral("okapi"));
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    // F3 with the bar closed opens it at the first match of what it held.
    QTest::keyClick(bar->field(), Qt::Key_F3);
    // The F3 before this moved on to match 2. Since the bar is closed here and opened again by F3
    // from the page, the 1 of 3 below shows that the search starts over instead of resuming at 2
    // or stepping to 3.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QTest::keyClick(view(), Qt::Key_F3);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    QCOMPARE(view()->extraSelections().size(), 3);
}

// While a load is under way, Escape in the find bar closes the bar and leaves the load;
// in the page it cancels the load as ever.
void TestFindAndZoom::escapeCancelsALoadOnlyOutsideTheBar()
{
    loadWindow();
    RecordingBrowser& browser = m_browser;
    // From here the window's browser commands go to the recorder, so a cancel shows up as an entry
    // in its calls and no real load is needed.
    m_window->setBrowserCommands(&browser);
    // With the timer stopped, the state is looked at when the test calls StateLightTick and not at
    // some moment in between.
    m_window->stateLightTimer()->stop();
    browser.loadState = 3;
    m_window->StateLightTick(); // Cancel is usable
    FindBar* bar = m_window->findBar();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(browser.calls.isEmpty());
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    // Escape must close the bar from its buttons too, not just from the text field, and again
    // without reaching the load.
    bar->findChildren<QToolButton*>().first()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(browser.calls.isEmpty());
    QTest::keyClick(view(), Qt::Key_Escape);
    // The list covers the whole test, so this also proves that the cancel came once, from the
    // page.
    QCOMPARE(browser.calls, QStringList{"CancelLoad"});
}

void TestFindAndZoom::currentMatchIsScrolledTo()
{
    // The 400 lines push the one match far below the visible part; the scroll bar at 0 before the
    // search shows that the search did the scrolling.
    QByteArray page = "<html><body>";
    for (int i = 0; i < 400; ++i)
        page += "<p>line " + QByteArray::number(i) + "</p>";
    page += "<p>the hidden okapi</p></body></html>";
    loadWindow(page);
    QCOMPARE(view()->verticalScrollBar()->value(), 0);
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClicks(m_window->findBar()->field(), QStringLiteral("hidden okapi"));
    QCOMPARE(m_window->findBar()->countLabel()->text(), QStringLiteral("1 of 1"));
    QVERIFY(view()->verticalScrollBar()->value() > 0);
    // cursorRect is in viewport coordinates, so it can be compared directly with the viewport's
    // own rectangle.
    const QRect shown = view()->cursorRect();
    QVERIFY(view()->viewport()->rect().contains(shown));
}

// The bar stays open over the next page and counts that page's matches.
void TestFindAndZoom::newPageIsSearchedAgain()
{
    loadWindow();
    FindBar* bar = m_window->findBar();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClicks(bar->field(), QStringLiteral("okapi"));
    // This page has two matches where the last had three, so a count left over from the old page
    // would be noticed.
    showPage(QStringLiteral("other.htm"), "<p>one okapi, two okapis</p>");
    QVERIFY(bar->isVisible());
    // Retried because the new count may appear a little after the load has ended.
    QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("1 of 2"));
    QCOMPARE(view()->extraSelections().size(), 2);
}

// Tables, pictures and line breaks take places in the view as in its plain text: each
// selection holds the match and nothing beside it.
void TestFindAndZoom::matchesAfterTablesAndPicturesAreSelectedWhereTheyStand()
{
    // The matches stand in a table cell, after a line break and a no-break space, and in a list
    // item. An offset wrong by one place would select a neighbouring character and fail the
    // comparison of the text.
    loadWindow("<html><body><table><tr><td>one</td><td>Okapi</td></tr><tr><td>x</td></tr></table>"
               "<img src=\"none.png\"><p>a<br>b&nbsp;OKAPI</p><ul><li>then okapi</li></ul></body></html>");
    FindBar* bar = m_window->findBar();
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClicks(bar->field(), QStringLiteral("okapi"));
    QCOMPARE(bar->countLabel()->text(), QStringLiteral("1 of 3"));
    const QStringList expected{"Okapi", "OKAPI", "okapi"};
    const QList<QTextEdit::ExtraSelection> marks = view()->extraSelections();
    QCOMPARE(marks.size(), 3);
    // Each round checks one match and then steps on, so round i finds match i + 1 current; the F3
    // of the last round merely goes back to the first.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(marks[i].cursor.selectedText(), expected[i]);
        QCOMPARE(selectedText(), expected[i]);
        QTest::keyClick(bar->field(), Qt::Key_F3);
    }
}

void TestFindAndZoom::zoomKeys_data()
{
    QTest::addColumn<QList<QKeySequence>>("keys");
    QTest::addColumn<int>("percent");
    const QKeySequence plus(Qt::CTRL | Qt::Key_Plus);
    const QKeySequence minus(Qt::CTRL | Qt::Key_Minus);
    QTest::newRow("Ctrl++") << QList<QKeySequence>{plus} << 110;
    // On many keyboards plus is the shifted equals key, so Ctrl with that key has to zoom in with
    // or without Shift.
    QTest::newRow("Ctrl+=") << QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Equal)} << 110;
    QTest::newRow("Ctrl+Shift++") << QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)} << 110;
    QTest::newRow("Ctrl+-") << QList<QKeySequence>{minus} << 90;
    // The steps are not all ten percent: three of them reach 150, not 130.
    QTest::newRow("three steps up") << QList<QKeySequence>{plus, plus, plus} << 150;
    // Thirty presses are more than the steps to either end, so the zoom must stop at the bound.
    QTest::newRow("bounded above") << QList<QKeySequence>(30, plus) << Zoom::kMax;
    QTest::newRow("bounded below") << QList<QKeySequence>(30, minus) << Zoom::kMin;
    QTest::newRow("Ctrl+0 back to the usual size") << QList<QKeySequence>{plus, plus, QKeySequence(Qt::CTRL | Qt::Key_0)} << 100;
}

void TestFindAndZoom::zoomKeys()
{
    QFETCH(QList<QKeySequence>, keys);
    QFETCH(int, percent);
    loadWindow();
    // Read at 100 percent, as the base for the check below: a 10 point font must be 15 points at
    // 150 percent. Scaling from the current size instead of the base would drift over several
    // steps.
    const qreal normal = view()->document()->defaultFont().pointSizeF();
    for (const QKeySequence& key : keys)
        QTest::keySequence(m_window.get(), key);
    QCOMPARE(view()->zoom(), percent);
    QCOMPARE(view()->document()->defaultFont().pointSizeF(), normal * percent / 100.0);
}

// The size chosen stays for the next pages of the run; the text is laid out larger.
void TestFindAndZoom::zoomIsKeptAcrossPages()
{
    loadWindow();
    // Paragraph margins keep their pixels: the page grows by less than its text.
    const qreal normalHeight = view()->document()->size().height();
    // Attached before the keys are pressed, to count one signal for each of the four steps.
    QSignalSpy zoomed(view(), &PageView::zoomChanged);
    for (int i = 0; i < 4; ++i)
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(view()->zoom(), 175);
    QCOMPARE(zoomed.size(), 4);
    // The text is 1.75 times as large, but the fixed margins hold the page below that, so 1.3 is
    // the limit tested.
    QTRY_VERIFY(view()->document()->size().height() > normalHeight * 1.3);
    // The same content as the startup page, which keeps normalHeight a fair measure for it.
    showPage(QStringLiteral("next.htm"), kOkapiPage);
    QCOMPARE(view()->zoom(), 175);
    QTRY_VERIFY(view()->document()->size().height() > normalHeight * 1.3);
}

// A picture without a size of its own grows and shrinks with the text, shown already or
// arriving later.
void TestFindAndZoom::picturesFollowTheZoom()
{
    // At 300 pixels the picture makes up nearly all of the page's height, so the document's height
    // shows how the picture is scaled.
    QImage tall(20, 300, QImage::Format_RGB32);
    tall.fill(Qt::darkGreen);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    tall.save(&png, "PNG");
    TestHttpServer server;
    server.setHtml(QStringLiteral("/page.htm"), "<html><body><img src=\"tall.png\"></body></html>");
    TestHttpServer::Reply picture;
    picture.headers = {"Content-Type: image/png"};
    picture.body = png.data();
    server.setReply(QStringLiteral("/tall.png"), picture);
    loadWindow();
    m_window->webster()->setLoadImages(true);
    QString address = server.url(QStringLiteral("/page.htm"));
    m_window->GetPage(address);
    m_window->WaitWhileLoading();
    // The page cannot be this high without its picture, so this waits until the picture has
    // arrived and been laid out.
    QTRY_VERIFY(view()->document()->size().height() > 300);
    const qreal normal = view()->document()->size().height();
    // Twice the size adds about 300 pixels; the check asks for 250 to leave room for the rest of
    // the layout.
    view()->setZoom(200);
    QTRY_VERIFY2(view()->document()->size().height() > normal + 250, qPrintable(QString::number(view()->document()->size().height())));
    // The next page's picture arrives at the zoom in force.
    m_window->GetPage(address);
    m_window->WaitWhileLoading();
    QTRY_VERIFY(view()->document()->size().height() > normal + 250);
    // Half the size takes about 150 pixels off the normal height, and the check asks for 100.
    view()->setZoom(50);
    QTRY_VERIFY(view()->document()->size().height() < normal - 100);
}

void TestFindAndZoom::controlWheelZoomsTheView_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<int>>("angles");
    QTest::addColumn<int>("percent");
    // Qt reports 120 for one notch of a common wheel, and one notch is one zoom step.
    QTest::newRow("up a notch") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{120} << 110;
    QTest::newRow("down two notches") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{-240} << 80;
    // Three events of 40 make 120, so the view has to carry the remainder from one event to the
    // next.
    QTest::newRow("fine steps add up") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{40, 40, 40} << 110;
    QTest::newRow("fine steps short of a notch") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{60} << 100;
    // Forty notches in a single event, far more than the steps there are, must stop at the upper
    // bound.
    QTest::newRow("bounded") << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{120 * 40} << Zoom::kMax;
    // Checks that the zoom stays at 100; the scrolling itself is not measured.
    QTest::newRow("without Ctrl it scrolls") << Qt::KeyboardModifiers() << QList<int>{120} << 100;
}

void TestFindAndZoom::controlWheelZoomsTheView()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<int>, angles);
    QFETCH(int, percent);
    loadWindow();
    // In a scroll area the viewport is the widget that receives wheel events, so they are sent
    // there.
    QWidget* target = view()->viewport();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    for (int angle : angles) {
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // sendEvent returns after the event has been handled, so the zoom can be compared without
        // waiting.
        QApplication::sendEvent(target, &wheel);
    }
    QCOMPARE(view()->zoom(), percent);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestFindAndZoom)
#include "tst_findandzoom.moc"
