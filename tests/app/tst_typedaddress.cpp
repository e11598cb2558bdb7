/*
 * Checks how typed text turns into an address or a refusal, first by calling TypedAddress
 * directly, then through the window's Location box. Qt Test runs a slot ending in _data first and
 * then its namesake once per row, with QFETCH picking the columns by name. The direct table
 * carries the detailed rules; the window table only shows that the outcome reaches the browser,
 * the box and its tool tip. The command-line slot needs a real file, because its answer depends on
 * what exists in the folder.
 */
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include "appfixture.h"
#include "frmquorvel.h"
#include "recordingbrowser.h"
#include "testdialogs.h"
#include "typedaddress.h"

// What a text typed in the Location box reads as, alone and in the window.
class TestTypedAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsAddressOrError_data();
    void readsAsAddressOrError();
    void locationBoxSaysTheError_data();
    void locationBoxSaysTheError();
    void commandLineKeepsItsRelativeFiles();
};

namespace {

const QString kCurrent = QStringLiteral("/srv/pages/here");

} // namespace

void TestTypedAddress::readsAsAddressOrError_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address"); // "" when refused
    QTest::addColumn<QString>("error");   // a part of the reason; "" when read

    const QString home = QDir::homePath();
    QTest::newRow("host and path") << "example.org/a/b" << "http://example.org/a/b" << "";
    // The part before the colon could pass for a scheme, like the refused mailto:a@b below, but
    // must be read as a host with a port.
    QTest::newRow("host and port") << "localhost:8080" << "http://localhost:8080" << "";
    QTest::newRow("host, port and path") << "127.0.0.1:8/x" << "http://127.0.0.1:8/x" << "";
    QTest::newRow("bracketed IPv6 host") << "[::1]:80/x" << "http://[::1]:80/x" << "";
    QTest::newRow("http kept") << "http://example.org/" << "http://example.org/" << "";
    // Schemes match in either case, yet the text comes back unchanged, capitals included.
    QTest::newRow("https kept") << "HTTPS://Example.org/" << "HTTPS://Example.org/" << "";
    QTest::newRow("file kept") << "file:///tmp/a.htm" << "file:///tmp/a.htm" << "";
    QTest::newRow("own page kept") << "Webster://history" << "Webster://history" << "";
    QTest::newRow("spaces around trimmed") << "  example.org  " << "http://example.org" << "";
    QTest::newRow("an address inside kept as typed") << "go http://x/" << "go http://x/" << "";
    QTest::newRow("absolute path") << "/tmp/a b.htm" << "file:///tmp/a b.htm" << "";
    QTest::newRow("absolute path cleaned") << "/tmp/x/../a.htm" << "file:///tmp/a.htm" << "";
    QTest::newRow("home") << "~/saved/a.htm" << "file://" + home + "/saved/a.htm" << "";
    QTest::newRow("here") << "./a.htm" << "file://" + kCurrent + "/a.htm" << "";
    QTest::newRow("one up") << "../a.htm" << "file:///srv/pages/a.htm" << "";
    // Neither an address nor an error, so an empty address alone does not mean the text was
    // refused.
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("htp") << "htp://host/" << "" << "did you mean \"http:\"";
    QTest::newRow("htps") << "htps:" << "" << "did you mean \"https:\"";
    QTest::newRow("ttp") << "ttp://host/" << "" << "did you mean \"http:\"";
    QTest::newRow("htttp") << "htttp://host/" << "" << "did you mean \"http:\"";
    QTest::newRow("hhtps") << "hhtps://host/" << "" << "did you mean \"https:\"";
    QTest::newRow("fiel") << "fiel:///tmp/a" << "" << "did you mean \"file:\"";
    // The reason also spells out the text with the missing slash put in.
    QTest::newRow("one slash") << "http:/host/x" << "" << "needs two slashes after it: http://host/x";
    QTest::newRow("no slash") << "https:host" << "" << "needs two slashes after it: https://host";
    QTest::newRow("other scheme") << "ftp://host/" << "" << "not \"ftp:\"";
    QTest::newRow("mail") << "mailto:a@b" << "" << "not \"mailto:\"";
}

void TestTypedAddress::readsAsAddressOrError()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(QString, error);
    const TypedAddress::Reading reading = TypedAddress::read(typed, kCurrent);
    QCOMPARE(reading.address, address);
    // Any string contains the empty string, so accepted rows need an exact comparison or a stray
    // error would pass.
    if (error.isEmpty())
        QCOMPARE(reading.error, QString());
    else
        QVERIFY2(reading.error.contains(error), qPrintable(reading.error));
}

void TestTypedAddress::locationBoxSaysTheError_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("said"); // a part of the box's tool tip
    QTest::newRow("misspelled scheme") << "htp://127.0.0.1:8/" << QStringList() << "did you mean \"http:\"";
    QTest::newRow("one slash") << "http:/127.0.0.1:8/" << QStringList() << "two slashes";
    QTest::newRow("host still gets http") << "localhost:8080" << QStringList{"LoadURL http://localhost:8080"} << "";
}

// A refused text loads nothing: the box keeps it and says why, until it is edited.
void TestTypedAddress::locationBoxSaysTheError()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, calls);
    QFETCH(QString, said);
    AppFolder folder;
    TestDialogs dialogs;
    folder.write(QStringLiteral("startup.htm"), "<title>Start</title><p>start</p>");
    // Declared before the window, so it is destroyed after it and the pointer handed over below
    // stays valid for the window's whole life.
    RecordingBrowser browser;
    const auto window = std::make_unique<frmQuorvel>();
    QVERIFY(window->Load());
    // Set after Load(), so calls holds only what the Return key sets off, not what loading asked
    // for.
    window->setBrowserCommands(&browser);
    window->stateLightTimer()->stop();
    QLineEdit* box = window->urlBox();
    box->clear();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(browser.calls, calls);
    QCOMPARE(box->text(), typed);
    // contains() is true for an empty said, so this line is what catches a tool tip on an accepted
    // text.
    QCOMPARE(box->toolTip().isEmpty(), said.isEmpty());
    QVERIFY2(box->toolTip().contains(said), qPrintable(box->toolTip()));
    QVERIFY(dialogs.messages.isEmpty()); // said at the box, not in a box of its own
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->toolTip(), QString());
}

// The command line's relative names of existing files stay files; other text reads as typed.
void TestTypedAddress::commandLineKeepsItsRelativeFiles()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("page.htm")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<p>x</p>");
    file.close();
    QCOMPARE(TypedAddress::fromCommandLine(QStringLiteral("page.htm"), dir.path()),
             QStringLiteral("file://") + QFileInfo(file).absoluteFilePath());
    QCOMPARE(TypedAddress::fromCommandLine(QStringLiteral("example.org"), dir.path()), QStringLiteral("http://example.org"));
    // A refused text comes back as given, where read() would return an empty address; the result
    // is a plain string with no place for the reason.
    QCOMPARE(TypedAddress::fromCommandLine(QStringLiteral("htp://x/"), dir.path()), QStringLiteral("htp://x/"));
}

QTEST_MAIN(TestTypedAddress)
#include "tst_typedaddress.moc"
