/*
 * Tests the toolbar strip: where its pictures lie, how sub-buttons are drawn, what mouse presses
 * and releases do, and the busy and idle drawings. The tests that need a Toolbar build their own,
 * call drawing functions or send mouse events to its button pictures, and read the result back in
 * two separate ways. The pixels are matched with the source cells and give a digit for the state,
 * while the Tag holds one letter per sub-button, D for disabled and E otherwise. Tests that
 * compare drawings call InitToolbar first, so that they start with everything drawn normal.
 */
#include <QFrame>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include "buttonpicture.h"
#include "cellimages.h"
#include "pictures.h"
#include "pressprotocol.h"
#include "sourcepicture.h"
#include "subbutton.h"
#include "toolbar.h"

Q_DECLARE_METATYPE(ToolbarButton)

namespace {

// The order must be that of the ToolbarButton values: buttonNamed() casts an index in this list to
// the enum, and pressAndRelease() casts a released button back to an index.
const QStringList kNames = {QStringLiteral("File"), QStringLiteral("Move"), QStringLiteral("Act"), QStringLiteral("Links"),
                            QStringLiteral("Fave"), QStringLiteral("Help"), QStringLiteral("Exit")};

// Turns a name from a test row into its enum value by position, so "Act", at index 2, becomes
// ToolbarButton(2).
ToolbarButton buttonNamed(const QString& name)
{
    const int i = int(kNames.indexOf(name));
    // indexOf() gives -1 for a misspelt name. That stops the whole program here, since the value
    // would otherwise be cast to a button that does not exist.
    if (i < 0)
        qFatal("no button %s", qPrintable(name));
    return static_cast<ToolbarButton>(i);
}

// "121": the state each sub-button of the picture shows, as compared with its source cells.
QString shownStates(const ButtonPicture& button)
{
    // A sub-button that matches none of its source cells adds a 0, so the string keeps one digit
    // per sub-button and a damaged cell shows up in the comparison.
    QString states;
    for (int k = 1; k <= button.subButtons(); ++k)
        states += QString::number(shownState(button, k));
    return states;
}

// Sends a press, move or release with a position that may have a fraction, as a
// high-resolution pointer would.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPointF& pos)
{
    // These are the buttons still held after the event: on a press the one that went down, on a
    // move or release none. A move also names no button as its cause, as Qt expects.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    // sendEvent() delivers straight to the widget and returns when it is handled, so a position
    // outside the widget still reaches it, as it would while the mouse is grabbed.
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data fills the
// table of rows for the slot of the same name. The class has no fields, so no test depends on what
// another left behind.
class TestToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesAreCompiledIn();
    void layoutOfTheStrip();
    void subButtonUnderTheMouse_data();
    void subButtonUnderTheMouse();
    void drawSubButtonCopiesTheCellAndSetsTheFlag_data();
    void drawSubButtonCopiesTheCellAndSetsTheFlag();
    void initToolbarDrawsEverythingEnabled();
    void releaseOnButton_data();
    void releaseOnButton();
    void pressAndRelease_data();
    void pressAndRelease();
    void busyAndIdleDrawings();
};

// Checks the image sizes that the cell arithmetic relies on. A button's source has three columns
// of 25 pixels, one per state, and a row of 25 per sub-button: 75 x 75 for three sub-buttons, 75 x
// 50 for two, 75 x 25 for Exit.
void TestToolbar::picturesAreCompiledIn()
{
    const QList<QPair<QString, QSize>> pictures = {
        {QStringLiteral("file.png"), {75, 75}},  {QStringLiteral("move.png"), {75, 75}},
        {QStringLiteral("act.png"), {75, 75}},   {QStringLiteral("links.png"), {75, 75}},
        {QStringLiteral("fave.png"), {75, 50}},  {QStringLiteral("help.png"), {75, 50}},
        {QStringLiteral("exit.png"), {75, 25}},  {QStringLiteral("stripes.png"), {50, 25}},
        {QStringLiteral("atrest.png"), {25, 25}},
    };
    for (const auto& [name, size] : pictures)
        QCOMPARE(Pictures::load(name).size(), size);
}

// Checks the fixed places of the buttons and the two lines that follow the width of the strip.
// Neighbouring cells share a column, so n sub-buttons take 24 * n + 1 pixels: 73 for three, 49 for
// two, 25 for one.
void TestToolbar::layoutOfTheStrip()
{
    Toolbar toolbar;
    QCOMPARE(toolbar.objectName(), QStringLiteral("pctToolbar"));
    QCOMPARE(toolbar.size(), QSize(561, 30));
    const QList<QRect> expected = {{8, 2, 73, 25},   {96, 2, 73, 25},  {184, 2, 73, 25}, {272, 2, 73, 25},
                                   {360, 2, 49, 25}, {424, 2, 49, 25}, {520, 2, 25, 25}};
    const QStringList names = {QStringLiteral("pctFile"), QStringLiteral("pctMove"), QStringLiteral("pctAct"),
                               QStringLiteral("pctLinks"), QStringLiteral("pctFave"), QStringLiteral("pctHelp"),
                               QStringLiteral("pctExit")};
    // The index picks the name, the rectangle and the enum value together, so both lists have to
    // stay in enum order.
    for (int i = 0; i < Toolbar::kButtonCount; ++i) {
        auto* b = toolbar.findChild<ButtonPicture*>(names[i]);
        QVERIFY2(b, qPrintable(names[i]));
        QCOMPARE(b->geometry(), expected[i]);
        // This compares addresses: the button has to point at the toolbar's own source picture,
        // and an equal copy would not pass.
        QCOMPARE(b->source(), &toolbar.source(static_cast<ToolbarButton>(i)));
    }
    QCOMPARE(toolbar.source(ToolbarButton::Move).Tag, QStringLiteral("A list of databases to search;Previous Page;Next Page"));

    auto* hiLite = toolbar.findChild<QFrame*>(QStringLiteral("lneHiLite"));
    auto* shadow = toolbar.findChild<QFrame*>(QStringLiteral("lneShadow"));
    QVERIFY(hiLite && shadow);
    // Qt holds back the resize event of a hidden widget until it is shown. The strip is shown
    // first so that the lines have followed when their geometry is read.
    toolbar.show();
    toolbar.resize(700, 30);
    QCOMPARE(hiLite->geometry(), QRect(0, 0, 700, 1));
    QCOMPARE(shadow->geometry(), QRect(0, 29, 700, 1));
    toolbar.resize(300, 30);
    QCOMPARE(shadow->geometry(), QRect(0, 29, 300, 1));
}

// The column shared by two cells counts for the left one: 24 belongs to sub-button 1 and 25 is the
// first of 2. The position is rounded before it is judged, so 24.4 becomes 24 and gives 1, while
// 24.6 becomes 25 and gives 2.
void TestToolbar::subButtonUnderTheMouse_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("k");
    QTest::newRow("left edge") << 0.0 << 1;
    QTest::newRow("last column of 1") << 24.0 << 1;
    QTest::newRow("first column of 2") << 25.0 << 2;
    QTest::newRow("last column of 2") << 48.0 << 2;
    QTest::newRow("first column of 3") << 49.0 << 3;
    QTest::newRow("right edge") << 72.0 << 3;
    QTest::newRow("fraction rounds down") << 24.4 << 1;
    QTest::newRow("fraction rounds up") << 24.6 << 2;
    QTest::newRow("just left of the picture") << -0.4 << 1;
    // The result is not limited to the sub-buttons that exist, so a caller can get 4 on a picture
    // of three.
    QTest::newRow("past the third") << 73.0 << 4;
}

