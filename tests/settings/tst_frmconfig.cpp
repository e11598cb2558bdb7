/*
 * Drives the configuration dialog with key presses and mouse clicks and checks what reaches the
 * settings database. init() gives each test a fresh database copy and a recorder for messages and
 * scripted answers; the test then stores the fields it needs and calls open(), which opens the
 * store on that file and shows the dialog. Results are mostly read back through TempDatabase's own
 * connection, so a value counts once it is in the file, not when the dialog merely remembers it.
 * Tests that run the dialog modally post their input with a zero timer before calling exec(),
 * because exec() does not return until the dialog closes.
 */
#include <memory>

#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "focuschain.h"
#include "frmconfig.h"
#include "settingsstore.h"
#include "showswhole.h"
#include "tempdatabase.h"
#include "testdialogs.h"
#include "unwritablefile.h"

namespace {

// The boxes and the settings fields behind them, in tab order.
const QList<QPair<const char*, QLatin1String>> kTextBoxes{
    {"txtHomePage", ConfigField::HomePage},       {"txtHelpPage", ConfigField::HelpPage},
    {"txtProxyName", ConfigField::ProxyName},     {"txtProxyPort", ConfigField::ProxyPort},
    {"txtFetcher", ConfigField::FetcherProgram},  {"txtStartupFile", ConfigField::StartupFile},
    {"txtChromium", ConfigField::Chromium},
};

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so no row
// sees what another one stored.
class TestFrmConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fillShowsRecord_data();
    void fillShowsRecord();
    void saveStoresEveryField();
    void portBox_data();
    void portBox();
    void portBoxEditingKeys();
    void portBoxShowsFourDigitsWhole();
    void portBoxRefusesPastedLetters();
    void cancelRestores();
    void enterMovesOn();
    void enterOutsideTheBoxes_data();
    void enterOutsideTheBoxes();
    void tabOrder();
    void saveFailureKeepsInput();
    void readFailureDisablesSave();
    void readOnlySaveHoldsForTheRun();
    void centred();
    void cookieButtons();
    void forgetHistoryButton();
    void chromiumFields_data();
    void chromiumFields();
    void browseChromium();

private:
    // Opens the store (read-only when asked) and shows the dialog.
    void open(bool readOnly = false);
    // Replaces the text of a box by keys alone.
    void type(QLineEdit* box, const QString& text);
    void click(QAbstractButton* button);

    // The three lookups go by object name and widget class and give null when nothing fits, so a
    // widget renamed in the dialog has to be renamed here and in kTextBoxes too.
    QLineEdit* box(const char* name) { return m_dlg->findChild<QLineEdit*>(QLatin1String(name)); }
    QCheckBox* check(const char* name) { return m_dlg->findChild<QCheckBox*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return m_dlg->findChild<QPushButton*>(QLatin1String(name)); }

    // Declared so that plain destruction, which runs from the last member to the first, also takes
    // the dialog before the store it refers to and the store before its file.
    std::unique_ptr<TempDatabase> m_db;
    // Set by open(true) and null in the other tests.
    std::unique_ptr<UnwritableFile> m_unwritable;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<TestDialogs> m_dialogs;
    std::unique_ptr<frmconfig> m_dlg;
};

// A failed check here keeps the test function from running. The store is not opened yet, so a test
// can still change stored fields before it calls open().
void TestFrmConfig::init()
{
    m_db = std::make_unique<TempDatabase>();
    QVERIFY(m_db->isValid());
    m_dialogs = std::make_unique<TestDialogs>();
}

// The dialog was built on a reference to the store, so it goes first. The store then lets go of
// the file before writing is allowed again and before the database copy is removed.
void TestFrmConfig::cleanup()
{
    m_dlg.reset();
    m_store.reset();
    m_unwritable.reset();
    m_dialogs.reset();
    m_db.reset();
}

