#include "loadwait.h"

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

bool LoadWait::ending() const
{
    return EventWait::programEnding() || (m_ending && m_ending());
}

void LoadWait::cutShort()
{
    m_cutShort = true;
    m_webster->CancelLoad();
}

LoadWait::Outcome LoadWait::load(const QString& address)
{
    m_reason.clear();
    m_pageArrived = false;
    m_cutShort = false;
    m_connectionLost = false;
    m_stalled = false;
    int previousState = 0;
    qint64 lastLength = 0;
    // Milliseconds spent connecting and waiting; the time the page takes to arrive is
    // left out, however often the load turns back to waiting.
    qint64 waitedMs = 0;
    bool counting = true;
    // The span of arrival under way: when it began and the length it began at.
    const qint64 stallMs = qint64(Transfer::stallSeconds(m_timeoutSeconds)) * 1000;
    qint64 spanMs = 0;
    qint64 spanStart = -1;
    QElapsedTimer clock;
    clock.start();
    m_webster->LoadURL(address, 0);
    auto timedOut = [&] {
        if (waitedMs / 1000 < m_timeoutSeconds)
            return false;
        m_webster->CancelLoad();
        return true;
    };
    for (;;) {
        EventWait::processEventsFor(10);
        const qint64 step = clock.restart();
        if (counting)
            waitedMs += step;
        if (ending())
            return Outcome::Ended;
        const int state = m_webster->LoadState();
        counting = state == 1 || state == 2;
        switch (state) {
        case 0:
            return Outcome::Loaded;
        case 1:
            if (previousState != 1)
                Q_EMIT connecting();
            if (timedOut())
                return Outcome::TimedOut;
            break;
        case 2:
            if (previousState != 2)
                Q_EMIT waiting();
            if (timedOut())
                return Outcome::TimedOut;
            break;
        case 3: {
            const qint64 n = m_webster->ContentLength();
            if (n != lastLength)
                Q_EMIT received(n);
            if (m_cutShort)
                return Outcome::Cut;
            lastLength = n;
            if (spanStart < 0) {
                spanStart = n;
                spanMs = 0;
            } else if ((spanMs += step) >= stallMs) {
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
        case 5:
            m_reason = m_webster->LoadError();
            m_connectionLost = m_webster->ConnectionWasLost();
            return Outcome::Unreachable;
        case 6:
            // The component stopped the page at its limit itself.
            if (m_pageArrived && m_webster->PageWasCut())
                return Outcome::Cut;
            return Outcome::Cancelled;
        case 7:
            m_reason = m_webster->LoadError();
            m_connectionLost = m_webster->ConnectionWasLost();
            return Outcome::Failed;
        default:
            break;
        }
        if (ending())
            return Outcome::Ended;
        previousState = m_webster->LoadState();
    }
}