void TestToolbar::subButtonUnderTheMouse()
{
    QFETCH(double, x);
    QFETCH(int, k);
    QCOMPARE(SubButtonAt(x), k);
}

// The tag is the one expected after drawing state s on a fresh toolbar. Only state 3 changes a
// letter, the one at position k; a pressed sub-button keeps its E.
void TestToolbar::drawSubButtonCopiesTheCellAndSetsTheFlag_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("s");
    QTest::addColumn<QString>("tag");
    QTest::newRow("file 1 pressed") << "File" << 1 << 2 << "EEE";
    QTest::newRow("move 2 disabled") << "Move" << 2 << 3 << "EDE";
    QTest::newRow("act 3 disabled") << "Act" << 3 << 3 << "EED";
    QTest::newRow("links 1 normal") << "Links" << 1 << 1 << "EEE";
    QTest::newRow("fave 2 disabled") << "Fave" << 2 << 3 << "ED";
    QTest::newRow("help 1 pressed") << "Help" << 1 << 2 << "EE";
    QTest::newRow("exit disabled") << "Exit" << 1 << 3 << "D";
}

// Draws one sub-button and checks the tag, the copied cell and the untouched rest of the picture,
// then draws it normal again.
void TestToolbar::drawSubButtonCopiesTheCellAndSetsTheFlag()
{
    QFETCH(QString, button);
    QFETCH(int, k);
    QFETCH(int, s);
    QFETCH(QString, tag);

    Toolbar toolbar;
    toolbar.InitToolbar();
    ButtonPicture* b = toolbar.button(buttonNamed(button));
    // Taken after InitToolbar and before the draw, as the reference for the columns that must not
    // change.
    const QImage before = b->picture().toImage();
    DrawSubButton(*b->source(), *b, k, s);
    QCOMPARE(b->Tag(), tag);
    QCOMPARE(SubButtonDisabled(*b, k), s == 3);
    // The whole 25 x 25 cell is copied, its edge columns included, and nothing else changes.
    const QImage after = b->picture().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage source = b->source()->picture.toImage().convertToFormat(QImage::Format_RGB32);
    // Cells lie 24 pixels apart in the button but 25 apart in the source. For Move 2 disabled, the
    // 25 columns from x = 24 must equal the source cell at x = 50, y = 25.
    QCOMPARE(after.copy(24 * (k - 1), 0, 25, 25), source.copy(25 * (s - 1), 25 * (k - 1), 25, 25));
    for (int x = 0; x < after.width(); ++x) {
        // Skips the columns of the drawn cell, including those it shares with its neighbours,
        // which the draw overwrites. For k = 2 these are 24 to 48.
        if (x >= 24 * (k - 1) && x < 24 * (k - 1) + 25)
            continue;
        for (int y = 0; y < after.height(); ++y)
            QCOMPARE(after.pixel(x, y), before.convertToFormat(QImage::Format_RGB32).pixel(x, y));
    }

    // Back to normal clears the flag again.
    DrawSubButton(*b->source(), *b, k, 1);
    // The other letters were E all along, so no D may be left anywhere in the tag.
    QVERIFY(!b->Tag().contains(QLatin1Char('D')));
}

