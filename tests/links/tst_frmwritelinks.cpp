/*
 * Drives a real frmWriteLinks dialog with simulated keys and clicks, then compares the bytes it
 * leaves on disk and the messages it raises. Each test function and data row gets its own
 * temporary folder and TestDialogs from init, so the file named "links" starts out absent. Most
 * tests go through prepare, which sets the folder, rows and clock before the dialog is shown, and
 * then press a button found by object name. A successful write hides the dialog, while a failed
 * one leaves it open with one recorded message.
 */
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "frmwritelinks.h"
#include "testdialogs.h"

namespace {

// The values expose formatting slips: day 31 cannot pass for a month, and the minute 5, second 9,
// hour 8 and minute 0 need a leading zero, as in 17:05:09 and 08:00:59.
const QDateTime firstTime(QDate(1997, 12, 31), QTime(17, 5, 9));
const QDateTime secondTime(QDate(2024, 3, 7), QTime(8, 0, 59));

// The rows arrive ready formatted and must reach the file unchanged. The second one holds
// characters outside ASCII so that the encoding is tested, and the third has an address too long
// to line up with the other two.
const QStringList kRows{
    QStringLiteral("http://a.example/one.html ------------------ One"),
    QStringLiteral("http://a.example/zh.html ------------------- \u4E2D\u6587 caf\u00E9"),
    QStringLiteral("http://a.example/a-very-long-address/page.html --- Long"),
};

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened yields a marker instead of an empty array, so a missing file
    // shows up in the failed comparison and cannot pass for an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstFrmWriteLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstShowing();
    void block_data();
    void block();
    void twoWritesAppendTwoBlocks();
    void enterInFileNameWritesOnce();
    void enterPressesTheButtonWithTheFocus_data();
    void enterPressesTheButtonWithTheFocus();
    void fileNameTrimmed();
    void emptyFileName_data();
    void emptyFileName();
    void cannotOpen_data();
    void cannotOpen();
    void cancelAndClearComments();
    void plantedFileIsNotFollowed_data();
    void plantedFileIsNotFollowed();
    void blockThatCannotBeWrittenWhole();

private:
    void prepare(frmWriteLinks& dialog, const QDateTime& when = firstTime);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDialogs> m_dialogs;
};

// Qt Test calls this before every test function and before every row of a data-driven one, so no
// row sees files or messages left by an earlier row.
void TstFrmWriteLinks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_dialogs = std::make_unique<TestDialogs>();
}

void TstFrmWriteLinks::cleanup()
{
    m_dialogs.reset();
    m_dir.reset();
}

// Puts the dialog in a known state and shows it. Tests that need another folder or file name
// change it after this call, because the call sets the links itself.
void TstFrmWriteLinks::prepare(frmWriteLinks& dialog, const QDateTime& when)
{
    dialog.setLinks(m_dir->path(), kRows);
    // The lambda holds its own copy of the time, so the clock stays valid after this method has
    // returned and its reference parameter is gone.
    dialog.setClock([when] { return when; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
}

// Skips prepare on purpose of its checks: the title, file name, empty comments and size are those
// the constructor alone provides.
void TstFrmWriteLinks::firstShowing()
{
    frmWriteLinks dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Write links"));
    QCOMPARE(dialog.fileNameBox()->text(), QStringLiteral("links"));
    QVERIFY(dialog.commentsBox()->toPlainText().isEmpty());
    QCOMPARE(dialog.size(), QSize(369, 209));
    // The other tests look up the widgets by these object names and use the result without a null
    // check, so a renamed widget is reported here by name.
    for (const char* name : {"txtComments", "txtFilename", "Command1", "cmdWriteLinks", "cmdCancel"})
        QVERIFY2(dialog.findChild<QWidget*>(name), name);
}

void TstFrmWriteLinks::block_data()
{
    QTest::addColumn<QString>("typed");    // typed into the comments box; "\n" is Enter
    QTest::addColumn<QByteArray>("bytes");

    // A block is a rule, the date with the month first, the time and an empty line, then any
    // comments, then the tail. Lines end in CR LF whatever the platform.
    const QByteArray head = "---------------------------------------\r\n"
                            "12-31-1997\r\n"
                            "17:05:09\r\n"
                            "\r\n";
    // The tail closes the comments with a second rule, lists the rows and ends with two empty
    // lines. The row text is expected as UTF-8: the two Chinese characters take three bytes each
    // and the accented letter takes two. The space after \x87 also ends that escape, which would
    // otherwise swallow the following "ca".
    const QByteArray tail = "---------------------------------------\r\n"
                            "http://a.example/one.html ------------------ One\r\n"
                            "http://a.example/zh.html ------------------- \xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9\r\n"
                            "http://a.example/a-very-long-address/page.html --- Long\r\n"
                            "\r\n"
                            "\r\n";

    QTest::newRow("no comments") << QString() << head + tail;
    // Blank comments add nothing, not even an empty line. The next row shows that trimming only
    // decides whether there is a comment: once there is one, its outer spaces are written too.
    QTest::newRow("only spaces are left out") << QStringLiteral("    ") << head + tail;
    QTest::newRow("one line, kept untrimmed") << QStringLiteral("  Read these first ") << head + "  Read these first \r\n" + tail;
    QTest::newRow("several lines") << QStringLiteral("Line one\nLine two\n\nLine four")
                                   << head + "Line one\r\nLine two\r\n\r\nLine four\r\n" + tail;
}

void TstFrmWriteLinks::block()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);

    frmWriteLinks dialog;
    prepare(dialog);
    // Return is pressed before every part but the first. "Line one\nLine two\n\nLine four" splits
    // into four parts, the third empty, and so gives three key presses and restores the empty
    // line.
    const QStringList lines = typed.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(dialog.commentsBox(), Qt::Key_Return);
        QTest::keyClicks(dialog.commentsBox(), lines.at(i));
    }
    // Confirms that the keys arrived as intended, so that a later mismatch in the file points to
    // the writing and not to the typing.
    QCOMPARE(dialog.commentsBox()->toPlainText(), typed);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);

    QVERIFY(m_dialogs->messages.isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("links"))), bytes);
}

