/*
 * Checks when ScanRender picks a page for rendering in Chromium and which proxy, time-out and
 * program it takes from the settings record. The choice and the reading of settings are called as
 * static functions with plain values, so their rows need no ScanRender object. The one-time notice
 * and the program found are state of an object, so those tests make calls on an instance in a
 * fixed order. No test asks for a page to be rendered; sqlite3 is started only to make an older
 * settings file.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "appfixture.h"
#include "scanrender.h"
#include "settingsstore.h"

namespace {

// A whole reply header, ended by its blank line. The rows that use it differ in address, program
// or switch, so the reply is not what decides between them.
const QByteArray kHtmlHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the rows for
// the slot they are named after.
class TestScanRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows for choice().
    void choice_data();
    void choice();
    void settingsOfTheRecord_data();
    void settingsOfTheRecord();
    void notFoundIsSaidOnce();
    void programFollowsTheSetting();
};

void TestScanRender::choice_data()
{
    QTest::addColumn<bool>("renderOn");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    // Kept as int, because an enum would have to be known to Qt's meta-type system before it could
    // be a column.
    QTest::addColumn<int>("choice");

    using C = ScanRender::Choice;
    // A typed QByteArray, since Qt Test turns a bare string literal in a row into a QString, which
    // would not fit the body column.
    const QByteArray page = "<p><a href=x>x</a>";
    QTest::newRow("http page") << true << "/usr/bin/chromium" << "http://a.example/" << kHtmlHeader << page << int(C::Render);
    QTest::newRow("https page, scheme in capitals") << true << "/c" << "HTTPS://a.example/p" << kHtmlHeader << page
                                                    << int(C::Render);
    // The status line plays no part: the text/html type alone lets a 404 page through.
    QTest::newRow("an error page is shown as well") << true << "/c" << "http://a.example/gone"
                                                    << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n")
                                                    << page << int(C::Render);
    // With no Content-Type the body decides, here by its doctype.
    QTest::newRow("no type: sniffed") << true << "/c" << "http://a.example/" << QByteArray("HTTP/1.0 200 OK\r\n\r\n")
                                      << QByteArray("<!DOCTYPE html><title>t</title>") << int(C::Render);
    QTest::newRow("rendering off") << false << "/c" << "http://a.example/" << kHtmlHeader << page << int(C::Off);
    // Off wins over NoChromium, so a user who has switched rendering off is not told about a
    // missing program.
    QTest::newRow("rendering off, no Chromium") << false << "" << "http://a.example/" << kHtmlHeader << page << int(C::Off);
    QTest::newRow("no Chromium") << true << "" << "http://a.example/" << kHtmlHeader << page << int(C::NoChromium);
    QTest::newRow("a file") << true << "/c" << "file:///home/u/page.html" << QByteArray() << page << int(C::NotWeb);
    // NotWeb wins over NoChromium too: the program matters only for a page that would be rendered.
    QTest::newRow("a file, no Chromium") << true << "" << "file:///home/u/page.html" << QByteArray() << page
                                         << int(C::NotWeb);
    QTest::newRow("the search page") << true << "/c" << "Webster://search?q=a" << QByteArray() << page << int(C::NotWeb);
    QTest::newRow("no page yet") << true << "/c" << "" << QByteArray() << QByteArray() << int(C::NotWeb);
    QTest::newRow("a picture") << true << "/c" << "http://a.example/p.png"
                               << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n") << QByteArray("\x89PNG")
                               << int(C::NotWeb);
    // The body is the same HTML as in the rendered rows, so this shows that a stated type beats
    // the look of the body.
    QTest::newRow("plain text") << true << "/c" << "http://a.example/a.txt"
                                << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n") << page
                                << int(C::NotWeb);
    // An http address is not enough; without a reply header the page counts as NotWeb.
    QTest::newRow("an http address without a reply header") << true << "/c" << "http://a.example/" << QByteArray() << page
                                                            << int(C::NotWeb);
}

// Only an http or https HTML page is rendered, only with rendering on and a Chromium.
void TestScanRender::choice()
{
    QFETCH(bool, renderOn);
    QFETCH(QString, program);
    QFETCH(QString, address);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(int, choice);
    QCOMPARE(int(ScanRender::choose(renderOn, program, address, header, body)), choice);
}

void TestScanRender::settingsOfTheRecord_data()
{
    QTest::addColumn<bool>("older");        // a file from before chromium and renderscan
    QTest::addColumn<bool>("useProxy");
    QTest::addColumn<QString>("proxyName");
    QTest::addColumn<int>("proxyPort");
    QTest::addColumn<QString>("timeout");   // LinkTimeout as stored
    QTest::addColumn<QString>("setting");   // the chromium field
    QTest::addColumn<QString>("override");  // --chromium, null without
    // From here on the columns are the expected results; those above are the input.
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("chromium");

    QTest::newRow("delivered") << false << false << "" << 0 << "30" << "" << QString() << "" << 30 << "";
    // Name and port are joined with a colon: proxy.lan and 3128 give proxy.lan:3128.
    QTest::newRow("proxy with port") << false << true << "proxy.lan" << 3128 << "45" << "/opt/c" << QString()
                                     << "proxy.lan:3128" << 45 << "/opt/c";
    // Port 0 adds no colon, spaces around the name and the program are cut off, and a time-out
    // that is no number, "x", becomes 30.
    QTest::newRow("proxy without port") << false << true << " proxy.lan " << 0 << "x" << " /opt/c " << QString()
                                        << "proxy.lan" << 30 << "/opt/c";
    QTest::newRow("proxy off") << false << false << "proxy.lan" << 3128 << "30" << "" << QString() << "" << 30 << "";
    // Without a name the port is dropped as well, so the result is empty and not ":3128".
    QTest::newRow("proxy on without a name") << false << true << "" << 3128 << "30" << "" << QString() << "" << 30 << "";
    QTest::newRow("--chromium over the setting") << false << false << "" << 0 << "30" << "/opt/c" << "/usr/bin/chromium"
                                                 << "" << 30 << "/usr/bin/chromium";
    QTest::newRow("older file") << true << false << "" << 0 << "30" << "" << QString() << "" << 30 << "";
}

// The render takes the record's proxy, time-out and program, --chromium over the last.
void TestScanRender::settingsOfTheRecord()
{
    QFETCH(bool, older);
    QFETCH(bool, useProxy);
    QFETCH(QString, proxyName);
    QFETCH(int, proxyPort);
    QFETCH(QString, timeout);
    QFETCH(QString, setting);
    QFETCH(QString, override);
    QFETCH(QString, proxy);
    QFETCH(int, seconds);
    QFETCH(QString, chromium);

    AppFolder folder;
    folder.setStoredField(QString(ConfigField::UseProxy), useProxy);
    folder.setStoredField(QString(ConfigField::ProxyName), proxyName);
    folder.setStoredField(QString(ConfigField::ProxyPort), proxyPort);
    folder.setStoredField(QString(ConfigField::LinkTimeout), timeout);
    // An older file has no such column in the end, so there is nothing to store in it.
    if (!older)
        folder.setStoredField(QString(ConfigField::Chromium), setting);
    if (older) {
        QProcess sqlite;
        // Done after the fields are stored and before the store opens the file, so the store meets
        // a record without these two columns.
        sqlite.start(QStringLiteral("sqlite3"), {folder.dbPath(), QStringLiteral("ALTER TABLE config DROP COLUMN renderscan; "
                                                                                 "ALTER TABLE config DROP COLUMN chromium;")});
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.exitCode(), 0);
    }
    // Read-only, as quorvel --scan opens it: an older file gains nothing, its defaults stand in.
    SettingsStore store;
    // Set before open, so that the file is already opened under this rule.
    store.setReadOnly(true);
    store.open(folder.dbPath());
    const RenderSettings render = ScanRender::settingsFrom(store.settings(), override);
    QCOMPARE(render.proxy, proxy);
    QCOMPARE(render.timeoutSeconds, seconds);
    QCOMPARE(render.chromium, chromium);
}

// The calls share one object and their order is the test: noteFor remembers that the notice has
// been given.
void TestScanRender::notFoundIsSaidOnce()
{
    ScanRender render;
    using C = ScanRender::Choice;
    // The first three choices give no note and must not use up the single notice that NoChromium
    // gets below.
    QCOMPARE(render.noteFor(C::Off), QString());
    QCOMPARE(render.noteFor(C::NotWeb), QString());
    QCOMPARE(render.noteFor(C::Render), QString());
    QCOMPARE(render.noteFor(C::NoChromium), ScanRender::notFoundMessage());
    // The same choice again gives an empty note, so a scan of many pages reports the missing
    // program once.
    QCOMPARE(render.noteFor(C::NoChromium), QString());
    QCOMPARE(ScanRender::notRunMessage(QStringLiteral("Chromium ended")), QStringLiteral("Page scripts not run: Chromium ended"));
    QVERIFY(!render.rendering());
    render.cancel(); // nothing under way: nothing happens
    render.stop();
}

// The program is looked for again only when the setting changed; a page not to be
// rendered looks for none.
void TestScanRender::programFollowsTheSetting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both paths lie in a temporary folder, so the result does not depend on a Chromium installed
    // on the machine.
    const QString program = dir.filePath(QStringLiteral("chromium"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 1\n");
    file.close();
    // Without the execute bit the script would not be a program that can be run.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ScanRender render;
    RenderSettings settings;
    settings.chromium = program;
    render.setSettings(settings);
    QCOMPARE(render.program(), program);
    QCOMPARE(int(render.choose(true, QStringLiteral("http://a.example/"), kHtmlHeader, "<p>")),
             int(ScanRender::Choice::Render));
    // No file of this name exists, so the program found before must be forgotten and not kept as a
    // fallback.
    settings.chromium = dir.filePath(QStringLiteral("gone"));
    render.setSettings(settings);
    QCOMPARE(render.program(), QString());
    QCOMPARE(int(render.choose(true, QStringLiteral("http://a.example/"), kHtmlHeader, "<p>")),
             int(ScanRender::Choice::NoChromium));
    // The program is still missing here, yet the answer is NotWeb: the address is judged first.
    QCOMPARE(int(render.choose(true, QStringLiteral("file:///a.html"), QByteArray(), "<p>")),
             int(ScanRender::Choice::NotWeb));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestScanRender)
#include "tst_scanrender.moc"
