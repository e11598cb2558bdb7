/*
 * Turns the value of a Retry-After header into a wait in milliseconds. waitMs tries the value as a
 * number of seconds first and then as an HTTP date measured from now, and keeps both between 0 and
 * kLongestMs. Anything it cannot read gives -1, which callers can tell from 0, no wait.
 */
#include "retryafter.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace {

// A number of digits only, saturated at limit; -1 for anything else.
qint64 digits(QByteArrayView text, qint64 limit)
{
    if (text.isEmpty())
        return -1;
    qint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        // Limited after every digit, so a number of any length cannot overflow: with limit 99,
        // "123" goes 1, 12, 99.
        n = qMin(limit, n * 10 + (c - '0'));
    }
    return n;
}

int month(QByteArrayView name)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        if (name == QByteArrayView(kMonths[m]))
            return m + 1;
    }
    return 0;
}

// "hh:mm:ss"; invalid for anything else.
QTime clockTime(QByteArrayView text)
{
    if (text.size() != 8 || text.at(2) != ':' || text.at(5) != ':')
        return QTime();
    const qint64 h = digits(text.first(2), 99);
    const qint64 m = digits(text.sliced(3, 2), 99);
    const qint64 s = digits(text.sliced(6, 2), 99);
    if (h < 0 || m < 0 || s < 0)
        return QTime();
    return QTime(int(h), int(m), int(s)); // invalid out of range (a leap second too)
}

// The three forms of an HTTP date; invalid for anything else.
QDateTime httpDate(QByteArrayView value)
{
    const qsizetype comma = value.indexOf(',');
    // Without a comma indexOf gives -1 and the whole value is kept; with one, the day's name is
    // dropped unchecked. simplified() joins the two spaces before a one-digit day, so that form
    // still splits into five words.
    const QList<QByteArray> words = value.sliced(comma + 1).toByteArray().simplified().split(' ');
    qint64 day = -1;
    int mon = 0;
    qint64 year = -1;
    QTime time;
    if (comma >= 0 && words.size() == 5 && words.at(4) == "GMT") {
        // Sun, 06 Nov 1994 08:49:37 GMT
        day = words.at(0).size() == 2 ? digits(words.at(0), 99) : -1;
        mon = month(words.at(1));
        year = words.at(2).size() == 4 ? digits(words.at(2), 9999) : -1;
        time = clockTime(words.at(3));
    } else if (comma >= 0 && words.size() == 3 && words.at(2) == "GMT") {
        // Sunday, 06-Nov-94 08:49:37 GMT: a two-digit year is taken in 1970 to 2069.
        const QList<QByteArray> date = words.at(0).split('-');
        if (date.size() == 3 && date.at(0).size() == 2 && date.at(2).size() == 2) {
            day = digits(date.at(0), 99);
            mon = month(date.at(1));
            year = digits(date.at(2), 99);
            if (year >= 0)
                year += year < 70 ? 2000 : 1900;
        }
        time = clockTime(words.at(1));
    } else if (comma < 0 && words.size() == 5) {
        // Sun Nov  6 08:49:37 1994
        mon = month(words.at(1));
        day = words.at(2).size() <= 2 ? digits(words.at(2), 99) : -1;
        time = clockTime(words.at(3));
        year = words.at(4).size() == 4 ? digits(words.at(4), 9999) : -1;
    }
    if (day < 0 || mon == 0 || year < 0 || !time.isValid())
        return QDateTime();
    // Catches days the month does not have, such as 31 February, which the digit checks let
    // through.
    const QDate date(int(year), mon, int(day));
    if (!date.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

namespace RetryAfter {

qint64 waitMs(QByteArrayView value, const QDateTime& now)
{
    const QByteArrayView trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return -1;
    // The limit in seconds keeps the product below from passing kLongestMs.
    const qint64 seconds = digits(trimmed, kLongestMs / 1000);
    if (seconds >= 0)
        return seconds * 1000;
    const QDateTime date = httpDate(trimmed);
    if (!date.isValid())
        return -1;
    // A date already past gives 0, so the wait is over, not unknown.
    return qBound<qint64>(0, now.msecsTo(date), kLongestMs);
}

} // namespace RetryAfter
