/*
 * Tests the conversation over a local socket at three levels: DdeMessageReader fed with bytes,
 * DdeServer addressed through a raw socket, and DdeServer talking to DdeClient. A message is a
 * header line with verb, item and body length, followed by exactly that many body bytes. Server
 * and client share one thread, so answers arrive only while the event loop runs, and the checks
 * therefore spin it with readBytes or the QTRY macros. init picks a new folder name for each run,
 * which keeps the sockets apart.
 */
#include <sys/stat.h>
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

namespace {

using Status = DdeMessageReader::Status;

// Connects a plain socket to the server, for speaking the protocol byte by byte.
bool connectRaw(QLocalSocket& socket, const QString& path)
{
    socket.connectToServer(path);
    // The system can complete a connection before the server object has accepted it, so success
    // here does not mean that the server already counts the client.
    return socket.waitForConnected(2000);
}

// Reads from socket until it has n bytes or the time is up.
QByteArray readBytes(QLocalSocket& socket, qsizetype n)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // The server runs in this same thread, so a plain blocking read would keep it from ever
    // answering. Processing events lets it work between reads. The result may be longer than n,
    // since everything available is taken, or shorter after three seconds.
    while (got.size() < n && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += socket.readAll();
        // Checked after readAll, so bytes that came just before the peer closed are still
        // returned. Waiting longer would bring nothing more.
        if (got.size() < n && socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    return got;
}

mode_t modeOf(const QString& path)
{
    struct stat info;
    // lstat describes a link itself and not its target. A failure gives 0, which matches neither a
    // socket nor mode 0700, so the checks fail on a missing path.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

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
    void folderAndSocketAreUserOnly();
    void unsafeFoldersAreRefused();
    void defaultFolder();

private:
    // Lives as long as the test object and is shared by all tests, while m_folder names a
    // different subfolder for each.
    QTemporaryDir m_dir;
    QString m_folder;
};

void TestDdeConversation::init()
{
    QVERIFY(m_dir.isValid());
    // Only the name is made here. The folder is left for the server code to create with the right
    // mode, and a test that starts no server finds nothing there.
    m_folder = m_dir.path() + QStringLiteral("/rt%1/").arg(QRandomGenerator::global()->generate());
}

void TestDdeConversation::framing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("expected"); // verb and body, alternately
    QTest::newRow("poke") << QByteArray("POKE txtDDE 5\nhello") << QList<QByteArray>{"POKE", "hello"};
    QTest::newRow("two at once") << QByteArray("ADVISE txtDDE 0\nREQUEST txtDDE 0\n")
                                 << QList<QByteArray>{"ADVISE", "", "REQUEST", ""};
    // The length counts bytes, not characters: this text has five characters but the last takes
    // two bytes in UTF-8, so the header says 6. The line feed inside must not end the message.
    const QByteArray text = QStringLiteral("a|b\nä").toUtf8();
    QTest::newRow("body with line feed and UTF-8") << "DATA txtDDE " + QByteArray::number(text.size()) + "\n" + text
                                                   << QList<QByteArray>{"DATA", text};
    // Feeds the output of encode back to the reader, so both sides must agree on the form. NOTIFY
    // without a body comes back with an empty one.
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
            // Takes out all complete messages before more bytes are added, because one append can
            // bring several, as in the "two at once" row.
            while ((status = reader.next(&m)) == Status::Message) {
                QCOMPARE(m.item, QByteArray("txtDDE"));
                got << m.verb << m.body;
            }
            // An unfinished message is not an error, so after each single byte the reader must ask
            // for more and never report Malformed.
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
    // Only a line feed ends the header, so the carriage return becomes part of the length field
    // and spoils it.
    QTest::newRow("CR LF") << QByteArray("POKE txtDDE 0\r\n");
    QTest::newRow("unknown verb") << QByteArray("HELLO txtDDE 0\n");
    QTest::newRow("lower-case verb") << QByteArray("poke txtDDE 0\n");
    QTest::newRow("double space") << QByteArray("POKE  txtDDE 0\n");
    // No line feed ever comes, so the reader must give up on a header that grows too long instead
    // of asking for more forever.
    QTest::newRow("endless header") << QByteArray(200, 'A');
    // Refused from the header alone, before any of the announced body has arrived or needs to be
    // stored.
    QTest::newRow("body too large") << QByteArray("POKE txtDDE 999999999\n");
}

void TestDdeConversation::malformedStreams()
{
    QFETCH(QByteArray, stream);
    DdeMessageReader reader;
    reader.append(stream);
    DdeProtocol::Message m;
    QCOMPARE(reader.next(&m), Status::Malformed);
    // Once the form is broken there is no telling where the next message starts, so even a correct
    // one added later must not revive the reader.
    reader.append("ADVISE txtDDE 0\n");
    QCOMPARE(reader.next(&m), Status::Malformed); // broken for good
}

void TestDdeConversation::answersComeInOrderOnTheWire()
{
    DdeServer server;
    QVERIFY2(server.listen(m_folder), qPrintable(server.errorString()));
    QLocalSocket raw;
    QVERIFY(connectRaw(raw, server.socketPath()));
    // Five messages go out in one write. The "x" is followed directly by REQUEST, since the length
    // 1 alone marks where the body ends.
    raw.write("REQUEST txtDDE 0\nPOKE txtDDE 1\nxREQUEST txtDDE 0\nADVISE txtDDE 0\nPOKE txtDDE 2\nyz");
    // The first answer carries the server's initial text, "txtDDE". The first POKE gets only an
    // ACK because this client has not yet sent ADVISE, while the last one gets its ACK first and
    // then a NOTIFY.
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
    // All three connect, but only the first two ask for a link below. The third shows that a
    // connection by itself brings no notifications.
    for (DdeClient* c : {&a, &b, &unlinked})
        QVERIFY2(c->connectToServer(server.socketPath()), qPrintable(c->errorString()));
    QVERIFY(a.advise());
    QVERIFY(b.advise());
    QSignalSpy notifiedA(&a, &DdeClient::notified);
    QSignalSpy notifiedB(&b, &DdeClient::notified);
    QSignalSpy notifiedU(&unlinked, &DdeClient::notified);

    QVERIFY(a.poke(QStringLiteral("started")));   // the poker hears its own change too
    // A NOTIFY carries no text and comes separately from the answer to the poke, so the test waits
    // for the signal and then fetches the text with request.
    QTRY_COMPARE(notifiedA.count(), 1);
    QTRY_COMPARE(notifiedB.count(), 1);
    QCOMPARE(poked.count(), 1);
    QCOMPARE(poked.at(0).at(0).toString(), QStringLiteral("started"));
    QString text;
    QVERIFY(b.request(&text));
    QCOMPARE(text, QStringLiteral("started"));

    QVERIFY(b.unadvise());
    // Poking needs no link. With b unlinked as well, only a may hear this change.
    QVERIFY(unlinked.poke(QStringLiteral("a|b|\nä")));
    QTRY_COMPARE(notifiedA.count(), 2);
    QVERIFY(a.request(&text));
    QCOMPARE(text, QStringLiteral("a|b|\nä"));
    // Checked after a has received its second notification and completed a request, which gives a
    // wrongly sent one time to show up.
    QCOMPARE(notifiedB.count(), 1);
    QCOMPARE(notifiedU.count(), 0);
    QCOMPARE(server.linkCount(), 1);
}

void TestDdeConversation::programChangeNotifiesAndAccessorsHoldTheText()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QString box = QStringLiteral("txtDDE");
    // The server now reads and writes its text through these two functions, so box is the text,
    // much like a widget that shows it would be.
    server.setItemAccessors([&box] { return box; }, [&box](const QString& t) { box = t; });
    DdeClient client;
    QVERIFY(client.connectToServer(server.socketPath()));
    QVERIFY(client.advise());
    QSignalSpy notified(&client, &DdeClient::notified);
    // A change made by the program itself must notify linked clients just as a poke does.
    server.setItemText(QStringLiteral("the request|"));
    QCOMPARE(box, QStringLiteral("the request|"));
    QTRY_COMPARE(notified.count(), 1);
    QVERIFY(client.poke(QStringLiteral("done")));
    // No waiting is needed, because poke returns only when the server has answered, and by then
    // the setter has run.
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
        // The nested call, made for "echo", returns here. Without this it would start a wait of
        // its own inside the first one.
        if (text != QLatin1String("job"))
            return;
        // The delay makes the second change fall into the wait below, while the handler for "job"
        // is still running.
        QTimer::singleShot(20, &server, [&server] { server.setItemText(QStringLiteral("echo")); });
        QElapsedTimer clock;
        clock.start();
        // Runs the timer, the server's sending and the client's reading from inside the handler.
        // The second notification then enters this same lambda again and appends "echo" to seen,
        // which ends the loop.
        while (seen.size() < 2 && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        nestedSeen = seen.size() == 2;
    });
    server.setItemText(QStringLiteral("job"));
    QTRY_VERIFY(nestedSeen);
    QCOMPARE(seen, QStringList({QStringLiteral("job"), QStringLiteral("echo")}));
}

