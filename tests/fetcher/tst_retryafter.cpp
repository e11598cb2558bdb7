/*
 * Runs RetryAfter::waitMs on one header value at a time and compares the milliseconds it returns.
 * The _data function fills a table, and Qt Test calls the function of the same name once for each
 * row.
 */
#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

#include "retryafter.h"

// How long a Retry-After value asks to wait, read against a fixed clock.
class TestRetryAfter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retryAfterIsRead_data();
    void retryAfterIsRead();
};

void TestRetryAfter::retryAfterIsRead_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("ms"); // from 1994-11-06 08:48:37 UTC; -1 unreadable
    QTest::newRow("seconds") << QByteArray("42") << qint64(42000);
    QTest::newRow("blanks around") << QByteArray(" 7\t") << qint64(7000);
    QTest::newRow("no wait") << QByteArray("0") << qint64(0);
    // Twenty-three digits do not fit a qint64, so the number has to be capped at kLongestMs; it
    // must not wrap round or count as unreadable.
    QTest::newRow("past a day") << QByteArray("99999999999999999999999") << RetryAfter::kLongestMs;
    // The three date forms name the same instant, 60 seconds after the clock.
    QTest::newRow("IMF date") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(60000);
    QTest::newRow("RFC 850 date") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << qint64(60000);
    QTest::newRow("asctime date") << QByteArray("Sun Nov  6 08:49:37 1994") << qint64(60000);
    // A passed date gives 0 and not a negative difference, which would mix with the -1 for
    // unreadable values.
    QTest::newRow("date passed") << QByteArray("Sun, 06 Nov 1994 08:00:00 GMT") << qint64(0);
    QTest::newRow("date next year") << QByteArray("Mon, 06 Nov 1995 08:48:37 GMT") << RetryAfter::kLongestMs;
    QTest::newRow("empty") << QByteArray("") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("4.5") << qint64(-1);
    QTest::newRow("no such day") << QByteArray("Sun, 31 Feb 1994 08:49:37 GMT") << qint64(-1);
    QTest::newRow("no such hour") << QByteArray("Sun, 06 Nov 1994 25:49:37 GMT") << qint64(-1);
    QTest::newRow("local time") << QByteArray("Sun, 06 Nov 1994 08:49:37 PST") << qint64(-1);
    QTest::newRow("month in small letters") << QByteArray("Sun, 06 nov 1994 08:49:37 GMT") << qint64(-1);
}

void TestRetryAfter::retryAfterIsRead()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, ms);
    // The clock is passed in, so the date rows give the same result whenever the test runs.
    const QDateTime now(QDate(1994, 11, 6), QTime(8, 48, 37), QTimeZone::utc());
    QCOMPARE(RetryAfter::waitMs(value, now), ms);
}

QTEST_APPLESS_MAIN(TestRetryAfter)
#include "tst_retryafter.moc"