// Checks that InitToolbar resets the tags as well as the pictures, and that drawing a sub-button
// beyond the last one changes nothing.
void TestToolbar::initToolbarDrawsEverythingEnabled()
{
    Toolbar toolbar;
    // All tags start as D, so an E found later must have been written by InitToolbar and cannot be
    // left from construction.
    for (ButtonPicture* b : toolbar.buttons())
        b->setTag(QString(b->subButtons(), QLatin1Char('D')));
    toolbar.InitToolbar();
    const QStringList tags = {"EEE", "EEE", "EEE", "EEE", "EE", "EE", "E"};
    for (int i = 0; i < Toolbar::kButtonCount; ++i) {
        ButtonPicture* b = toolbar.buttons().at(i);
        QCOMPARE(b->Tag(), tags[i]);
        QCOMPARE(shownStates(*b), QString(b->subButtons(), QLatin1Char('1')));
    }

    // A cell the source does not have draws nothing and sets no flag.
    ButtonPicture* fave = toolbar.button(ToolbarButton::Fave);
    const QImage before = fave->picture().toImage();
    // Fave's source is 50 pixels high, so a third row would begin at y = 50, just below the image.
    // The tag must also stay two letters long.
    DrawSubButton(*fave->source(), *fave, 3, 3);
    QCOMPARE(fave->Tag(), QStringLiteral("EE"));
    QCOMPARE(fave->picture().toImage(), before);
}

