/*
 * Measures waits by the local time of day, which starts again at zero each midnight.
 */
#include "clockseconds.h"

#include <QTime>

namespace ClockSeconds {

qint64 now()
{
    const qint64 ms = QTime::currentTime().msecsSinceStartOfDay();
    return ((ms + 500) / 1000) % kDay;
}

qint64 howLong(qint64 start, qint64 now)
{
    if (now == start)
        return 0;
    if (now > start)
        return now - start;
    // From 86390 to 5: 86400 + 5 - 86390 = 15.
    return kDay + now - start;
}

} // namespace ClockSeconds
