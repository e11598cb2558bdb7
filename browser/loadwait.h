#pragma once

#include <functional>

#include <QObject>
#include <QString>

class Webster;
namespace EventWait {
class Waiter;
}

// One load through the browser component, waited for on the event loop: the wait that
// the fetcher's page loop and the scan command share. The time-out is counted in real
// seconds only while the server is reached and answers (Connecting and Waiting). While
// the page arrives, only a stall ends it: less than Transfer::kStallBytes in a span of
// Transfer::stallSeconds(time-out), so a slow page that keeps coming is limited by its
// size alone. The wait sleeps until the component's state or length moves, a time-out
// or stall span is up, wake() is called or the program ends.
class LoadWait : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Loaded,      // state 0: the page is on view
        Cut,         // stopped at a size limit (the component's or the caller's, see cutShort)
        Unreachable, // state 5: the server could not be reached (see reason)
        Failed,      // state 7: any other failure (see reason)
        Cancelled,   // state 6 for any other cause (Skip, or CancelLoad from elsewhere)
        TimedOut,    // no answer within the time-out, or a stall (see stalled()); the load has been cancelled
        Ended,       // the caller's ending test held, or the program is ending
    };

    explicit LoadWait(Webster* webster, QObject* parent = nullptr);

    // Seconds the server may take to be reached and to answer; below 1 counts as 1.
    void setTimeoutSeconds(qint64 seconds) { m_timeoutSeconds = qMax<qint64>(1, seconds); }
    // Checked whenever the wait wakes: once it holds, load() returns Ended and leaves the
    // load to the caller. The program ending does the same without it. A test that turns
    // to hold while the load goes on is seen once the load moves or wake() is called.
    void setEnding(std::function<bool()> ending) { m_ending = std::move(ending); }
    // Wakes the load under way to check the ending test at once (from Quit, say); without
    // a load under way it does nothing. Cancelling the load wakes it as well.
    void wake();

    // Loads address and returns when the load is over; the component keeps whatever
    // page it has on view. Handlers of other events run meanwhile, on the event loop.
    Outcome load(const QString& address);
    // From a handler of received(): cancels the load, and load() returns Cut.
    void cutShort();

    // Why the last load failed, in the component's words ("" when it gave none).
    QString reason() const { return m_reason; }
    // Whether the last load put a page of its own in the component (it may have been cut
    // or cancelled); false leaves the previous page on view.
    bool pageArrived() const { return m_pageArrived; }
    // Whether the last load failed (Unreachable or Failed) because the server broke the
    // connection: reset it, or closed it before or in the middle of the reply.
    bool connectionLost() const { return m_connectionLost; }
    // Whether the last load timed out because the page stalled while it arrived; reason()
    // then says so.
    bool stalled() const { return m_stalled; }

Q_SIGNALS:
    // The load began to connect (state 1), each time it turns to it.
    void connecting();
    // Connected, the reply's first byte awaited (state 2), each time it turns to it.
    void waiting();
    // The page is arriving (state 3) and has reached bytes, each time that figure moves.
    void received(qint64 bytes);

private:
    bool ending() const;
    // The load's state machine: starts the load and follows it, asleep on waiter between
    // the component's moves, to its outcome.
    Outcome follow(const QString& address, EventWait::Waiter& waiter);

    Webster* m_webster;
    EventWait::Waiter* m_waiter = nullptr; // the wait of the load under way
    bool m_wakeAsked = false;
    std::function<bool()> m_ending;
    qint64 m_timeoutSeconds = 30;
    QString m_reason;
    bool m_pageArrived = false;
    bool m_cutShort = false;
    bool m_connectionLost = false;
    bool m_stalled = false;
};
