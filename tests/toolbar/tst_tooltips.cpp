/*
 * Drives the toolbar's tooltips on a make-believe desktop and checks which text shows, where the
 * window sits and which interval the timer is given. A test of the tips builds a TipFixture,
 * places the pointer with hover() or by writing the fixture's fields, then calls Tick() itself
 * instead of waiting for the timer. The tips read those fields through the functions of
 * ToolTips::Environment, so a changed field counts from the next Tick() on. Two table-driven tests
 * cover the plain functions beneath: cutting a field out of a text and placing the window.
 */
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "buttonpicture.h"
#include "frmtooltip.h"
#include "nthfield.h"
#include "toolbar.h"
#include "tooltips.h"

// A main window with the toolbar and the tooltip timer; the pointer, the widget
// under it, the active window and the screen are the test's.
class TipFixture
{
public:
    // The environment's lambdas capture this and read the fields when they are called, so a test
    // changes the desktop by plain assignment. The active window is set last; a null one stands
    // for another program being in front.
    TipFixture()
        : toolbar(new Toolbar(&main))
        , tips(&main, toolbar, &timer)
    {
        main.resize(600, 200);
        // Covers the window from y = 40 down and serves as a place off the toolbar. As a child of
        // main it is deleted with it.
        other = new QWidget(&main);
        other->setGeometry(0, 40, 600, 160);
        timer.setInterval(ToolTips::kSlowInterval);
        toolbar->InitToolbar();
        main.show();
        ToolTips::Environment env;
        env.cursorPos = [this] { return pointer; };
        env.widgetAt = [this](const QPoint&) { return under; };
        env.activeWindow = [this] { return active; };
        env.screenGeometry = [this](const QPoint&) { return screen; };
        tips.setEnvironment(env);
        active = &main;
    }

    // The pointer moves over sub-button k of a button picture.
    void hover(ToolbarButton which, int k)
    {
        ButtonPicture* b = toolbar->button(which);
        // Sub-buttons lie 24 pixels apart, so this is the middle of the k-th: k = 2 gives x = 24 +
        // 12 = 36.
        const QPoint inside(24 * (k - 1) + 12, 12);
        QMouseEvent move(QEvent::MouseMove, inside, b->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once, so the button has handled the move before the caller's next
        // Tick().
        QApplication::sendEvent(b, &move);
        under = b;
        pointer = b->mapToGlobal(inside);
    }

    // A null string stands for no tip, whether the window does not exist yet or is hidden.
    // QCOMPARE takes null and empty strings as equal, so tests can compare with QString().
    QString shownTip() const
    {
        const frmToolTip* w = tips.window();
        return w && w->isVisible() ? w->lblTip()->text() : QString();
    }

    // The order of these members matters: tips is built from main, toolbar and timer, so it must
    // be declared after them, and it is destroyed before main and timer are.
    QWidget main;
    Toolbar* toolbar;
    QWidget* other = nullptr;
    QTimer timer;
    ToolTips tips;
    QPoint pointer{100, 100};
    QWidget* under = nullptr;
    QWidget* active = nullptr;
    QRect screen{0, 0, 1024, 768};
};

class TestToolTips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nthField_data();
    void nthField();
    void placement_data();
    void placement();
    void tipWindowLooksAndBehavesLikeATip();
    void tipShiftedLeftAtTheRightEdgeOfTheScreen();
    void tipFollowsTheSubButtonAndGoesWhenThePointerLeaves();
    void noTipWhileASubButtonIsHeld();
    void noTipWhileAnotherWindowIsActive();
    void tipGoesWhenAnotherWindowComesUp();
    void unloadDestroysTheWindow();
};

