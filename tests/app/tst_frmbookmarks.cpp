/*
 * Checks the bookmarks dialog, and the file class under it, against real files in a temporary
 * folder. Most tests write a set of awkward lines, open the dialog on them, act on it by mouse,
 * key or method call, and then compare the whole file byte for byte with what it should hold.
 * Answers to questions and text prompts are scripted in a TestDialogs object before the action,
 * and what was asked is read back from it afterwards. A test starts with neither file nor dialog
 * and makes what it needs itself.
 */
#include <sys/stat.h>

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "bookmarkfile.h"
#include "frmbookmarks.h"
#include "testdialogs.h"

namespace {

// A file as the program writes it (address, tab, title, LF), with lines others may have
// left: CR LF ends, blank lines, an address alone, control characters, bytes that are not
// UTF-8, a very long line and a last line without its end.
const QByteArray kLongAddress = "http://f.example/" + QByteArray(5000, 'x');
// The literal with the control characters is split after \x01 because the c of "ctl" would
// otherwise be read as one more hex digit. The NUL line states its length, 14 bytes, because a
// plain literal would end at its first byte.
const QList<QByteArray> kLines{
    "http://a.example/\tAlpha\n",
    "http://b.example/\tBeta\r\n",
    "\n",
    "   \t \n",
    "http://c.example/\n",
    "http://d.example/\t\x01" "ctl\x7f\xe2\x80\xae\n",
    "\xff\xfe\tbad address\n",
    kLongAddress + "\tLong\n",
    "http://h.example/\t \t\n",
    QByteArray("\0\tnul address\n", 14),
    "http://g.example/\tlast, no line end",
};
const int kBookmarks = 9;

QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line;
    return bytes;
}

// kLines with line number i (of kLines) replaced; an empty replacement drops it.
QByteArray with(int i, const QByteArray& replacement)
{
    // Edits a copy, so kLines stays whole for the next caller; i has to be a valid index, 0 to 10.
    QList<QByteArray> lines = kLines;
    lines[i] = replacement;
    return joined(lines);
}

} // namespace

class TestFrmBookmarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addedAsBefore();
    void listsEveryLineItCannotShowWell();
    void editKeepsEveryOtherByte_data();
    void editKeepsEveryOtherByte();
    void deleteAnsweredNoKeepsTheFile();
    void renameCancelledKeepsTheFile();
    void fileChangedBehindTheList();
    void escapeCloses();
    void fifoInThePlaceOfTheFileIsNotWaitedFor();

private:
    QByteArray contents() const;
    void write(const QByteArray& bytes) const;
    void select(int row);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDialogs> m_dialogs;
    // Null until a test makes it. The list is filled on construction, so the file has to be
    // written first.
    std::unique_ptr<frmBookmarks> m_dlg;
    QString m_path;
};

void TestFrmBookmarks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("bookmarks.txt"));
    // Made before any dialog, so that the scripted answers are in place when the first question
    // comes.
    m_dialogs = std::make_unique<TestDialogs>();
}

void TestFrmBookmarks::cleanup()
{
    // The dialog goes first, while the scripted answers and the folder with its file still exist.
    m_dlg.reset();
    m_dialogs.reset();
    m_dir.reset();
}

