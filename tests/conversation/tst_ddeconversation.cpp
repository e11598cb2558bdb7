/*
 * Checks the message format, the server and the client of a conversation about one text item,
 * "txtDDE", over a Unix socket. The framing tests feed DdeMessageReader directly; others run
 * server and client together in one thread, or put a plain socket or a fake server in place of one
 * side to send what the real one would not. Because both ends share the thread, a test has to let
 * the event loop run before it can see the other side's reaction, hence the QTRY_ macros and
 * EventWait. init() names a new folder for each run, so sockets left by one do not meet the next.
 */
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "ddeclient.h"
#include "ddemessagereader.h"
#include "ddeprotocol.h"
#include "ddeserver.h"
#include "eventwait.h"
#include "fullqueue.h"
#include "wakeups.h"

namespace {

using Status = DdeMessageReader::Status;

// Connects a plain socket to the server, for speaking the protocol byte by byte.
bool connectRaw(QLocalSocket& socket, const QString& path)
{
    socket.connectToServer(path);
    // The system completes the connection as soon as it is queued at the listening socket, before
    // the server's event loop has accepted it. Tests that look at the server's counts must
    // therefore wait for them.
    return socket.waitForConnected(2000);
}

// Reads from socket until it has n bytes or the time is up.
QByteArray readBytes(QLocalSocket& socket, qsizetype n)
{
    QByteArray got;
    EventWait::Waiter wait;
    wait.wakeOn(&socket, &QLocalSocket::readyRead);
    wait.wakeOn(&socket, &QLocalSocket::disconnected);
    // The condition drains the socket before it looks at the state, so bytes that came just before
    // a hang-up are kept. The result can be longer than n, and is shorter after a hang-up or a
    // time-out.
    wait.waitUntil([&] {
        got += socket.readAll();
        return got.size() >= n || socket.state() != QLocalSocket::ConnectedState;
    }, 3000);
    return got;
}

// A plain socket at path, connected (when bound is false) or only bound.
int plainSocket(const QString& path, bool bound)
{
    const QByteArray native = QFile::encodeName(path);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Being one byte short of the array at most leaves room for the closing zero, which the memset
    // above has put there.
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto* a = reinterpret_cast<const struct sockaddr*>(&address);
    // A socket that is bound but never listens leaves a file at path that refuses connections,
    // which is what leaveStaleSocket() needs.
    if (fd >= 0 && (bound ? ::bind(fd, a, sizeof(address)) : ::connect(fd, a, sizeof(address))) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// What a program that died leaves behind: a bound socket whose file was never removed.
bool leaveStaleSocket(const QString& path)
{
    const int fd = plainSocket(path, true);
    // Closing the descriptor does not remove the socket's file.
    return fd >= 0 && ::close(fd) == 0;
}

// True once the other end has closed the connection fd.
bool closedByPeer(int fd)
{
    char c;
    // 0 means the peer hung up, and EAGAIN that the connection is open with nothing to read. Other
    // errors, such as a reset, count as closed. A byte that is waiting is consumed and means still
    // open.
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Looks at the path itself and not through a symbolic link. A failed lstat gives 0, which would
// pass a check for absent permission bits, so callers need a check that 0 fails as well, such as
// S_ISSOCK.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data only fills the
// table for the slot it is named after, and init() runs before each row of that table too.
class TestDdeConversation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void framing_data();
    void framing();
    void malformedStreams_data();
    void malformedStreams();
    void answersComeInOrderOnTheWire();
    void notifyGoesToEveryLinkedClient();
    void programChangeNotifiesAndAccessorsHoldTheText();
    void handlerThatWaitsStillGetsTheNextNotification();
    void malformedMessageClosesTheConnection_data();
    void malformedMessageClosesTheConnection();
    void pokeThatIsNotUtf8IsRefused();
    void peerOfAnotherUserIsRefused();
    void clientLeavesAServerThatBreaksTheForm();
    void clientWithoutServerFails();
    void clientWaitsForAServerWithAFullQueue();
    void answerOrItsTimeEndsTheWait_data();
    void answerOrItsTimeEndsTheWait();
    void folderAndSocketAreUserOnly();
    void unsafeFoldersAreRefused();
    void defaultFolder();
    void peerThatDoesNotReadIsDropped();
    void connectionsPastTheLimitAreClosed();
    void leftSocketsAreReplacedLiveOnesKept_data();
    void leftSocketsAreReplacedLiveOnesKept();

private:
    QTemporaryDir m_dir;
    QString m_folder;
};

void TestDdeConversation::init()
{
    QVERIFY(m_dir.isValid());
    // Only the name is made here. The server creates the folder in listen(), and tests with a fake
    // server call preparePrivateFolder() first. The closing slash matters, since socket names are
    // appended directly.
    m_folder = m_dir.path() + QStringLiteral("/rt%1/").arg(QRandomGenerator::global()->generate());
}

void TestDdeConversation::framing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected"); // verb and body, alternately
    QTest::newRow("poke") << QByteArray("POKE txtDDE 5\nhello") << QList<QByteArray>{"POKE", "hello"};
    QTest::newRow("two at once") << QByteArray("ADVISE txtDDE 0\nREQUEST txtDDE 0\n")
                                 << QList<QByteArray>{"ADVISE", "", "REQUEST", ""};
    // Five characters but six bytes, as ä takes two in UTF-8, so a length counted in characters
    // would fail this row. The line feed in the body must not end the message either.
    const QByteArray text = QStringLiteral("a|b\nä").toUtf8();
    QTest::newRow("body with line feed and UTF-8") << "DATA txtDDE " + QByteArray::number(text.size()) + "\n" + text
                                                   << QList<QByteArray>{"DATA", text};
    QTest::newRow("encoded") << DdeProtocol::encode("NACK", "why") + DdeProtocol::encode("NOTIFY")
                             << QList<QByteArray>{"NACK", "why", "NOTIFY", ""};
}

void TestDdeConversation::framing()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, expected);
    // Whole, and a byte at a time.
    for (int step : {int(stream.size()), 1}) {
        DdeMessageReader reader;
        QList<QByteArray> got;
        for (qsizetype k = 0; k < stream.size(); k += step) {
            reader.append(stream.mid(k, step));
            DdeProtocol::Message m;
            Status status;
            // One append can complete several messages, so the reader is emptied each time. With
            // step 1 the 19-byte "poke" row makes 19 appends, and only the last yields a message.
            while ((status = reader.next(&m)) == Status::Message) {
                QCOMPARE(m.item, QByteArray("txtDDE"));
                got << m.verb << m.body;
            }
            // A message cut off at any byte must read as unfinished, not as malformed.
            QCOMPARE(status, Status::NeedMore);
        }
        QCOMPARE(got, expected);
    }
}

