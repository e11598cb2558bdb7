/*
 * Checks a visit history kept as a text file of tab-separated lines (seconds, address, title),
 * stored oldest first and read back newest first. Each test makes its own temporary directory and
 * HistoryFile, so the tests share no state and can run in any order. Some build the file only
 * through add() and look at what read() returns. Others write raw bytes with put() first, to reach
 * states such as damaged or oversized files, and may then compare the bytes on disk through
 * contents().
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "historyfile.h"

namespace {

// A file that can't be opened gives an empty array, so a comparison with expected text fails
// instead of crashing.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held, since WriteOnly alone truncates. The bytes are flushed when the
// QFile goes out of scope, so a HistoryFile used afterwards sees them all.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

class TestHistoryFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newestFirstOnePerAddress();
    void damagedLinesAreSkipped_data();
    void damagedLinesAreSkipped();
    void boundedInVisits();
    void boundedInBytes();
    void fieldsStayOnTheirLine();
    void aLinkIsNeverWrittenThrough();
    void forgetEmptiesTheFile();
};

void TestHistoryFile::newestFirstOnePerAddress()
{
    QTemporaryDir dir;
    // The test never creates "sub", so the first add() can succeed only if the directory gets made
    // on the way.
    const HistoryFile history(dir.filePath(QStringLiteral("sub/history.txt")));
    QVERIFY(history.read().isEmpty()); // no file yet
    QVERIFY(history.add({QStringLiteral("http://a.example/"), QStringLiteral("A"), 100}));
    QVERIFY(history.add({QStringLiteral("http://b.example/"), QStringLiteral("B"), 200}));
    // The second visit to this address replaces the first: times 100, 200 and 300 leave two
    // entries, 300 and then 200.
    QVERIFY(history.add({QStringLiteral("http://a.example/"), QStringLiteral("A again"), 300}));
    const QList<HistoryFile::Visit> visits = history.read();
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits.at(0).url, QStringLiteral("http://a.example/"));
    QCOMPARE(visits.at(0).title, QStringLiteral("A again"));
    QCOMPARE(visits.at(0).seconds, 300);
    QCOMPARE(visits.at(1).title, QStringLiteral("B"));
    // Owner only: QFile tells the owner's bits twice, as the owner's and as the user's.
    QCOMPARE(QFile::permissions(history.path()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void TestHistoryFile::damagedLinesAreSkipped_data()
{
    // The column's name and type must match the QFETCH in the test function.
    QTest::addColumn<QByteArray>("damage");
    // The explicit length is needed because the first byte is zero; without it the array would end
    // there and be empty.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe", 5);
    QTest::newRow("too few fields") << QByteArray("123\thttp://x.example/");
    QTest::newRow("bad time") << QByteArray("soon\thttp://x.example/\tX");
    QTest::newRow("negative time") << QByteArray("-5\thttp://x.example/\tX");
    QTest::newRow("no address") << QByteArray("5\t\tX");
    QTest::newRow("cut line") << QByteArray("5\thttp://x.exa");
}

void TestHistoryFile::damagedLinesAreSkipped()
{
    QFETCH(QByteArray, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    // The damage stands once between two good lines and once at the end with no newline, so the
    // next add() must not join its line to that unfinished tail.
    put(path, "10\thttp://old.example/\tOld\n" + damage + "\n20\thttp://new.example/\tNew\n" + damage);
    const HistoryFile history(path);
    const QList<HistoryFile::Visit> visits = history.read();
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits.at(0).url, QStringLiteral("http://new.example/"));
    QCOMPARE(visits.at(1).url, QStringLiteral("http://old.example/"));
    // The next visit writes a clean file.
    QVERIFY(history.add({QStringLiteral("http://third.example/"), QStringLiteral("Third"), 30}));
    QCOMPARE(contents(path), QByteArray("10\thttp://old.example/\tOld\n20\thttp://new.example/\tNew\n"
                                        "30\thttp://third.example/\tThird\n"));
}

void TestHistoryFile::boundedInVisits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    QByteArray many;
    // Times run from 0 to kMaxVisits + 49. Reading keeps the newest kMaxVisits, so 50 is the
    // oldest left; the add() below pushes that out too, and 51 becomes the last.
    for (int i = 0; i < HistoryFile::kMaxVisits + 50; ++i)
        many += QByteArray::number(i) + "\thttp://p.example/" + QByteArray::number(i) + "\tP\n";
    put(path, many);
    const HistoryFile history(path);
    QCOMPARE(history.read().size(), HistoryFile::kMaxVisits);
    QVERIFY(history.add({QStringLiteral("http://last.example/"), QString(), 99999}));
    const QList<HistoryFile::Visit> visits = history.read();
    QCOMPARE(visits.size(), HistoryFile::kMaxVisits);
    QCOMPARE(visits.first().url, QStringLiteral("http://last.example/"));
    // The oldest went.
    QCOMPARE(visits.last().url, QStringLiteral("http://p.example/%1").arg(50 + 1));
}

void TestHistoryFile::boundedInBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    // A file far past the bound is read up to it, and written back within it.
    QByteArray big;
    const QByteArray title(HistoryFile::kMaxTitle, 't');
    for (int i = 0; big.size() < 3 * HistoryFile::kMaxBytes; ++i)
        big += "1\thttp://p.example/" + QByteArray::number(i) + "\t" + title + "\n";
    put(path, big);
    const HistoryFile history(path);
    QVERIFY(!history.read().isEmpty());
    // Time 2 is later than the 1 on every line already there, so this visit must come first and
    // survive the trimming.
    QVERIFY(history.add({QStringLiteral("http://new.example/"), QString::fromLatin1(title), 2}));
    QVERIFY(QFileInfo(path).size() <= HistoryFile::kMaxBytes);
    QCOMPARE(history.read().first().url, QStringLiteral("http://new.example/"));
}

void TestHistoryFile::fieldsStayOnTheirLine()
{
    QTemporaryDir dir;
    const HistoryFile history(dir.filePath(QStringLiteral("history.txt")));
    const QString longTitle(HistoryFile::kMaxTitle + 100, QLatin1Char('x'));
    // Newline and tab separate lines and fields in the file, so each comes back as a space.
    QVERIFY(history.add({QStringLiteral("http://a.example/"), QStringLiteral("two\nlines\tand a tab"), 1}));
    QVERIFY(history.add({QStringLiteral("http://b.example/"), longTitle, 2}));
    // The prefix alone puts this address over kMaxAddress. add() still returns true, although
    // nothing is stored.
    QVERIFY(history.add({QStringLiteral("http://c.example/") + QString(HistoryFile::kMaxAddress, QLatin1Char('c')), QString(), 3}));
    const QList<HistoryFile::Visit> visits = history.read();
    QCOMPARE(visits.size(), 2); // the address too long to keep is not kept
    QCOMPARE(visits.at(0).title.size(), HistoryFile::kMaxTitle);
    QCOMPARE(visits.at(1).title, QStringLiteral("two lines and a tab"));
}

void TestHistoryFile::aLinkIsNeverWrittenThrough()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    // The target has content of its own, so that a write going through the link would show in the
    // comparison below.
    put(target, "keep");
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    QVERIFY(QFile::link(target, path));
    const HistoryFile history(path);
    QString error;
    QVERIFY(!history.add({QStringLiteral("http://a.example/"), QStringLiteral("A"), 1}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(contents(target), QByteArray("keep"));
    QVERIFY(history.read().isEmpty());
}

void TestHistoryFile::forgetEmptiesTheFile()
{
    QTemporaryDir dir;
    const HistoryFile history(dir.filePath(QStringLiteral("history.txt")));
    QVERIFY(history.add({QStringLiteral("http://a.example/"), QStringLiteral("A"), 1}));
    QVERIFY(history.forget());
    QVERIFY(history.read().isEmpty());
    // QFileInfo also gives size 0 for a missing file, so this holds whether forget() empties the
    // file or removes it.
    QCOMPARE(QFileInfo(history.path()).size(), 0);
}

// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestHistoryFile)
#include "tst_historyfile.moc"
