#pragma once

#include <QByteArrayView>
#include <QtGlobal>

class QDateTime;

// How long a server that answered 429 or 503 asks to be left alone, read from the value
// of its Retry-After field.
namespace RetryAfter {

// The longest wait a value is read as, in milliseconds (a day): a longer one gives this.
inline constexpr qint64 kLongestMs = 24LL * 60 * 60 * 1000;

// The milliseconds value asks to wait from now (UTC): a number of seconds (digits only),
// or an HTTP date in GMT in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"), 0 for a date passed.
// At most kLongestMs; -1 for an empty value or one that is neither.
qint64 waitMs(QByteArrayView value, const QDateTime& now);

} // namespace RetryAfter