void TestDdeConversation::malformedStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("two fields") << QByteArray("POKE txtDDE\n");
    QTest::newRow("other item") << QByteArray("POKE other 0\n");
    QTest::newRow("negative length") << QByteArray("POKE txtDDE -1\n");
    QTest::newRow("length with letters") << QByteArray("POKE txtDDE 1x\n");
    QTest::newRow("CR LF") << QByteArray("POKE txtDDE 0\r\n");
    QTest::newRow("unknown verb") << QByteArray("HELLO txtDDE 0\n");
    QTest::newRow("lower-case verb") << QByteArray("poke txtDDE 0\n");
    QTest::newRow("double space") << QByteArray("POKE  txtDDE 0\n");
    // No line feed comes in these 200 bytes, so the row passes only if the reader refuses a header
    // without waiting for its end.
    QTest::newRow("endless header") << QByteArray(200, 'A');
    // Only the header is sent: the announced length alone must be enough for the refusal, before
    // any of the body is stored.
    QTest::newRow("body too large") << QByteArray("POKE txtDDE 999999999\n");
    QTest::newRow("body one past the limit") << "POKE txtDDE " + QByteArray::number(DdeProtocol::kMaxBodyLength + 1) + "\n";
}

void TestDdeConversation::malformedStreams()
{
    QFETCH(QByteArray, stream);
    DdeMessageReader reader;
    reader.append(stream);
    DdeProtocol::Message m;
    QCOMPARE(reader.next(&m), Status::Malformed);
    // This message is well formed, so the second Malformed can come only from the bytes before it.
    reader.append("ADVISE txtDDE 0\n");
    QCOMPARE(reader.next(&m), Status::Malformed); // broken for good
}