QByteArray TestFrmBookmarks::contents() const
{
    QFile file(m_path);
    // A file that cannot be opened gives a text no test expects, so it cannot pass for an empty
    // one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void TestFrmBookmarks::write(const QByteArray& bytes) const
{
    QFile file(m_path);
    // WriteOnly truncates, so a second write replaces the file instead of adding to it;
    // fileChangedBehindTheList relies on that.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestFrmBookmarks::select(int row)
{
    QListWidget* list = m_dlg->list();
    QVERIFY(row < list->count());
    // The click goes to viewport coordinates, so the row has to be scrolled into view or the point
    // would lie outside.
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QCOMPARE(list->currentRow(), row);
}

// The lines add() writes are the ones a file of earlier runs holds.
void TestFrmBookmarks::addedAsBefore()
{
    const BookmarkFile file(m_path);
    // No file exists yet, so the first add() has to create it. Blanks around the title go, and the
    // tab and the line break inside become spaces, since either would break the line format.
    QVERIFY(file.add(QStringLiteral("http://a.example/"), QStringLiteral(" Alpha\tand\nmore ")));
    QVERIFY(file.add(QStringLiteral("http://b.example/\t"), QStringLiteral("B\u00e9ta")));
    // An address already in the file counts as success, yet writes nothing: the title stays "Alpha
    // and more", not "again".
    QVERIFY(file.add(QStringLiteral("http://a.example/"), QStringLiteral("again")));
    QCOMPARE(contents(), QByteArray("http://a.example/\tAlpha and more\nhttp://b.example/\tB\xc3\xa9ta\n"));
}

void TestFrmBookmarks::listsEveryLineItCannotShowWell()
{
    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    QListWidget* list = m_dlg->list();
    QCOMPARE(list->count(), kBookmarks);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Alpha  -  http://a.example/"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("http://c.example/"));
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        // Room for a cut title, a cut address and the separator between them; the 5000 character
        // address would go far beyond it.
        QVERIFY2(text.size() <= 2 * BookmarkFile::kMaxShown + 20, qPrintable(QString::number(text.size())));
        for (const QChar c : text)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format, qPrintable(text));
    }
    // Three characters are replaced: \x01 before the letters, then \x7f and the text direction
    // mark U+202E after them.
    QVERIFY(list->item(3)->text().startsWith(QStringLiteral("\ufffd" "ctl\ufffd\ufffd  -  ")));
    QVERIFY(list->item(5)->text().endsWith(QChar(0x2026)));
    QCOMPARE(list->item(6)->text(), QStringLiteral("http://h.example/"));
    QCOMPARE(list->item(7)->text(), QStringLiteral("nul address  -  \ufffd"));
    // Looking changes nothing.
    QCOMPARE(contents(), joined(kLines));
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestFrmBookmarks::editKeepsEveryOtherByte_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("newName"); // null: delete
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("question");

    QTest::newRow("rename") << 0 << "Apex" << with(0, "http://a.example/\tApex\n") << QString();
    QTest::newRow("rename keeps a CR LF end") << 1 << "Bee" << with(1, "http://b.example/\tBee\r\n") << QString();
    QTest::newRow("rename an address alone") << 2 << "See" << with(4, "http://c.example/\tSee\n") << QString();
    QTest::newRow("rename keeps an address that is not UTF-8")
        << 4 << "fine" << with(6, "\xff\xfe\tfine\n") << QString();
    QTest::newRow("renamed to tabs and line breaks") << 0 << " x\ty\nz " << with(0, "http://a.example/\tx y z\n") << QString();
    // A name of blanks is an empty one but not a null QString, so the row still means rename, and
    // the address is written as the title.
    QTest::newRow("renamed to nothing: the address") << 0 << "  " << with(0, "http://a.example/\thttp://a.example/\n")
                                                     << QString();
    // The title here is only blanks. The new name goes in right after the first tab, and the old
    // tail, tab, space, tab, stays behind it.
    QTest::newRow("rename one without a name") << 6 << "Aitch" << with(8, "http://h.example/\tAitch\t \t\n")
                                               << QString();
    QTest::newRow("rename the line without an end") << 8 << "G" << with(10, "http://g.example/\tG") << QString();
    QTest::newRow("delete the first") << 0 << QString() << with(0, "") << "Delete bookmark Alpha?";
    QTest::newRow("delete one with control characters")
        << 3 << QString() << with(5, "") << "Delete bookmark \ufffd" "ctl\ufffd\ufffd?";
    QTest::newRow("delete the very long line") << 5 << QString() << with(7, "") << "Delete bookmark Long?";
    QTest::newRow("delete one with a NUL address") << 7 << QString() << with(9, "") << "Delete bookmark nul address?";
    QTest::newRow("delete the line without an end") << 8 << QString() << with(10, "")
                                                    << "Delete bookmark last, no line end?";
}

