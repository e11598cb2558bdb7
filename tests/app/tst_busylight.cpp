/*
 * Checks the busy light and the toolbar that follows it, from the bare indicator up to a real
 * window loading a slow page. The first tests call Tick on a BusyIndicator that draws into a 25 by
 * 25 box, and compare the pixels with cut-outs of its own pictures. The window tests stop the
 * state light's timer, put a RecordingBrowser in place of the real browser and call StateLightTick
 * by hand, so the number of ticks is exact. The last test leaves the timer and the real loader
 * running and waits for the result.
 */
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

#include "appfixture.h"
#include "busyindicator.h"
#include "frmquorvel.h"
#include "picturebox.h"
#include "recordingbrowser.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

// QImage comparison also takes the format into account, so the helpers here all convert to RGB32
// before their results are compared.
QImage lightImage(const PictureBox* light)
{
    return light->picture().toImage().convertToFormat(QImage::Format_RGB32);
}

// Cuts the 25 pixel wide window that a tick at this offset draws. The stripes are 50 wide, so even
// offset 24 (columns 24 to 48) stays inside the picture.
QImage stripesAt(const BusyIndicator& busy, int offset)
{
    return busy.stripes().toImage().convertToFormat(QImage::Format_RGB32).copy(offset, 0, 25, 25);
}

QImage atRest(const BusyIndicator& busy)
{
    return busy.atRest().toImage().convertToFormat(QImage::Format_RGB32);
}

// Paints a mark into the light, so that a tick that draws anything shows.
void markLight(PictureBox* light)
{
    QPixmap mark(25, 25);
    mark.fill(Qt::magenta);
    light->copyBlock(mark, QRect(0, 0, 25, 25), QPoint(0, 0));
}

// One string per button and one letter per sub-button, E for enabled and D for disabled. Just two
// of the 17 letters are E, the sub-buttons that cancel a load and leave the program.
const QStringList kBusyTags = {"DDD", "DDD", "DDE", "DDD", "DD", "DD", "E"};

} // namespace

class TestBusyLight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void busyRule_data();
    void busyRule();
    void stripesRunThroughTheirOffsets();
    void firstIdleTickRestsTheLightLaterOnesDrawNothing();
    void toolbarFollowsTheLoadState_data();
    void toolbarFollowsTheLoadState();
    void onlyCancelAndExitWorkWhileBusy();
    void slowPageLightsUpAndCancelEndsIt();
};

void TestBusyLight::busyRule_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("busy");
    QTest::newRow("loaded") << 0 << false;
    QTest::newRow("connecting") << 1 << true;
    QTest::newRow("waiting") << 2 << true;
    QTest::newRow("receiving") << 3 << true;
    QTest::newRow("busy") << 4 << true;
    QTest::newRow("failed") << 5 << false;
    QTest::newRow("cancelled") << 6 << false;
    QTest::newRow("other failure") << 7 << false;
    // The two rows outside 0 to 7 pin down that an unknown state counts as idle, so it cannot
    // leave the light running.
    QTest::newRow("out of range above") << 8 << false;
    QTest::newRow("out of range below") << -1 << false;
}

void TestBusyLight::busyRule()
{
    QFETCH(int, state);
    QFETCH(bool, busy);
    QCOMPARE(BusyIndicator::IsBusy(state), busy);

    PictureBox light(QSize(25, 25));
    BusyIndicator indicator(&light);
    // A new indicator has not been busy yet, so an idle state gives None here; NotBusy is kept for
    // the first idle tick after a busy one.
    QCOMPARE(indicator.Tick(state), busy ? BusyIndicator::Drawing::Busy : BusyIndicator::Drawing::None);
    QCOMPARE(indicator.WasBusy(), busy);
}

void TestBusyLight::stripesRunThroughTheirOffsets()
{
    PictureBox light(QSize(25, 25));
    BusyIndicator busy(&light);
    QCOMPARE(busy.stripes().size(), QSize(50, 25));
    // Each tick moves on by 2. After 24 the next offset would be 26, past the 25 pixel window, so
    // the list goes back to 0.
    const QList<int> offsets = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 0, 2};
    for (int i = 0; i < offsets.size(); ++i) {
        QCOMPARE(busy.Tick(3), BusyIndicator::Drawing::Busy);
        QVERIFY2(lightImage(&light) == stripesAt(busy, offsets[i]), qPrintable(QStringLiteral("tick %1").arg(i)));
        // StripeOffset is already advanced when Tick returns and is not wrapped yet: after drawing
        // at 24 it reads 26, and the next tick turns that into 0.
        QCOMPARE(busy.StripeOffset(), offsets[i] + 2);
    }
    // A pause does not restart the animation: the next load goes on from where it stopped.
    QCOMPARE(busy.Tick(0), BusyIndicator::Drawing::NotBusy);
    QCOMPARE(busy.Tick(1), BusyIndicator::Drawing::Busy);
    // The loop's last two ticks drew at 0 and 2, so the offset stood at 4 when the pause began.
    QCOMPARE(lightImage(&light), stripesAt(busy, 4));
}