// Uses one dialog twice to show that a write appends to the existing file and that setLinks and
// setClock replace the earlier rows and time.
void TstFrmWriteLinks::twoWritesAppendTwoBlocks()
{
    frmWriteLinks dialog;
    prepare(dialog, firstTime);
    dialog.commentsBox()->setPlainText(QStringLiteral("First"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);

    // The second showing keeps the comments; the rows are the ones chosen this time.
    dialog.setLinks(m_dir->path(), {kRows.at(0)});
    dialog.setClock([] { return secondTime; });
    dialog.show();
    QCOMPARE(dialog.commentsBox()->toPlainText(), QStringLiteral("First"));
    // A single space counts as no comment, so the second block goes straight from its header to
    // the second rule.
    dialog.commentsBox()->setPlainText(QStringLiteral(" "));
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);

    const QByteArray expected = "---------------------------------------\r\n"
                                "12-31-1997\r\n"
                                "17:05:09\r\n"
                                "\r\n"
                                "First\r\n"
                                "---------------------------------------\r\n"
                                "http://a.example/one.html ------------------ One\r\n"
                                "http://a.example/zh.html ------------------- \xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9\r\n"
                                "http://a.example/a-very-long-address/page.html --- Long\r\n"
                                "\r\n"
                                "\r\n"
                                "---------------------------------------\r\n"
                                "03-07-2024\r\n"
                                "08:00:59\r\n"
                                "\r\n"
                                "---------------------------------------\r\n"
                                "http://a.example/one.html ------------------ One\r\n"
                                "\r\n"
                                "\r\n";
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("links"))), expected);
    QVERIFY(m_dialogs->messages.isEmpty());
}

// Return in the line edit could act through the edit and again through the default button. The
// date occurs once in a block, so counting it counts the writes.
void TstFrmWriteLinks::enterInFileNameWritesOnce()
{
    frmWriteLinks dialog;
    prepare(dialog);
    QTest::keyClick(dialog.fileNameBox(), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    const QByteArray text = readFile(m_dir->filePath(QStringLiteral("links")));
    QCOMPARE(text.count("12-31-1997"), 1);
}

void TstFrmWriteLinks::enterPressesTheButtonWithTheFocus_data()
{
    // The columns give the button that has the focus, whether a file must exist afterwards and
    // whether the dialog must still be visible.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("open");
    QTest::newRow("Write links") << "cmdWriteLinks" << true << false;
    QTest::newRow("Cancel, not the default") << "cmdCancel" << false << false;
    QTest::newRow("Clear comments") << "Command1" << false << true;
}

void TstFrmWriteLinks::enterPressesTheButtonWithTheFocus()
{
    QFETCH(QString, focus);
    QFETCH(bool, written);
    QFETCH(bool, open);
    frmWriteLinks dialog;
    prepare(dialog);
    // Write links is the default button, so the Cancel and Clear rows prove that the focused
    // button wins over it when Enter is pressed.
    QVERIFY(dialog.findChild<QPushButton*>("cmdWriteLinks")->isDefault());
    QTest::keyClicks(dialog.commentsBox(), QStringLiteral("note"));
    auto* button = dialog.findChild<QPushButton*>(focus);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(QFile::exists(m_dir->filePath(QStringLiteral("links"))), written);
    QCOMPARE(dialog.isVisible(), open);
    // The typed "note" survives both writing and cancelling. Only Command1 empties the box.
    QCOMPARE(dialog.commentsBox()->toPlainText().isEmpty(), focus == QLatin1String("Command1"));
}

void TstFrmWriteLinks::fileNameTrimmed()
{
    frmWriteLinks dialog;
    prepare(dialog);
    dialog.fileNameBox()->setText(QStringLiteral("  chosen links.txt  "));
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("chosen links.txt"))));
    // Comparing the whole listing rules out a second file under the untrimmed name. The space
    // inside "chosen links.txt" must survive, as only the ends are trimmed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"chosen links.txt"});
}

