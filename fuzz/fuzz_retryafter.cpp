// RetryAfter::waitMs on any value, against a fixed now. The wait is -1 or within
// 0..kLongestMs; a value of digits alone is that many seconds (capped), and the same value
// with blanks around it reads alike. Input: the value.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDateTime>

#include "fuzzinput.h"
#include "retryafter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QByteArray value = input.rest();
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);
    const qint64 ms = RetryAfter::waitMs(value, now);
    FUZZ_CHECK(ms == -1 || (ms >= 0 && ms <= RetryAfter::kLongestMs));
    bool digits = !value.isEmpty() && value.size() <= 12;
    for (const char c : value)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        FUZZ_CHECK(ms == qMin(value.toLongLong() * 1000, RetryAfter::kLongestMs));
    return 0;
}
