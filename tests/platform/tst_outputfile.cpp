/*
 * Runs the OutputFile functions on real files in a fresh temporary folder, with files, links or a
 * folder put at the name beforehand or swapped in later. createNew opens the file and records its
 * device and inode as an identity, then write and finish store the bytes. replace and readExisting
 * take that identity to tell the file made from whatever holds the name now. Results are read back
 * from disk, so that the files nearby are checked along with the return values.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "outputfile.h"

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so that a comparison can
// tell it from an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createNewNeverTakesAName_data();
    void createNewNeverTakesAName();
    void replaceOnlyTheFileMeant_data();
    void replaceOnlyTheFileMeant();
    void readExistingReadsOnlyTheFileMeant();
};

void TestOutputFile::createNewNeverTakesAName_data()
{
    QTest::addColumn<QString>("there");   // what the name holds first
    QTest::newRow("free") << "";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    // The link's target does not exist. Opening through the link would create it, which is why the
    // test looks afterwards for a file there.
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
    // The link is made at path and points to target. Only the "link" row has written a target by
    // now.
    if (there == QLatin1String("link") || there == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, path));

    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    QString error;
    const bool made = OutputFile::createNew(file, path, &identity, &taken, &error);
    QCOMPARE(made, there.isEmpty());
    // The taken flag must be set for a dangling link too, although QFile::exists() follows links
    // and would call that name free.
    QCOMPARE(taken, !there.isEmpty());
    if (!made) {
        QVERIFY(!error.isEmpty());
        if (there == QLatin1String("file"))
            QCOMPARE(readAll(path), QByteArray("before"));
        if (there == QLatin1String("link"))
            QCOMPARE(readAll(target), QByteArray("someone else's"));
        if (there == QLatin1String("dangling"))
            QVERIFY(!QFile::exists(target));
        return;
    }
    QVERIFY(OutputFile::write(file, "new", &error));
    QVERIFY(OutputFile::finish(file, &error));
    QCOMPARE(readAll(path), QByteArray("new"));
    struct stat info;
    // The identity was filled in by createNew, before the bytes were written. It must still match
    // the file found at the name after finish.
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
    // Without an identity a missing file is no error: the name is simply created. The "gone" row
    // above, which passes one, expects a failure instead.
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
    // These flags make mode 0640, which the check after the replacement looks for. Under the
    // common umask 022 a new file would get 0644, so a lost mode shows.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // A rename keeps the inode, so moving the file back restores the very file that the identity
    // names. A copy put at the name has the same bytes but an inode of its own.
    QVERIFY(QFile::rename(path, target));
    if (swap.isEmpty())
        QVERIFY(QFile::rename(target, path));
    else if (swap == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (swap == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    else if (swap == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));

    // A null identity accepts whichever regular file is at the name; a link there is still
    // refused.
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
    // The moved file and the page make two entries. Only one is left when the file was moved back,
    // or when it is gone and the replacement was refused. Hidden entries are listed as well, so a
    // leftover whose name starts with a dot would raise the count.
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
    // The link leads to the very file that the identity describes, so comparing inodes after
    // following it would find a match. The read must fail because of the link itself.
    QVERIFY(QFile::rename(path, moved));
    QVERIFY(QFile::link(moved, path));
    QVERIFY(!OutputFile::readExisting(path, identity, 100, &bytes, &error));
    QCOMPARE(error, QStringLiteral("a symbolic link is in its place"));
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
