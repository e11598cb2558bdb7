/*
 * Checks that an OutputFolder, once opened, acts only on entries directly inside that folder,
 * whatever happens to the folder's path later. The main test crosses operations with what a name
 * holds: it prepares a directory tree, opens the folder, lets perform turn the operation's name
 * into calls, and compares the reason returned. It then inspects the opened folder and the files
 * beside it, so that a write gone astray is noticed. Two further tests cover which folders may be
 * opened, and how the OutputFile functions that take whole paths treat links.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "outputfolder.h"

namespace {

// "<missing>" stands for a file that cannot be opened, so it differs from an empty one. It opens
// the path without a time limit, so it must not be used on a FIFO, where it would wait for a
// writer.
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

// Hidden and System bring in dot files, broken links and FIFOs, so leftovers of these kinds show
// as well. The order by name lets callers compare the result with a fixed list.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Does operation on name in folder, writing "new" where it writes; "" when it did, else
// the reason it gave. What it read goes to bytes.
QString perform(const OutputFolder& folder, const QString& operation, const QString& name, QByteArray* bytes)
{
    // One error string serves the whole chain of calls. The && stops at the first step that fails,
    // so the reason returned is that step's.
    QString error;
    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    bool done = false;
    if (operation == QLatin1String("createNew")) {
        done = folder.createNew(file, name, &identity, &taken, &error) && OutputFile::write(file, "new", &error)
            && OutputFile::finish(file, &error);
        // taken has to agree with the reason: set for "File exists", not set for "not a file
        // name". A mismatch returns a text that no row expects, which makes the comparison in the
        // test fail.
        if (!done && taken != error.contains(QLatin1String("exists")))
            return QStringLiteral("taken was not set as the reason says: ") + error;
    } else if (operation == QLatin1String("openForReading")) {
        done = folder.openForReading(file, name, &error);
        if (done)
            *bytes = file.readAll();
    } else if (operation == QLatin1String("openForAppending")) {
        done = folder.openForAppending(file, name, &error) && OutputFile::write(file, "new", &error)
            && OutputFile::finish(file, &error);
    } else if (operation == QLatin1String("replace")) {
        // With no identity given, a free name or any regular file may be replaced.
        done = folder.replace(name, "new", nullptr, &error);
    } else if (operation == QLatin1String("renameNew")) {
        // The file is first completed under a hidden name and only then given its final one, so
        // the rename is tried with a finished file.
        const QString made = QStringLiteral(".made");
        done = folder.createNew(file, made, &identity, &taken, &error) && OutputFile::write(file, "new", &error)
            && OutputFile::finish(file, &error) && folder.renameNew(made, name, &taken, &error);
        // After a refused rename the file is still at ".made", and the listing at the end of the
        // test would count it. The identity limits the removal to the file made here.
        folder.discardNew(made, identity);
    } else if (operation == QLatin1String("keepCopy")) {
        done = folder.keepCopy(name, QStringLiteral("copy"), &identity, &taken, &error);
    } else if (operation == QLatin1String("openFolder")) {
        // Making a file through the folder obtained shows that it is usable, and the test later
        // looks for "inside" to see where it ended up.
        OutputFolder sub;
        done = folder.openFolder(name, &sub, &error) && sub.createNew(file, QStringLiteral("inside"), &identity, &taken, &error)
            && OutputFile::finish(file, &error);
    } else if (operation == QLatin1String("status")) {
        OutputFolder::Status status;
        // The words are put together even when the call is refused: the row for a name with a
        // slash expects "free" beside its error. A FIFO is neither file, link nor folder, so it
        // yields "exists" alone.
        done = folder.status(name, &status, &error);
        *bytes = QByteArray(status.exists ? "exists" : "free") + (status.isFile ? " file" : "")
            + (status.isLink ? " link" : "") + (status.isFolder ? " folder" : "");
    }
    if (done)
        return QString();
    // An empty string means success to the caller, so a failure that gave no reason is turned into
    // a text that cannot match a row.
    return error.isEmpty() ? QStringLiteral("failed without a reason") : error;
}

} // namespace

// The large table drives onlyItsOwnFiles, which runs once per row in a fresh temporary directory;
// the other two tests build their own small trees.
class TestOutputFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyItsOwnFiles_data();
    void onlyItsOwnFiles();
    void openRefusesALink();
    void functionsOfPathsStillFollowFolders();
};

void TestOutputFolder::onlyItsOwnFiles_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("there");  // what the name holds first
    QTest::addColumn<QString>("error");  // "" when done
    QTest::addColumn<QString>("result"); // the name's contents after, or what was read

    // This is the system's text for ELOOP, the error an open gives when told not to follow a link.
    // The two operations that open an existing file report it, while replace, keepCopy and
    // openFolder have a wording of their own.
    const QString link = QStringLiteral("Too many levels of symbolic links");
    QTest::newRow("createNew: free") << "createNew" << "" << "" << "new";
    QTest::newRow("createNew: a file") << "createNew" << "file" << "File exists" << "before";
    QTest::newRow("createNew: a link") << "createNew" << "link" << "File exists" << "";
    QTest::newRow("createNew: a link to nowhere") << "createNew" << "dangling" << "File exists" << "";
    QTest::newRow("createNew: a FIFO") << "createNew" << "fifo" << "File exists" << "";
    QTest::newRow("createNew: a name with /") << "createNew" << "slash" << "not a file name" << "";
    QTest::newRow("createNew: swapped folder") << "createNew" << "swapped" << "" << "new";
    QTest::newRow("openForReading: a file") << "openForReading" << "file" << "" << "before";
    QTest::newRow("openForReading: a link") << "openForReading" << "link" << link << "";
    // A plain open of a FIFO for reading waits until a writer comes, so an operation that did so
    // would hang here instead of giving this reason.
    QTest::newRow("openForReading: a FIFO") << "openForReading" << "fifo" << "Not a regular file" << "";
    QTest::newRow("openForReading: a folder") << "openForReading" << "folder" << "Not a regular file" << "";
    QTest::newRow("openForReading: a name with /") << "openForReading" << "slash" << "not a file name" << "";
    QTest::newRow("openForReading: swapped folder") << "openForReading" << "swapped" << "" << "before";
    QTest::newRow("openForAppending: a file") << "openForAppending" << "file" << "" << "beforenew";
    QTest::newRow("openForAppending: free") << "openForAppending" << "" << "" << "new";
    QTest::newRow("openForAppending: a link") << "openForAppending" << "link" << link << "";
    // A FIFO without a reader cannot even be opened without waiting.
    QTest::newRow("openForAppending: a FIFO") << "openForAppending" << "fifo" << "No such device or address" << "";
    // The system itself refuses to open a folder for writing, hence its own text here. Opening one
    // for reading is allowed, so openForReading has to refuse it by its type, with another reason.
    QTest::newRow("openForAppending: a folder") << "openForAppending" << "folder" << "Is a directory" << "";
    QTest::newRow("openForAppending: swapped folder") << "openForAppending" << "swapped" << "" << "beforenew";
    QTest::newRow("replace: a file") << "replace" << "file" << "" << "new";
    QTest::newRow("replace: a link") << "replace" << "link" << "a symbolic link is in its place" << "";
    QTest::newRow("replace: a FIFO") << "replace" << "fifo" << "not a regular file" << "";
    QTest::newRow("replace: a folder") << "replace" << "folder" << "not a regular file" << "";
    QTest::newRow("replace: a name with /") << "replace" << "slash" << "not a file name" << "";
    QTest::newRow("replace: swapped folder") << "replace" << "swapped" << "" << "new";
    QTest::newRow("renameNew: free") << "renameNew" << "" << "" << "new";
    // An ordinary rename would silently replace the link. The expected refusal shows that
    // renameNew only takes a free name.
    QTest::newRow("renameNew: a link") << "renameNew" << "dangling" << "File exists" << "";
    QTest::newRow("renameNew: a name with /") << "renameNew" << "slash" << "not a file name" << "";
    QTest::newRow("renameNew: swapped folder") << "renameNew" << "swapped" << "" << "new";
    QTest::newRow("keepCopy: a file") << "keepCopy" << "file" << "" << "before";
    QTest::newRow("keepCopy: a link") << "keepCopy" << "link" << "a symbolic link is in its place" << "";
    QTest::newRow("keepCopy: a FIFO") << "keepCopy" << "fifo" << "not a regular file" << "";
    // Where nothing is at the name, openFolder makes the folder; the later check finds "inside" in
    // it.
    QTest::newRow("openFolder: free") << "openFolder" << "" << "" << "";
    QTest::newRow("openFolder: a folder") << "openFolder" << "folder" << "" << "";
    QTest::newRow("openFolder: a link to a folder") << "openFolder" << "folderlink" << "a symbolic link is in its place"
                                                    << "";
    // The result "before" has the test confirm that the file in the way kept its contents.
    QTest::newRow("openFolder: a file") << "openFolder" << "file" << "not a folder" << "before";
    QTest::newRow("openFolder: a FIFO") << "openFolder" << "fifo" << "not a folder" << "";
    QTest::newRow("openFolder: a name with /") << "openFolder" << "slash" << "not a file name" << "";
    QTest::newRow("openFolder: swapped folder") << "openFolder" << "swapped" << "" << "";
    QTest::newRow("status: free") << "status" << "" << "" << "free";
    QTest::newRow("status: a file") << "status" << "file" << "" << "exists file";
    QTest::newRow("status: a link") << "status" << "link" << "" << "exists link";
    QTest::newRow("status: a FIFO") << "status" << "fifo" << "" << "exists";
    QTest::newRow("status: a folder") << "status" << "folder" << "" << "exists folder";
    QTest::newRow("status: a name with /") << "status" << "slash" << "not a file name" << "free";
}

// Every operation works on the folder as opened, on what is at the name itself: never
// through a link there or in the folder's place, never on a FIFO, a device or a folder
// where a file is meant, never on a path.
void TestOutputFolder::onlyItsOwnFiles()
{
    QFETCH(QString, operation);
    QFETCH(QString, there);
    QFETCH(QString, error);
    QFETCH(QString, result);
    // The tree has "out", the folder worked in, and beside it "secret" and "elsewhere", which no
    // operation may change. Links made below lead to these two, so following one would alter or
    // reveal something that is checked.
    QTemporaryDir top;
    const QString out = top.filePath(QStringLiteral("out"));
    const QString secret = top.filePath(QStringLiteral("secret"));
    const QString elsewhere = top.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(out));
    QVERIFY(QDir().mkdir(elsewhere));
    QVERIFY(writeFile(secret, "secret"));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/page.htm"), "someone else's"));
    QString name = QStringLiteral("page.htm");
    const QString path = out + QLatin1Char('/') + name;
    // Where the folder is swapped, the operations that work on a file find one.
    const bool onAFile = operation == QLatin1String("openForReading") || operation == QLatin1String("openForAppending")
        || operation == QLatin1String("replace") || operation == QLatin1String("keepCopy");
    // In the swapped rows createNew, renameNew and openFolder get no file, since they are expected
    // to succeed on a free name.
    if (there == QLatin1String("file") || (there == QLatin1String("swapped") && onAFile))
        QVERIFY(writeFile(path, "before"));
    if (there == QLatin1String("link"))
        QVERIFY(QFile::link(secret, path));
    // Nothing ever makes "nowhere" on purpose, so finding it at the end would mean that a link had
    // been written through.
    if (there == QLatin1String("dangling"))
        QVERIFY(QFile::link(top.filePath(QStringLiteral("nowhere")), path));
    if (there == QLatin1String("folderlink"))
        QVERIFY(QFile::link(elsewhere, path));
    if (there == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (there == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    if (there == QLatin1String("slash")) {
        // A name that would reach beyond the folder, into the one beside it.
        QVERIFY(writeFile(path, "before"));
        // Seen from "out" this path leads to elsewhere/page.htm, a file that exists, so only a
        // check of the name itself can stop the operation. The variable path was set earlier and
        // still means the file inside "out".
        name = QStringLiteral("../elsewhere/page.htm");
    }

    OutputFolder folder;
    QString reason;
    // The folder has to be opened before the swap below, as the rows for it ask whether the open
    // folder or its path is used.
    QVERIFY2(folder.open(out, &reason), qPrintable(reason));
    QCOMPARE(folder.path(), out);
    QString opened = out;
    if (there == QLatin1String("swapped")) {
        // The folder's name now leads elsewhere; the folder opened lives on under another.
        opened = top.filePath(QStringLiteral("opened"));
        QVERIFY(QFile::rename(out, opened));
        // Anyone who resolves the path again now arrives in "elsewhere", which also has a
        // page.htm. Reading it would give "someone else's" instead of "before", and writing would
        // change what is compared below.
        QVERIFY(QFile::link(elsewhere, out));
    }

    QByteArray bytes;
    QCOMPARE(perform(folder, operation, name, &bytes), error);

    const QString at = opened + QStringLiteral("/page.htm");
    // Reading and status are judged by what they returned, the others by what the name holds now.
    // An empty result skips that comparison, which matters for a FIFO, as reading it would wait.
    if (operation == QLatin1String("openForReading") || operation == QLatin1String("status"))
        QCOMPARE(QString::fromUtf8(bytes), result);
    else if (!result.isEmpty())
        QCOMPARE(QString::fromUtf8(readAll(at)), result);
    if (operation == QLatin1String("keepCopy") && error.isEmpty())
        QCOMPARE(readAll(opened + QStringLiteral("/copy")), QByteArray("before"));
    // at lies in the folder as opened, so in the swapped row the new sub-folder must be there and
    // not behind the link.
    if (operation == QLatin1String("openFolder") && error.isEmpty())
        QCOMPARE(namesIn(at), QStringList {QStringLiteral("inside")});
    if (there == QLatin1String("link") || there == QLatin1String("dangling"))
        QVERIFY(QFileInfo(at).isSymLink());
    if (there == QLatin1String("fifo")) {
        struct stat info;
        // lstat looks at the entry without opening it, so it neither waits on the FIFO nor follows
        // a link.
        QCOMPARE(::lstat(QFile::encodeName(at).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }
    // Nothing reached what lies outside, and nothing is left behind under another name.
    QCOMPARE(readAll(secret), QByteArray("secret"));
    // An openFolder that followed the link to this folder would have left "inside" here.
    QCOMPARE(namesIn(elsewhere), QStringList {QStringLiteral("page.htm")});
    QCOMPARE(readAll(elsewhere + QStringLiteral("/page.htm")), QByteArray("someone else's"));
    QCOMPARE(QFileInfo::exists(top.filePath(QStringLiteral("nowhere"))), false);
    // The page's name is expected if something was put there or if a successful operation made it;
    // status and openForReading make nothing. So "createNew: free" expects page.htm, and "status:
    // free" expects an empty folder.
    QStringList expected;
    if (!there.isEmpty() || (error.isEmpty() && operation != QLatin1String("status")
                             && operation != QLatin1String("openForReading")))
        expected.append(QStringLiteral("page.htm"));
    // "copy" sorts before "page.htm", and namesIn returns names in order, so it goes to the front.
    if (operation == QLatin1String("keepCopy") && error.isEmpty())
        expected.prepend(QStringLiteral("copy"));
    QCOMPARE(namesIn(opened), expected);
}

void TestOutputFolder::openRefusesALink()
{
    QTemporaryDir top;
    const QString real = top.filePath(QStringLiteral("real"));
    const QString link = top.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkdir(real));
    QVERIFY(QFile::link(real, link));
    OutputFolder folder;
    QString error;
    // open refuses a link as the last part of the path even though it leads to a real folder;
    // openChosen, further down, accepts the same link.
    QVERIFY(!folder.open(link, &error));
    QCOMPARE(error, QStringLiteral("a symbolic link is in its place"));
    // A slash at the end would have the system follow it.
    QVERIFY(!folder.open(link + QLatin1Char('/'), &error));
    QCOMPARE(error, QStringLiteral("a symbolic link is in its place"));
    QVERIFY(!folder.isOpen());
    QVERIFY(writeFile(top.filePath(QStringLiteral("file")), "x"));
    QVERIFY(!folder.open(top.filePath(QStringLiteral("file")), &error));
    QCOMPARE(error, QStringLiteral("not a folder"));
    QVERIFY(!folder.open(top.filePath(QStringLiteral("missing")), &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));

    // A folder reached through a link above it is opened; what it holds stays where it is.
    QVERIFY(QDir().mkdir(real + QStringLiteral("/sub")));
    // Only the last part has to be a folder itself. Here that is "sub", and the link before it is
    // followed, so a.txt appears under "real".
    QVERIFY2(folder.open(link + QStringLiteral("/sub"), &error), qPrintable(error));
    QFile file;
    OutputFile::Identity identity;
    bool taken = false;
    QVERIFY(folder.createNew(file, QStringLiteral("a.txt"), &identity, &taken, &error));
    QVERIFY(OutputFile::finish(file, &error));
    QVERIFY(QFileInfo::exists(real + QStringLiteral("/sub/a.txt")));

    // A folder someone chose may be a link to it; what the opened folder holds stays there.
    QVERIFY2(folder.openChosen(link, &error), qPrintable(error));
    QVERIFY(folder.createNew(file, QStringLiteral("c.txt"), &identity, &taken, &error));
    QVERIFY(OutputFile::finish(file, &error));
    QVERIFY(QFileInfo::exists(real + QStringLiteral("/c.txt")));
    // One that could not be opened says why for each file asked of it.
    QVERIFY(!folder.openChosen(top.filePath(QStringLiteral("missing")), &error));
    // The same object had "real" open until the failed call. It must not go on using that folder,
    // or d.txt would be made there.
    QVERIFY(!folder.createNew(file, QStringLiteral("d.txt"), &identity, &taken, &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));

    // A folder that is not open does nothing.
    OutputFolder closed;
    QVERIFY(!closed.createNew(file, QStringLiteral("b.txt"), &identity, &taken, &error));
    QVERIFY(!error.isEmpty());
    // Moving a folder that is not open into another leaves that one not open either.
    folder = std::move(closed);
    QVERIFY(!folder.isOpen());
}

// The path functions take a path's folders as any program does, links too, and only its
// last part as it is.
void TestOutputFolder::functionsOfPathsStillFollowFolders()
{
    QTemporaryDir top;
    const QString real = top.filePath(QStringLiteral("real"));
    const QString link = top.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkdir(real));
    QVERIFY(QFile::link(real, link));
    QString error;
    // The name is free and no identity is given, so replace simply makes the file. The link is a
    // folder on the way and is followed, which puts the file in "real".
    QVERIFY2(OutputFile::replace(link + QStringLiteral("/a.txt"), "one", nullptr, &error), qPrintable(error));
    QCOMPARE(readAll(real + QStringLiteral("/a.txt")), QByteArray("one"));
    QVERIFY2(OutputFile::makeFolder(link + QStringLiteral("/sub"), &error), qPrintable(error));
    QVERIFY(QFileInfo(real + QStringLiteral("/sub")).isDir());
    // Now the link is the last part of the path, so it is refused although the folder behind it
    // exists.
    QVERIFY(!OutputFile::makeFolder(link, &error));
    QCOMPARE(error, QStringLiteral("a symbolic link is in its place"));
    // A user's own file kept as a link is read through it.
    QVERIFY(QFile::link(real + QStringLiteral("/a.txt"), top.filePath(QStringLiteral("b.txt"))));
    QFile file;
    // This differs from openForReading of an OutputFolder, where the table expects a link at the
    // name to be refused.
    QVERIFY2(OutputFile::openForReading(file, top.filePath(QStringLiteral("b.txt")), &error), qPrintable(error));
    QCOMPARE(file.readAll(), QByteArray("one"));
    bool taken = false;
    // The two paths lie in different folders, so renameNew moves the file as well as naming it.
    // From here on b.txt leads to nothing, which is why it is read first.
    QVERIFY(OutputFile::renameNew(real + QStringLiteral("/a.txt"), top.filePath(QStringLiteral("c.txt")), &taken, &error));
    QCOMPARE(readAll(top.filePath(QStringLiteral("c.txt"))), QByteArray("one"));
}

// No test here needs a window, so the program runs without a display.
QTEST_GUILESS_MAIN(TestOutputFolder)
#include "tst_outputfolder.moc"