// A QVERIFY that fails in here leaves open() alone: the test is marked as failed, but the calling
// function carries on after the call.
void TestFrmConfig::open(bool readOnly)
{
    m_store = std::make_unique<SettingsStore>();
    // The file system refuses every write; the store is not told.
    if (readOnly)
        m_unwritable = std::make_unique<UnwritableFile>(m_db->path());
    // The write refusal has to be in place by now, because the store tries the file while it opens
    // and decides then whether it is read-only.
    m_store->open(m_db->path());
    m_dlg = std::make_unique<frmconfig>(*m_store);
    m_dlg->Load();
    m_dlg->show();
    // Focus, visibility and geometry are checked right after this call, so the window has to be on
    // the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

// Selects everything, deletes it and types the new text, so each character passes the key handling
// of the box, which setText() would go around. An empty text leaves the box empty.
void TestFrmConfig::type(QLineEdit* target, const QString& text)
{
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClicks(target, text);
}

// Clicks near the left edge rather than in the centre. A check box reacts over its indicator and
// label alone, and in one much wider than its text the centre can lie beyond both.
void TestFrmConfig::click(QAbstractButton* target)
{
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(8, target->height() / 2));
}

void TestFrmConfig::fillShowsRecord_data()
{
    QTest::addColumn<QStringList>("texts");   // the five path and name fields
    QTest::addColumn<qlonglong>("port");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<bool>("useProxy");
    QTest::addColumn<bool>("fetchImages");

    QTest::newRow("filled") << QStringList{"/q/dbs.htm", "/q/help.htm", "proxy.local", "/q/fetcher", "/q/startup.htm"}
                            << 8080LL << "8080" << true << true;
    // A stored port of 0 is shown as "0", not as an empty box.
    QTest::newRow("empty") << QStringList{"", "", "", "", ""} << 0LL << "0" << false << false;
    // Fetch images is on while Use proxy is off, so a mix-up of the two flags would show. The
    // hidden box has to keep its value through the save.
    QTest::newRow("only the hidden box") << QStringList{"a", "b", "c", "d", "e"} << 3128LL << "3128" << false
                                         << true;
    // The path has 301 characters and the port five digits, one more than can be typed (see
    // portBox). Both have to be shown and saved back uncut.
    QTest::newRow("longer than the box takes") << QStringList{"/" + QString(300, 'x'), "h", "p", "f", "s"}
                                               << 65535LL << "65535" << true << false;
}

