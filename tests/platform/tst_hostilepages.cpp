/*
 * Loads local addresses that would block, never end or exceed the page limit, and checks that each
 * load finishes soon, with an error page or a cut page, and without much memory. initTestCase
 * creates the files once, Webster is then run through them row by row, and a last test follows a
 * plain Transfer through its states. The memory figures come from /proc, so the measurement is
 * specific to Linux.
 */
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "testhttpserver.h"
#include "transfer.h"
#include "webster.h"

namespace {

bool busy(const Webster& w)
{
    // States 1 to 4 count as loading. The tests below meet 6 for a page that was kept and 7 for an
    // error page.
    return w.LoadState() >= 1 && w.LoadState() <= 4;
}

// A field of /proc/self/status in KiB.
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // A line such as "VmRSS:   5120 kB" loses its name and padding, and the first word left
        // gives 5120.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a fresh peak measurement: the kernel sets the peak back to the present size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The peak of resident memory since resetPeak, above what was resident then.
class PeakMeter
{
public:
    PeakMeter()
    {
        // The reset comes before the base is read, so both start from the same moment. A meter
        // must therefore be created before the work it measures.
        resetPeak();
        m_base = statusKiB("VmRSS:");
    }
    // Whole MiB, rounded down: a growth of 65535 KiB gives 63.
    qint64 growthMiB() const { return (statusKiB("VmHWM:") - m_base) / 1024; }

private:
    qint64 m_base = 0;
};

} // namespace

class TestHostilePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fileAddresses_data();
    void fileAddresses();
    void fileTransferEndsOnTheEventLoop();

private:
    QTemporaryDir m_dir;
};

void TestHostilePages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0);
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    QFile big(m_dir.filePath(QStringLiteral("big.htm")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Lines of 1024 bytes, 3072 times, make a file three times as large as the page limit used
    // below.
    const QByteArray line = QByteArray(1023, 'b') + '\n';
    for (int i = 0; i < 3 * 1024; ++i) // 3 MiB
        big.write(line);
}

void TestHostilePages::fileAddresses_data()
{
    QTest::addColumn<QString>("path");   // %dir% is the test's folder
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason"); // on the error page; or the size kept for a cut page
    QTest::newRow("FIFO") << "%dir%/fifo" << 7 << "is not a regular file (a FIFO)";
    QTest::newRow("endless device") << "/dev/zero" << 7 << "is not a regular file (a character device)";
    QTest::newRow("random device") << "/dev/urandom" << 7 << "is not a regular file (a character device)";
    QTest::newRow("folder") << "%dir%/folder" << 7 << "is not a regular file (a folder)";
    QTest::newRow("missing") << "%dir%/none.htm" << 7 << "No such file or directory";
    // Being too large is no error: the page ends in state 6 with exactly 1024 * 1024 = 1048576
    // bytes kept.
    QTest::newRow("file past the limit") << "%dir%/big.htm" << 6 << "1048576";
}

void TestHostilePages::fileAddresses()
{
    QFETCH(QString, path);
    QFETCH(int, state);
    QFETCH(QString, reason);
    path.replace(QLatin1String("%dir%"), m_dir.path());
    const qint64 cap = 1024 * 1024;

    PeakMeter meter;
    QElapsedTimer clock;
    clock.start();
    Webster w;
    w.setMaxPageBytes(cap);
    w.LoadURL(QStringLiteral("file://") + path, 0);
    QVERIFY(busy(w)); // nothing is opened before the event loop runs
    QTRY_VERIFY_WITH_TIMEOUT(!busy(w), 10000);
    // Opening a FIFO that has no writer can block the thread, and the wait above could not
    // interrupt that, so the elapsed time is checked separately.
    QVERIFY2(clock.elapsed() < 5000, "opening it must not wait");
    QCOMPARE(w.LoadState(), state);
    if (state == 7) {
        // An error page has an address of its own, while a cut page keeps the one that was asked
        // for.
        QVERIFY(w.PageURL().startsWith(QLatin1String("Webster://")));
        QVERIFY2(w.GetContent(QString(), 0, 100000).contains(reason), qPrintable(w.GetContent(QString(), 0, 100000)));
    } else {
        QVERIFY(w.PageWasCut());
        QCOMPARE(QString::number(w.GetRawContent().size()), reason);
        QCOMPARE(w.PageURL(), QStringLiteral("file://") + path);
    }
    QVERIFY2(meter.growthMiB() < 64, qPrintable(QString::number(meter.growthMiB())));
}

void TestHostilePages::fileTransferEndsOnTheEventLoop()
{
    QFile page(m_dir.filePath(QStringLiteral("page one.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    const QByteArray html = "<html><title>Local</title>" + QByteArray(3 * 1024 * 1024, 'p') + "</html>";
    page.write(html);
    page.close();

    // The space in the file name has to be percent-encoded for the address, while the slashes are
    // exempted so that the path keeps its parts.
    Transfer t(QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(page.fileName(), "/")), QString());
    QSignalSpy states(&t, &Transfer::stateChanged);
    QSignalSpy finished(&t, &Transfer::finished);
    t.start();
    // start must return before anything is finished, so callers can rely on the signals arriving
    // later from the event loop.
    QCOMPARE(t.state(), Transfer::Connecting);
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(t.state(), Transfer::Done);
    // The spy was attached before start, so the count shows that entering Connecting sends no
    // signal.
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).toInt(), int(Transfer::Receiving));
    QCOMPARE(states.at(1).at(0).toInt(), int(Transfer::Done));
    QCOMPARE(t.body(), html);
    QVERIFY(t.header().isEmpty());
    QVERIFY(!t.wasCut());
}

QTEST_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"
