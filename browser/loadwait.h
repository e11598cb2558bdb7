#pragma once

#include <functional>

#include <QObject>
#include <QString>

class Webster;

// One load through the browser component, waited for on the event loop: the wait that
// the fetcher's page loop and the scan command share. The time-out is counted in real
// seconds only while the server is reached and answers (states 1 and 2). While the page
// arrives, only a stall ends it: less than Transfer::kStallBytes in a span of
// Transfer::stallSeconds(time-out), so a slow page that keeps coming is limited by its
// size alone.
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
    // Checked after every wait: once it holds, load() returns Ended and leaves the load
    // to the caller. The program ending does the same without it.
    void setEnding(std::function<bool()> ending) { m_ending = std::move(ending); }

    // Loads address and returns when the load is over; the component keeps whatever
    // page it has on view. Waits sleep on the event loop, 10 ms at most at a time.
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

    Webster* m_webster;
    std::function<bool()> m_ending;
    qint64 m_timeoutSeconds = 30;
    QString m_reason;
    bool m_pageArrived = false;
    bool m_cutShort = false;
    bool m_connectionLost = false;
    bool m_stalled = false;
};