void TestFrmBookmarks::editKeepsEveryOtherByte()
{
    QFETCH(int, row);
    QFETCH(QString, newName);
    QFETCH(QByteArray, expected);
    QFETCH(QString, question);

    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    select(row);
    // Read before the edit, because the rename prompt has to start with the title as stored, not
    // as shortened or cleaned for the list.
    const QString before = BookmarkFile(m_path).read().at(row).title;
    if (newName.isNull()) {
        m_dialogs->yesNoAnswers = {true};
        QTest::mouseClick(m_dlg->findChild<QPushButton*>(QStringLiteral("cmdDelete")), Qt::LeftButton);
        QCOMPARE(m_dialogs->questions, QStringList{question});
        // No is the default answer, so pressing Enter in haste deletes nothing.
        QCOMPARE(m_dialogs->questionDefaults, QList<Dialogs::Answer>{Dialogs::Answer::No});
    } else {
        m_dialogs->texts = {newName};
        QTest::mouseClick(m_dlg->findChild<QPushButton*>(QStringLiteral("cmdRename")), Qt::LeftButton);
        QCOMPARE(m_dialogs->textStarts, QStringList{before});
    }

    QCOMPARE(contents(), expected);
    QCOMPARE(m_dialogs->messageTexts(), QStringList());
    // The list shows the file as it is now.
    const QList<BookmarkFile::Bookmark> marks = BookmarkFile(m_path).read();
    // The file is read afresh and compared row by row, which catches a list that was not refilled
    // after the edit.
    QCOMPARE(m_dlg->list()->count(), marks.size());
    QCOMPARE(marks.size(), newName.isNull() ? kBookmarks - 1 : kBookmarks);
    for (int i = 0; i < marks.size(); ++i)
        QCOMPARE(m_dlg->list()->item(i)->text(), frmBookmarks::rowText(marks.at(i)));
}

void TestFrmBookmarks::deleteAnsweredNoKeepsTheFile()
{
    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    select(1);
    // No answer is scripted, and the question then counts as answered No.
    m_dlg->deleteSelected();
    QCOMPARE(m_dialogs->questions, QStringList{"Delete bookmark Beta?"});
    QCOMPARE(contents(), joined(kLines));
    QCOMPARE(m_dlg->list()->count(), kBookmarks);
}

void TestFrmBookmarks::renameCancelledKeepsTheFile()
{
    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    select(1);
    m_dlg->renameSelected(); // no text scripted: cancelled
    QCOMPARE(m_dialogs->textLabels.size(), 1);
    QCOMPARE(contents(), joined(kLines));
    QVERIFY(m_dialogs->messages.isEmpty());
}

// Another run changed the file after it was listed: the entry shown is not written
// over, the user is told, and the list shows the file again.
void TestFrmBookmarks::fileChangedBehindTheList()
{
    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    select(1);
    const QByteArray changed = with(0, "");
    write(changed);
    // Yes is scripted so that the delete gets past the question and reaches the comparison with
    // the file.
    m_dialogs->yesNoAnswers = {true};
    m_dlg->deleteSelected();
    QCOMPARE(contents(), changed);
    QCOMPARE(m_dialogs->messages.size(), 1);
    QVERIFY2(m_dialogs->messages.first().text.startsWith("Cannot delete the bookmark: the file has changed"),
             qPrintable(m_dialogs->messages.first().text));
    QCOMPARE(m_dlg->list()->count(), kBookmarks - 1);
    QCOMPARE(m_dlg->list()->item(0)->text(), QStringLiteral("Beta  -  http://b.example/"));
}

void TestFrmBookmarks::escapeCloses()
{
    write(joined(kLines));
    m_dlg = std::make_unique<frmBookmarks>(m_path);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // The key is sent to the list, which would hold the focus in use; it has to reach the dialog
    // from there.
    QTest::keyClick(m_dlg->list(), Qt::Key_Escape);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(contents(), joined(kLines));
}

// A FIFO where the file should be: nothing is listed, and nothing waits for a writer.
void TestFrmBookmarks::fifoInThePlaceOfTheFileIsNotWaitedFor()
{
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a plain
    // open in read() or contains() would hang this test and not just fail it.
    QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    const BookmarkFile file(m_path);
    QVERIFY(file.read().isEmpty());
    QVERIFY(!file.contains(QStringLiteral("http://a.example/")));
}

QTEST_MAIN(TestFrmBookmarks)
#include "tst_frmbookmarks.moc"
