#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "fullqueue.h"
#include "localserver.h"
#include "localsocket.h"

// The socket pair under the conversation: what the conversation's own tests cannot see
// from its messages.
class TestLocalSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void queuedBytesReachThePeerBeforeAGracefulClose();
    void readyReadIsNotReenteredFromANestedLoop();
    void peerGoneEndsTheConnectionFromTheEventLoop();
    void pathTakenOrTooLongIsRefused();
    void connectingSaysWhenItEnds_data();
    void connectingSaysWhenItEnds();

private:
    // A connected pair: m_client, and the server's end in *accepted.
    bool connectPair(LocalSocket** accepted);

    QTemporaryDir m_dir;
    LocalServer* m_server = nullptr;
    LocalSocket* m_client = nullptr;
};

void TestLocalSocket::init()
{
    QVERIFY(m_dir.isValid());
    delete m_server;
    delete m_client;
    m_server = new LocalServer(this);
    m_client = new LocalSocket(this);
    ::unlink(QFile::encodeName(m_dir.filePath(QStringLiteral("s"))).constData());
}

void TestLocalSocket::connectingSaysWhenItEnds_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken once there is room") << true;
    QTest::newRow("given up") << false;
}

// A connection left waiting by a server with a full queue says when its try is over, so
// that whoever waits for it is woken then.
void TestLocalSocket::connectingSaysWhenItEnds()
{
    QFETCH(bool, taken);
    FullQueue server;
    QVERIFY(server.open(m_dir.filePath(QStringLiteral("s"))));
    QSignalSpy ended(m_client, &LocalSocket::connectingEnded);
    m_client->connectToServer(m_dir.filePath(QStringLiteral("s")));
    QCOMPARE(m_client->state(), LocalSocket::State::Connecting);
    if (taken)
        server.takeOne();
    else
        m_client->abort();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(m_client->state(), taken ? LocalSocket::State::Connected : LocalSocket::State::Unconnected);
}

bool TestLocalSocket::connectPair(LocalSocket** accepted)
{
    if (!m_server->listen(m_dir.filePath(QStringLiteral("s"))))
        return false;
    m_client->connectToServer(m_server->fullServerName());
    if (m_client->state() != LocalSocket::State::Connected)
        return false;
    QSignalSpy waiting(m_server, &LocalServer::newConnection);
    if (!waiting.wait(5000))
        return false;
    *accepted = m_server->nextPendingConnection();
    return *accepted != nullptr && m_server->nextPendingConnection() == nullptr;
}

void TestLocalSocket::queuedBytesReachThePeerBeforeAGracefulClose()
{
    LocalSocket* other = nullptr;
    QVERIFY(connectPair(&other));
    // Far more than the kernel holds for an unread connection.
    QByteArray sent(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype k = 0; k < sent.size(); ++k)
        sent[k] = char(k * 7 + k / 4096);
    QVERIFY(m_client->write(sent));
    QVERIFY(m_client->bytesToWrite() > 0);
    QSignalSpy clientGone(m_client, &LocalSocket::disconnected);
    m_client->disconnectFromServer();
    QCOMPARE(m_client->state(), LocalSocket::State::Closing);
    QVERIFY(!m_client->write("more")); // nothing joins a closing connection

    QByteArray received;
    QSignalSpy otherGone(other, &LocalSocket::disconnected);
    connect(other, &LocalSocket::readyRead, this, [&] { received += other->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(otherGone.count(), 1, 20000);
    received += other->readAll();
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    QCOMPARE(clientGone.count(), 1);
    QCOMPARE(m_client->state(), LocalSocket::State::Unconnected);
}

void TestLocalSocket::readyReadIsNotReenteredFromANestedLoop()
{
    LocalSocket* other = nullptr;
    QVERIFY(connectPair(&other));
    int depth = 0;
    int deepest = 0;
    QByteArray received;
    connect(other, &LocalSocket::readyRead, this, [&] {
        ++depth;
        deepest = qMax(deepest, depth);
        received += other->readAll();
        if (received == "first") {
            // A handler that waits on the event loop, as a message box or a fetch does.
            m_client->write("second");
            QElapsedTimer clock;
            clock.start();
            while (other->bytesAvailable() == 0 && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        --depth;
    });
    m_client->write("first");
    // What came during the wait is announced once the handler has returned.
    QTRY_COMPARE(received, QByteArray("firstsecond"));
    QCOMPARE(deepest, 1);
}

void TestLocalSocket::peerGoneEndsTheConnectionFromTheEventLoop()
{
    LocalSocket* other = nullptr;
    QVERIFY(connectPair(&other));
    QSignalSpy gone(m_client, &LocalSocket::disconnected);
    delete other;
    // The peer's end is closed: a write finds it out, yet the caller is not re-entered.
    bool failed = false;
    for (int n = 0; n < 100 && !failed; ++n) {
        QVERIFY(m_client->write(QByteArray(64 * 1024, 'x')) || m_client->state() != LocalSocket::State::Connected);
        failed = !m_client->errorString().isEmpty();
        QCOMPARE(gone.count(), 0);
    }
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(m_client->state(), LocalSocket::State::Unconnected);
    QCOMPARE(m_client->socketDescriptor(), -1);
}

void TestLocalSocket::pathTakenOrTooLongIsRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("s"));
    QVERIFY(m_server->listen(path));
    LocalServer second;
    QVERIFY(!second.listen(path));
    QVERIFY(!second.errorString().isEmpty());
    QVERIFY(!second.isListening());
    QVERIFY(!second.listen(m_dir.filePath(QString(120, QLatin1Char('n')))));
    m_client->connectToServer(m_dir.filePath(QString(120, QLatin1Char('n'))));
    QCOMPARE(m_client->state(), LocalSocket::State::Unconnected);
    QVERIFY(m_client->errorString().contains(QLatin1String("too long")));
    // Closing removes the socket, so that the path can be listened at again.
    m_server->close();
    QVERIFY(!QFile::exists(path));
    QVERIFY2(second.listen(path), qPrintable(second.errorString()));
}

QTEST_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