void TestDdeConversation::answersComeInOrderOnTheWire()
{
    DdeServer server;
    QVERIFY2(server.listen(m_folder), qPrintable(server.errorString()));
    QLocalSocket raw;
    QVERIFY(connectRaw(raw, server.socketPath()));
    // Five messages in one write. The body "x" is followed directly by the next verb, since the
    // length alone ends a body.
    raw.write("REQUEST txtDDE 0\nPOKE txtDDE 1\nxREQUEST txtDDE 0\nADVISE txtDDE 0\nPOKE txtDDE 2\nyz");
    // The item starts out holding its own name, hence the first DATA. The first poke brings no
    // NOTIFY because the link is made only by the ADVISE after it; the second poke is acknowledged
    // first and then notified.
    const QByteArray expected = "DATA txtDDE 6\ntxtDDE"
                                "ACK txtDDE 0\n"
                                "DATA txtDDE 1\nx"
                                "ACK txtDDE 0\n"
                                "ACK txtDDE 0\nNOTIFY txtDDE 0\n";
    QCOMPARE(readBytes(raw, expected.size()), expected);
    QCOMPARE(server.itemText(), QStringLiteral("yz"));
}

void TestDdeConversation::notifyGoesToEveryLinkedClient()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QSignalSpy poked(&server, &DdeServer::itemPoked);
    DdeClient a, b, unlinked;
    for (DdeClient* c : {&a, &b, &unlinked})
        QVERIFY2(c->connectToServer(server.socketPath()), qPrintable(c->errorString()));
    QVERIFY(a.advise());
    QVERIFY(b.advise());
    QSignalSpy notifiedA(&a, &DdeClient::notified);
    QSignalSpy notifiedB(&b, &DdeClient::notified);
    QSignalSpy notifiedU(&unlinked, &DdeClient::notified);

    QVERIFY(a.poke(QStringLiteral("started")));   // the poker hears its own change too
    // The notification travels through the event loop, so its arrival has to be waited for.
    QTRY_COMPARE(notifiedA.count(), 1);
    QTRY_COMPARE(notifiedB.count(), 1);
    QCOMPARE(poked.count(), 1);
    QCOMPARE(poked.at(0).at(0).toString(), QStringLiteral("started"));
    QString text;
    // A notification carries no text; the client has to ask for it.
    QVERIFY(b.request(&text));
    QCOMPARE(text, QStringLiteral("started"));

    QVERIFY(b.unadvise());
    // Poking needs no link: this client never advised, yet its change reaches a.
    QVERIFY(unlinked.poke(QStringLiteral("a|b|\nä")));
    QTRY_COMPARE(notifiedA.count(), 2);
    QVERIFY(a.request(&text));
    QCOMPARE(text, QStringLiteral("a|b|\nä"));
    // By now a has been notified and has had a request answered, which gave a stray notification
    // to the other two time to show.
    QCOMPARE(notifiedB.count(), 1);
    QCOMPARE(notifiedU.count(), 0);
    QCOMPARE(server.linkCount(), 1);
}

void TestDdeConversation::programChangeNotifiesAndAccessorsHoldTheText()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QString box = QStringLiteral("txtDDE");
    // With accessors set, the text lives in box: the server reads and writes it there, whether the
    // change comes from setItemText() or from a client's poke.
    server.setItemAccessors([&box] { return box; }, [&box](const QString& t) { box = t; });
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    QVERIFY(client.advise());
    QSignalSpy notified(&client, &DdeClient::notified);
    server.setItemText(QStringLiteral("the request|"));
    QCOMPARE(box, QStringLiteral("the request|"));
    QTRY_COMPARE(notified.count(), 1);
    QVERIFY(client.poke(QStringLiteral("done")));
    // Compared without waiting, because a poke that succeeds means the server has already stored
    // the text.
    QCOMPARE(box, QStringLiteral("done"));
    QCOMPARE(server.itemText(), QStringLiteral("done"));
}