void TestToolTips::nthField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("field");

    // Positions count from 1. The first field has 29 characters, so its separator is at 30 and the
    // second field starts at 31; 13 characters and a separator later the third starts at 45.
    const QString move = QStringLiteral("A list of databases to search;Previous Page;Next Page");
    QTest::newRow("first") << move << 1 << ";" << 1 << "A list of databases to search";
    QTest::newRow("second") << move << 2 << ";" << 31 << "Previous Page";
    QTest::newRow("last") << move << 3 << ";" << 45 << "Next Page";
    // A field past the end starts one beyond the text, here 53 + 1 = 54, while a field number
    // below 1 gives -1.
    QTest::newRow("past the end") << move << 4 << ";" << 54 << "";
    QTest::newRow("zero") << move << 0 << ";" << -1 << "";
    QTest::newRow("negative") << move << -2 << ";" << -1 << "";
    // A run of separators counts as one, and a run at the start is skipped, so "a;;;b" has b as
    // its second field, at 5.
    QTest::newRow("leading separator skipped") << ";a;b" << 1 << ";" << 2 << "a";
    QTest::newRow("repeated separators skipped") << "a;;;b" << 2 << ";" << 5 << "b";
    QTest::newRow("trailing separators give no field") << "a;b;;" << 3 << ";" << 6 << "";
    QTest::newRow("only separators") << ";;" << 1 << ";" << 3 << "";
    QTest::newRow("empty text, first field") << "" << 1 << ";" << 1 << "";
    QTest::newRow("empty text, second field") << "" << 2 << ";" << 1 << "";
    QTest::newRow("no separator, second field") << "abc" << 2 << ";" << 4 << "";
    // The separator is matched as a whole and its repeats are skipped too: "two" ends at 8, two
    // separators fill 9 to 12, and "three" starts at 13.
    QTest::newRow("longer separator") << "one--two----three" << 3 << "--" << 13 << "three";
    QTest::newRow("single field") << "Exit this program" << 1 << ";" << 1 << "Exit this program";
    QTest::newRow("empty separator: one field") << "a;b" << 1 << "" << 1 << "a;b";
}

void TestToolTips::nthField()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, separator);
    QFETCH(int, start);
    QFETCH(QString, field);
    // The text is empty both past the end and for a number below 1; the start tells the two apart.
    QCOMPARE(NthFieldStart(text, n, separator), start);
    QCOMPARE(GetNthField(text, n, separator), field);
}

void TestToolTips::placement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("window");

    const QRect screen(0, 0, 800, 600);
    // The window is 4 pixels wider and 2 higher than the label and sits 2 left of and 18 below the
    // pointer: 100 - 2 = 98 and 50 + 18 = 68.
    QTest::newRow("below right of the pointer") << QPoint(100, 50) << QSize(80, 14) << screen << QRect(98, 68, 84, 16);
    // Unshifted the window would run from 778 to 862, past 800, so it moves to 800 - 84 = 716.
    QTest::newRow("shifted left to end at the right edge") << QPoint(780, 50) << QSize(80, 14) << screen
                                                           << QRect(716, 68, 84, 16);
    QTest::newRow("ending exactly at the edge stays") << QPoint(718, 50) << QSize(80, 14) << screen
                                                      << QRect(716, 68, 84, 16);
    // Placement corrects the right edge alone: here y is 590 + 18 = 608, below the screen, and in
    // the next row x is -2.
    QTest::newRow("not moved at the bottom") << QPoint(100, 590) << QSize(80, 14) << screen << QRect(98, 608, 84, 16);
    QTest::newRow("not moved at the left") << QPoint(0, 50) << QSize(80, 14) << screen << QRect(-2, 68, 84, 16);
    // The edge is the screen's left plus its width, 1600, which gives x = 1600 - 84 = 1516. The
    // width alone would be the wrong limit on a second screen.
    QTest::newRow("second screen to the right") << QPoint(1590, 50) << QSize(80, 14) << QRect(800, 0, 800, 600)
                                                << QRect(1516, 68, 84, 16);
}

void TestToolTips::placement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QSize, label);
    QFETCH(QRect, screen);
    QFETCH(QRect, window);
    QCOMPARE(frmToolTip::Placement(pointer, label, screen), window);
}

void TestToolTips::tipWindowLooksAndBehavesLikeATip()
{
    TipFixture f;
    f.hover(ToolbarButton::Fave, 2);
    f.tips.Tick();
    frmToolTip* w = f.tips.window();
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("frmToolTip"));
    QVERIFY(w->isWindow());
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
    QLabel* label = w->findChild<QLabel*>(QStringLiteral("lblTip"));
    QCOMPARE(label, w->lblTip());
    QCOMPARE(label->text(), QStringLiteral("Create a bookmark to the page you are viewing"));
    // The label fits its text; the window is 4 pixels wider and 2 higher.
    QVERIFY(label->width() >= label->sizeHint().width());
    QCOMPARE(w->size(), label->size() + QSize(4, 2));
    // This is the unshifted offset, so the check needs the tip to end inside the fixture's screen,
    // 1024 pixels wide.
    QCOMPARE(w->pos(), f.pointer + QPoint(-2, 18));
}