void TestFrmConfig::fillShowsRecord()
{
    QFETCH(QStringList, texts);
    QFETCH(qlonglong, port);
    QFETCH(QString, portText);
    QFETCH(bool, useProxy);
    QFETCH(bool, fetchImages);

    // In the same order as the texts of a row. The port stands apart because it is stored as a
    // number.
    const QList<QLatin1String> fields{ConfigField::HomePage, ConfigField::HelpPage, ConfigField::ProxyName,
                                      ConfigField::FetcherProgram, ConfigField::StartupFile};
    for (int i = 0; i < fields.size(); ++i)
        m_db->setConfigField(fields.at(i), texts.at(i));
    m_db->setConfigField(ConfigField::ProxyPort, port);
    m_db->setConfigField(ConfigField::UseProxy, useProxy);
    m_db->setConfigField(ConfigField::FetchImages, fetchImages);
    open();

    QCOMPARE(box("txtHomePage")->text(), texts.at(0));
    QCOMPARE(box("txtHelpPage")->text(), texts.at(1));
    QCOMPARE(box("txtProxyName")->text(), texts.at(2));
    QCOMPARE(box("txtFetcher")->text(), texts.at(3));
    QCOMPARE(box("txtStartupFile")->text(), texts.at(4));
    QCOMPARE(box("txtProxyPort")->text(), portText);
    QCOMPARE(check("chkUseProxy")->isChecked(), useProxy);
    QCOMPARE(check("chkFetchImages")->isChecked(), fetchImages);
    QVERIFY(!check("chkFetchImages")->isVisible());
    // The dialog opens with the focus in its first box; enterMovesOn() and tabOrder() rely on the
    // same starting point.
    QCOMPARE(m_dlg->focusWidget(), box("txtHomePage"));

    // Saving what was shown changes nothing, however long a stored text is.
    click(button("cmdOk"));
    QCOMPARE(m_db->configField(ConfigField::HomePage).toString(), texts.at(0));
    QCOMPARE(m_db->configField(ConfigField::ProxyPort).toLongLong(), port);
    QCOMPARE(m_db->configField(ConfigField::FetchImages).toBool(), fetchImages);
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestFrmConfig::saveStoresEveryField()
{
    // No box in kTextBoxes stands for this field, so a save has to leave its value alone.
    m_db->setConfigField(ConfigField::DownloadDir, QStringLiteral("/keep/me"));
    open();
    QLineEdit addressBox;
    m_dlg->setReturnFocus(&addressBox);

    // Matches kTextBoxes by position: the fourth text, "3128", goes into the port box. One path
    // holds a blank, which has to survive the save.
    const QStringList typed{"/new/dbs.htm", "/new/help.htm", "proxy.example", "3128", "/new/fetcher",
                            "/new/start page.htm", "/opt/chromium/chrome"};
    for (int i = 0; i < kTextBoxes.size(); ++i)
        type(box(kTextBoxes.at(i).first), typed.at(i));
    click(check("chkUseProxy"));
    QVERIFY(check("chkUseProxy")->isChecked());
    QVERIFY(!check("chkOwnLinks")->isChecked()); // off in the delivered settings
    click(check("chkOwnLinks"));
    // The user never sees this box; it is saved all the same.
    check("chkFetchImages")->setChecked(true);
    click(button("cmdOk"));

    QVERIFY(!m_dlg->isVisible());
    // The address box is never shown and so cannot hold the real keyboard focus. Its focusWidget()
    // still names the widget setFocus() was last called on, which proves that the dialog handed
    // the focus back.
    QCOMPARE(addressBox.focusWidget(), &addressBox);
    for (int i = 0; i < kTextBoxes.size(); ++i) {
        // The port is left out because the file holds a number for it, checked with its type
        // below.
        if (kTextBoxes.at(i).second != ConfigField::ProxyPort)
            QCOMPARE(m_db->configField(kTextBoxes.at(i).second).toString(), typed.at(i));
    }
    const QVariant port = m_db->configField(ConfigField::ProxyPort);
    // The box holds text, but the field has to be written as an integer.
    QCOMPARE(port.typeId(), int(QMetaType::LongLong));
    QCOMPARE(port.toLongLong(), 3128LL);
    QCOMPARE(m_db->configField(ConfigField::UseProxy).toLongLong(), 1LL);
    QCOMPARE(m_db->configField(ConfigField::OwnLinks).toLongLong(), 1LL);
    QCOMPARE(m_db->configField(ConfigField::FetchImages).toLongLong(), 1LL);
    QCOMPARE(m_db->configField(ConfigField::DownloadDir).toString(), QString("/keep/me"));

    // Unchecking stores false.
    m_dlg->show();
    // Showing the dialog again fills it from the stored record, so the box is checked now and the
    // click below turns it off.
    QVERIFY(check("chkOwnLinks")->isChecked());
    click(check("chkUseProxy"));
    click(check("chkOwnLinks"));
    click(button("cmdOk"));
    QCOMPARE(m_db->configField(ConfigField::UseProxy).toLongLong(), 0LL);
    QCOMPARE(m_db->configField(ConfigField::OwnLinks).toLongLong(), 0LL);
}

// Each row gives the keys typed, the text left in the box, the number stored, and the text when
// the dialog is shown again.
void TestFrmConfig::portBox_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<qlonglong>("stored");
    QTest::addColumn<QString>("shownAgain");

    // An empty box is stored as 0 and therefore comes back as "0".
    QTest::newRow("empty") << "" << "" << 0LL << "0";
    QTest::newRow("digits") << "8080" << "8080" << 8080LL << "8080";
    // The zeros stay in the box while it is edited, but the value is stored as the number 80, so
    // the next showing has "80".
    QTest::newRow("leading zeros") << "0080" << "0080" << 80LL << "80";
    // Each letter is dropped as it is typed and the digits around it stay: 8, 0, 8, 0.
    QTest::newRow("letters refused") << "8a0Bb8c0" << "8080" << 8080LL << "8080";
    QTest::newRow("minus refused") << "-12" << "12" << 12LL << "12";
    QTest::newRow("blanks and signs refused") << " 1+2.,3" << "123" << 123LL << "123";
    // The keys 5 and 6 come when the box is full and are ignored; the first four digits stay.
    QTest::newRow("at most four digits") << "123456" << "1234" << 1234LL << "1234";
}