// A release counts when x lies from 0 to 24 times the pressed index and y from 0 to 25, both ends
// included. After a press on 1, x = 24 is on and 25 is off; after a press on 3 the limit is 72,
// and everything to the left of it counts too.
void TestToolbar::releaseOnButton_data()
{
    QTest::addColumn<int>("pressedIndex");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("on");
    QTest::newRow("inside 1") << 1 << 12 << 12 << true;
    QTest::newRow("right edge of 1") << 1 << 24 << 0 << true;
    QTest::newRow("past 1") << 1 << 25 << 0 << false;
    QTest::newRow("over 1 after pressing 3") << 3 << 0 << 25 << true;
    QTest::newRow("right edge of 3") << 3 << 72 << 12 << true;
    QTest::newRow("left of the picture") << 2 << -1 << 12 << false;
    QTest::newRow("above") << 2 << 30 << -1 << false;
    QTest::newRow("below") << 2 << 30 << 26 << false;
}

// Asks ReleaseOnButton() directly, without sending a release. It is not told the sub-button and
// judges by the one recorded at the press, so the press must come first.
void TestToolbar::releaseOnButton()
{
    QFETCH(int, pressedIndex);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, on);

    Toolbar toolbar;
    toolbar.InitToolbar();
    toolbar.show();
    ButtonPicture* act = toolbar.button(ToolbarButton::Act);
    // Presses the middle of the sub-button's cell: x = 12, 36 or 60 for 1, 2 or 3.
    QTest::mousePress(act, Qt::LeftButton, {}, QPoint(24 * (pressedIndex - 1) + 12, 12));
    QCOMPARE(toolbar.press().PressedIndex(), pressedIndex);
    QCOMPARE(toolbar.press().ReleaseOnButton(x, y), on);
}