void TestDdeConversation::malformedMessageClosesTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a message") << QByteArray("HELLO\n");
    // This row and the next have a well-formed header, so it is the server that must refuse them
    // for their meaning and not the reader for their form.
    QTest::newRow("advise with a body") << QByteArray("ADVISE txtDDE 3\nabc");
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
    // Waits until the server has accepted the connection. Otherwise the later check for 0 could
    // pass simply because nothing had been accepted yet.
    QTRY_COMPARE(server.connectionCount(), 1);
    raw.write(bytes);
    QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);
    QTRY_COMPARE(server.connectionCount(), 0);
    // The text is still the initial one, so none of the refused input has reached it.
    QCOMPARE(server.itemText(), QStringLiteral("txtDDE"));
}

void TestDdeConversation::pokeThatIsNotUtf8IsRefused()
{
    DdeServer server;
    QVERIFY(server.listen(m_folder));
    QLocalSocket raw;
    QVERIFY(connectRaw(raw, server.socketPath()));
    // The bytes FF and FE occur nowhere in UTF-8, yet the message is correctly framed. The server
    // can tell where it ends, so it answers NACK and keeps the connection, unlike for a malformed
    // message.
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
    // A test cannot easily connect as a second user, so the server is told to expect a different
    // user id from the one this process has.
    server.setExpectedPeerUid(uint(::geteuid()) + 1);
    QSignalSpy refused(&server, &DdeServer::peerRefused);
    DdeClient client;
    // The result is not checked, because the connection may be complete for the client before the
    // server looks at who is calling. What must fail is the first exchange.
    client.connectToServer(server.socketPath(), 2000);
    QVERIFY(!client.advise(2000));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.linkCount(), 0);
}