void TestDdeConversation::handlerThatWaitsStillGetsTheNextNotification()
{
    // The fetcher runs its whole job inside a notification handler and must still hear
    // the next notification while it waits.
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    QVERIFY(client.advise());
    QStringList seen;
    bool nestedSeen = false;
    connect(&client, &DdeClient::notified, this, [&] {
        QString text;
        QVERIFY(client.request(&text));
        seen << text;
        // The handler runs again inside its own wait below. That inner call sees "echo" and
        // returns here, so the nesting stops at two.
        if (text != QLatin1String("job"))
            return;
        // The delay lets the change happen while the wait is running. The inner call then makes
        // seen two entries long, which ends the wait well before its 3000 ms.
        QTimer::singleShot(20, &server, [&server] { server.setItemText(QStringLiteral("echo")); });
        EventWait::Waiter wait;
        wait.wakeOn(&client, &DdeClient::notified);
        nestedSeen = wait.waitUntil([&] { return seen.size() == 2; }, 3000);
    });
    server.setItemText(QStringLiteral("job"));
    QTRY_VERIFY(nestedSeen);
    QCOMPARE(seen, QStringList({QStringLiteral("job"), QStringLiteral("echo")}));
}

void TestDdeConversation::malformedMessageClosesTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a message") << QByteArray("HELLO\n");
    // The framing is right here; what is wrong is that ADVISE carries a body.
    QTest::newRow("advise with a body") << QByteArray("ADVISE txtDDE 3\nabc");
    // Answers have the same form as a client's messages, so this row checks the direction and not
    // the framing.
    QTest::newRow("server's verb from a client") << QByteArray("ACK txtDDE 0\n");
    QTest::newRow("after a good one") << QByteArray("ADVISE txtDDE 0\nPOKE txtDDE x\n");
}

void TestDdeConversation::malformedMessageClosesTheConnection()
{
    QFETCH(QByteArray, bytes);
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QLocalSocket raw;
    QVERIFY(connectRaw(raw, server.socketPath()));
    // Without this wait, the later check for 0 connections could be met by a server that had not
    // accepted the socket yet.
    QTRY_COMPARE(server.connectionCount(), 1);
    raw.write(bytes);
    QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);
    QTRY_COMPARE(server.connectionCount(), 0);
    QCOMPARE(server.itemText(), QStringLiteral("txtDDE"));
}

void TestDdeConversation::pokeThatIsNotUtf8IsRefused()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QLocalSocket raw;
    QVERIFY(connectRaw(raw, server.socketPath()));
    // The length is right, but the bytes FF and FE never occur in UTF-8. The fault lies in the
    // text and not in the form, so the server answers NACK and keeps the connection, where a
    // malformed message would end it.
    raw.write("POKE txtDDE 2\n\xff\xfe");
    const QByteArray answer = readBytes(raw, 5);
    QVERIFY2(answer.startsWith("NACK txtDDE "), answer.constData());
    QCOMPARE(server.itemText(), QStringLiteral("txtDDE"));
    QCOMPARE(raw.state(), QLocalSocket::ConnectedState);
}

void TestDdeConversation::peerOfAnotherUserIsRefused()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    // Expecting the next user number makes the test's own connection look foreign, so no second
    // account is needed.
    server.setExpectedPeerUid(uint(::geteuid()) + 1);
    QSignalSpy refused(&server, &DdeServer::peerRefused);
    DdeClient client;
    // The result is left unchecked, since the connection can succeed before the server looks at
    // the peer. The advise() that follows is what must fail.
    client.connectToServer(server.socketPath(), 2000);
    QVERIFY(!client.advise(2000));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.linkCount(), 0);
}

void TestDdeConversation::clientLeavesAServerThatBreaksTheForm()
{
    QVERIFY(DdeServer::preparePrivateFolder(m_folder, nullptr));
    QLocalServer fake;
    QVERIFY(fake.listen(m_folder + QStringLiteral("fake")));
    connect(&fake, &QLocalServer::newConnection, this, [&fake] {
        QLocalSocket* s = fake.nextPendingConnection();
        connect(s, &QLocalSocket::readyRead, s, [s] {
            s->readAll();
            // The third field must be a number. The client has to give up the connection at this
            // answer, report it once through disconnected, and leave the caller's text as it was.
            s->write("DATA txtDDE nonsense\n");
        });
    });
    DdeClient client;
    QSignalSpy gone(&client, &DdeClient::disconnected);
    QVERIFY(client.connectToServer(fake.fullServerName()));
    QString text = QStringLiteral("unchanged");
    QVERIFY(!client.request(&text, 3000));
    QCOMPARE(text, QStringLiteral("unchanged"));
    QCOMPARE(gone.count(), 1);
    QVERIFY(!client.isConnected());
}