void TestBusyLight::firstIdleTickRestsTheLightLaterOnesDrawNothing()
{
    PictureBox light(QSize(25, 25));
    BusyIndicator busy(&light);
    markLight(&light);
    QCOMPARE(busy.Tick(0), BusyIndicator::Drawing::None); // idle from the start
    // The mark is still there, which shows that None really means nothing was drawn, not even the
    // resting picture.
    QVERIFY(lightImage(&light) != atRest(busy));

    QCOMPARE(busy.Tick(2), BusyIndicator::Drawing::Busy);
    QVERIFY(busy.WasBusy());
    QCOMPARE(busy.Tick(6), BusyIndicator::Drawing::NotBusy);
    QVERIFY(!busy.WasBusy());
    QCOMPARE(lightImage(&light), atRest(busy));

    markLight(&light);
    const QImage marked = lightImage(&light);
    QCOMPARE(busy.Tick(0), BusyIndicator::Drawing::None);
    QCOMPARE(busy.Tick(5), BusyIndicator::Drawing::None);
    QCOMPARE(lightImage(&light), marked);
}

void TestBusyLight::toolbarFollowsTheLoadState_data()
{
    QTest::addColumn<QList<int>>("states");       // one tick each
    QTest::addColumn<int>("links");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("light");           // "stripes N" (N steps on from where it stood) or "rest"

    QTest::newRow("busy tick") << QList<int>{3} << 0 << kBusyTags << "stripes 0";
    // Three busy ticks draw at offsets 0, 2 and 4, and the last one is what the light shows.
    QTest::newRow("still busy") << QList<int>{1, 2, 4} << 0 << kBusyTags << "stripes 4";
    // The rows with and without links differ in the first letter of the fourth button, which is
    // enabled only when the page has links.
    QTest::newRow("idle after busy, page without links")
        << QList<int>{3, 0} << 0 << QStringList{"EEE", "EEE", "EED", "DEE", "EE", "EE", "E"} << "rest";
    QTest::newRow("idle after busy, page with links")
        << QList<int>{3, 0} << 5 << QStringList{"EEE", "EEE", "EED", "EEE", "EE", "EE", "E"} << "rest";
    QTest::newRow("failed load is idle") << QList<int>{2, 5} << 3
                                         << QStringList{"EEE", "EEE", "EED", "EEE", "EE", "EE", "E"} << "rest";
}