// Each row is a small script, played on a fresh toolbar, with the state expected after its last
// step. An x of 12, 30 or 60 lies on sub-button 1, 2 or 3. Shown and tags are both given because
// they differ while a sub-button is held: the picture has a 2 but the tag still has an E.
void TestToolbar::pressAndRelease_data()
{
    // steps: "<button> <action> [x [y]]" separated by ";". Actions: press, rpress (right
    // button), move, release, rrelease, disable k (drawn disabled, as a busy tick does).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("actions");   // "<button> <k>" of every release that acts
    QTest::addColumn<bool>("pressActive");
    QTest::addColumn<QString>("shown");         // "<button>=<states>" of the buttons that matter
    QTest::addColumn<QString>("tags");

    QTest::newRow("left press on enabled shows it pressed") << "Move press 30" << QStringList() << true
                                                            << "Move=121" << "Move=EEE";
    QTest::newRow("left press and release on it acts") << "Move press 30; Move release 30 12" << QStringList{"Move 2"}
                                                       << false << "Move=111" << "Move=EEE";
    QTest::newRow("press on disabled draws nothing")
        << "Move disable 2; Move press 30; Move release 30 12" << QStringList() << false << "Move=131" << "Move=EDE";
    QTest::newRow("right button ignored") << "Act rpress 12; Act rrelease 12 12" << QStringList() << false << "Act=111"
                                          << "Act=EEE";
    // The right release does not end the left press, so the sub-button stays down and the press
    // stays active.
    QTest::newRow("right release of a left press ignored")
        << "Act press 12; Act rrelease 12 12" << QStringList() << true << "Act=211" << "Act=EEE";
    QTest::newRow("pressed image stays wherever the mouse goes")
        << "File press 60; File move 200 40; File move 5 5" << QStringList() << true << "File=112" << "File=EEE";
    QTest::newRow("release off the button redraws up, does nothing")
        << "File press 30; File move 200 12; File release 200 12" << QStringList() << false << "File=111" << "File=EEE";
    // Sub-button 2 ends at x = 48, so 49 is the first column that no longer counts.
    QTest::newRow("release right of the pressed sub-button")
        << "File press 30; File release 49 12" << QStringList() << false << "File=111" << "File=EEE";
    QTest::newRow("release below the button") << "File press 30; File release 30 26" << QStringList() << false
                                              << "File=111" << "File=EEE";
    // The action comes from the sub-button that was pressed and not from the one under the
    // release, so this reports 3 although x = 5 lies on 1.
    QTest::newRow("press 3 release over 1 runs 3") << "Act press 60; Act move 5 5; Act release 5 5"
                                                   << QStringList{"Act 3"} << false << "Act=111" << "Act=EEE";
    QTest::newRow("release on the last column of the pressed") << "Links press 30; Links release 48 25"
                                                               << QStringList{"Links 2"} << false << "Links=111"
                                                               << "Links=EEE";
    // The ignored release leaves the press active with its sub-button drawn disabled. The next
    // rows start from this state.
    QTest::newRow("disabled while held: release ignored")
        << "Act press 60; Act disable 3; Act release 60 12" << QStringList() << true << "Act=113" << "Act=EED";
    // The second press only clears the old one: Act 3 is drawn normal, which also turns its D back
    // into E, and File is not pressed. The release that follows therefore has nothing to act on.
    QTest::newRow("a second press while one is active ends it")
        << "Act press 60; Act disable 3; Act release 60 12; File press 12; File release 12 12" << QStringList() << false
        << "Act=111 File=111" << "Act=EEE File=EEE";
    QTest::newRow("a second press redraws the earlier one up and records nothing")
        << "Act press 60; Act disable 3; Act release 60 12; Act press 12" << QStringList() << false << "Act=111"
        << "Act=EEE";
    QTest::newRow("the stale sub-button never runs on the same picture")
        << "Act press 60; Act disable 3; Act release 60 12; Act press 12; Act release 12 12" << QStringList() << false
        << "Act=111" << "Act=EEE";
    QTest::newRow("after that a press works again")
        << "Act press 60; Act disable 3; Act release 60 12; File press 12; File release 12 12; File press 12; File release 12 12"
        << QStringList{"File 1"} << false << "File=111" << "File=EEE";
    QTest::newRow("a quick second click acts again")
        << "Help press 3; Help release 3 3; Help press 3; Help release 3 3" << QStringList{"Help 1", "Help 1"} << false
        << "Help=11" << "Help=EE";
    QTest::newRow("exit") << "Exit press 12; Exit release 12 12" << QStringList{"Exit 1"} << false << "Exit=1"
                          << "Exit=E";
    QTest::newRow("two buttons one after the other")
        << "Fave press 30; Fave release 30 3; Help press 3; Help release 3 3" << QStringList{"Fave 2", "Help 1"} << false
        << "Fave=11 Help=11" << "Fave=EE Help=EE";
}

