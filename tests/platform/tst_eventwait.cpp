#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "eventwait.h"
#include "wakeups.h"

// A sender of a plain signal for the waits to wake on.
class Ping : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void pinged();
};

class TestEventWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { EventWait::resetProgramEnding(); }

    void signalWakesTheWait()
    {
        Ping ping;
        bool done = false;
        QTimer::singleShot(20, &ping, [&] {
            done = true;
            Q_EMIT ping.pinged();
        });
        EventWait::Waiter waiter;
        waiter.wakeOn(&ping, &Ping::pinged);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waiter.waitUntil([&] { return done; }, 10000));
        QVERIFY(clock.elapsed() < 5000);
    }

    void deadlineEndsTheWait()
    {
        EventWait::Waiter waiter;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!waiter.waitUntil([] { return false; }, 50));
        QVERIFY(clock.elapsed() >= 45);
        QVERIFY(waiter.sleep(30));
    }

    // A wake that comes before the wait is not lost.
    void earlyWakeIsKept()
    {
        EventWait::Waiter waiter;
        waiter.wake();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!waiter.sleep(10000));
        QVERIFY(clock.elapsed() < 5000);
    }

    // The program's end wakes every wait under way, the inner and the outer one.
    void programEndWakesNestedWaits()
    {
        EventWait::Waiter outer;
        bool innerReturned = false;
        QTimer::singleShot(0, [&] {
            EventWait::Waiter inner;
            QTimer::singleShot(20, [] { EventWait::endProgram(0); });
            inner.sleep(10000);
            innerReturned = true;
        });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!outer.sleep(10000));
        QVERIFY(innerReturned);
        QVERIFY(clock.elapsed() < 5000);
    }

    // The program's end told the application to exit; a test that undoes it waits again.
    void waitAfterTheEndWasUndoneStillWakes()
    {
        EventWait::endProgram(0);
        EventWait::resetProgramEnding();
        Ping ping;
        bool done = false;
        QTimer::singleShot(20, &ping, [&] {
            done = true;
            Q_EMIT ping.pinged();
        });
        EventWait::Waiter waiter;
        waiter.wakeOn(&ping, &Ping::pinged);
        QVERIFY(waiter.waitUntil([&] { return done; }, 5000));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waiter.sleep(100));
        QVERIFY(clock.elapsed() >= 90);
    }

    // Once the application was told to exit outside its own loop (a test that unloads a
    // window and loads another), no event loop runs: the waits still sleep and wake,
    // and never spin. Last, since the application stays told so.
    void waitsSleepAfterAnExitOutsideTheMainLoop()
    {
        EventWait::endProgram(0);
        EventWait::resetProgramEnding();
        WakeUps wakeUps;
        EventWait::Waiter waiter;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waiter.sleep(300));
        QVERIFY(clock.elapsed() >= 295);
        Ping ping;
        bool done = false;
        QTimer::singleShot(20, &ping, [&] {
            done = true;
            Q_EMIT ping.pinged();
        });
        waiter.wakeOn(&ping, &Ping::pinged);
        QVERIFY(waiter.waitUntil([&] { return done; }, 10000));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(wakeUps.count() < 20, qPrintable(QString::number(wakeUps.count())));
    }
};

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
