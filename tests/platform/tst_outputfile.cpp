/*
 * Runs the OutputFile functions on real files in a temporary directory and judges them by the
 * returned flag, the reason text and what the disk holds afterwards. A test first puts a file,
 * link or folder at a name, then makes the call and reads the names back. New files go through
 * createNew, write and finish in that order. The identity that createNew or keepCopy fills in is
 * handed on to replace or readExisting, which must then accept that one file only.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "outputfile.h"

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison tells it apart from an empty
// one. Links are followed here, unlike in the calls under test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the file or empties an existing one. It is closed when the function returns, so its
// bytes are on disk for the next step.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot with the same name, and each run makes
// its own temporary directory, so rows cannot disturb one another.
class TestOutputFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createNewNeverTakesAName_data();
    void createNewNeverTakesAName();
    void replaceOnlyTheFileMeant_data();
    void replaceOnlyTheFileMeant();
    void readExistingReadsOnlyTheFileMeant();
    void keepCopyNeverFollowsNorReplaces_data();
    void keepCopyNeverFollowsNorReplaces();
    void readAtMostStopsOnePastTheCap_data();
    void readAtMostStopsOnePastTheCap();
};

void TestOutputFile::createNewNeverTakesAName_data()
{
    QTest::addColumn<QString>("there");   // what the name holds first
    QTest::newRow("free") << "";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a link to nowhere") << "dangling";
}

void TestOutputFile::createNewNeverTakesAName()
{
    QFETCH(QString, there);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QString target = dir.filePath(QStringLiteral("target"));
    if (there == QLatin1String("file"))
        QVERIFY(writeFile(path, "before"));
    if (there == QLatin1String("link"))
        QVERIFY(writeFile(target, "someone else's"));
    // Both kinds of link point at target, but only the "link" row has written a file there; for
    // "dangling" the link leads to a name that does not exist.
    if (there == QLatin1String("link") || there == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, path));

    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    QString error;
    const bool made = OutputFile::createNew(file, path, &identity, &taken, &error);
    QCOMPARE(made, there.isEmpty());
    // taken separates a name already in use from other failures, and a link counts as in use even
    // when it leads nowhere.
    QCOMPARE(taken, !there.isEmpty());
    if (!made) {
        QVERIFY(!error.isEmpty());
        if (there == QLatin1String("file"))
            QCOMPARE(readAll(path), QByteArray("before"));
        if (there == QLatin1String("link"))
            QCOMPARE(readAll(target), QByteArray("someone else's"));
        // Creating through the link would have made the target, so its absence shows that the link
        // was not followed.
        if (there == QLatin1String("dangling"))
            QVERIFY(!QFile::exists(target));
        return;
    }
    QVERIFY(OutputFile::write(file, "new", &error));
    QVERIFY(OutputFile::finish(file, &error));
    QCOMPARE(readAll(path), QByteArray("new"));
    // The identity is the device and inode number of the file made. Asking the system about the
    // path afterwards shows that the file now at the name is the one createNew reported.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(identity.device, quint64(info.st_dev));
    QCOMPARE(identity.inode, quint64(info.st_ino));
}

void TestOutputFile::replaceOnlyTheFileMeant_data()
{
    QTest::addColumn<bool>("expectOurs");   // the caller names the file it made
    QTest::addColumn<QString>("swap");      // what is at the name when it is replaced
    QTest::addColumn<QString>("reason");    // "" when replaced
    QTest::newRow("the file made") << true << "" << "";
    QTest::newRow("a link in its place") << true << "link" << "a symbolic link is in its place";
    QTest::newRow("another file in its place") << true << "file" << "another file is in its place";
    QTest::newRow("a folder in its place") << true << "folder" << "not a regular file";
    QTest::newRow("gone") << true << "gone" << "No such file or directory";
    QTest::newRow("any file") << false << "file" << "";
    QTest::newRow("a new name") << false << "gone" << "";
    QTest::newRow("any file, but a link is there") << false << "link" << "a symbolic link is in its place";
}

void TestOutputFile::replaceOnlyTheFileMeant()
{
    QFETCH(bool, expectOurs);
    QFETCH(QString, swap);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    QString error;
    QVERIFY(OutputFile::createNew(file, path, &identity, &taken, &error));
    QVERIFY(OutputFile::write(file, "as stored", &error) && OutputFile::finish(file, &error));
    // These three flags make mode 0640 (0400, 0200 and 0040), which the check after the
    // replacement expects. QFile::copy carries the permissions over, so the row with another file
    // starts from 0640 as well.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Moving the original away instead of deleting it keeps its inode in use, so a file put at the
    // old name cannot be given the same number and pass for it.
    QVERIFY(QFile::rename(path, target));
    // Renaming back restores the same inode, so the identity still matches. For "gone" no branch
    // applies and the name stays free.
    if (swap.isEmpty())
        QVERIFY(QFile::rename(target, path));
    else if (swap == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (swap == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    else if (swap == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));

    // A null identity accepts whichever regular file is at the name, or none at all, but still not
    // a link.
    const bool replaced = OutputFile::replace(path, "linked", expectOurs ? &identity : nullptr, &error);
    QCOMPARE(error, reason);
    QCOMPARE(replaced, reason.isEmpty());
    if (replaced) {
        QCOMPARE(readAll(path), QByteArray("linked"));
        // A file replaced keeps its permissions; a new one gets the usual ones.
        if (swap != QLatin1String("gone")) {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0640));
        }
    } else if (swap == QLatin1String("link")) {
        QVERIFY(QFileInfo(path).isSymLink());
    } else if (swap == QLatin1String("file")) {
        QCOMPARE(readAll(path), QByteArray("as stored"));
    }
    // Whatever the page was swapped for is untouched.
    if (!swap.isEmpty() && swap != QLatin1String("gone"))
        QCOMPARE(readAll(target), QByteArray("as stored"));
    // Nothing is left behind under a temporary name.
    const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // One name remains when the page was moved back, or when it was gone and the replacement was
    // refused, leaving only "elsewhere". Otherwise there are two: "elsewhere" and whatever is at
    // the page's name. Hidden and system entries are listed so that a leftover dot file or broken
    // link would be counted.
    QCOMPARE(names.size(), swap.isEmpty() || (swap == QLatin1String("gone") && !replaced) ? 1 : 2);
}

void TestOutputFile::readExistingReadsOnlyTheFileMeant()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    QString error;
    QVERIFY(OutputFile::createNew(file, path, &identity, &taken, &error));
    QVERIFY(OutputFile::write(file, "0123456789", &error) && OutputFile::finish(file, &error));
    QByteArray bytes;
    QVERIFY(OutputFile::readExisting(path, identity, 4, &bytes, &error));
    QCOMPARE(bytes, QByteArray("01234")); // one byte past the limit shows that it grew
    QVERIFY(OutputFile::readExisting(path, identity, 100, &bytes, &error));
    QCOMPARE(bytes, QByteArray("0123456789"));

    const QString moved = dir.filePath(QStringLiteral("moved"));
    QVERIFY(QFile::rename(path, moved));
    // The link leads to the very file that the identity names, so a check made after following it
    // would succeed. The refusal shows that the name itself is examined.
    QVERIFY(QFile::link(moved, path));
    QVERIFY(!OutputFile::readExisting(path, identity, 100, &bytes, &error));
    QCOMPARE(error, QStringLiteral("a symbolic link is in its place"));
}

void TestOutputFile::keepCopyNeverFollowsNorReplaces_data()
{
    QTest::addColumn<QString>("from");   // what the page's name holds
    QTest::addColumn<QString>("to");     // what the copy's name holds first
    QTest::addColumn<QString>("error");  // "" when kept
    QTest::newRow("a file to a free name") << "file" << "" << "";
    QTest::newRow("a link in the page's place") << "link" << "" << "a symbolic link is in its place";
    QTest::newRow("a folder in the page's place") << "folder" << "" << "not a regular file";
    QTest::newRow("the copy's name taken") << "file" << "file" << "File exists";
    QTest::newRow("a link at the copy's name") << "file" << "dangling" << "File exists";
}

// The earlier copy of a page an update replaces: the same file under a new name, and the
// identity that the replacement must still find.
void TestOutputFile::keepCopyNeverFollowsNorReplaces()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("quorvel3.htm"));
    const QString copy = dir.filePath(QStringLiteral("quorvel3-20261214T0930.htm"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // This file is written for every row, as the link in the page's place leads to it and it must
    // come through unchanged.
    QVERIFY(writeFile(elsewhere, "someone else's"));
    if (from == QLatin1String("file"))
        QVERIFY(writeFile(page, "earlier"));
    if (from == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, page));
    if (from == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(page));
    if (to == QLatin1String("file"))
        QVERIFY(writeFile(copy, "kept before"));
    if (to == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), copy));

    OutputFile::Identity identity;
    bool taken = false;
    QString reason;
    // On success the identity filled in is that of the page, ready to be passed to replace.
    QCOMPARE(OutputFile::keepCopy(page, copy, &identity, &taken, &reason), error.isEmpty());
    QCOMPARE(reason, error);
    // taken speaks of the copy's name alone: a link or folder in the page's place is refused
    // without setting it.
    QCOMPARE(taken, !to.isEmpty());
    QCOMPARE(readAll(elsewhere), QByteArray("someone else's"));
    if (to == QLatin1String("file"))
        QCOMPARE(readAll(copy), QByteArray("kept before"));
    if (!error.isEmpty())
        return;
    QCOMPARE(readAll(copy), QByteArray("earlier"));
    // The page is then replaced with that expectation, the copy staying as it was.
    QVERIFY(OutputFile::replace(page, "later", &identity, &reason));
    // Writing into the existing file would change the copy too, since both names belong to one
    // file. The replacement therefore has to put a different file at the page's name.
    QCOMPARE(readAll(page), QByteArray("later"));
    QCOMPARE(readAll(copy), QByteArray("earlier"));
}

void TestOutputFile::readAtMostStopsOnePastTheCap_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("read");
    QTest::newRow("empty") << 0 << 10 << 0;
    QTest::newRow("small") << 3 << 10 << 3;
    QTest::newRow("at the cap") << 10 << 10 << 10;
    // A result longer than the cap tells the caller that there was more: 200000 bytes with a cap
    // of 100000 give 100001, and 5 bytes with a cap of 0 give 1.
    QTest::newRow("past it: one more") << 200000 << 100000 << 100001;
    QTest::newRow("cap 0") << 5 << 0 << 1;
}

void TestOutputFile::readAtMostStopsOnePastTheCap()
{
    QFETCH(int, size);
    QFETCH(int, cap);
    QFETCH(int, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QByteArray bytes(size, 'x');
    // The letters repeat every 26 bytes, which does not fit evenly into blocks sized by powers of
    // two, so a block lost or read twice would show in the comparison.
    for (int k = 0; k < size; ++k)
        bytes[k] = char('a' + k % 26);
    out.write(bytes);
    // Closing flushes what QFile still buffers; without it the second QFile could find a shorter
    // file.
    out.close();
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(OutputFile::readAtMost(in, cap), bytes.left(read));
}

// The generated moc source is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