void TstFrmWriteLinks::emptyFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
}

void TstFrmWriteLinks::emptyFileName()
{
    QFETCH(QString, name);
    frmWriteLinks dialog;
    prepare(dialog);
    dialog.fileNameBox()->setText(name);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"You must specify a filename"});
    QCOMPARE(m_dialogs->messages.first().icon, Dialogs::Icon::Warning);
    QVERIFY(dialog.isVisible());
    // The name is rejected before anything is created, so the folder stays empty and the user can
    // correct the name in the open dialog.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

void TstFrmWriteLinks::cannotOpen_data()
{
    QTest::addColumn<QString>("subfolder");   // the directory the links go into, inside the test folder
    QTest::addColumn<QString>("name");

    QTest::newRow("missing directory") << QStringLiteral("missing") << QStringLiteral("links");
    QTest::newRow("name of a directory") << QString() << QStringLiteral("taken");
}

// Covers two ways for an open to fail: the parent folder does not exist, or the path is itself a
// folder. The folder "taken" is made for both rows, though only the second names it.
void TstFrmWriteLinks::cannotOpen()
{
    QFETCH(QString, subfolder);
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("taken")));
    const QString directory = subfolder.isEmpty() ? m_dir->path() : m_dir->filePath(subfolder);

    frmWriteLinks dialog;
    prepare(dialog);
    // Replaces the folder that prepare has just set, so this must come after it.
    dialog.setLinks(directory, kRows);
    dialog.fileNameBox()->setText(name);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"Cannot open " + directory + "/" + name + " file"});
    QVERIFY(dialog.isVisible());
    // The dialog must report the missing folder and not create it.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("missing"))));
}

void TstFrmWriteLinks::cancelAndClearComments()
{
    // Declared before the dialog, so it is destroyed after it and the pointer given to
    // setReturnFocus stays valid for the dialog's whole life.
    QLineEdit links;   // stands for the links list that gets the focus back
    frmWriteLinks dialog;
    dialog.setReturnFocus(&links);
    prepare(dialog);
    QTest::keyClicks(dialog.commentsBox(), QStringLiteral("Keep me"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("links"))));

    // The same dialog is shown again without new setup, which proves that Cancel hides it and
    // keeps its comments.
    dialog.show();
    QCOMPARE(dialog.commentsBox()->toPlainText(), QStringLiteral("Keep me"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QVERIFY(dialog.commentsBox()->toPlainText().isEmpty());
    QVERIFY(dialog.isVisible());
    QVERIFY(m_dialogs->messages.isEmpty());
    // Escape is Cancel.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("links"))));
}

void TstFrmWriteLinks::plantedFileIsNotFollowed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("link to nowhere") << "dangling";
    QTest::newRow("FIFO") << "fifo";
}

// Something other than a regular file already sits at the output path. The dialog must refuse it
// with the ordinary open error and leave the target of a link as it was.
void TstFrmWriteLinks::plantedFileIsNotFollowed()
{
    QFETCH(QString, planted);
    const QString path = m_dir->filePath(QStringLiteral("links"));
    const QString target = m_dir->filePath(QStringLiteral("someone-elses"));
    // Only this row creates the target. In the "dangling" row the link is made all the same and
    // points to a name that does not exist.
    if (planted == QLatin1String("link")) {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("theirs");
        other.close();
    }
    // A plain open of a FIFO for writing waits until a reader appears, and there is none here, so
    // a dialog that opened it that way would hang the test.
    if (planted == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(target, path));
    frmWriteLinks dialog;
    prepare(dialog);
    dialog.fileNameBox()->setText(QStringLiteral("links"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"Cannot open " + path + " file"});
    QVERIFY(dialog.isVisible());
    // An existing target must keep its exact content. For the other rows the target must not have
    // come into being, as it would if a dangling link were followed while creating the file.
    if (planted == QLatin1String("link"))
        QCOMPARE(readFile(target), QByteArray("theirs"));
    else
        QVERIFY(!QFile::exists(target));
}

void TstFrmWriteLinks::blockThatCannotBeWrittenWhole()
{
    // Files may not grow past 50 bytes meanwhile; the signal for it is ignored, so a
    // write past it fails with the system's "File too large".
    frmWriteLinks dialog;
    prepare(dialog);
    dialog.fileNameBox()->setText(QStringLiteral("links"));
    // The old limits are kept for restoring. Only the soft limit is lowered: with the hard limit
    // untouched, an ordinary process may raise it again.
    struct rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // The three rows alone take more than 50 bytes, so the block cannot fit even though the file
    // itself can be opened.
    small.rlim_cur = 50;
    // The default action of SIGXFSZ ends the process, which would stop the whole test run instead
    // of letting the write return an error.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdWriteLinks"), Qt::LeftButton);
    // The limit and the handler go back before the next comparison, because a failing comparison
    // returns at once and would leave the limit on for everything the process writes later.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    const QString path = m_dir->filePath(QStringLiteral("links"));
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"Cannot write " + path + " file - File too large"});
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(TstFrmWriteLinks)
#include "tst_frmwritelinks.moc"
