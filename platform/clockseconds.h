#pragma once

#include <QtGlobal>

// Time of day in whole seconds, the measure of the programs' waits and time-outs.
namespace ClockSeconds {

inline constexpr qint64 kDay = 86400;

// Seconds since local midnight, rounded to the nearest second (0 to 86399).
qint64 now();
// Seconds from start to now, also across midnight: 0 when equal, now - start when
// later, else a day plus now - start.
qint64 howLong(qint64 start, qint64 now);

} // namespace ClockSeconds