void TestDdeConversation::clientWithoutServerFails()
{
    DdeClient client;
    QElapsedTimer clock;
    clock.start();
    // Not even the folder exists here, as nothing has created it. This failure and the one for the
    // empty path must both come quickly instead of using up a time-out.
    QVERIFY(!client.connectToServer(m_folder + QStringLiteral("nobody-listens")));
    QVERIFY(!client.connectToServer(QString()));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!client.poke(QStringLiteral("started")));
}

// A server whose queue is full takes the connection once it makes room: the wait ends
// then, not at its time-out.
void TestDdeConversation::clientWaitsForAServerWithAFullQueue()
{
    QVERIFY(DdeServer::preparePrivateFolder(m_folder, nullptr));
    FullQueue server;
    QVERIFY(server.open(m_folder + QStringLiteral("full")));
    // Runs inside connectToServer(), which must therefore keep the event loop going while it
    // waits.
    QTimer::singleShot(300, this, [&server] { server.takeOne(); });
    DdeClient client;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.connectToServer(m_folder + QStringLiteral("full"), 10000));
    // The lower bound shows that the queue really was full and the client waited for the 300 ms
    // timer, with some slack for its accuracy. The upper bound lies well under the 10000 ms
    // time-out, so it was the free place that ended the wait.
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestDdeConversation::answerOrItsTimeEndsTheWait_data()
{
    QTest::addColumn<int>("answerMs"); // -1: never
    QTest::addColumn<bool>("answered");
    QTest::newRow("late answer") << 1000 << true;
    QTest::newRow("no answer") << -1 << false;
}

// A request waits asleep: the answer wakes it as it comes, or its time-out ends it.
void TestDdeConversation::answerOrItsTimeEndsTheWait()
{
    QFETCH(int, answerMs);
    QFETCH(bool, answered);
    QVERIFY(DdeServer::preparePrivateFolder(m_folder, nullptr));
    QLocalServer fake;
    QVERIFY(fake.listen(m_folder + QStringLiteral("fake")));
    connect(&fake, &QLocalServer::newConnection, this, [&fake, answerMs] {
        QLocalSocket* s = fake.nextPendingConnection();
        connect(s, &QLocalSocket::readyRead, s, [s, answerMs] {
            s->readAll();
            // The socket is the timer's context, so a late answer is dropped if the connection is
            // gone by then.
            if (answerMs >= 0)
                QTimer::singleShot(answerMs, s, [s] { s->write(DdeProtocol::encode(DdeProtocol::kData, "late")); });
        });
    });
    DdeClient client;
    QVERIFY(client.connectToServer(fake.fullServerName()));
    QString text;
    QElapsedTimer clock;
    clock.start();
    // Counts the wake-ups of the whole thread, the fake server's included.
    WakeUps wakeUps;
    QCOMPARE(client.request(&text, 1500), answered);
    const qint64 took = clock.elapsed();
    QCOMPARE(text, answered ? QStringLiteral("late") : QString());
    // An answer at 1000 ms must end the wait between 950 and 1450 ms, before the 1500 ms time-out
    // could. Without an answer the wait must last at least 1450 ms.
    QVERIFY(took >= (answered ? 950 : 1450));
    QVERIFY2(took < (answered ? 1450 : 5000), qPrintable(QString::number(took)));
    // Polling every 10 ms would wake about 100 times in the answered row and 150 in the other.
    QVERIFY2(wakeUps.count() < 30, qPrintable(QString::number(wakeUps.count())));
}