// Plays the steps of a row, collecting the releases that act, then compares the actions, the press
// state, the pixels and the tags.
void TestToolbar::pressAndRelease()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, actions);
    QFETCH(bool, pressActive);
    QFETCH(QString, shown);
    QFETCH(QString, tags);

    Toolbar toolbar;
    toolbar.InitToolbar();
    toolbar.show();
    QStringList acted;
    // Sender and receiver live in the same thread, so the lambda runs during the mouse call and
    // the list is up to date as soon as that call returns.
    connect(&toolbar, &Toolbar::subButtonReleased, this,
            [&acted](ToolbarButton b, int k) { acted.append(kNames[int(b)] + QLatin1Char(' ') + QString::number(k)); });

    for (const QString& step : steps.split(QLatin1Char(';'))) {
        // simplified() removes the blank after each semicolon, which would otherwise become an
        // empty first word and shift the others.
        const QStringList words = step.simplified().split(QLatin1Char(' '));
        ButtonPicture* b = toolbar.button(buttonNamed(words[0]));
        const QString action = words[1];
        // value() gives an empty string for a missing word and toInt() turns that into 0, so steps
        // may leave out the numbers they do not use.
        const int x = words.value(2).toInt();
        const int y = words.value(3).toInt();
        if (action == QLatin1String("press") || action == QLatin1String("rpress")) {
            const Qt::MouseButton mouse = action == QLatin1String("press") ? Qt::LeftButton : Qt::RightButton;
            const int before = int(acted.size());
            // A press is sent at height 12 whatever the row says; only x is read from the step.
            QTest::mousePress(b, mouse, {}, QPoint(x, 12));
            QCOMPARE(acted.size(), before); // a press never acts by itself
        } else if (action == QLatin1String("release") || action == QLatin1String("rrelease")) {
            QTest::mouseRelease(b, action == QLatin1String("release") ? Qt::LeftButton : Qt::RightButton, {}, QPoint(x, y));
        } else if (action == QLatin1String("move")) {
            sendMouse(b, QEvent::MouseMove, Qt::NoButton, QPointF(x, y));
        } else if (action == QLatin1String("disable")) {
            // Here x is the number of the sub-button and not a position. Drawing it directly
            // leaves the recorded press alone, which is what the rows that disable a held
            // sub-button need.
            DrawSubButton(*b->source(), *b, x, SubButtonState::Disabled);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

    QCOMPARE(acted, actions);
    QCOMPARE(toolbar.press().PressActive(), pressActive);
    for (const QString& item : shown.split(QLatin1Char(' '))) {
        const QStringList parts = item.split(QLatin1Char('='));
        QCOMPARE(shownStates(*toolbar.button(buttonNamed(parts[0]))), parts[1]);
    }
    for (const QString& item : tags.split(QLatin1Char(' '))) {
        const QStringList parts = item.split(QLatin1Char('='));
        QCOMPARE(toolbar.button(buttonNamed(parts[0]))->Tag(), parts[1]);
    }
}

// Checks which sub-buttons stay enabled during work, Act 3 and Exit, and in what order ShowNotBusy
// brings the others back around its callback.
void TestToolbar::busyAndIdleDrawings()
{
    Toolbar toolbar;
    toolbar.InitToolbar();
    toolbar.ShowBusy();
    const QStringList busyTags = {"DDD", "DDD", "DDE", "DDD", "DD", "DD", "E"};
    for (int i = 0; i < Toolbar::kButtonCount; ++i) {
        ButtonPicture* b = toolbar.buttons().at(i);
        QCOMPARE(b->Tag(), busyTags[i]);
        QString states = busyTags[i];
        // Turns the expected tag into the expected digits, so DDE becomes 331; tag and picture
        // have to agree.
        states.replace(QLatin1Char('D'), QLatin1Char('3')).replace(QLatin1Char('E'), QLatin1Char('1'));
        QCOMPARE(shownStates(*b), states);
    }

    // The Scan sub-button is left to the callback, which runs after Act 1 and 2 and
    // before the rest of Links, Fave, Help and Cancel.
    QStringList tagsSeenByCallback;
    // The callback records the tags halfway: Act 3 is still enabled and Links, Fave and Help are
    // still disabled. It then draws Links 1 itself.
    toolbar.ShowNotBusy([&] {
        for (ButtonPicture* b : toolbar.buttons())
            tagsSeenByCallback.append(b->Tag());
        toolbar.DrawSubButton(ToolbarButton::Links, 1, SubButtonState::Disabled);
    });
    QCOMPARE(tagsSeenByCallback, (QStringList{"EEE", "EEE", "EEE", "DDD", "DD", "DD", "E"}));
    // Act 3 turns to D after the callback, as the tags seen there still had EEE. Links 1 keeps the
    // D drawn by the callback, so ShowNotBusy must not enable it afterwards.
    const QStringList idleTags = {"EEE", "EEE", "EED", "DEE", "EE", "EE", "E"};
    for (int i = 0; i < Toolbar::kButtonCount; ++i)
        QCOMPARE(toolbar.buttons().at(i)->Tag(), idleTags[i]);
    QCOMPARE(shownStates(*toolbar.button(ToolbarButton::Act)), QStringLiteral("113"));
    QCOMPARE(shownStates(*toolbar.button(ToolbarButton::Links)), QStringLiteral("311"));
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after it
// for the slots to be found.
QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