void TestBusyLight::toolbarFollowsTheLoadState()
{
    QFETCH(QList<int>, states);
    QFETCH(int, links);
    QFETCH(QStringList, tags);
    QFETCH(QString, light);

    AppFolder folder;
    folder.write(QStringLiteral("startup.htm"), "<html><title>start</title></html>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    // A tick while the start-up page loaded (a busy machine) is drawn over first.
    QTRY_VERIFY(!window.busyIndicator()->WasBusy());
    // From here on the light ticks only when the test calls StateLightTick; a timer tick in
    // between would shift the expected stripes.
    window.stateLightTimer()->stop();
    RecordingBrowser browser;
    browser.linkCount = links;
    window.setBrowserCommands(&browser);
    // A busy start-up may have moved the stripes on: count from where they stand.
    const auto stepOn = [start = window.busyIndicator()->StripeOffset()](int steps) {
        // Follows the indicator's wrap. From a start of 4, two steps give 8; from 24, one step
        // gives 26 and so 0; a start left at 26 counts as 0.
        int offset = start >= 25 ? 0 : start;
        for (int i = 0; i < steps; ++i)
            offset = offset + 2 >= 25 ? 0 : offset + 2;
        return offset;
    };

    for (int state : states) {
        browser.loadState = state;
        window.StateLightTick();
    }
    QCOMPARE(toolbarTags(window.toolbar()), tags);
    QVERIFY(drawingsMatchFlags(window.toolbar()));
    const BusyIndicator& busy = *window.busyIndicator();
    // "stripes " is 8 characters long, so mid(8) leaves the number. It is in pixels and a step is
    // 2 pixels: "stripes 4" means two steps.
    const QImage expected = light == QLatin1String("rest") ? atRest(busy) : stripesAt(busy, stepOn(light.mid(8).toInt() / 2));
    QCOMPARE(lightImage(window.stateLight()), expected);

    // Idle ticks after that change nothing at all.
    if (light == QLatin1String("rest")) {
        // Draws one sub-button in a state that its flag does not call for. If an idle tick redrew
        // the toolbar, this would be put right and the check below would fail.
        window.toolbar()->DrawSubButton(ToolbarButton::Help, 2, 2);
        markLight(window.stateLight());
        const QImage marked = lightImage(window.stateLight());
        window.StateLightTick();
        QCOMPARE(lightImage(window.stateLight()), marked);
        QVERIFY(cellShows(window.toolbar()->button(ToolbarButton::Help), 2, 2));
    }
}

void TestBusyLight::onlyCancelAndExitWorkWhileBusy()
{
    AppFolder folder;
    folder.write(QStringLiteral("startup.htm"), "<html><title>start</title></html>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QTRY_VERIFY(!window.busyIndicator()->WasBusy());
    window.stateLightTimer()->stop();
    RecordingBrowser browser;
    window.setBrowserCommands(&browser);
    browser.loadState = 3;
    window.StateLightTick();

    Toolbar* toolbar = window.toolbar();
    for (ButtonPicture* b : toolbar->buttons()) {
        ToolbarButton which;
        QVERIFY(toolbar->find(b, &which));
        // Exit closes the window, so it is left for the end, after the other sub-buttons have had
        // their click.
        if (which == ToolbarButton::Exit)
            continue;
        for (int k = 1; k <= b->subButtons(); ++k)
            clickSubButton(toolbar, which, k);
    }
    // Each sub-button but Exit was clicked once, so a single recorded call shows that the disabled
    // ones ignored theirs.
    QCOMPARE(browser.calls, QStringList{"CancelLoad"});
    QCOMPARE(browser.hourglass, QList<bool>{true});
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(window.focusWidget(), window.urlBox());

    clickSubButton(toolbar, ToolbarButton::Exit, 1);
    QVERIFY(!window.isVisible());
    QVERIFY(EventWait::programEnding());
}

void TestBusyLight::slowPageLightsUpAndCancelEndsIt()
{
    TestHttpServer server;
    TestHttpServer::Reply slow = makeReply("HTTP/1.1 200 OK", QByteArray("<html><title>slow</title><body>") +
                                                                  QByteArray(4000, 'x') + "</body></html>");
    slow.chunkSize = 100;
    slow.chunkDelayMs = 100; // about four seconds in all
    server.setReply(QStringLiteral("/slow.htm"), slow);

    AppFolder folder;
    folder.write(QStringLiteral("startup.htm"), "<html><title>start</title></html>");
    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();

    window.urlBox()->clear(); // it shows the start-up page's address
    QTest::keyClicks(window.urlBox(), server.url(QStringLiteral("/slow.htm")));
    QTest::keyClick(window.urlBox(), Qt::Key_Return);
    QTRY_COMPARE(toolbarTags(window.toolbar()), kBusyTags);
    const BusyIndicator& busy = *window.busyIndicator();
    QTRY_VERIFY(busy.StripeOffset() >= 6); // the light runs
    // The offset has already moved on past the last drawing, so the picture on the light is the
    // one 2 pixels earlier. No events run between the wait and this line, so no tick can slip in.
    QVERIFY(lightImage(window.stateLight()) == stripesAt(busy, busy.StripeOffset() - 2));

    clickSubButton(window.toolbar(), ToolbarButton::Act, 3);
    // The load state is 6 as soon as the click returns, while the toolbar changes on the next tick
    // and therefore has to be waited for.
    QCOMPARE(window.webster()->LoadState(), 6);
    QTRY_COMPARE(toolbarTags(window.toolbar()), (QStringList{"EEE", "EEE", "EED", "DEE", "EE", "EE", "E"}));
    QCOMPARE(lightImage(window.stateLight()), atRest(busy));
    QVERIFY(drawingsMatchFlags(window.toolbar()));
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(TestBusyLight)
#include "tst_busylight.moc"