void TestFrmConfig::portBox()
{
    QFETCH(QString, keys);
    QFETCH(QString, boxText);
    QFETCH(qlonglong, stored);
    QFETCH(QString, shownAgain);

    // A stored value that no row expects, so the 0 of the "empty" row cannot be there without a
    // save.
    m_db->setConfigField(ConfigField::ProxyPort, 9999);
    open();
    QLineEdit* port = box("txtProxyPort");
    type(port, keys);
    QCOMPARE(port->text(), boxText);
    click(button("cmdOk"));
    QCOMPARE(m_db->configField(ConfigField::ProxyPort).toLongLong(), stored);

    m_dlg->show();
    QCOMPARE(port->text(), shownAgain);
}

// 8080 once read "3080": its first digit lay half outside the box. The desktop's font
// is larger than the one the layout was drawn for, here half as large again.
void TestFrmConfig::portBoxShowsFourDigitsWhole()
{
    // The font belongs to the whole application. Both measurements are kept in variables and the
    // old font is put back before the first QVERIFY, since a failed check returns at once and
    // would leave the larger font to the tests that follow.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.5);
    // Set before open(), so the dialog is built and laid out with the larger font.
    QApplication::setFont(larger);
    open();
    const bool port8080 = showsWhole(box("txtProxyPort"), QStringLiteral("8080"));
    const bool port8888 = showsWhole(box("txtProxyPort"), QStringLiteral("8888"));
    QApplication::setFont(before);
    QVERIFY(port8080);
    QVERIFY(port8888);
}

// Refusing letters must not swallow the editing keys. The text goes from "1234" to "123" with
// Backspace, to "23" with Home and Delete, and to "239" when "x9" is typed at the end.
void TestFrmConfig::portBoxEditingKeys()
{
    open();
    QLineEdit* port = box("txtProxyPort");
    type(port, "1234");
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(port->text(), QString("123"));
    QTest::keyClick(port, Qt::Key_Home);
    QTest::keyClick(port, Qt::Key_Delete);
    QCOMPARE(port->text(), QString("23"));
    QTest::keyClick(port, Qt::Key_End);
    QTest::keyClicks(port, "x9");
    QCOMPARE(port->text(), QString("239"));
}

// A paste arrives without key presses, so the refusal has to cover that way in as well.
void TestFrmConfig::portBoxRefusesPastedLetters()
{
    open();
    QLineEdit* port = box("txtProxyPort");
    type(port, "12");
    QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
    // Reading the text back tells whether the platform has a working clipboard. Without one both
    // pastes would prove nothing, so the test is skipped.
    if (QGuiApplication::clipboard()->text() != QLatin1String("ab"))
        QSKIP("no clipboard on this platform");
    port->paste();
    QCOMPARE(port->text(), QString("12"));
    // The cursor still stands behind "12", so digits that are accepted make "1234".
    QGuiApplication::clipboard()->setText(QStringLiteral("34"));
    port->paste();
    QCOMPARE(port->text(), QString("1234"));
}

void TestFrmConfig::cancelRestores()
{
    m_db->setConfigField(ConfigField::HomePage, QStringLiteral("/stored/dbs.htm"));
    m_db->setConfigField(ConfigField::ProxyPort, 8080);
    m_db->setConfigField(ConfigField::UseProxy, false);
    open();
    // open() has already shown the dialog. It is hidden so that exec() shows it afresh and runs it
    // modally.
    m_dlg->hide();
    QLineEdit addressBox;
    m_dlg->setReturnFocus(&addressBox);

    // The timer fires inside the event loop that exec() starts. The last click closes the dialog,
    // and that ends the loop; without it exec() would never return.
    QTimer::singleShot(0, m_dlg.get(), [&] {
        type(box("txtHomePage"), "/edited");
        type(box("txtProxyPort"), "");
        click(check("chkUseProxy"));
        click(button("Command1"));
    });
    m_dlg->exec();

    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(addressBox.focusWidget(), &addressBox);
    QCOMPARE(m_db->configField(ConfigField::HomePage).toString(), QString("/stored/dbs.htm"));
    QCOMPARE(m_db->configField(ConfigField::ProxyPort).toLongLong(), 8080LL);
    QCOMPARE(m_db->configField(ConfigField::UseProxy).toBool(), false);

    // The same dialog object is shown again, so its boxes still held the abandoned edits until the
    // record was read anew.
    m_dlg->show();
    QCOMPARE(box("txtHomePage")->text(), QString("/stored/dbs.htm"));
    QCOMPARE(box("txtProxyPort")->text(), QString("8080"));
    QVERIFY(!check("chkUseProxy")->isChecked());
}

