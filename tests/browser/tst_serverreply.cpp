/*
 * Feeds raw reply headers, one table row at a time, to ServerErrorReason() and compares the reason
 * it gives, where an empty string means that no error was recognised.
 */
#include <QtTest>

#include "serverreply.h"

class TestServerReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverErrorTable_data();
    void serverErrorTable();
};

void TestServerReply::serverErrorTable_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("reason");
    QTest::newRow("1.0 404") << "HTTP/1.0 404 Not Found\r\n\r\n" << "Page not found";
    QTest::newRow("lower case") << "http/1.0 404 not found\r\n" << "Page not found";
    QTest::newRow("1.1 404") << "HTTP/1.1 404 Not Found\r\n" << "Page not found";
    QTest::newRow("2 503") << "HTTP/2 503\r\nserver: x\r\n" << "Service unavailable";
    QTest::newRow("1.1 429") << "HTTP/1.1 429 Too Many Requests\r\n" << "Too many requests";
    // The match is on the text "204" after the protocol, so a longer number that begins with it
    // gives the same reason.
    QTest::newRow("204 with a further digit") << "HTTP/1.0 2045 Odd\r\n" << "Page has no content";
    // The 404 stands in the Via line, so the search covers the whole header and not just the
    // status line with its 500.
    QTest::newRow("table order wins") << "HTTP/1.1 500 Oops\r\nVia: HTTP/1.0 404\r\n" << "Page not found";
    QTest::newRow("each reason") << "HTTP/1.1 401 x" << "Unauthorized";
    QTest::newRow("forbidden") << "HTTP/1.1 403 x" << "Forbidden";
    QTest::newRow("bad gateway") << "HTTP/1.1 502 x" << "Bad gateway";
    QTest::newRow("redirect") << "HTTP/1.1 301 Moved\r\n" << "";
    QTest::newRow("ok") << "HTTP/1.1 200 OK\r\n" << "";
    QTest::newRow("empty") << "" << "";
}

void TestServerReply::serverErrorTable()
{
    QFETCH(QString, header);
    QFETCH(QString, reason);
    QCOMPARE(ServerErrorReason(header), reason);
}

QTEST_MAIN(TestServerReply)
#include "tst_serverreply.moc"
