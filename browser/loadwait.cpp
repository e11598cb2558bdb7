/*
 * Runs one load of the browser component to its end without returning to the caller, by looking at
 * the component's state, acting on it and sleeping until something moves. load() clears what the
 * last load left and sets up the waiter, then follow() starts the load and loops until a state, a
 * time limit or the ending test gives an outcome. cutShort() and wake() are called from handlers
 * that run meanwhile and reach the loop through flags it checks.
 */
#include "loadwait.h"

#include <utility>

#include <QElapsedTimer>

#include "eventwait.h"
#include "transfer.h"
#include "webster.h"

LoadWait::LoadWait(Webster* webster, QObject* parent)
    : QObject(parent)
    , m_webster(webster)
{
    connect(m_webster, &Webster::DocumentChanged, this, [this] { m_pageArrived = true; });
}

// An unset m_ending is tested first, since calling an empty std::function throws.
bool LoadWait::ending() const
{
    return EventWait::programEnding() || (m_ending && m_ending());
}

void LoadWait::cutShort()
{
    m_cutShort = true;
    m_webster->CancelLoad();
}

// Waking alone is not enough: the flag makes the sleep's condition hold even when neither state
// nor length has moved.
void LoadWait::wake()
{
    if (!m_waiter)
        return;
    m_wakeAsked = true;
    m_waiter->wake();
}

LoadWait::Outcome LoadWait::load(const QString& address)
{
    m_reason.clear();
    m_pageArrived = false;
    m_cutShort = false;
    m_connectionLost = false;
    m_stalled = false;
    m_wakeAsked = false;
    EventWait::Waiter waiter;
    waiter.wakeOn(m_webster, &Webster::loadStateChanged);
    waiter.wakeOn(m_webster, &Webster::contentLengthChanged);
    // A handler may start another load inside this one. The outer waiter is put back afterwards,
    // so m_waiter never points at a local that is gone.
    EventWait::Waiter* const outer = std::exchange(m_waiter, &waiter);
    const Outcome outcome = follow(address, waiter);
    m_waiter = outer;
    return outcome;
}

LoadWait::Outcome LoadWait::follow(const QString& address, EventWait::Waiter& waiter)
{
    // Done matches neither counted state, so time spent inside LoadURL is charged to no limit.
    int previousState = Transfer::Done;
    qint64 lastLength = 0;
    // Milliseconds spent connecting and waiting; the time the page takes to arrive is
    // left out, however often the load turns back to waiting.
    const qint64 timeoutMs = m_timeoutSeconds * 1000;
    qint64 waitedMs = 0;
    // The span of arrival under way: when it began and the length it began at.
    const qint64 stallMs = qint64(Transfer::stallSeconds(m_timeoutSeconds)) * 1000;
    qint64 spanMs = 0;
    qint64 spanStart = -1;
    QElapsedTimer clock;
    clock.start();
    m_webster->LoadURL(address, 0);
    auto timedOut = [&] {
        if (waitedMs < timeoutMs)
            return false;
        m_webster->CancelLoad();
        return true;
    };
    for (;;) {
        // The time since the last look went to the state seen then.
        const qint64 step = clock.restart();
        // With a 30 s time-out, 12 s connecting, 5 s receiving and 18 s waiting make waitedMs
        // 30000: timed out, though 35 s have passed.
        if (previousState == Transfer::Connecting || previousState == Transfer::Waiting)
            waitedMs += step;
        else if (previousState == Transfer::Receiving && spanStart >= 0)
            spanMs += step;
        if (ending())
            return Outcome::Ended;
        const int state = m_webster->LoadState();
        switch (state) {
        case Transfer::Done:
            return Outcome::Loaded;
        case Transfer::Connecting:
            if (previousState != Transfer::Connecting)
                Q_EMIT connecting();
            if (timedOut())
                return Outcome::TimedOut;
            break;
        case Transfer::Waiting:
            if (previousState != Transfer::Waiting)
                Q_EMIT waiting();
            if (timedOut())
                return Outcome::TimedOut;
            break;
        case Transfer::Receiving: {
            const qint64 n = m_webster->ContentLength();
            if (n != lastLength)
                Q_EMIT received(n);
            // Looked at right after received(), whose handler may have called cutShort();
            // otherwise the cancelled state would be reported as Cancelled.
            if (m_cutShort)
                return Outcome::Cut;
            lastLength = n;
            // Only the first look at Receiving opens a span here. A turn back to Waiting pauses
            // spanMs but keeps it.
            if (spanStart < 0) {
                spanStart = n;
                spanMs = 0;
            } else if (spanMs >= stallMs) {
                if (n - spanStart < Transfer::kStallBytes) {
                    m_webster->CancelLoad();
                    m_stalled = true;
                    m_reason = QStringLiteral("less than %1 bytes came in %2 s")
                                   .arg(Transfer::kStallBytes)
                                   .arg(stallMs / 1000);
                    return Outcome::TimedOut;
                }
                spanStart = n;
                spanMs = 0;
            }
            break;
        }
        case Transfer::Failed:
            m_reason = m_webster->LoadError();
            m_connectionLost = m_webster->ConnectionWasLost();
            return Outcome::Unreachable;
        // PageWasCut() counts only if a document came during this load; a cancel before that is
        // Cancelled.
        case Transfer::Cancelled:
            // The component stopped the page at its limit itself.
            if (m_pageArrived && m_webster->PageWasCut())
                return Outcome::Cut;
            return Outcome::Cancelled;
        case Transfer::OtherFailure:
            m_reason = m_webster->LoadError();
            m_connectionLost = m_webster->ConnectionWasLost();
            return Outcome::Failed;
        default:
            break;
        }
        // The handlers of the signals above may have made the ending test hold, so it is asked
        // again before sleeping.
        if (ending())
            return Outcome::Ended;
        previousState = m_webster->LoadState();

        // Asleep until the state or the length moves, the time-out or the stall span is
        // up, wake() is called or the program ends.
        qint64 left = -1;
        // Time used since the last look is taken off too: 30000 - 29990 - 15 gives -5, raised to 1
        // so that it cannot be taken for the -1 of no limit.
        if (previousState == Transfer::Connecting || previousState == Transfer::Waiting)
            left = qMax<qint64>(1, timeoutMs - waitedMs - clock.elapsed());
        else if (previousState == Transfer::Receiving && spanStart >= 0)
            left = qMax<qint64>(1, stallMs - spanMs - clock.elapsed());
        const bool receiving = previousState == Transfer::Receiving;
        waiter.waitUntil(
            [&] {
                const int now = m_webster->LoadState();
                return m_wakeAsked || now != previousState || (receiving && m_webster->ContentLength() != lastLength)
                       || ending();
            },
            left);
        // Cleared only after the sleep, so a wake() from a handler before it still counts.
        m_wakeAsked = false;
    }
}
