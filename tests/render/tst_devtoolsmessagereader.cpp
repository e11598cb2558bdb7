/*
 * Feeds byte streams to DevToolsMessageReader in pieces of different sizes and checks how many
 * JSON objects come out and which Status stands at the end. A NUL byte ends each message, and
 * next() is called after every append() until it returns something other than Message. Malformed
 * and TooLong are final: once isBroken() is true, good input changes nothing.
 */
#include <QJsonObject>
#include <QtTest>

#include "devtoolsmessagereader.h"

namespace {

using Status = DevToolsMessageReader::Status;

} // namespace

class TestDevToolsMessageReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsMessages_data();
    void splitsMessages();
    void boundsAMessage();
};

void TestDevToolsMessageReader::splitsMessages_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("last"); // Status after them

    const QByteArray two = QByteArray("{\"id\":1,\"result\":{}}") + '\0' + "{\"method\":\"Page.loadEventFired\"}" + '\0';
    QTest::newRow("whole") << two << int(two.size()) << 2 << int(Status::NeedMore);
    QTest::newRow("a byte at a time") << two << 1 << 2 << int(Status::NeedMore);
    QTest::newRow("unended") << QByteArray("{\"id\":1}") << 3 << 0 << int(Status::NeedMore);
    // The explicit 27 keeps the embedded NULs, at which a plain C string would stop. The object
    // after the bad text must not come out, hence one message.
    QTest::newRow("not JSON") << QByteArray("{\"id\":1}\0not json\0{\"id\":2}\0", 27) << 5 << 1 << int(Status::Malformed);
    QTest::newRow("an array") << QByteArray("[1,2]\0", 6) << 6 << 0 << int(Status::Malformed);
    QTest::newRow("empty") << QByteArray("\0", 1) << 1 << 0 << int(Status::Malformed);
    QTest::newRow("over the limit") << QByteArray(200, ' ') << 7 << 0 << int(Status::TooLong);
    // 2 + 98 bytes fill the limit of 100 exactly, and their NUL comes alone in the second piece:
    // the limit is inclusive and does not count the NUL.
    QTest::newRow("at the limit") << QByteArray("{}") + QByteArray(98, ' ') + '\0' << 100 << 1 << int(Status::NeedMore);
}

void TestDevToolsMessageReader::splitsMessages()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, piece);
    QFETCH(int, messages);
    QFETCH(int, last);

    DevToolsMessageReader reader(100);
    int got = 0;
    Status status = Status::NeedMore;
    for (qsizetype offset = 0; offset < stream.size() && !reader.isBroken(); offset += piece) {
        reader.append(stream.mid(offset, piece));
        QJsonObject message;
        while ((status = reader.next(&message)) == Status::Message) {
            // Only the row whose message is {} may yield an empty object.
            QVERIFY(!message.isEmpty() || stream.startsWith("{}"));
            ++got;
        }
    }
    QCOMPARE(got, messages);
    QCOMPARE(int(status), last);
    if (reader.isBroken()) {
        // Broken stays broken.
        reader.append(QByteArray("{}\0", 3));
        QJsonObject message;
        QCOMPARE(int(reader.next(&message)), last);
    }
}

// A message that never ends is not kept past the limit, however it arrives.
void TestDevToolsMessageReader::boundsAMessage()
{
    DevToolsMessageReader reader(1024 * 1024);
    const QByteArray piece(64 * 1024, 'a');
    QJsonObject message;
    int pieces = 0;
    Status status = Status::NeedMore;
    while (status == Status::NeedMore && pieces < 100) {
        reader.append(piece);
        status = reader.next(&message);
        ++pieces;
    }
    QCOMPARE(status, Status::TooLong);
    // 16 pieces of 64 KiB make exactly 1 MiB, which is still allowed; the 17th goes over.
    QCOMPARE(pieces, 17);
}

QTEST_GUILESS_MAIN(TestDevToolsMessageReader)
#include "tst_devtoolsmessagereader.moc"
