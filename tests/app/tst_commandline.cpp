/*
 * Tests the program as a user starts it from a shell or a copied folder, together with the
 * functions behind that: finding the delivered files, the first-start copy of the database,
 * reading the arguments and formatting the links. The function tests compare results directly,
 * most of them from data tables. The others start the real executable with runProgram and check
 * exit code, standard output and standard error. Those runs get folders and environment variables
 * inside a temporary folder, so they neither read nor change the settings of whoever runs the
 * tests. AppFolder also sets variables for the test process itself, so it has to be created before
 * a test adds its own.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "appfixture.h"
#include "browsersettings.h"
#include "databaselocator.h"
#include "deliveredfiles.h"
#include "frmquorvel.h"
#include "linkrows.h"
#include "localpage.h"
#include "pagescan.h"
#include "programrun.h"
#include "scanrender.h"
#include "scancommandline.h"
#include "settingsstore.h"
#include "siteaddress.h"
#include "testdialogs.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

const QString kPages[] = {QStringLiteral("startup.htm"), QStringLiteral("dbs.htm"), QStringLiteral("help.htm")};

// Folder of the built program and its delivered pages, handed over by whatever starts the tests.
QString runDir()
{
    return qEnvironmentVariable("QUORVEL_RUN_DIR");
}

// Creates the folders on the way as well. A QVERIFY that fails in here returns from this helper
// only: the test is marked as failed, but the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The program and its delivered files laid out as a copied ready-to-run folder (all in
// one) or as an installed tree (bin/ and share/quorvel/).
QString layOut(const QString& root, bool installed)
{
    // In the copied layout bin and data are the same folder. In the installed one the data lie in
    // share/quorvel next to bin, the place DeliveredFiles::folder is expected to look for them
    // when given bin.
    const QString bin = root + (installed ? QStringLiteral("/bin") : QStringLiteral("/copy"));
    const QString data = installed ? root + QStringLiteral("/share/quorvel") : bin;
    QDir().mkpath(bin);
    QDir().mkpath(data);
    // QFile::copy carries the permissions over, so the copied program can still be executed.
    QFile::copy(runDir() + QStringLiteral("/quorvel"), bin + QStringLiteral("/quorvel"));
    QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), data + QStringLiteral("/quorvel.mdb"));
    for (const QString& page : kPages)
        QFile::copy(runDir() + QLatin1Char('/') + page, data + QLatin1Char('/') + page);
    return bin + QStringLiteral("/quorvel");
}

// Adds one row to each filter table. The scan looks rows up by site key, so site has to be what
// GetSiteKey returns for the page, not the page's address. Update stores at once, so a program
// started afterwards sees both rows.
void addFilter(const QString& dbPath, const QString& site, const QString& substring)
{
    SettingsStore store;
    store.open(dbPath);
    store.sites().AddNew();
    store.sites().SetValue(QStringLiteral("value"), site);
    store.sites().Update();
    store.substrings().AddNew();
    store.substrings().SetValue(QStringLiteral("url"), site);
    store.substrings().SetValue(QStringLiteral("value"), substring);
    store.substrings().Update();
}

// Every file and folder under root, relative to it, with its size and modification time.
QStringList contents(const QString& root)
{
    // Hidden entries are listed too, so a journal or lock file left beside a database would show
    // up. Sorting makes two listings comparable, because the iterator promises no order.
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        found << QStringLiteral("%1 %2 %3").arg(QDir(root).relativeFilePath(info.filePath())).arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    found.sort();
    return found;
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison of
// two readings means something only when the first is known to hold bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where bytes printed for a terminal hold a control character other than the line end
// (and the tab, where it separates fields): "" when nowhere.
QString controlIn(const QByteArray& bytes, bool tabs)
{
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        // Where char is signed, a byte such as 0xc3 would be negative and pass for a control
        // character below 0x20; the cast prevents that.
        const auto b = static_cast<unsigned char>(bytes.at(k));
        // In UTF-8 the control characters U+0080 to U+009F are 0xc2 followed by 0x80 to 0x9f.
        // U+009B (c2 9b) is caught, while a no-break space (c2 a0) and an accented e (c3 a9) pass.
        // The length check keeps a trailing 0xc2 from reading past the end.
        const bool c1 = b == 0xc2 && k + 1 < bytes.size() && static_cast<unsigned char>(bytes.at(k + 1)) >= 0x80
                        && static_cast<unsigned char>(bytes.at(k + 1)) < 0xa0;
        // The text is percent-encoded in the report, so a failing test does not itself send the
        // control characters to the terminal.
        if ((b < 0x20 && b != '\n' && !(tabs && b == '\t')) || b == 0x7f || c1)
            return QStringLiteral("byte %1 of %2 at %3").arg(b, 0, 16).arg(QString::fromUtf8(bytes.toPercentEncoding())).arg(k);
    }
    return QString();
}

} // namespace

// Quorvel started from anywhere and from a shell: where it finds its files, the first
// start of a user, and the scan that prints links instead of opening a window.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliveredFolder_data();
    void deliveredFolder();
    void firstStartCopiesTheDeliveredDatabase_data();
    void firstStartCopiesTheDeliveredDatabase();
    void storedPageFallsBackToTheDeliveredOne_data();
    void storedPageFallsBackToTheDeliveredOne();
    void readsArguments_data();
    void readsArguments();
    void formats();
    void readsRenderOptions_data();
    void readsRenderOptions();
    void scanRendersFromAShell_data();
    void scanRendersFromAShell();
    void movedProgramFindsItsFiles_data();
    void movedProgramFindsItsFiles();
    void scanFromAShell_data();
    void scanFromAShell();
    void scanPrintsNoControlCharacter_data();
    void scanPrintsNoControlCharacter();
    void scanWritesNothing();
    void searchFromAShell();
    void reindexBoundsItsLinesOfUnreadPages();
    void scanLeavesAnOlderDatabaseAsItWas();
    void storedLinkTimeout_data();
    void storedLinkTimeout();
    void startAddressReplacesTheStartupPage();
    void startUpLoadsOnlyWhatItUses();
};

void TestCommandLine::deliveredFolder_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("expected");   // relative to the root; "" none
    QTest::newRow("ready-to-run folder") << true << false << "bin/";
    QTest::newRow("installed tree") << false << true << "share/quorvel/";
    // With both present the database beside the program wins, so a copied folder goes on using its
    // own files.
    QTest::newRow("both: beside the program first") << true << true << "bin/";
    QTest::newRow("neither") << false << false << "";
}

void TestCommandLine::deliveredFolder()
{
    QFETCH(bool, beside);
    QFETCH(bool, shared);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("bin")));
    if (beside)
        writeFile(root.filePath(QStringLiteral("bin/quorvel.mdb")), "db");
    if (shared)
        writeFile(root.filePath(QStringLiteral("share/quorvel/quorvel.mdb")), "db");
    // The result ends in a separator, so callers can append a file name to it directly. QString
    // compares null and empty as equal, so this line accepts either when nothing is found.
    QCOMPARE(DeliveredFiles::folder(root.filePath(QStringLiteral("bin"))), expected.isEmpty() ? QString() : root.filePath(expected));
    QCOMPARE(DeliveredFiles::folder(QString()), QString());
}

// A copy is made only when QUORVDB is unset and the user has no database yet; each of the other
// two rows breaks one of these conditions.
void TestCommandLine::firstStartCopiesTheDeliveredDatabase_data()
{
    QTest::addColumn<bool>("quorvdbSet");
    QTest::addColumn<bool>("alreadyThere");
    QTest::addColumn<bool>("copied");
    QTest::newRow("first start") << false << false << true;
    QTest::newRow("QUORVDB chosen") << true << false << false;
    QTest::newRow("second start keeps the user's") << false << true << false;
}

void TestCommandLine::firstStartCopiesTheDeliveredDatabase()
{
    QFETCH(bool, quorvdbSet);
    QFETCH(bool, alreadyThere);
    QFETCH(bool, copied);
    AppFolder folder; // a current folder with a database of its own
    // AppFolder points XDG_CONFIG_HOME at its config folder, which makes this the per-user place
    // the copy should go to.
    const QString configDb = folder.path(QStringLiteral("config/quorvel/quorvel.mdb"));
    const QString downloads = folder.path(QStringLiteral("home/Downloads"));
    // Has to follow the AppFolder, whose constructor unsets QUORVDB.
    if (quorvdbSet)
        qputenv("QUORVDB", folder.dbPath().toUtf8());
    // Deliberately not a database: these exact bytes must still be there afterwards, so
    // overwriting the file or changing a value in it would show.
    if (alreadyThere)
        writeFile(configDb, "the user's own");
    const QString delivered = folder.path(QStringLiteral("delivered/"));
    QVERIFY(QDir().mkpath(delivered));
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), delivered + QStringLiteral("quorvel.mdb")));

    QCOMPARE(DatabaseLocator::CopyForFirstStart(delivered + QStringLiteral("quorvel.mdb"), downloads), copied);
    // Unset at once, before any of the returns below. Left set, it would still stand for the rest
    // of the test process, and for OpenableDatabase at the end of this test.
    qunsetenv("QUORVDB");
    if (alreadyThere) {
        QFile own(configDb);
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("the user's own"));
        return;
    }
    // Where QUORVDB names a database, not even a file in the per-user folder may appear.
    QCOMPARE(QFileInfo::exists(configDb), copied);
    if (!copied)
        return;
    // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others, so the mask
    // leaves what anybody but the owner may do, and that has to be nothing.
    QCOMPARE(QFileInfo(configDb).permissions() & 0x0077, QFileDevice::Permissions()); // the user's alone
    QVERIFY(QFileInfo(downloads).isDir());
    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(configDb);
    settings.Refresh();
    // The copy is not byte for byte the delivered file: the download folder passed in has been
    // written to it, and the folder itself created.
    QCOMPARE(settings.Text(ConfigField::DownloadDir), downloads);
    QCOMPARE(settings.Text(ConfigField::IndexFileName), QStringLiteral("index.htm")); // the rest as delivered
    // From now on the copy is the database opened, before the current folder's.
    QCOMPARE(DatabaseLocator::OpenableDatabase(QDir::currentPath(), delivered), configDb);
}

// The order of choice is the stored path, then the delivered page, then the one in the current
// folder. A candidate counts only if its file exists, which the "gone" rows test by naming a file
// that is not written.
void TestCommandLine::storedPageFallsBackToTheDeliveredOne_data()
{
    QTest::addColumn<QString>("stored");       // relative to the test folder
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("inCurrentFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stored file") << "mine/startup.htm" << true << true << "mine/startup.htm";
    QTest::newRow("stored file gone: delivered") << "gone/startup.htm" << true << true << "delivered/startup.htm";
    QTest::newRow("nothing stored: delivered") << "" << true << true << "delivered/startup.htm";
    QTest::newRow("no delivered: current folder") << "gone/startup.htm" << false << true << "startup.htm";
    QTest::newRow("none") << "gone/startup.htm" << false << false << "";
}

void TestCommandLine::storedPageFallsBackToTheDeliveredOne()
{
    QFETCH(QString, stored);
    QFETCH(bool, delivered);
    QFETCH(bool, inCurrentFolder);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // Written for every row, so the rows that store another path, or none, also show that this
    // file is not picked up by chance.
    writeFile(dir.filePath(QStringLiteral("mine/startup.htm")), "mine");
    if (delivered)
        writeFile(dir.filePath(QStringLiteral("delivered/startup.htm")), "delivered");
    if (inCurrentFolder)
        writeFile(dir.filePath(QStringLiteral("startup.htm")), "here");
    // A row with nothing stored passes a null string rather than the test folder, which
    // dir.filePath would make of an empty name.
    const QString storedPath = stored.isEmpty() ? QString() : dir.filePath(stored);
    QCOMPARE(LocalPage::startup().choosePath(storedPath, dir.filePath(QStringLiteral("delivered/")), dir.path()),
             expected.isEmpty() ? QString() : dir.filePath(expected));
}

void TestCommandLine::readsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("noFilters");
    QTest::addColumn<int>("format");

    using F = ScanCommandLine::Format;
    // In the rows that are refused, the values after the first flag are only fillers:
    // readsArguments returns before it compares them.
    QTest::newRow("nothing: the window") << QStringList() << true << true << "" << false << int(F::Rows);
    QTest::newRow("an address: the window on it") << QStringList{"example.org"} << true << true << "example.org" << false << int(F::Rows);
    QTest::newRow("scan") << QStringList{"--scan", "http://a/"} << true << false << "http://a/" << false << int(F::Rows);
    QTest::newRow("scan, tsv, no filters") << QStringList{"--scan", "x.html", "--no-filters", "--format", "tsv"} << true << false
                                           << "x.html" << true << int(F::Tsv);
    // Covers the spelling with an equals sign, options before the scan itself and a format name in
    // capitals, all in one row.
    QTest::newRow("scan, json") << QStringList{"--format=JSON", "--scan=http://a/"} << true << false << "http://a/" << false << int(F::Json);
    // Version and help need no address, but they are not windowed either, so they work from a
    // shell without opening anything.
    QTest::newRow("version") << QStringList{"--version"} << true << false << "" << false << int(F::Rows);
    QTest::newRow("help") << QStringList{"-h"} << true << false << "" << false << int(F::Rows);
    QTest::newRow("unknown format") << QStringList{"--scan", "http://a/", "--format", "xml"} << false << false << "" << false << 0;
    QTest::newRow("format without scan") << QStringList{"--format", "tsv"} << false << false << "" << false << 0;
    QTest::newRow("own links without scan") << QStringList{"--own-links", "a"} << false << false << "" << false << 0;
    QTest::newRow("scan without address") << QStringList{"--scan"} << false << false << "" << false << 0;
    QTest::newRow("two addresses") << QStringList{"a", "b"} << false << false << "" << false << 0;
    QTest::newRow("unknown option") << QStringList{"--fetch"} << false << false << "" << false << 0;
    // The query does not go into address, which stays empty for a search and for a reindex.
    QTest::newRow("search, json") << QStringList{"--search", "a b", "--format", "json", "--limit", "5"} << true << false << ""
                                  << false << int(F::Json);
    QTest::newRow("reindex") << QStringList{"--reindex", "a", "b"} << true << false << "" << false << int(F::Rows);
    QTest::newRow("search and scan") << QStringList{"--search", "a", "--scan", "b"} << false << false << "" << false << 0;
    QTest::newRow("limit without search") << QStringList{"--limit", "3"} << false << false << "" << false << 0;
    // The limit has to be at least 1; zero is refused with an error instead of being read as "no
    // results" or "no limit".
    QTest::newRow("limit of nothing") << QStringList{"--search", "a", "--limit", "0"} << false << false << "" << false << 0;
    QTest::newRow("search with two queries") << QStringList{"--search", "a", "b"} << false << false << "" << false << 0;
}

void TestCommandLine::readsArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, understood);
    QFETCH(bool, windowed);
    QFETCH(QString, address);
    QFETCH(bool, noFilters);
    QFETCH(int, format);
    ScanCommandLine::Request request;
    QString error;
    // The first argument is the program's own name, as in a real argument list, so it is put in
    // front of each row's arguments.
    QCOMPARE(ScanCommandLine::read(QStringList{QStringLiteral("quorvel")} + arguments, &request, &error), understood);
    // An error text is given exactly when the arguments are refused, so a caller can rely on
    // having something to print.
    QCOMPARE(error.isEmpty(), understood);
    if (!understood)
        return;
    QCOMPARE(request.windowed, windowed);
    QCOMPARE(request.address, address);
    QCOMPARE(request.noFilters, noFilters);
    QCOMPARE(int(request.format), format);
}

// Render has three values, because "not given" must stay distinct from on and off: AsSet leaves
// the choice to the stored setting. The refused rows also fix the wording, since the user reads
// that text.
void TestCommandLine::readsRenderOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<int>("render");       // ScanCommandLine::Request::Render
    QTest::addColumn<QString>("chromium"); // null: not given
    QTest::addColumn<QString>("error");

    using R = ScanCommandLine::Request::Render;
    QTest::newRow("scan: as the setting says") << QStringList{"--scan", "http://a/"} << true << int(R::AsSet) << QString()
                                               << "";
    QTest::newRow("scan --render") << QStringList{"--scan", "http://a/", "--render"} << true << int(R::On) << QString() << "";
    QTest::newRow("scan --no-render") << QStringList{"--no-render", "--scan", "http://a/"} << true << int(R::Off) << QString()
                                      << "";
    QTest::newRow("scan --render --chromium") << QStringList{"--scan", "http://a/", "--render", "--chromium=/opt/c/chrome"}
                                              << true << int(R::On) << "/opt/c/chrome" << "";
    // The program option is accepted with the window too, unlike --render and --no-render, which
    // need --scan.
    QTest::newRow("the window with --chromium") << QStringList{"--chromium", "/opt/c/chrome", "example.org"} << true
                                                << int(R::AsSet) << "/opt/c/chrome" << "";
    QTest::newRow("both") << QStringList{"--scan", "http://a/", "--render", "--no-render"} << false << 0 << QString()
                          << "--render and --no-render go one at a time";
    QTest::newRow("--render without scan") << QStringList{"--render", "example.org"} << false << 0 << QString()
                                           << "--render and --no-render go with --scan";
    // With a search or a reindex the refusal names all three options; the row above, with only an
    // address, gets the shorter text.
    QTest::newRow("--no-render with search") << QStringList{"--search", "a", "--no-render"} << false << 0 << QString()
                                             << "--render, --no-render and --chromium go with --scan";
    QTest::newRow("--chromium with reindex") << QStringList{"--reindex", "a", "--chromium", "/c"} << false << 0 << QString()
                                             << "--render, --no-render and --chromium go with --scan";
    // A single blank counts as no program, so the value is refused here instead of failing later
    // as a program that cannot be found.
    QTest::newRow("--chromium of nothing") << QStringList{"--scan", "http://a/", "--chromium", " "} << false << 0 << QString()
                                           << "--chromium takes a program";
    QTest::newRow("--chromium without its program") << QStringList{"--chromium"} << false << 0 << QString()
                                                    << "Missing value after '--chromium'.";
}

void TestCommandLine::readsRenderOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, understood);
    QFETCH(int, render);
    QFETCH(QString, chromium);
    QFETCH(QString, error);
    ScanCommandLine::Request request;
    QString reason;
    QCOMPARE(ScanCommandLine::read(QStringList{QStringLiteral("quorvel")} + arguments, &request, &reason), understood);
    // Compared before the early return, so an accepted row also has to leave the text empty.
    QCOMPARE(reason, error);
    if (!understood)
        return;
    QCOMPARE(int(request.render), render);
    QCOMPARE(request.chromium, chromium);
    // QCOMPARE takes a null and an empty string as equal, so whether the option was given at all,
    // which null stands for, needs a comparison of its own.
    QCOMPARE(request.chromium.isNull(), chromium.isNull());
}

// Formats a PageScan filled in by hand, so no page or server is involved. The three lists run in
// parallel: entry 1 of addresses, captions and rows belongs to the same link.
void TestCommandLine::formats()
{
    PageScan scan;
    scan.linkCount = 2;
    scan.addresses = QStringList{QStringLiteral("http://a.example/x"), QStringLiteral("http://b.example/\"q\"")};
    // The tab is there because tabs separate the fields of a TSV line: it has to come out as a
    // space in TSV and unchanged in JSON. The second link has no caption and still keeps its line,
    // ending in the separator.
    scan.captions = QStringList{QStringLiteral("Caf\u00e9\tmenu"), QString()};
    scan.rows = QStringList{QStringLiteral("row one"), QStringLiteral("row two")};

    using F = ScanCommandLine::Format;
    QCOMPARE(ScanCommandLine::format(scan, F::Rows), QByteArray("row one\nrow two\n"));
    QCOMPARE(ScanCommandLine::format(scan, F::Tsv),
             QStringLiteral("http://a.example/x\tCaf\u00e9 menu\nhttp://b.example/\"q\"\t\n").toUtf8());
    const QJsonArray json = QJsonDocument::fromJson(ScanCommandLine::format(scan, F::Json)).array();
    QCOMPARE(json.size(), 2);
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("caption")).toString(), scan.captions.at(0));
    QCOMPARE(json.at(1).toObject().value(QStringLiteral("address")).toString(), scan.addresses.at(1));
    QCOMPARE(json.at(1).toObject().value(QStringLiteral("caption")).toString(), QString());
    // With no links TSV gives no bytes at all, not even a line end.
    QCOMPARE(ScanCommandLine::format(PageScan(), F::Tsv), QByteArray());
    QCOMPARE(QJsonDocument::fromJson(ScanCommandLine::format(PageScan(), F::Json)).array().size(), 0);
}

void TestCommandLine::movedProgramFindsItsFiles_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("copied folder") << false;
    QTest::newRow("installed tree") << true;
}

void TestCommandLine::movedProgramFindsItsFiles()
{
    QFETCH(bool, installed);
    QTemporaryDir root;
    // The program runs from a fresh tree, so it can find its files only from its own position and
    // not from the folder it was built in.
    const QString program = layOut(root.filePath(QStringLiteral("tree")), installed);
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/page.html"),
              "<a href=\"http://one.example/keep.html\">Keep</a> <a href=\"http://one.example/ads/x.html\">Ad</a>");
    // The per-user folders lie inside root and do not exist yet, so the first run depends on the
    // delivered database alone.
    const QStringList environment{QStringLiteral("XDG_CONFIG_HOME=") + root.filePath(QStringLiteral("config")),
                                  QStringLiteral("HOME=") + root.filePath(QStringLiteral("home")),
                                  QStringLiteral("QUORVDB=")};

    // A relative path names the file in the current folder, as in any shell program.
    ProgramRun run = runProgram(program, {QStringLiteral("--scan"), QStringLiteral("page.html"), QStringLiteral("--format"), QStringLiteral("tsv")},
                                QByteArray(), elsewhere, environment);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    // Both links appear, in page order, because the delivered database has no filter for this
    // page; the later run shows the difference one filter makes.
    QCOMPARE(run.out, QByteArray("http://one.example/keep.html\tKeep\nhttp://one.example/ads/x.html\tAd\n"));
    QCOMPARE(run.err, QByteArray());

    // The scan made no database of the user's; once the window's first start has made one,
    // its filters are the ones applied.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("config"))));
    const QString userDb = root.filePath(QStringLiteral("config/quorvel/quorvel.mdb"));
    QVERIFY(QDir().mkpath(QFileInfo(userDb).absolutePath()));
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), userDb));
    // The copy takes over the delivered file's permissions, which may be read-only, and addFilter
    // has to write to it.
    QVERIFY(QFile::setPermissions(userDb, QFile::ReadOwner | QFile::WriteOwner));
    // The key is made from the file address of the absolute path, since that is what the scan
    // works with even when it is given a relative name.
    addFilter(userDb, GetSiteKey(QStringLiteral("file://") + elsewhere + QStringLiteral("/page.html")), QStringLiteral("/ads/"));
    // Started from another folder this time, so the page is named by its full path. The "/ads/"
    // filter in the user's database now drops the second link.
    run = runProgram(program, {QStringLiteral("--scan"), elsewhere + QStringLiteral("/page.html"), QStringLiteral("--format=tsv")},
                     QByteArray(), root.path(), environment);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("http://one.example/keep.html\tKeep\n"));
    run = runProgram(program, {QStringLiteral("--scan"), elsewhere + QStringLiteral("/page.html"), QStringLiteral("--no-filters"),
                               QStringLiteral("--format=tsv")},
                     QByteArray(), root.path(), environment);
    // Two lines again with the same database, so --no-filters lifts the filter and the link had
    // not gone for another reason.
    QCOMPARE(run.out.count('\n'), 2);
}

void TestCommandLine::scanFromAShell_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");         // "@" stands for the server's address; "rows": the rows of links.html
    QTest::addColumn<QString>("errStart");

    QTest::newRow("rows") << "/links.html" << QStringList() << 0 << "rows" << "";
    QTest::newRow("tsv") << "/links.html" << QStringList{"--format", "tsv"} << 0 << "@/a.html\tFirst\n@/b.html\tSecond &\n" << "";
    QTest::newRow("no links") << "/plain.html" << QStringList{"--format", "tsv"} << 0 << "" << "";
    // "#top" and "../docs/./own.html#x" both lead to the page itself and are left out. "../a.html"
    // and "/a.html" come to the same address, so one line remains, with the caption of the first.
    QTest::newRow("each page once, none within the page") << "/docs/own.html" << QStringList{"--format", "tsv"} << 0
                                                           << "@/a.html\tA\n" << "";
    // With --own-links the two links within the page stay, each with its fragment, while the
    // repeated link to a.html is still printed once.
    QTest::newRow("links within the page as well") << "/docs/own.html" << QStringList{"--format", "tsv", "--own-links"} << 0
                                                   << "@/docs/own.html#top\tTop\n@/docs/own.html#x\tX\n@/a.html\tA\n" << "";
    QTest::newRow("not found") << "/missing.html" << QStringList() << 1 << ""
                               << "quorvel: cannot load @/missing.html: server reports \"Page not found\"";
    // The 1 in the message is the LinkTimeout that the test stores for this page, so the row also
    // shows that the scan reads the time-out from the database.
    QTest::newRow("never answers") << "/silent.html" << QStringList() << 1 << ""
                                   << "quorvel: cannot load @/silent.html: no answer from the server after 1 seconds";
    // A usage error costs no page load, but it ends with the same exit code 1 and goes to standard
    // error, with nothing on standard output.
    QTest::newRow("bad format") << "/links.html" << QStringList{"--format", "csv"} << 1 << "" << "quorvel: --format takes";
    // The empty path makes the test leave out --scan, so the option stands alone on the command
    // line.
    QTest::newRow("version") << "" << QStringList{"--version"} << 0 << "quorvel 1.8\n" << "";
}

void TestCommandLine::scanFromAShell()
{
    QFETCH(QString, path);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, errStart);

    AppFolder folder;
    // A short wait only where the server never answers: elsewhere a busy machine must not
    // turn a slow start into a time-out.
    folder.setStoredField(QStringLiteral("LinkTimeout"), path == QLatin1String("/silent.html") ? QStringLiteral("1") : QStringLiteral("30"));
    TestHttpServer server;
    // The link inside the HTML comment must not be printed, and "&amp;" has to reach the caption
    // as a plain "&".
    server.setHtml(QStringLiteral("/links.html"),
                   "<title>L</title><a href=\"a.html\">First</a><!-- <a href=\"c.html\">old</a> --><a href=\"/b.html\">Second &amp;</a>");
    server.setHtml(QStringLiteral("/plain.html"), "<p>nothing to follow</p>");
    server.setHtml(QStringLiteral("/docs/own.html"), "<a href=\"#top\">Top</a><a href=\"../docs/./own.html#x\">X</a>"
                                                     "<a href=\"../a.html\">A</a><a href=\"/a.html\">Again</a>");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/silent.html"), silent);
    // The answer for any path without a reply of its own, which is how /missing.html comes to its
    // 404.
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 404 Not Found", "gone"));

    // The port is known only once the server runs, so the table writes "@" and the test puts this
    // base in its place.
    const QString base = server.url(QString());
    // The expected rows are built with MakeLinkRow, the function for the window's row layout, so a
    // change of that layout does not break this test.
    if (out == QLatin1String("rows"))
        out = MakeLinkRow(base + QStringLiteral("/a.html"), QStringLiteral("First")) + QLatin1Char('\n')
              + MakeLinkRow(base + QStringLiteral("/b.html"), QStringLiteral("Second &")) + QLatin1Char('\n');
    QStringList arguments = options;
    if (!path.isEmpty())
        arguments = QStringList{QStringLiteral("--scan"), server.url(path)} + options;
    // QUORVDB names the test's own database, so the run uses the stored time-out and no settings
    // of the real user.
    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"), arguments, QByteArray(), folder.dir.path(),
                                      {QStringLiteral("QUORVDB=") + folder.dbPath()});
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // QString::replace changes the string it is called on, so a temporary copy takes the change
    // and out keeps its "@" signs.
    QCOMPARE(QString::fromUtf8(run.out), QString(out).replace(QLatin1Char('@'), base));
    const QString err = QString::fromUtf8(run.err);
    if (errStart.isEmpty()) {
        QVERIFY2(err.isEmpty(), qPrintable(err)); // nothing but the output
    } else {
        QVERIFY2(err.startsWith(QString(errStart).replace(QLatin1Char('@'), base)), qPrintable(err));
        // Exactly one line end: the error has to fit on a single line, so that scripts can handle
        // it.
        QCOMPARE(err.count(QLatin1Char('\n')), 1); // one line, nothing else
    }
}

// Two questions decide the outcome: is rendering wanted (the options first, then the setting), and
// is a Chromium found (--chromium, then the setting, then PATH). Rows with chromiumOnPath false
// get an empty folder as PATH, so only a named program can be found.
void TestCommandLine::scanRendersFromAShell_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("renderScan");     // the setting
    QTest::addColumn<QString>("setting");     // the chromium setting
    QTest::addColumn<bool>("chromiumOnPath"); // false: PATH holds no Chromium
    QTest::addColumn<bool>("rendered");
    QTest::addColumn<QString>("err");

    // Taken from the program's own function, so the rows check when the notice appears and not how
    // it is worded.
    const QString notFound = QStringLiteral("quorvel: ") + ScanRender::notFoundMessage() + QLatin1Char('\n');
    QTest::newRow("as the setting says") << QStringList() << true << "" << true << true << "";
    QTest::newRow("--no-render") << QStringList{"--no-render"} << true << "" << true << false << "";
    QTest::newRow("setting off") << QStringList() << false << "" << true << false << "";
    QTest::newRow("--render over the setting") << QStringList{"--render"} << false << "" << true << true << "";
    // The setting names a program that does not exist and PATH holds none, so the page can be
    // rendered only if the option wins over both.
    QTest::newRow("--chromium over the setting") << QStringList{"--chromium", "/usr/bin/chromium"} << true
                                                 << "/nonexistent/chromium" << false << true << "";
    QTest::newRow("no Chromium") << QStringList() << true << "/nonexistent/chromium" << false << false << notFound;
    QTest::newRow("--chromium names none") << QStringList{"--render", "--chromium", "/nonexistent/chromium"} << true << ""
                                           << false << false << notFound;
    // With rendering off a missing Chromium does not matter, so nothing may be said about it on
    // standard error.
    QTest::newRow("no Chromium, rendering off: nothing to say") << QStringList{"--no-render"} << true << "" << false
                                                                << false << "";
}

// quorvel --scan reads the links the page's scripts made where rendering is on and a
// Chromium is found; with none found it says so on standard error and reads the page as
// the server sent it.
void TestCommandLine::scanRendersFromAShell()
{
    QFETCH(QStringList, options);
    QFETCH(bool, renderScan);
    QFETCH(QString, setting);
    QFETCH(bool, chromiumOnPath);
    QFETCH(bool, rendered);
    QFETCH(QString, err);
    // A Chromium is needed when PATH is left alone or when the options name the real program. The
    // rows without one need nothing installed and run on any machine.
    const bool needsChromium = chromiumOnPath || options.contains(QStringLiteral("/usr/bin/chromium"));
    if (needsChromium && !QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        QSKIP("no Chromium at /usr/bin/chromium");

    AppFolder folder;
    folder.setStoredField(QString(ConfigField::RenderScan), renderScan);
    folder.setStoredField(QString(ConfigField::Chromium), setting);
    TestHttpServer server;
    // The script adds two links. "made.html#x" leads back to the page itself and is dropped;
    // "/other.html" has a caption with blanks and a line break, which has to come out as "By
    // script".
    server.setHtml(QStringLiteral("/made.html"),
                   "<title>M</title><a href=\"static.html\">Static</a><script>const a = document.createElement('a');"
                   " a.href = 'made.html#x'; a.textContent = 'Made'; document.body.appendChild(a);"
                   " const b = document.createElement('a'); b.href = '/other.html'; b.textContent = ' By\\n script ';"
                   " document.body.appendChild(b);</script>");
    const QTemporaryDir empty;
    QStringList environment{QStringLiteral("QUORVDB=") + folder.dbPath()};
    // The empty folder replaces the whole of PATH for the started program, so a Chromium installed
    // on the test machine cannot be found by name.
    if (!chromiumOnPath)
        environment << QStringLiteral("PATH=") + empty.path();
    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"),
                                      QStringList{QStringLiteral("--scan"), server.url(QStringLiteral("/made.html")),
                                                  QStringLiteral("--format"), QStringLiteral("tsv")}
                                          + options,
                                      QByteArray(), folder.dir.path(), environment);
    QVERIFY(run.finished);
    // Exit code 0 in every row: a missing Chromium only costs the links made by scripts, and the
    // scan still succeeds.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString base = server.url(QString());
    // The same normal form, captions and order as ever; no link to the page itself.
    QString out = base + QStringLiteral("/static.html\tStatic\n");
    // The link from the HTML comes first and the one a script added after it, since the order is
    // that of the finished page.
    if (rendered)
        out += base + QStringLiteral("/other.html\tBy script\n");
    QCOMPARE(QString::fromUtf8(run.out), out);
    QCOMPARE(QString::fromUtf8(run.err), err);
}

void TestCommandLine::scanPrintsNoControlCharacter_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("rows") << "rows";
    QTest::newRow("tsv") << "tsv";
    QTest::newRow("json") << "json";
}

// A page's captions and addresses reach a terminal: none of their control characters may
// retitle it, colour it, ring it or move its cursor.
void TestCommandLine::scanPrintsNoControlCharacter()
{
    QFETCH(QString, format);
    AppFolder folder;
    TestHttpServer server;
    // Raw, as character references, and C1 as UTF-8.
    server.setHtml(QStringLiteral("/hostile.html"),
                   "<meta charset=\"utf-8\"><a href=\"a.html\">T\x1b]0;owned\x07|\x1b[31mred|\x7f|\xc2\x85|\xc2\x9b"
                   "2J|&#0;|&#27;|&#127;|\x01\x1f|&#x9d;</a><a href=\"b\x1b[0m.html\">B</a>");
    // The caption as parsed. The reference to character 0 becomes U+FFFD under the HTML rules,
    // while the other references keep their control characters. In the page's text the literal is
    // split before "2J" because a \x escape would otherwise take the 2 as one more hex digit.
    const QString raw = QStringLiteral("T\x1b]0;owned\x07|\x1b[31mred|\x7f|\u0085|\u009b" "2J|\uFFFD|\x1b|\x7f|\x01\x1f|\u009d");
    const QString printed = QStringLiteral("T?]0;owned?|?[31mred|?|?|?2J|\uFFFD|?|?|??|?");

    const QStringList environment{QStringLiteral("QUORVDB=") + folder.dbPath()};
    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"),
                                      {QStringLiteral("--scan"), server.url(QStringLiteral("/hostile.html")), QStringLiteral("--format"), format},
                                      QByteArray(), folder.dir.path(), environment);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // A tab is allowed in TSV alone, where it separates the fields. The whole output is checked,
    // so the second link's address, with its escape character, is covered as well.
    QVERIFY2(controlIn(run.out, format == QLatin1String("tsv")).isEmpty(), qPrintable(controlIn(run.out, format == QLatin1String("tsv"))));
    const QString first = server.url(QStringLiteral("/a.html"));
    if (format == QLatin1String("json")) {
        // Escaped, not lost: read back, the JSON gives every character as the page had it.
        QJsonParseError error;
        const QJsonArray links = QJsonDocument::fromJson(run.out, &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(0).toObject().value(QStringLiteral("caption")).toString(), raw);
        QCOMPARE(links.at(0).toObject().value(QStringLiteral("address")).toString(), first);
        // Reading the JSON back cannot tell an escaped character from a raw one in every case, so
        // the bytes are searched for the escapes themselves. 7f to 9f are included, although JSON
        // itself does not require them to be escaped.
        for (const char* escape : {"\\u001b", "\\u0007", "\\u007f", "\\u0085", "\\u009b", "\\u0001", "\\u001f"})
            QVERIFY2(run.out.contains(escape), escape);
    } else {
        // Compares the first line alone; the count below then shows that there are two lines in
        // all, one per link, so no caption broke its line.
        const QString line = QString::fromUtf8(run.out).section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(line, format == QLatin1String("tsv") ? first + QLatin1Char('\t') + printed : MakeLinkRow(first, printed));
        QCOMPARE(run.out.count('\n'), 2);
    }
}

// A scan changes nothing on the machine: no database of the user's, no download folder,
// no cache, nothing in the current folder; it reads the delivered database in place.
void TestCommandLine::scanWritesNothing()
{
    QTemporaryDir root;
    // The copied layout puts the delivered database right beside the program, in a folder the
    // program could write to, so a stray write would succeed and be noticed.
    const QString program = layOut(root.filePath(QStringLiteral("tree")), false);
    const QString delivered = root.filePath(QStringLiteral("tree/copy/quorvel.mdb"));
    const QString here = root.filePath(QStringLiteral("here"));
    writeFile(here + QStringLiteral("/page.html"),
              "<a href=\"http://one.example/keep.html\">Keep</a> <a href=\"http://one.example/ads/x.html\">Ad</a>");
    // Has to come before the listing and the bytes are taken, because it writes to the database
    // itself.
    addFilter(delivered, GetSiteKey(QStringLiteral("file://") + here + QStringLiteral("/page.html")), QStringLiteral("/ads/"));
    const QString home = root.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QStringList treeBefore = contents(root.filePath(QStringLiteral("tree")));
    const QByteArray deliveredBytes = fileBytes(delivered);
    // fileBytes gives an empty result for an unreadable file too; without this check the
    // comparison at the end could pass on two failed readings.
    QVERIFY(!deliveredBytes.isEmpty());

    // Every per-user folder, for settings, data, cache and state, leads into the one empty home
    // folder, so a single listing shows whether anything was created in any of them.
    const QStringList environment{QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config"),
                                  QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                                  QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache"),
                                  QStringLiteral("XDG_STATE_HOME=") + home + QStringLiteral("/state"), QStringLiteral("QUORVDB=")};
    // Each format has its own way of writing the output, so all of them are run before the folders
    // are compared.
    for (const QString& format : {QStringLiteral("rows"), QStringLiteral("tsv"), QStringLiteral("json")}) {
        const ProgramRun run = runProgram(program, {QStringLiteral("--scan"), QStringLiteral("page.html"), QStringLiteral("--format"), format},
                                          QByteArray(), here, environment);
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        QCOMPARE(run.err, QByteArray());
        // The delivered database's filter was applied.
        QVERIFY2(run.out.contains("keep.html") && !run.out.contains("/ads/"), run.out.constData());
    }
    QCOMPARE(contents(home), QStringList());
    // Compares the listing with a list of just its own first entry, which holds only when there is
    // exactly one. An empty folder fails too, as value(0) then gives an empty string. The next
    // line checks that the entry is the page.
    QCOMPARE(contents(here), QStringList{contents(here).value(0)});
    QVERIFY(contents(here).value(0).startsWith(QLatin1String("page.html ")));
    // The listing holds size and modification time, so even a rewrite with the same content would
    // show; the bytes are compared as well.
    QCOMPARE(contents(root.filePath(QStringLiteral("tree"))), treeBefore);
    QCOMPARE(fileBytes(delivered), deliveredBytes);
}

// A job of many pages that cannot be read gives a hundred lines of them, then their count.
void TestCommandLine::reindexBoundsItsLinesOfUnreadPages()
{
    QTemporaryDir root;
    const QString job = root.filePath(QStringLiteral("job"));
    QByteArray pages;
    // None of the 150 files named here is ever written, so each page of the job counts as not
    // read.
    for (int k = 0; k < 150; ++k) {
        // The comma goes in front of every entry but the first, which keeps the array valid JSON
        // without a trailing comma.
        pages += QByteArray(k == 0 ? "" : ",") + "{\"address\": \"https://zoo.example/" + QByteArray::number(k)
                 + "\", \"file\": \"quorvel" + QByteArray::number(k) + ".htm\", \"mediaType\": \"text/html\"}";
    }
    writeFile(job + QStringLiteral("/quorvel-job.json"),
              "{\"format\": \"quorvel-job\", \"version\": 1, \"title\": \"Gone\", \"pages\": [" + pages + "]}");
    const QStringList environment{QStringLiteral("XDG_DATA_HOME=") + root.filePath(QStringLiteral("data"))};
    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"), {QStringLiteral("--reindex"), job}, QByteArray(),
                                      root.path(), environment);
    // Pages that cannot be read are reported but do not make the job fail, so the exit code stays
    // 0.
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 150 pages give 100 lines of their own and one line for the other 50, so 101 in all.
    QCOMPARE(lines.size(), 101);
    QCOMPARE(lines.filter(QStringLiteral("quorvel: Not indexed: ")).size(), 100);
    QCOMPARE(lines.last(), QStringLiteral("quorvel: \u2026 and 50 more like this"));
    // The summary goes to standard output and counts all 150, including those for which no line
    // was printed.
    QCOMPARE(QString::fromUtf8(run.out), job + QStringLiteral(": 0 added, 0 unchanged, 150 not read\n"));
}

// quorvel --reindex and --search run without a window, print every format and say
// what went wrong on one line with an exit code of its own.
void TestCommandLine::searchFromAShell()
{
    QTemporaryDir root;
    const QString job = root.filePath(QStringLiteral("job"));
    // The tab between "digs" and "burrows" has to come out as a space in the snippet, otherwise it
    // would look like a further field in the TSV output.
    writeFile(job + QStringLiteral("/quorvel0.htm"),
              "<title>Aardvarks &amp; co</title><p>The aardvark digs\tburrows at night.</p>");
    writeFile(job + QStringLiteral("/quorvel-job.json"),
              "{\"format\": \"quorvel-job\", \"version\": 1, \"title\": \"Animals\", \"pages\": [{\"address\": "
              "\"https://zoo.example/a\", \"finalAddress\": \"https://zoo.example/a\", \"file\": \"quorvel0.htm\", "
              "\"mediaType\": \"text/html\", \"stored\": \"2026-12-14T18:05:00Z\"}]}");
    // The index is kept under this data folder. All runs of the test share it, so each one builds
    // on what the runs before it left there.
    const QStringList environment{QStringLiteral("XDG_DATA_HOME=") + root.filePath(QStringLiteral("data"))};
    const QString program = runDir() + QStringLiteral("/quorvel");
    const auto quorvel = [&](const QStringList& arguments) {
        return runProgram(program, arguments, QByteArray(), root.path(), environment);
    };

    // A search without an index is an ordinary "nothing found" with exit code 1, the same as a
    // word that matches nothing.
    ProgramRun run = quorvel({QStringLiteral("--search"), QStringLiteral("aardvark")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1); // nothing indexed yet

    run = quorvel({QStringLiteral("--reindex"), job});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QCOMPARE(QString::fromUtf8(run.out), job + QStringLiteral(": 1 added, 0 unchanged, 0 not read\n"));

    const QString file = job + QStringLiteral("/quorvel0.htm");
    // The star asks for words that begin with "burrow", so "burrows" is found, which the bare word
    // need not do.
    run = quorvel({QStringLiteral("--search"), QStringLiteral("burrow*")});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    // The job stores the time in UTC and the text output shows local time, so the expected value
    // depends on the machine: 18:05 becomes 19:05 one hour east of UTC.
    const QString stored = QDateTime(QDate(2026, 12, 14), QTime(18, 5), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(QString::fromUtf8(run.out), QStringLiteral("Aardvarks & co\n    %1\n    https://zoo.example/a\n    %2  Animals\n"
                                                        "    The aardvark digs burrows at night.\n\n").arg(file, stored));

    run = quorvel({QStringLiteral("--search"), QStringLiteral("aardvark"), QStringLiteral("--format"), QStringLiteral("tsv")});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    // The TSV fields in their order: title, file, address, time, job and snippet. None of them may
    // hold a tab, as the line has no quoting.
    const QStringList fields{QStringLiteral("Aardvarks & co"), file, QStringLiteral("https://zoo.example/a"), stored,
                             QStringLiteral("Animals"), QStringLiteral("The aardvark digs burrows at night.")};
    QCOMPARE(QString::fromUtf8(run.out), fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));

    // A phrase together with a site restriction. The quotes are part of the query and reach the
    // program as they are, because no shell comes in between.
    run = quorvel({QStringLiteral("--search"), QStringLiteral("\"digs burrows\" site:zoo.example"), QStringLiteral("--format"),
                   QStringLiteral("json")});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QJsonArray results = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(results.size(), 1);
    const QJsonObject first = results.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("file")).toString(), file);
    QCOMPARE(first.value(QStringLiteral("job")).toString(), QStringLiteral("Animals"));
    // Unlike the text formats, JSON keeps the time in UTC just as the job gave it, so it does not
    // depend on the reader's time zone.
    QCOMPARE(first.value(QStringLiteral("stored")).toString(), QStringLiteral("2026-12-14T18:05:00Z"));
    // The JSON snippet marks the words found with b tags, one pair per word even within a phrase;
    // the text formats print the same snippet without them.
    QCOMPARE(first.value(QStringLiteral("snippet")).toString(), QStringLiteral("The aardvark <b>digs</b> <b>burrows</b> at night."));

    run = quorvel({QStringLiteral("--search"), QStringLiteral("zebra")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());

    run = quorvel({QStringLiteral("--search"), QStringLiteral("aardvark OR")});
    QVERIFY(run.finished);
    // Exit code 2 tells a query that cannot be understood from one that merely finds nothing,
    // which gives 1.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("quorvel: OR needs a word or a group on each side.\n"));

    // The file gone, its entry goes at the next search.
    QVERIFY(QFile::remove(file));
    run = quorvel({QStringLiteral("--search"), QStringLiteral("aardvark")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
}

// The user's database from before a field came: the scan reads it as it is, the field as
// its default, and leaves it byte for byte and to the millisecond as it was. An absurd
// time-out stored in it is no reason to fail.
void TestCommandLine::scanLeavesAnOlderDatabaseAsItWas()
{
    AppFolder folder;
    // The largest 64-bit number: turning it into milliseconds would overflow. It has to fall back
    // to the default time-out, as storedLinkTimeout checks for the same value.
    folder.setStoredField(QStringLiteral("LinkTimeout"), QStringLiteral("9223372036854775807"));
    QProcess sqlite;
    // Makes an older file by taking a field away. SettingsStore adds a missing field when it opens
    // a file it may write to, and that is the very change the scan must not make here.
    sqlite.start(QStringLiteral("sqlite3"), {folder.dbPath(), QStringLiteral("ALTER TABLE config DROP COLUMN linkpages")});
    // An sqlite3 too old to drop a column ends with an error and leads to a skip, just as a
    // missing tool does.
    if (!sqlite.waitForFinished() || sqlite.exitCode() != 0)
        QSKIP("the sqlite3 tool is needed to make an older file");
    folder.write(QStringLiteral("page.html"), "<a href=\"http://one.example/a.html\">A</a>");
    // Taken after the last preparation, so any difference found later comes from the run.
    const QByteArray before = fileBytes(folder.dbPath());
    const QStringList listing = contents(folder.dir.path());

    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"),
                                      {QStringLiteral("--scan"), QStringLiteral("page.html"), QStringLiteral("--format=tsv")}, QByteArray(),
                                      folder.dir.path(), {QStringLiteral("QUORVDB=") + folder.dbPath()});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray("http://one.example/a.html\tA\n"));
    QCOMPARE(run.err, QByteArray());
    QVERIFY(fileBytes(folder.dbPath()) == before);
    // Equal listings also rule out a new file beside the database, such as a journal.
    QCOMPARE(contents(folder.dir.path()), listing);
}

// Whole seconds from 1 to 86400, one day, are accepted, with blanks around them allowed. Anything
// else falls back to the default: 86400 is used and 86401 is not. The last two rows mark the edge
// of 64 bits, where one number still parses and the other no longer does.
void TestCommandLine::storedLinkTimeout_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("seconds");
    const qint64 fallback = BrowserSettings::kDefaultLinkTimeout;
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("one second") << "1" << qint64(1);
    QTest::newRow("blanks around") << " 45 " << qint64(45);
    QTest::newRow("a day") << "86400" << qint64(86400);
    QTest::newRow("a second more than a day") << "86401" << fallback;
    QTest::newRow("zero") << "0" << fallback;
    QTest::newRow("negative") << "-5" << fallback;
    QTest::newRow("text") << "soon" << fallback;
    QTest::newRow("largest 64-bit number") << "9223372036854775807" << fallback;
    QTest::newRow("past 64 bits") << "99999999999999999999" << fallback;
}

void TestCommandLine::storedLinkTimeout()
{
    QFETCH(QString, stored);
    QFETCH(qint64, seconds);
    AppFolder folder;
    folder.setStoredField(QStringLiteral("LinkTimeout"), stored);
    // A plain record set without a SettingsStore: linkTimeoutSeconds takes whichever set it is
    // given, so the rule is tested without the store.
    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(folder.dbPath());
    settings.Refresh();
    QCOMPARE(BrowserSettings::linkTimeoutSeconds(settings), seconds);
}

void TestCommandLine::startAddressReplacesTheStartupPage()
{
    AppFolder folder;
    // A start-up page is there to be loaded, so the test would notice if it came up in spite of
    // the given address.
    folder.write(QStringLiteral("startup.htm"), "<p>start-up page</p>");
    folder.write(QStringLiteral("given.html"), "<title>Given</title><p>the page asked for</p>");
    TestDialogs dialogs;
    frmQuorvel window;
    const QString address = QStringLiteral("file://") + folder.path(QStringLiteral("given.html"));
    QVERIFY(window.Load(address));
    // Load returns before the page is complete; state 0 means loaded, and the address and title
    // are read only after that.
    QTRY_COMPARE(window.webster()->LoadState(), 0);
    QCOMPARE(window.webster()->PageURL(), address);
    QCOMPARE(window.webster()->PageTitle(), QStringLiteral("Given"));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestCommandLine::startUpLoadsOnlyWhatItUses()
{
    // The real program up to its first painted window, as bench_startup times it: what the
    // dynamic loader starts is the start-up's largest cost, so each of these is loaded only
    // when first used (a print, a transfer over the network, a picture on a page).
    AppFolder folder;
    // A home folder of its own keeps the run away from the real user's files; it has to exist
    // before the program starts.
    QVERIFY(QDir().mkpath(folder.path(QStringLiteral("home"))));
    // LD_DEBUG=libs makes the dynamic loader report on standard error, with a line "calling init:
    // " and the path for every library it starts. The offscreen platform needs no display, and the
    // quit variable ends the program once its window is up.
    const ProgramRun run = runProgram(runDir() + QStringLiteral("/quorvel"), {}, QByteArray(), folder.path(QString()),
                                      {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("QUORVEL_QUIT_WHEN_SHOWN=1"),
                                       QStringLiteral("LD_DEBUG=libs"), QStringLiteral("QUORVDB=") + folder.dbPath(),
                                       QStringLiteral("HOME=") + folder.path(QStringLiteral("home"))});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // Shows first that the loader's report is there at all. Without it the loop below would find
    // no matching line and pass without having checked anything.
    QVERIFY2(run.err.contains("calling init: ") && run.err.contains("libQt6Widgets.so"), "no account of the loader");
    const QList<QByteArray> lines = run.err.split('\n');
    for (const QByteArray& line : lines) {
        // The report also lists the places searched for a library; only the init lines prove that
        // one was really started.
        if (!line.contains("calling init: "))
            continue;
        // The last entry is a folder name and so covers every image format plugin, whatever its
        // file is called.
        for (const char* unused : {"libQt6Network.so", "libQt6PrintSupport.so", "quorvel-print.so", "libcurl.so",
                                   "/imageformats/"})
            QVERIFY2(!line.contains(unused), line.constData());
    }
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