void TestDdeConversation::clientLeavesAServerThatBreaksTheForm()
{
    // The fake server is a plain QLocalServer, which needs the folder to exist before it can put
    // its socket there.
    QVERIFY(DdeServer::preparePrivateFolder(m_folder, nullptr));
    QLocalServer fake;
    QVERIFY(fake.listen(m_folder + QStringLiteral("fake")));
    connect(&fake, &QLocalServer::newConnection, this, [&fake] {
        QLocalSocket* s = fake.nextPendingConnection();
        // Whatever the client sends, it gets a header whose length is not a number, which the
        // client's reader must reject.
        connect(s, &QLocalSocket::readyRead, s, [s] {
            s->readAll();
            s->write("DATA txtDDE nonsense\n");
        });
    });
    DdeClient client;
    QSignalSpy gone(&client, &DdeClient::disconnected);
    QVERIFY(client.connectToServer(fake.fullServerName()));
    QString text = QStringLiteral("unchanged");
    QVERIFY(!client.request(&text, 3000));
    // A failed request must leave the caller's string alone. The client also drops the connection
    // by itself, as the next checks show.
    QCOMPARE(text, QStringLiteral("unchanged"));
    QCOMPARE(gone.count(), 1);
    QVERIFY(!client.isConnected());
}

// No server creates m_folder in this test, so the path does not exist. Both attempts together must
// take under two seconds, meaning that failure is reported at once and not after a full timeout.
void TestDdeConversation::clientWithoutServerFails()
{
    DdeClient client;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client.connectToServer(m_folder + QStringLiteral("nobody-listens")));
    QVERIFY(!client.connectToServer(QString()));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!client.poke(QStringLiteral("started")));
}

void TestDdeConversation::folderAndSocketAreUserOnly()
{
    DdeServer server;
    QVERIFY2(server.listen(m_folder), qPrintable(server.errorString()));
    QCOMPARE(modeOf(m_folder) & 0777, mode_t(0700));
    QVERIFY(server.socketPath().startsWith(m_folder));
    const mode_t socketMode = modeOf(server.socketPath());
    QVERIFY(S_ISSOCK(socketMode));
    // The mask 077 picks the group and other bits, none of which may be set. The owner's bits are
    // left open.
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
    // The mode is set explicitly because the one mkpath gives depends on the umask of the process.
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
    QString error;
    QVERIFY(!DdeServer::preparePrivateFolder(open, &error));
    QVERIFY(error.contains(QLatin1String("open to other users")));
    DdeServer server;
    QVERIFY(!server.listen(open));
    QVERIFY(!server.isListening());

    const QString link = m_dir.path() + QStringLiteral("/link");
    QVERIFY(DdeServer::preparePrivateFolder(m_dir.path() + QStringLiteral("/real"), nullptr));
    // The target has just passed the same check, so the link itself is the only reason left for a
    // refusal.
    QVERIFY(QFile::link(m_dir.path() + QStringLiteral("/real"), link));
    QVERIFY(!DdeServer::preparePrivateFolder(link, &error));

    // Giving a folder to another owner needs root, so this part runs only then. The mode is the
    // accepted 0700, which leaves the owner as the only thing to object to.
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
    // The variable belongs to the whole process, so its value is saved and put back. A null array
    // means it was not set, and then it stays unset.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    QCOMPARE(DdeServer::defaultFolder(), QStringLiteral("/run/user/1234/quorvel/"));
    qunsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the path lies in the shared /tmp, so the user id in the name keeps
    // different users apart.
    QCOMPARE(DdeServer::defaultFolder(), QStringLiteral("/tmp/quorvel-%1/").arg(::geteuid()));
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

QTEST_MAIN(TestDdeConversation)
#include "tst_ddeconversation.moc"