void TestFrmConfig::enterMovesOn()
{
    open();
    m_dlg->hide();
    QStringList visited;
    bool openAtSave = false;
    QString storedAtSave;
    QTimer::singleShot(0, m_dlg.get(), [&] {
        // The keys are sent straight to this box without moving the focus, so the walk below still
        // begins at txtHomePage.
        type(box("txtStartupFile"), "/typed/start.htm");
        // Seven boxes take seven Enter keys, and the eighth name noted is that of the button the
        // focus ends on.
        for (int i = 0; i < kTextBoxes.size(); ++i) {
            QWidget* from = m_dlg->focusWidget();
            visited << from->objectName();
            QTest::keyClick(from, Qt::Key_Return);
        }
        visited << m_dlg->focusWidget()->objectName();
        // Taken before the last Enter: the dialog is still open and the file still has the old
        // value, so none of the seven keys pressed the default button.
        openAtSave = m_dlg->isVisible();
        storedAtSave = m_db->configField(ConfigField::StartupFile).toString();
        QTest::keyClick(m_dlg->focusWidget(), Qt::Key_Return);
    });
    m_dlg->exec();

    QCOMPARE(visited, QStringList({"txtHomePage", "txtHelpPage", "txtProxyName", "txtProxyPort", "txtFetcher",
                                   "txtStartupFile", "txtChromium", "cmdOk"}));
    QVERIFY(openAtSave);
    QCOMPARE(storedAtSave, QString(""));
    // The Enter keys typed nothing; the last one pressed Save.
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_db->configField(ConfigField::StartupFile).toString(), QString("/typed/start.htm"));
    QCOMPARE(m_db->configField(ConfigField::ProxyPort).toLongLong(), 0LL);
}

void TestFrmConfig::enterOutsideTheBoxes_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("saved");
    QTest::newRow("on Use proxy: Save, the default") << "chkUseProxy" << true;
    QTest::newRow("on Cancel: Cancel") << "Command1" << false;
}

void TestFrmConfig::enterOutsideTheBoxes()
{
    QFETCH(QString, focus);
    QFETCH(bool, saved);
    open();
    m_dlg->hide();
    // Save is the default button, the one a dialog presses for an Enter that the focused widget
    // does not use. With the focus on Cancel, the same key has to press Cancel instead.
    QVERIFY(button("cmdOk")->isDefault());
    QTimer::singleShot(0, m_dlg.get(), [&] {
        type(box("txtStartupFile"), "/typed/start.htm");
        QWidget* target = m_dlg->findChild<QWidget*>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
    });
    m_dlg->exec();
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_db->configField(ConfigField::StartupFile).toString(), saved ? QString("/typed/start.htm") : QString(""));
}