void TestDdeConversation::folderAndSocketAreUserOnly()
{
    DdeServer server;
    QVERIFY2(server.listen(m_folder), qPrintable(server.errorString()));
    QCOMPARE(modeOf(m_folder) & 0777, mode_t(0700));
    QVERIFY(server.socketPath().startsWith(m_folder));
    const mode_t socketMode = modeOf(server.socketPath());
    QVERIFY(S_ISSOCK(socketMode));
    // Masks the bits of group and others; the owner's bits are left open.
    QCOMPARE(socketMode & 077, mode_t(0));
    // A second server of the same process takes the same path over.
    server.close();
    DdeServer again;
    QVERIFY2(again.listen(m_folder), qPrintable(again.errorString()));
}

void TestDdeConversation::unsafeFoldersAreRefused()
{
    const QString open = m_dir.path() + QStringLiteral("/open");
    QVERIFY(QDir().mkpath(open));
    // Set explicitly, because the mode mkpath() gives depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
    QString error;
    QVERIFY(!DdeServer::preparePrivateFolder(open, &error));
    QVERIFY(error.contains(QLatin1String("open to other users")));
    DdeServer server;
    QVERIFY(!server.listen(open));
    QVERIFY(!server.isListening());

    const QString link = m_dir.path() + QStringLiteral("/link");
    // The target is itself a folder the server accepts, so the refusal below can only be due to
    // the link.
    QVERIFY(DdeServer::preparePrivateFolder(m_dir.path() + QStringLiteral("/real"), nullptr));
    QVERIFY(QFile::link(m_dir.path() + QStringLiteral("/real"), link));
    QVERIFY(!DdeServer::preparePrivateFolder(link, &error));

    // Only the superuser can give a folder to another user, so this part is skipped for others.
    // The mode is 0700, which leaves the owner as the one reason to refuse.
    if (::geteuid() == 0) {
        const QString foreign = m_dir.path() + QStringLiteral("/foreign");
        QVERIFY(QDir().mkpath(foreign));
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        QVERIFY(!DdeServer::preparePrivateFolder(foreign, &error));
        QVERIFY(error.contains(QLatin1String("another user")));
    }
}

void TestDdeConversation::defaultFolder()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    QCOMPARE(DdeServer::defaultFolder(), QStringLiteral("/run/user/1234/quorvel/"));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(DdeServer::defaultFolder(), QStringLiteral("/tmp/quorvel-%1/").arg(::geteuid()));
    // A null value means the variable was not set at the start, so it stays unset; one that was
    // set but empty is put back.
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

void TestDdeConversation::peerThatDoesNotReadIsDropped()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    // The size of each answer is what matters: at one megabyte, a few dozen unread answers can
    // pass the server's queue limit.
    QVERIFY(server.setItemText(QString(1024 * 1024, QLatin1Char('x'))));
    DdeClient good;
    QVERIFY(good.connectToServer(server.socketPath()));
    QVERIFY(good.advise());
    QSignalSpy notified(&good, &DdeClient::notified);

    // It asks for the megabyte of text again and again and reads none of the answers.
    const int deaf = plainSocket(server.socketPath(), false);
    QVERIFY(deaf >= 0);
    QVERIFY(::write(deaf, "ADVISE txtDDE 0\n", 16) == 16);
    QTRY_COMPARE(server.linkCount(), 2);
    // For a limit of N megabytes this asks N + 8 times. The extra answers allow for what the
    // system's own socket buffers take before the server's queue starts to grow. The requests are
    // 17 bytes each, so they fit in one write.
    const QByteArray asks = QByteArray("REQUEST txtDDE 0\n").repeated(int(DdeServer::kMaxQueuedBytes / (1024 * 1024)) + 8);
    QVERIFY(::write(deaf, asks.constData(), size_t(asks.size())) == asks.size());
    // The one connection left is the good client's; the link of the dropped peer must go along
    // with it.
    QTRY_COMPARE(server.connectionCount(), 1);
    QCOMPARE(server.linkCount(), 1);

    // The server went on serving meanwhile and still changes its item without waiting.
    QElapsedTimer clock;
    clock.start();
    // The event loop does not run during these changes, so a setItemText() that waited for a
    // client would show in the time measured.
    for (int n = 0; n < 1000; ++n)
        server.setItemText(QString::number(n));
    QVERIFY(clock.elapsed() < 2000);
    // The number of notifications is left open; only the final text, 999, is fixed.
    QTRY_VERIFY(notified.count() > 0);
    QString text;
    QVERIFY(good.request(&text));
    QCOMPARE(text, QStringLiteral("999"));
    ::close(deaf);
}

