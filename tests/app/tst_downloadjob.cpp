#include <csignal>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "appfixture.h"
#include "frmlinks.h"
#include "frmquorvel.h"
#include "programrun.h"
#include "settingsstore.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "toolbar.h"

namespace {

// An unopenable file reads as empty, so a caller can poll for a file that does not exist yet.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fetcher waits for Quit after its job; the test ends the copy it started.
void endProcessesOf(const QString& program)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        // Entries of /proc that are not processes, such as "meminfo", fail the number conversion
        // and are skipped.
        const int pid = it.fileName().toInt(&ok);
        // Matching the full executable path keeps other fetchers on the machine running, since the
        // test starts its own copy from its own folder.
        if (ok && QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == program)
            ::kill(pid, SIGTERM);
    }
}

// Ends the fetcher on every way out of the test, so none is left behind holding the
// test's output open.
struct FetcherReaper {
    QString program;
    ~FetcherReaper() { endProcessesOf(program); }
};

} // namespace

// A whole job: a page scanned in the main window, Fetch Pages, the real fetcher
// fetching from a loopback server, and the files it leaves behind.
class TestDownloadJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanFetchAndStore();
};

void TestDownloadJob::scanFetchAndStore()
{
    AppFolder folder;
    const QString fetcher = folder.path(QStringLiteral("fetcher"));
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/fetcher"), fetcher));
    const FetcherReaper reaper{fetcher};
    const QString downloads = folder.path(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(downloads));
    folder.setStoredField(QStringLiteral("DownloadDir"), downloads);
    folder.setStoredField(QStringLiteral("LinkTimeout"), QStringLiteral("10"));
    // The pages as the server sent them: running their scripts has tests of its own.
    folder.setStoredField(QStringLiteral("scripts"), QStringLiteral("keep"));

    TestHttpServer server;
    server.setHtml(QStringLiteral("/start.html"),
                   "<html><head><title>Start &amp; go</title></head><body>"
                   "<a href=\"one.html\">One</a> <a href=\"two.html\">Two</a></body></html>");
    const QByteArray one = "<html><head><title>Page one</title></head><body>caf\xe9 <img src=\"pic.gif\"></body></html>";
    server.setReply(QStringLiteral("/one.html"), makeReply("HTTP/1.1 200 OK", one, {"Content-Type: text/html; charset=iso-8859-1"}));
    server.setHtml(QStringLiteral("/two.html"), "<html><head><title>Page two</title></head><body>two</body></html>");

    TestDialogs dialogs;
    frmQuorvel window;
    QVERIFY(window.Load());
    window.show();
    QString address = server.url(QStringLiteral("/start.html"));
    window.GetPage(address);
    window.WaitWhileLoading();

    frmLinks* links = window.linksWindow();
    QString item;
    QStringList rows;
    const WhenShown fetch(links, [&] {
        rows = links->rows();
        QTest::mouseClick(links->fetchButton(), Qt::LeftButton); // returns once the handshake is over
        item = links->ddeItemBox()->text();
        QTest::mouseClick(links->doneButton(), Qt::LeftButton);
    });
    clickSubButton(window.toolbar(), ToolbarButton::Links, 1);
    QVERIFY2(dialogs.messages.isEmpty() || dialogs.messageTexts().first().startsWith(QLatin1String("Startup")),
             qPrintable(dialogs.messageTexts().join(QLatin1Char('\n'))));
    QCOMPARE(item, QStringLiteral("done"));
    QCOMPARE(folder.storedField(QStringLiteral("FetcherProgram")).toString(), fetcher);

    const QString index = downloads + QStringLiteral("/index.htm");
    QTRY_VERIFY_WITH_TIMEOUT(readAll(index).contains("quorvel1.htm"), 30000);

    const QByteArray indexText = readAll(index);
    QVERIFY(indexText.startsWith("\r\n<br>####################################<br>\r\n# Start &amp; go<br>\r\n"));
    QVERIFY(indexText.contains(("# " + server.url(QStringLiteral("/start.html")) + "<br>\r\n").toUtf8()));
    QVERIFY(indexText.indexOf("Page one") < indexText.indexOf("Page two"));

    const QByteArray stored = readAll(downloads + QStringLiteral("/quorvel0.htm"));
    QVERIFY(stored.contains(one.mid(one.indexOf("caf"), 5)));  // the page's own Latin-1 byte, unchanged
    QVERIFY(stored.contains(server.url(QStringLiteral("/pic.gif")).toUtf8())); // image link made absolute
    QVERIFY(stored.contains(server.url(QStringLiteral("/one.html")).toUtf8())); // the Original Page link
    QVERIFY(readAll(downloads + QStringLiteral("/quorvel1.htm")).contains("two"));

    // The same job from a shell: the scan lists the same rows, and the fetcher given its
    // addresses leaves the same files (the index differs only in its folder and time).
    const QStringList settings{QStringLiteral("QUORVDB=") + folder.dbPath()};
    const ProgramRun scanned = runProgram(qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/quorvel"),
                                          {QStringLiteral("--scan"), server.url(QStringLiteral("/start.html"))}, QByteArray(),
                                          folder.dir.path(), settings);
    QCOMPARE(scanned.exitCode, 0);
    QCOMPARE(QString::fromUtf8(scanned.out), rows.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    const ProgramRun tsv = runProgram(qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/quorvel"),
                                      {QStringLiteral("--scan"), server.url(QStringLiteral("/start.html")), QStringLiteral("--format=tsv")},
                                      QByteArray(), folder.dir.path(), settings);
    QByteArray list;
    for (const QByteArray& line : tsv.out.split('\n'))
        list += line.split('\t').first() + '\n';
    const QString shellDownloads = folder.path(QStringLiteral("shell"));
    const ProgramRun fetched = runProgram(qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/fetcher"),
                                          {QStringLiteral("--dir"), shellDownloads, QStringLiteral("--scripts"), QStringLiteral("keep"),
                                           QStringLiteral("--timeout"), QStringLiteral("10"),
                                           QStringLiteral("--title"), QStringLiteral("Start & go"), QStringLiteral("--source"),
                                           server.url(QStringLiteral("/start.html"))},
                                          list, folder.dir.path());
    QCOMPARE(fetched.exitCode, 0);
    for (const QString& name : {QStringLiteral("/quorvel0.htm"), QStringLiteral("/quorvel1.htm")})
        QCOMPARE(readAll(shellDownloads + name), readAll(downloads + name));
    const auto withoutTime = [](QByteArray index, const QString& dir) {
        QList<QByteArray> lines = index.replace(dir.toUtf8(), "DIR").split('\n');
        lines.removeAt(4); // "# date and time<br>"
        return lines;
    };
    QCOMPARE(withoutTime(readAll(shellDownloads + QStringLiteral("/index.htm")), shellDownloads),
             withoutTime(indexText, downloads));
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here for the
// test to link.
QTEST_MAIN(TestDownloadJob)
#include "tst_downloadjob.moc"