void TestFrmConfig::tabOrder()
{
    open();
    // The first name is repeated at the end to show that the chain closes: 14 names, 13 moves. The
    // hidden buttons and the hidden check box do not appear in it.
    const QStringList expected{"txtHomePage", "txtHelpPage", "txtProxyName", "txtProxyPort", "txtFetcher",
                               "txtStartupFile", "txtChromium", "cmdBrowseChromium", "cmdOk", "Command1",
                               "chkUseProxy", "chkOwnLinks", "chkRenderScan", "txtHomePage"};
    box("txtHomePage")->setFocus();
    QStringList visited{m_dlg->focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        FocusChain::moveToNext(m_dlg->focusWidget());
        visited << m_dlg->focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

// A file that cannot be written: Save closes the dialog, the values hold until the
// program ends, and the user is told once.
void TestFrmConfig::readOnlySaveHoldsForTheRun()
{
    const QString stored = m_db->configField(ConfigField::HomePage).toString();
    open(true);
    // Two saves with different texts, so that a second message would show up in the list compared
    // below.
    for (const QString& typed : {QStringLiteral("/ro/dbs.htm"), QStringLiteral("/ro/other.htm")}) {
        if (!m_dlg->isVisible()) {
            m_dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        }
        type(box("txtHomePage"), typed);
        click(button("cmdOk"));
        QVERIFY(!m_dlg->isVisible());
        // Filled again from the record, the box shows the typed text although the file never
        // received it.
        m_dlg->show();
        QCOMPARE(box("txtHomePage")->text(), typed);
        m_dlg->hide();
    }
    QCOMPARE(m_dialogs->messageTexts(), QStringList{SettingsStore::unstoredMessage(m_db->path())});
    QCOMPARE(m_db->configField(ConfigField::HomePage).toString(), stored);
}

void TestFrmConfig::saveFailureKeepsInput()
{
    open();
    type(box("txtHomePage"), "/typed/dbs.htm");
    // With its table renamed by another connection the save fails, yet the file can still be
    // written. This is an error to report, not the read-only case in which values are kept for the
    // run.
    QVERIFY(m_db->execute("ALTER TABLE config RENAME TO config_gone"));
    click(button("cmdOk"));

    QCOMPARE(m_dialogs->messages.size(), 1);
    QVERIFY2(m_dialogs->messages.first().text.startsWith("Cannot store the configuration: "),
             qPrintable(m_dialogs->messages.first().text));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(box("txtHomePage")->text(), QString("/typed/dbs.htm"));

    // Nothing of the failed save is left pending for the next reader.
    QVERIFY(m_db->execute("ALTER TABLE config_gone RENAME TO config"));
    // The store is back at the stored text, while the box still has the typed one, so pressing
    // Save again is enough to store it.
    QCOMPARE(m_store->settings().Text(ConfigField::HomePage), QString(""));
    click(button("cmdOk"));
    QCOMPARE(m_db->configField(ConfigField::HomePage).toString(), QString("/typed/dbs.htm"));
}

void TestFrmConfig::readFailureDisablesSave()
{
    m_db->setConfigField(ConfigField::HomePage, QStringLiteral("/stored"));
    open();
    // The record is read when the dialog is shown, so it has to be hidden first for the next
    // show() to meet the missing table.
    m_dlg->hide();
    QVERIFY(m_db->execute("ALTER TABLE config RENAME TO config_gone"));
    m_dlg->show();

    QCOMPARE(m_dialogs->messages.size(), 1);
    QVERIFY2(m_dialogs->messages.first().text.startsWith("Cannot read the configuration: "),
             qPrintable(m_dialogs->messages.first().text));
    // With Save enabled, boxes that were never filled could be written over the stored values.
    QVERIFY(!button("cmdOk")->isEnabled());
    click(button("Command1"));
    QVERIFY(!m_dlg->isVisible());

    QVERIFY(m_db->execute("ALTER TABLE config_gone RENAME TO config"));
    m_dlg->show();
    // A later showing that can read the record makes Save available again.
    QVERIFY(button("cmdOk")->isEnabled());
    QCOMPARE(m_db->configField(ConfigField::HomePage).toString(), QString("/stored"));
}

void TestFrmConfig::centred()
{
    open();
    // The whole screen counts, panels included, and its origin is added because a second screen
    // does not start at 0. On a screen 1920 wide at x = 0, a dialog 600 wide stands at (1920 -
    // 600) / 2 = 660.
    const QRect screen = m_dlg->screen()->geometry();
    QCOMPARE(m_dlg->x(), screen.x() + (screen.width() - m_dlg->width()) / 2);
    QCOMPARE(m_dlg->y(), screen.y() + (screen.height() - m_dlg->height()) / 2);
    QCOMPARE(m_dlg->windowTitle(), QString("Configuration"));
}

// The cookie buttons show once they have something to do, act at once, and tell the
// user what came of it; a cancelled file dialog or question does nothing.
void TestFrmConfig::cookieButtons()
{
    open();
    QVERIFY(!button("cmdImportCookies")->isVisible());
    QStringList imported;
    int forgotten = 0;
    frmconfig::CookieActions actions;
    actions.import = [&imported](const QString& file) {
        imported << file;
        return QStringLiteral("Imported 2 cookies from '%1'.").arg(file);
    };
    actions.forget = [&forgotten] {
        ++forgotten;
        // An action returns nothing but a text, so the dialog has to tell failure from success by
        // it: this one is shown as a warning, the import's as information.
        return QStringLiteral("Cannot empty the cookies of 'jar': disk full");
    };
    m_dlg->setCookieActions(actions);
    QVERIFY(button("cmdImportCookies")->isVisible() && button("cmdForgetCookies")->isVisible());
    const QList<QWidget*> shown = m_dlg->findChildren<QWidget*>();
    for (QWidget* cookie : {static_cast<QWidget*>(button("cmdImportCookies")), static_cast<QWidget*>(button("cmdForgetCookies"))}) {
        for (QWidget* other : shown) {
            // geometry() is relative to the parent widget, so the comparison is limited to visible
            // widgets placed directly on the dialog.
            if (other != cookie && other->isVisible() && other->parentWidget() == m_dlg.get())
                QVERIFY2(!cookie->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        }
    }

    // Used up in order, one per file dialog: the first is cancelled, the second names a file.
    m_dialogs->fileNames = {QString(), QStringLiteral("/home/u/cookies.txt")};
    click(button("cmdImportCookies"));
    QVERIFY(imported.isEmpty());
    click(button("cmdImportCookies"));
    QCOMPARE(imported, QStringList{"/home/u/cookies.txt"});
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.last().text, QStringLiteral("Imported 2 cookies from '/home/u/cookies.txt'."));
    QCOMPARE(m_dialogs->messages.last().icon, Dialogs::Icon::Information);

    // The first question is answered No and must not reach the action; the second is answered Yes.
    m_dialogs->yesNoAnswers = {false, true};
    click(button("cmdForgetCookies"));
    QCOMPARE(forgotten, 0);
    click(button("cmdForgetCookies"));
    QCOMPARE(forgotten, 1);
    QCOMPARE(m_dialogs->questionDefaults, (QList<Dialogs::Answer>{Dialogs::Answer::No, Dialogs::Answer::No}));
    QCOMPARE(m_dialogs->messages.last().icon, Dialogs::Icon::Warning);
    // Both buttons act without Save, so the dialog stays open.
    QVERIFY(m_dlg->isVisible());
}

void TestFrmConfig::forgetHistoryButton()
{
    open();
    QVERIFY(!button("cmdForgetHistory")->isVisible());
    int forgotten = 0;
    m_dlg->setHistoryAction([&forgotten] {
        ++forgotten;
        // The first call reports success and the second a failure, so one test sees both icons.
        return forgotten == 1 ? QStringLiteral("Forgotten.") : QStringLiteral("Cannot write 'history.txt': disk full");
    });
    QVERIFY(button("cmdForgetHistory")->isVisible());
    for (QWidget* other : m_dlg->findChildren<QWidget*>()) {
        if (other != button("cmdForgetHistory") && other->isVisible() && other->parentWidget() == m_dlg.get())
            QVERIFY2(!button("cmdForgetHistory")->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
    }
    // Asked first, No by default; each answer Yes forgets once and says how it went.
    m_dialogs->yesNoAnswers = {false, true, true};
    click(button("cmdForgetHistory"));
    QCOMPARE(forgotten, 0);
    click(button("cmdForgetHistory"));
    QCOMPARE(forgotten, 1);
    QCOMPARE(m_dialogs->messages.last().icon, Dialogs::Icon::Information);
    click(button("cmdForgetHistory"));
    QCOMPARE(m_dialogs->messages.last().icon, Dialogs::Icon::Warning);
    QCOMPARE(m_dialogs->questionDefaults,
             (QList<Dialogs::Answer>{Dialogs::Answer::No, Dialogs::Answer::No, Dialogs::Answer::No}));
}

void TestFrmConfig::chromiumFields_data()
{
    QTest::addColumn<QString>("file");     // "delivered", or "older" (from before the two fields)
    QTest::addColumn<QString>("program");  // stored in the delivered file
    QTest::addColumn<bool>("render");
    QTest::newRow("delivered") << "delivered" << "" << true;
    QTest::newRow("stored") << "delivered" << "/opt/chromium/chrome" << false;
    // Nothing is stored for this row: its two values are the defaults the fields get when the file
    // lacks them.
    QTest::newRow("older file") << "older" << "" << true;
}

// The program box and the scripts box show what is stored, an older file its defaults,
// and Save stores both, the older file gaining the fields.
void TestFrmConfig::chromiumFields()
{
    QFETCH(QString, file);
    QFETCH(QString, program);
    QFETCH(bool, render);
    if (file == QLatin1String("older")) {
        // Dropping both columns gives a file as it was before the fields existed; open() then has
        // to supply them.
        QVERIFY(m_db->execute("ALTER TABLE config DROP COLUMN renderscan"));
        QVERIFY(m_db->execute("ALTER TABLE config DROP COLUMN chromium"));
    } else {
        m_db->setConfigField(ConfigField::Chromium, program);
        m_db->setConfigField(ConfigField::RenderScan, render);
    }
    open();
    QCOMPARE(box("txtChromium")->text(), program);
    QCOMPARE(check("chkRenderScan")->isChecked(), render);
    QCOMPARE(check("chkRenderScan")->text(), QStringLiteral("Run page scripts before a scan"));
    QVERIFY(button("cmdBrowseChromium")->isVisible());
    QCOMPARE(m_dlg->findChild<QLabel*>(QStringLiteral("lblChromium"))->text(), QStringLiteral("Chromium program:"));
    // The box and its button side by side, the button within the dialog.
    QVERIFY(button("cmdBrowseChromium")->y() < box("txtChromium")->y() + box("txtChromium")->height());
    QVERIFY(button("cmdBrowseChromium")->x() >= box("txtChromium")->x() + box("txtChromium")->width());
    QVERIFY(m_dlg->rect().contains(button("cmdBrowseChromium")->geometry()));

    type(box("txtChromium"), QStringLiteral("/usr/lib/chromium/chromium"));
    click(check("chkRenderScan"));
    click(button("cmdOk"));
    QVERIFY(!m_dlg->isVisible());
    QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(m_db->configField(ConfigField::Chromium).toString(), QStringLiteral("/usr/lib/chromium/chromium"));
    // The click turned the box over, so a row that began with true stores 0 and the other stores
    // 1.
    QCOMPARE(m_db->configField(ConfigField::RenderScan).toLongLong(), render ? 0LL : 1LL);

    // Shown again, the dialog starts from what was stored.
    m_dlg->show();
    QCOMPARE(box("txtChromium")->text(), QStringLiteral("/usr/lib/chromium/chromium"));
    QCOMPARE(check("chkRenderScan")->isChecked(), !render);
}

// Browse... puts the program chosen in the box, opening where the box's program lies; a
// cancelled file dialog leaves the box as it was. Only Save stores it.
void TestFrmConfig::browseChromium()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    m_db->setConfigField(ConfigField::Chromium, dir.filePath(QStringLiteral("chrome")));
    open();
    // The first Browse is cancelled, the second returns a program.
    m_dialogs->fileNames = {QString(), QStringLiteral("/snap/bin/chromium")};
    click(button("cmdBrowseChromium"));
    QCOMPARE(box("txtChromium")->text(), dir.filePath(QStringLiteral("chrome")));
    // The start folder comes from the path in the box. No file named chrome exists there, so the
    // folder is enough.
    QCOMPARE(m_dialogs->fileDialogDirs.value(0), dir.path());
    click(button("cmdBrowseChromium"));
    QCOMPARE(box("txtChromium")->text(), QStringLiteral("/snap/bin/chromium"));
    // The box has changed but the file still has the old path until Save is pressed.
    QCOMPARE(m_db->configField(ConfigField::Chromium).toString(), dir.filePath(QStringLiteral("chrome")));
    click(button("cmdOk"));
    QCOMPARE(m_db->configField(ConfigField::Chromium).toString(), QStringLiteral("/snap/bin/chromium"));

    // An empty box: the dialog opens among the programs.
    m_dlg->show();
    type(box("txtChromium"), QString());
    m_dialogs->fileNames = {QString()};
    click(button("cmdBrowseChromium"));
    // The third file dialog of this test, hence index 2. value() gives an empty text when there
    // were fewer, so a missing dialog fails the comparison instead of stopping the program.
    QCOMPARE(m_dialogs->fileDialogDirs.value(2), QStringLiteral("/usr/bin"));
    QCOMPARE(box("txtChromium")->text(), QString());
}

// Creates a QApplication, which widgets need. The class is declared in a source file, so its moc
// output has to be included here.
QTEST_MAIN(TestFrmConfig)
#include "tst_frmconfig.moc"