void TestDdeConversation::connectionsPastTheLimitAreClosed()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QList<int> held;
    for (int n = 0; n < DdeServer::kMaxConnections; ++n) {
        held << plainSocket(server.socketPath(), false);
        QVERIFY(held.last() >= 0);
    }
    QTRY_COMPARE(server.connectionCount(), DdeServer::kMaxConnections);
    const int extra = plainSocket(server.socketPath(), false);
    QVERIFY(extra >= 0);
    // The connect above succeeds in any case, because the system queues it. The server's refusal
    // shows only as a hang-up afterwards.
    QTRY_VERIFY(closedByPeer(extra));
    QCOMPARE(server.connectionCount(), DdeServer::kMaxConnections);
    QVERIFY(!closedByPeer(held.first()));

    // A place that comes free is taken by the next one.
    ::close(held.takeFirst());
    // The server must have noticed the close before the next client comes, or that client would be
    // one too many.
    QTRY_COMPARE(server.connectionCount(), DdeServer::kMaxConnections - 1);
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    // Connecting alone would prove only that the client was queued; an acknowledged advise shows
    // the server kept it.
    QVERIFY(client.advise());
    for (int fd : std::as_const(held))
        ::close(fd);
    ::close(extra);
}

void TestDdeConversation::leftSocketsAreReplacedLiveOnesKept_data()
{
    // %1 stands for this process's number; 999999999 is no process.
    QTest::addColumn<QString>("name");      // of what is in the folder before the server listens
    QTest::addColumn<QString>("kind");      // stale, live or file
    QTest::addColumn<QString>("ours");      // the name the server then listens at
    QTest::newRow("stale at our name") << "quorvel-%1" << "stale" << "quorvel-%1";
    // A name in use is left alone and the server adds "-1" to its own; the same goes for a plain
    // file in the next row.
    QTest::newRow("live at our name") << "quorvel-%1" << "live" << "quorvel-%1-1";
    QTest::newRow("file at our name") << "quorvel-%1" << "file" << "quorvel-%1-1";
    QTest::newRow("stale of a program that died") << "quorvel-999999999" << "stale" << "quorvel-%1";
    // The number in the name suggests a dead owner, but the socket still answers. The row checks
    // that answering decides, not the name.
    QTest::newRow("live under a name of no process") << "quorvel-999999998" << "live" << "quorvel-%1";
}

void TestDdeConversation::leftSocketsAreReplacedLiveOnesKept()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, ours);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    name.replace(QLatin1String("%1"), pid);
    ours.replace(QLatin1String("%1"), pid);
    QVERIFY(DdeServer::preparePrivateFolder(m_folder, nullptr));
    const QString left = m_folder + name;
    // Declared outside the branch so that it goes on listening while the server looks through the
    // folder.
    QLocalServer live;
    if (kind == QLatin1String("stale")) {
        QVERIFY(leaveStaleSocket(left));
    } else if (kind == QLatin1String("live")) {
        QVERIFY(live.listen(left));
    } else {
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    QVERIFY(QFile::exists(left));

    DdeServer server;
    QVERIFY2(server.listen(m_folder), qPrintable(server.errorString()));
    QCOMPARE(server.socketPath(), m_folder + ours);
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    QVERIFY(client.advise());
    QCOMPARE(server.linkCount(), 1);
    // A stale socket at the server's own name is replaced by the new one, so the path exists
    // again; only under another name can its removal be seen.
    if (kind == QLatin1String("stale") && name != ours) {
        QVERIFY(!QFile::exists(left));
    } else if (kind == QLatin1String("live")) {
        QLocalSocket socket;
        QVERIFY(connectRaw(socket, left)); // still there, still answering
    } else if (kind == QLatin1String("file")) {
        QFile file(left);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
}

QTEST_MAIN(TestDdeConversation)
#include "tst_ddeconversation.moc"