void TestToolTips::tipShiftedLeftAtTheRightEdgeOfTheScreen()
{
    TipFixture f;
    f.hover(ToolbarButton::Links, 3);
    // Set after hover(), which moves the pointer. Only 22 pixels remain between the tip's usual
    // left side and the edge, too few for its text, so it has to shift.
    f.screen = QRect(0, 0, f.pointer.x() + 20, 400);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Set configuration parameters"));
    const QRect g = f.tips.window()->geometry();
    // Uses x() + width() because QRect::right() is one less than that sum.
    QCOMPARE(g.x() + g.width(), f.screen.width());
    QCOMPARE(g.y(), f.pointer.y() + 18);
}

void TestToolTips::tipFollowsTheSubButtonAndGoesWhenThePointerLeaves()
{
    TipFixture f;
    f.hover(ToolbarButton::Move, 2);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Previous Page"));
    QCOMPARE(f.timer.interval(), ToolTips::kFastInterval);

    // Nothing changed: the tick leaves the window as it is, even hidden by someone else.
    f.tips.window()->hide();
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());

    f.hover(ToolbarButton::Move, 3);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Next Page"));

    f.hover(ToolbarButton::Act, 1);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Show status / html source of page you are viewing"));

    // Onto the strip (its line counts as the strip): hidden, still fast.
    f.under = f.toolbar->findChild<QFrame*>(QStringLiteral("lneShadow"));
    // No mouse event was sent for this step, so the tick can learn of the change only from the
    // widget under the pointer.
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    QCOMPARE(f.timer.interval(), ToolTips::kFastInterval);

    f.hover(ToolbarButton::Exit, 1);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Exit this program"));

    // Onto the tooltip itself: hidden, still fast.
    f.under = f.tips.window()->lblTip();
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    QCOMPARE(f.timer.interval(), ToolTips::kFastInterval);

    f.hover(ToolbarButton::Help, 2);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Help about this program"));

    // Anywhere else: hidden and slow again.
    f.under = f.other;
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    QCOMPARE(f.timer.interval(), ToolTips::kSlowInterval);
}

void TestToolTips::noTipWhileASubButtonIsHeld()
{
    TipFixture f;
    f.hover(ToolbarButton::File, 2);
    QTest::mousePress(f.toolbar->button(ToolbarButton::File), Qt::LeftButton, {}, QPoint(36, 12));
    // Makes sure the press has been taken up, since the missing tip below is meant to come from
    // it.
    QVERIFY(f.toolbar->press().PressActive());
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    QCOMPARE(f.timer.interval(), ToolTips::kSlowInterval);

    // Released well away from sub-button 2, whose middle is at x = 36. The fixture's pointer still
    // rests on that sub-button, so the next tick shows its tip without another hover().
    QTest::mouseRelease(f.toolbar->button(ToolbarButton::File), Qt::LeftButton, {}, QPoint(200, 12));
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Save the web page you are viewing to a file"));
}

void TestToolTips::noTipWhileAnotherWindowIsActive()
{
    TipFixture f;
    QWidget dialog;
    f.active = &dialog;
    f.hover(ToolbarButton::Fave, 1);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    f.active = nullptr; // another program
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    f.active = &f.main;
    // No new hover() is needed: the refused ticks must not have noted the sub-button as already
    // shown, or this one would find nothing changed and stay quiet.
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Look at your bookmarks"));
}

// The links window or a dialog opening over a shown tip takes it away; back on the strip
// the same sub-button shows it again.
void TestToolTips::tipGoesWhenAnotherWindowComesUp()
{
    TipFixture f;
    f.hover(ToolbarButton::Fave, 1);
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Look at your bookmarks"));
    QWidget dialog;
    f.active = &dialog;
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QString());
    f.active = &f.main;
    // Unlike a tip hidden by someone else, one the tick itself took away comes back for the same
    // sub-button.
    f.tips.Tick();
    QCOMPARE(f.shownTip(), QStringLiteral("Look at your bookmarks"));
}

void TestToolTips::unloadDestroysTheWindow()
{
    TipFixture f;
    f.hover(ToolbarButton::File, 1);
    f.tips.Tick();
    // QPointer turns null when its object is destroyed. No event loop runs before the check, so
    // Unload() has to delete the window at once and not by deleteLater().
    QPointer<frmToolTip> w = f.tips.window();
    QVERIFY(w);
    f.tips.Unload();
    QVERIFY(!w);
    QVERIFY(!f.tips.window());
}

QTEST_MAIN(TestToolTips)
#include "tst_tooltips.moc"
