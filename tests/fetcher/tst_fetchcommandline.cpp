/*
 * Tests the fetcher as a command line program at two levels. One group calls FetchCommandLine
 * directly with tables of arguments and compares the options, addresses and messages it gives
 * back. The other starts the built program in a temporary folder against a local TestHttpServer
 * with scripted replies, then checks its exit code, its output, the requests the server saw and
 * the files left behind. Several of these stop a job by a signal or by hand-made files and then
 * run an update on the folder, with untrueRecord comparing the job's record with the files it
 * names.
 */
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <unistd.h>

#include "fetchcommandline.h"
#include "fetchsettings.h"
#include "programrun.h"
#include "recordset.h"
#include "testhttpserver.h"

namespace {

// The program under test is found through the environment variable QUORVEL_RUN_DIR, so whatever
// runs these tests has to set it to the folder of the built fetcher.
QString fetcherProgram()
{
    return qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/fetcher");
}

// The jobs here test what the fetcher does with pages as their servers sent them: a new job
// keeps its pages' scripts unless the test names a choice (running them has tests of its own).
QStringList asSent(QStringList arguments)
{
    // Just a new job, one with --dir, gets the extra option. An update must take its choice from
    // the job's record, and a start without --dir must stay as given, or it would no longer count
    // as a request for the window.
    if (arguments.contains(QLatin1String("--dir")) && !arguments.contains(QLatin1String("--scripts")))
        arguments << QStringLiteral("--scripts") << QStringLiteral("keep");
    return arguments;
}

// A file that is missing and one that is empty both give no bytes, so a test that has to tell them
// apart also asks whether the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the fetcher in workDir as a shell would, for a test that stops it half way.
bool startFetcher(QProcess& process, const QStringList& arguments, const QString& workDir)
{
    // The platform name set for the test program itself is not handed on: a job from the command
    // line has to run without a display and without being told of an offscreen platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.start(fetcherProgram(), asSent(arguments));
    // True means just that the program runs. The caller then writes the list to its standard
    // input, where it needs one, and closes that channel so that the fetcher sees the end of the
    // list.
    return process.waitForStarted();
}

// Why the record of folder (ending in "/") is not true of it, read as an update reads it
// (with the journal a stopped job left beside it): a file it names that is not there with
// its size and SHA-256; "" when every one is, or there is no record yet.
QString untrueRecord(const QString& folder)
{
    // No record means there is nothing that could be untrue. A test that needs a record to exist
    // has to show that in another way, for instance by an update that succeeds.
    if (!QFileInfo::exists(folder + JobRecord::kFileName))
        return QString();
    JobRecord record;
    QString error;
    // The error text is returned in place of a file name. Callers compare the result with an empty
    // string, so a failed test prints what was wrong.
    if (!record.readFolder(folder, &error))
        return error;
    // A remark about the journal counts as a failure too, even when the record itself could be
    // read.
    if (!record.journalNote().isEmpty())
        return record.journalNote();
    // The few values compared for a file. The digest is kept as raw bytes, as QCryptographicHash
    // returns it, not as the hexadecimal text.
    struct Stored {
        QString file;
        qint64 size;
        QByteArray sha256;
    };
    QList<Stored> entries;
    // Takes an entry and the older versions kept of it, since an update that replaces a file still
    // answers for the copy it set aside. Pages and parts have the same entry type, so both loops
    // below use it.
    const auto add = [&entries](const JobRecord::Page& entry) {
        entries.append({entry.file, entry.size, entry.sha256});
        for (const JobRecord::Version& version : entry.versions)
            entries.append({version.file, version.size, version.sha256});
    };
    for (qsizetype k = 0; k < record.pageCount(); ++k)
        add(record.page(k));
    for (qsizetype k = 0; k < record.partCount(); ++k)
        add(record.part(k));
    for (const Stored& entry : std::as_const(entries)) {
        const QByteArray bytes = readAll(folder + entry.file);
        // Existence is asked for as well, because readAll gives no bytes for a missing file: an
        // entry of size 0 with the digest of nothing would otherwise pass without its file.
        if (!QFileInfo::exists(folder + entry.file) || bytes.size() != entry.size
            || QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != entry.sha256)
            return entry.file;
    }
    return QString();
}

} // namespace

// The fetcher run from a shell: its options, its list, its folder and its exit codes.
class TestFetchCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The slots share no members: each test makes its own temporary folder and, where it needs
    // one, its own server, so a single test can be run by name and the order does not matter.
    void defaultsAreTheDeliveredSettings();
    void readsOptions_data();
    void readsOptions();
    void readsScriptsAndArchive_data();
    void readsScriptsAndArchive();
    void updateTakesTheJobsScripts_data();
    void updateTakesTheJobsScripts();
    void windowTakesAChromium_data();
    void windowTakesAChromium();
    void readsAddresses_data();
    void readsAddresses();
    void readsAddressArguments_data();
    void readsAddressArguments();
    void tellsADisplay_data();
    void tellsADisplay();
    void refusesTheWindowWithoutADisplay();
    void fetchesTheAddressesGiven();
    void preparesTheFolder();
    void exitCodes_data();
    void exitCodes();
    void partsNotStoredAreNamed_data();
    void partsNotStoredAreNamed();
    void stopsBetweenSteps();
    void sendsTheKeptAndGivenCookies();
    void updateStoppedHalfwayGoesOnNextTime();
    void updateFetchesWhatTheJobDidNotStore();
    void jobStoppedAnywhereIsWholeAfterOneUpdate_data();
    void jobStoppedAnywhereIsWholeAfterOneUpdate();
    void updateReplacesOnlyTheFilesItMade_data();
    void updateReplacesOnlyTheFilesItMade();
    void secondJobInTheFolderIsRefused();
    void folderSwappedForALinkGetsNothing();
    void downloadFolderMayBeALink();
};

// Guards against two sets of defaults drifting apart: those the command line uses when an option
// is left out, and those in the settings database delivered with the program. Changing a default
// in one place alone fails here.
void TestFetchCommandLine::defaultsAreTheDeliveredSettings()
{
    QCommandLineParser parser;
    FetchCommandLine::describe(parser);
    // Nothing but the required folder is given, so each value compared below is a default.
    QVERIFY(parser.parse({QStringLiteral("fetcher"), QStringLiteral("--dir"), QStringLiteral("out")}));
    FetchCommandLine::Options options;
    QString error;
    QVERIFY(FetchCommandLine::read(parser, &options, &error));

    RecordSet settings(QStringLiteral("config"));
    settings.setDatabaseName(qEnvironmentVariable("QUORVEL_DELIVERED_DB"));
    // Set before Refresh reads the records, so the delivered database is opened for reading and
    // the test cannot alter it.
    settings.setReadOnly(true);
    settings.Refresh();
    const FetchOptions delivered = FetchSettings::read(settings);
    // The settings hold the time-out and the size as text, so the job's numbers are turned into
    // text for the comparison.
    QCOMPARE(QString::number(options.job.timeoutSeconds), delivered.linkTimeout);
    QCOMPARE(QString::number(options.job.maxDownloadBytes), delivered.maxDownloadSize);
    QCOMPARE(options.job.originalPagePosition, delivered.originalPage);
    QCOMPARE(options.job.adjustImageLinks, delivered.adjustImageLinks);
    QCOMPARE(options.job.linkPages, delivered.linkPages);
    QCOMPARE(options.job.storeRequisites, delivered.storeRequisites);
    QCOMPARE(options.job.scripts, delivered.scripts);
    QCOMPARE(options.job.warc, delivered.warc);
    // The program that runs scripts has no counterpart in the settings compared here; left out, it
    // is just empty.
    QCOMPARE(options.chromium, QString());
    QCOMPARE(options.job.indexFileName, delivered.indexFileName);
    QCOMPARE(options.job.useProxy, delivered.useProxy);
    // Without a LIST the addresses come from standard input, written as "-", and the job's title
    // says so.
    QCOMPARE(options.list, QStringLiteral("-"));
    QCOMPARE(options.title, QStringLiteral("standard input"));
}

// A row holds either the message of a refusal or, after an empty one, the whole job as a line of
// twelve values. Comparing the whole line shows that an option changes its own value and leaves
// the other defaults alone.
void TestFetchCommandLine::readsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");        // "" when read
    QTest::addColumn<QString>("job");          // timeout max original adjust link requisites index proxy:port list title retries wait

    // Flags are written as 0 and 1 and the place of the original link as a number: TOP, accepted
    // in capitals, gives 0. The retries of 0 and the pause of 3600 are ends of their ranges.
    QTest::newRow("every option") << QStringList{"--dir", "d", "--timeout", "5", "--max-size", "2048", "--original", "TOP",
                                                 "--no-adjust-images", "--no-link-pages", "--no-requisites", "--index", "all.htm", "--proxy",
                                                 "cache.lan:3128", "--title", "News", "--retries", "0", "--wait", "3600", "links.txt"}
                                  << "" << "5 2048 0 0 0 0 all.htm cache.lan:3128 links.txt News 0 3600";
    // The link's place is 2 for none, while the rows that do not set it show the default 1. The
    // first "-" after the index name stands for no proxy and the second for standard input.
    QTest::newRow("no original link") << QStringList{"--dir", "d", "--original", "none", "--link-pages", "-"} << ""
                                      << "30 1000000 2 1 1 1 index.htm - - standard input 2 1";
    // Without --title the job is named after the list's file alone, list.txt, while the list
    // itself keeps its full path.
    QTest::newRow("list names the title") << QStringList{"--dir", "d", "/tmp/x/list.txt"} << "" << "30 1000000 1 1 1 1 index.htm - /tmp/x/list.txt list.txt 2 1";
    // The address has colons of its own, so the port has to be taken from after the brackets. The
    // name keeps its brackets: without them the line compared would read ::1:8080.
    QTest::newRow("IPv6 proxy") << QStringList{"--dir", "d", "--proxy", "[::1]:8080"} << "" << "30 1000000 1 1 1 1 index.htm [::1]:8080 - standard input 2 1";
    QTest::newRow("no folder") << QStringList{"list.txt"} << "--dir FOLDER is required" << "";
    // An empty folder name is refused like a missing one, with the same message.
    QTest::newRow("empty folder") << QStringList{"--dir", ""} << "--dir FOLDER is required" << "";
    QTest::newRow("time-out not a number") << QStringList{"--dir", "d", "--timeout", "soon"} << "--timeout takes a number of seconds from 1 to 86400" << "";
    QTest::newRow("time-out zero") << QStringList{"--dir", "d", "--timeout", "0"} << "--timeout takes a number of seconds from 1 to 86400" << "";
    QTest::newRow("size negative") << QStringList{"--dir", "d", "--max-size", "-1"} << "--max-size takes a number of bytes from 1 to 67108864" << "";
    QTest::newRow("size past the page limit") << QStringList{"--dir", "d", "--max-size", "67108865"}
                                              << "--max-size takes a number of bytes from 1 to 67108864" << "";
    QTest::newRow("size at the page limit") << QStringList{"--dir", "d", "--max-size", "67108864"} << ""
                                            << "30 67108864 1 1 1 1 index.htm - - standard input 2 1";
    QTest::newRow("time-out past a day") << QStringList{"--dir", "d", "--timeout", "86401"} << "--timeout takes a number of seconds from 1 to 86400" << "";
    QTest::newRow("original elsewhere") << QStringList{"--dir", "d", "--original", "middle"} << "--original takes top, bottom or none" << "";
    QTest::newRow("both image choices") << QStringList{"--dir", "d", "--adjust-images", "--no-adjust-images"}
                                        << "--adjust-images and --no-adjust-images contradict each other" << "";
    QTest::newRow("both link choices") << QStringList{"--dir", "d", "--link-pages", "--no-link-pages"}
                                       << "--link-pages and --no-link-pages contradict each other" << "";
    QTest::newRow("both requisite choices") << QStringList{"--dir", "d", "--requisites", "--no-requisites"}
                                            << "--requisites and --no-requisites contradict each other" << "";
    // The index is written into the job's folder, so a name that leads out of it is refused.
    QTest::newRow("index in a folder") << QStringList{"--dir", "d", "--index", "../index.htm"} << "--index takes a file name without a folder" << "";
    QTest::newRow("proxy without port") << QStringList{"--dir", "d", "--proxy", "cache.lan"} << "--proxy takes HOST:PORT, the port from 1 to 65535" << "";
    QTest::newRow("proxy port too big") << QStringList{"--dir", "d", "--proxy", "cache.lan:70000"} << "--proxy takes HOST:PORT, the port from 1 to 65535" << "";
    // Both ends of these ranges are accepted: 10 tries, and a pause of 0. The rows after it go one
    // step past the ends, to 11, -1 and 3601.
    QTest::newRow("most tries, no pause") << QStringList{"--dir", "d", "--retries", "10", "--wait", "0"} << ""
                                          << "30 1000000 1 1 1 1 index.htm - - standard input 10 0";
    QTest::newRow("too many tries") << QStringList{"--dir", "d", "--retries", "11"} << "--retries takes a number of tries from 0 to 10" << "";
    QTest::newRow("tries negative") << QStringList{"--dir", "d", "--retries", "-1"} << "--retries takes a number of tries from 0 to 10" << "";
    QTest::newRow("pause past an hour") << QStringList{"--dir", "d", "--wait", "3601"} << "--wait takes a number of seconds from 0 to 3600" << "";
    QTest::newRow("pause not a number") << QStringList{"--dir", "d", "--wait", "1.5"} << "--wait takes a number of seconds from 0 to 3600" << "";
    QTest::newRow("parts time zero") << QStringList{"--dir", "d", "--parts-time", "0"}
                                     << "--parts-time takes a number of seconds from 1 to 86400" << "";
    QTest::newRow("parts time past a day") << QStringList{"--dir", "d", "--parts-time", "86401"}
                                           << "--parts-time takes a number of seconds from 1 to 86400" << "";
    // Sizes are plain numbers of bytes; a unit such as the G here makes the value unreadable, and
    // the message then gives the range.
    QTest::newRow("parts budget not a number") << QStringList{"--dir", "d", "--parts-budget", "1G"}
                                               << "--parts-budget takes a number of bytes from 1 to 1099511627776" << "";
    QTest::newRow("parts budget zero") << QStringList{"--dir", "d", "--parts-budget", "0"}
                                       << "--parts-budget takes a number of bytes from 1 to 1099511627776" << "";
    QTest::newRow("two lists") << QStringList{"--dir", "d", "a", "b"} << "one LIST at most, got 2" << "";
    // An update finds its folder and its addresses in an earlier job, so another folder or a list
    // beside it is refused rather than ignored.
    QTest::newRow("update and dir") << QStringList{"--update", "d", "--dir", "e"} << "--update takes a folder, without --dir or a LIST" << "";
    QTest::newRow("update and list") << QStringList{"--update", "d", "list.txt"} << "--update takes a folder, without --dir or a LIST" << "";
}

// Runs parse and then read for each row. The parser just splits the arguments into options and
// values and must succeed even in the rows that are refused: ranges and contradictions are for
// read to judge.
void TestFetchCommandLine::readsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, job);
    QCommandLineParser parser;
    FetchCommandLine::describe(parser);
    QVERIFY(parser.parse(QStringList{QStringLiteral("fetcher")} + arguments));
    FetchCommandLine::Options options;
    QString reason;
    QCOMPARE(FetchCommandLine::read(parser, &options, &reason), error.isEmpty());
    // Also checked on success, where it shows that read leaves the message empty.
    QCOMPARE(reason, error);
    if (!error.isEmpty())
        return;
    const FetchJob& j = options.job;
    const QString proxy = j.useProxy ? j.proxyName + QLatin1Char(':') + QString::number(j.proxyPort) : QStringLiteral("-");
    // Builds the line described by the table's header, in its order. With no options but --dir it
    // reads "30 1000000 1 1 1 1 index.htm - - standard input 2 1", so a changed default shows in
    // many rows at once.
    QCOMPARE(QStringList({QString::number(j.timeoutSeconds), QString::number(j.maxDownloadBytes), QString::number(j.originalPagePosition),
                          QString::number(int(j.adjustImageLinks)), QString::number(int(j.linkPages)),
                          QString::number(int(j.storeRequisites)), j.indexFileName, proxy,
                          options.list, options.title, QString::number(options.retries),
                          QString::number(options.pagePause)})
                 .join(QLatin1Char(' ')),
             job);
}

// Kept apart from readsOptions because the default for scripts depends on the machine: an empty
// scripts column means whatever the program works out there, not an empty choice.
void TestFetchCommandLine::readsScriptsAndArchive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");       // "" when read
    QTest::addColumn<QString>("scripts");     // "" for the default
    QTest::addColumn<bool>("warc");
    QTest::addColumn<QString>("chromium");

    QTest::newRow("none given") << QStringList() << "" << "" << false << "";
    QTest::newRow("run") << QStringList{"--scripts", "run"} << "" << "run" << false << "";
    QTest::newRow("keep, with an archive") << QStringList{"--scripts", "keep", "--warc"} << "" << "keep" << true << "";
    // The word is taken in capitals but stored in small letters, so code further on has just one
    // spelling to compare.
    QTest::newRow("drop in capitals") << QStringList{"--scripts", "DROP"} << "" << "drop" << false << "";
    QTest::newRow("no archive") << QStringList{"--no-warc"} << "" << "" << false << "";
    QTest::newRow("a Chromium named") << QStringList{"--chromium", "/opt/c/chrome"} << "" << "" << false << "/opt/c/chrome";
    // Both options are given here with an equals sign, which must read the same as the value in a
    // following argument.
    QTest::newRow("a Chromium and run") << QStringList{"--chromium=/opt/c/chrome", "--scripts=run"} << "" << "run" << false
                                        << "/opt/c/chrome";
    QTest::newRow("another word") << QStringList{"--scripts", "render"} << "--scripts takes run, keep or drop" << "" << false << "";
    // An empty value counts as given and wrong; it does not fall back to the default. The same
    // holds for the empty --chromium in the last row.
    QTest::newRow("no word") << QStringList{"--scripts", ""} << "--scripts takes run, keep or drop" << "" << false << "";
    QTest::newRow("both archive choices") << QStringList{"--warc", "--no-warc"} << "--warc and --no-warc contradict each other"
                                          << "" << false << "";
    QTest::newRow("an empty Chromium") << QStringList{"--chromium", ""} << "--chromium takes a program" << "" << false << "";
}

// Unset, page scripts run when there is a Chromium to run them, the one named first.
void TestFetchCommandLine::readsScriptsAndArchive()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, scripts);
    QFETCH(bool, warc);
    QFETCH(QString, chromium);
    QCommandLineParser parser;
    FetchCommandLine::describe(parser);
    QVERIFY(parser.parse(QStringList{QStringLiteral("fetcher"), QStringLiteral("--dir"), QStringLiteral("d")} + arguments));
    FetchCommandLine::Options options;
    QString reason;
    QCOMPARE(FetchCommandLine::read(parser, &options, &reason), error.isEmpty());
    QCOMPARE(reason, error);
    if (!error.isEmpty())
        return;
    // Whether a Chromium is found differs from machine to machine, so the expected default is
    // asked of the same two functions instead of being written down. That ties read to them,
    // including that a program named with --chromium is passed on to the search.
    QCOMPARE(options.job.scripts,
             scripts.isEmpty() ? FetchRequest::defaultScripts(FetchRequest::chromiumFound(chromium)) : scripts);
    QCOMPARE(options.job.warc, warc);
    QCOMPARE(options.chromium, chromium);
}

// The record's settings are one piece of JSON that begins with its own comma, so an empty value
// leaves a record that is still valid and has no settings at all, as the older jobs in the last
// two rows have.
void TestFetchCommandLine::updateTakesTheJobsScripts_data()
{
    QTest::addColumn<QByteArray>("settings");  // the record's
    QTest::addColumn<QStringList>("arguments"); // after --update FOLDER
    QTest::addColumn<QString>("scripts");
    QTest::addColumn<bool>("warc");
    const QByteArray dropArchive = ",\"settings\":{\"scripts\":\"drop\",\"warc\":true}";
    QTest::newRow("the job's") << dropArchive << QStringList() << "drop" << true;
    // --no-warc has to switch off an archive the record asks for. This works just when the option
    // given is told apart from an option left out, as both end as false.
    QTest::newRow("given ones win") << dropArchive << QStringList{"--scripts", "run", "--no-warc"} << "run" << false;
    // With no settings in the record the update keeps the scripts, whether or not there is a
    // Chromium that would make "run" the default of a new job.
    QTest::newRow("an older job's: kept, no archive") << QByteArray() << QStringList() << "keep" << false;
    QTest::newRow("an older job's, an archive given") << QByteArray() << QStringList{"--warc"} << "keep" << true;
}

// An update fetches the pages as the job did, unless the command line says otherwise.
void TestFetchCommandLine::updateTakesTheJobsScripts()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QString, scripts);
    QFETCH(bool, warc);
    QTemporaryDir dir;
    QFile record(dir.filePath(QStringLiteral("quorvel-job.json")));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // Written by hand with one page and the fields an update reads. Whether the page's file exists
    // does not matter here, because the test stops at the options and runs no update.
    record.write("{\"format\":\"quorvel-job\",\"version\":1,\"title\":\"T\",\"index\":\"index.htm\"" + settings
                 + ",\"pages\":[{\"address\":\"http://site.test/a\",\"file\":\"quorvel0.htm\"}]}");
    // Closed before the record is read back, so that the buffered bytes are in the file by then.
    record.close();

    QCommandLineParser parser;
    FetchCommandLine::describe(parser);
    QVERIFY(parser.parse(QStringList{QStringLiteral("fetcher"), QStringLiteral("--update"), dir.path()} + arguments));
    FetchCommandLine::Options options;
    QString error;
    // read comes first: it takes the folder and the choices given on the command line. readUpdate
    // then opens that folder's record and fills in the choices that were not given, without
    // overriding those that were.
    QVERIFY2(FetchCommandLine::read(parser, &options, &error), qPrintable(error));
    JobRecord job;
    QVERIFY2(FetchCommandLine::readUpdate(options.update, &options, &job, &error), qPrintable(error));
    QCOMPARE(options.job.scripts, scripts);
    QCOMPARE(options.job.warc, warc);
}

// The third column is what the window gets. It is empty in each row that is a command line job,
// even where a Chromium is named, because such a job reads its options through
// FetchCommandLine::read.
void TestFetchCommandLine::windowTakesAChromium_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<QString>("chromium");    // for the window
    QTest::newRow("none") << QStringList() << false << "";
    // The space in the path is part of one argument and must not split it.
    QTest::newRow("a Chromium") << QStringList{"--chromium", "/opt/my chromium/chrome"} << false << "/opt/my chromium/chrome";
    QTest::newRow("a Chromium in one") << QStringList{"--chromium=/usr/bin/chromium"} << false << "/usr/bin/chromium";
    QTest::newRow("a Chromium and a folder") << QStringList{"--chromium", "/c", "--dir", "d"} << true << "";
    QTest::newRow("a folder") << QStringList{"--dir", "d"} << true << "";
    QTest::newRow("an address") << QStringList{"http://a/"} << true << "";
    // The value x.htm belongs to --index, yet the option alone already makes this a command line
    // job.
    QTest::newRow("another option with a value") << QStringList{"--index", "x.htm"} << true << "";
}

// Quorvel starts the window with --chromium alone; anything more is a job from a shell.
void TestFetchCommandLine::windowTakesAChromium()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, commandLine);
    QFETCH(QString, chromium);
    // Both functions get the full argument list with the program's name in front, as main receives
    // it.
    const QStringList all = QStringList{QStringLiteral("fetcher")} + arguments;
    QCOMPARE(FetchCommandLine::wanted(all), commandLine);
    QCOMPARE(FetchCommandLine::windowChromium(all), chromium);
}

// The list is raw bytes with one address a line. The rows cover line ends of both kinds, blanks
// around an address, a last line without an end, and lines with nothing but blanks, which give no
// address.
void TestFetchCommandLine::readsAddresses_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("lines") << QByteArray("http://a/\nhttp://b/\n") << QStringList{"http://a/", "http://b/"};
    QTest::newRow("CR LF, blanks, empty lines") << QByteArray("  http://a/ \r\n\r\n\thttp://b/") << QStringList{"http://a/", "http://b/"};
    // The bar separates fields in a job's request, so it is encoded here just as
    // FetchRequest::build encodes it.
    QTest::newRow("separator in an address") << QByteArray("http://a/x|y\n") << QStringList{"http://a/x%7Cy"};
    QTest::newRow("UTF-8") << QByteArray("http://a/caf\xc3\xa9\n") << QStringList{QStringLiteral("http://a/caf\u00e9")};
    QTest::newRow("empty") << QByteArray("\n \n") << QStringList();
}

void TestFetchCommandLine::readsAddresses()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, addresses);
    QCOMPARE(FetchCommandLine::addresses(list), addresses);
}

// Arguments without an option are either addresses or one list. The rows pin which is which, what
// the job is called, and that the list's addresses stand where the list was given. An empty list
// column means that no list is read, not even standard input.
void TestFetchCommandLine::readsAddressArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");          // "" when read
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("addresses");  // of the job, with the list's "http://l/1" and "http://l/2"

    const QStringList listed{"http://l/1", "http://l/2"};
    QTest::newRow("one address") << QStringList{"http://a/"} << "" << "" << "http://a/" << QStringList{"http://a/"};
    QTest::newRow("addresses in order") << QStringList{"https://b/x", "http://a/", "ftp://f/file.txt"} << "" << ""
                                        << "https://b/x and 2 more" << QStringList{"https://b/x", "http://a/", "ftp://f/file.txt"};
    // One list among addresses gives the title, and its two addresses go between the ones before
    // and after it.
    QTest::newRow("list among addresses") << QStringList{"http://a/", "links.txt", "http://b/"} << "" << "links.txt" << "links.txt"
                                          << QStringList{"http://a/", "http://l/1", "http://l/2", "http://b/"};
    QTest::newRow("standard input after an address") << QStringList{"http://a/", "-"} << "" << "-" << "standard input"
                                                     << QStringList{"http://a/", "http://l/1", "http://l/2"};
    QTest::newRow("list alone") << QStringList{"links.txt"} << "" << "links.txt" << "links.txt" << listed;
    // Standard input is read when nothing is given; with an address given it is read just when "-"
    // asks for it, as the row above has it.
    QTest::newRow("nothing: standard input") << QStringList() << "" << "-" << "standard input" << listed;
    QTest::newRow("given title") << QStringList{"--title", "Mine", "http://a/"} << "" << "" << "Mine" << QStringList{"http://a/"};
    // Blanks and line breaks around the argument go and the bar is encoded, so an address given as
    // an argument comes out as it would from a list.
    QTest::newRow("separator and line break") << QStringList{" http://a/x|y\n"} << "" << "" << "http://a/x%7Cy" << QStringList{"http://a/x%7Cy"};
    // The argument is recognised as a web address in spite of its capitals and single slash, but
    // it is handed on as it was written.
    QTest::newRow("spelled as browsers take it") << QStringList{"HTTP:/a/b"} << "" << "" << "HTTP:/a/b" << QStringList{"HTTP:/a/b"};
    // Anything not a web address is a list to read, and says so when it cannot be read.
    QTest::newRow("other schemes are lists") << QStringList{"file:///tmp/x", "http://a/"} << "" << "file:///tmp/x" << "x"
                                             << QStringList{"http://l/1", "http://l/2", "http://a/"};
    QTest::newRow("no scheme is a list") << QStringList{"example.org/page"} << "" << "example.org/page" << "page" << listed;
    // An address that is not accepted as one is treated as a list, so the job stops at reading it.
    // The title is the text after the last slash, and here nothing follows it.
    QTest::newRow("refused address is a list") << QStringList{"http://[fe80::1%25eth0]/"} << "" << "http://[fe80::1%25eth0]/"
                                               << "" << listed;
    // Two arguments that are not addresses make two lists, and the message counts just those: "got
    // 2" although there are three arguments.
    QTest::newRow("two lists among addresses") << QStringList{"a.txt", "http://a/", "b.txt"} << "one LIST at most, got 2" << "" << ""
                                               << QStringList();
    QTest::newRow("update and an address") << QStringList{"--update", "d", "http://a/"}
                                           << "--update takes a folder, without --dir or a LIST" << "" << "" << QStringList();
}

// Goes one step past the options: jobAddresses gets them together with the list's bytes and puts
// the addresses in their final order.
void TestFetchCommandLine::readsAddressArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, list);
    QFETCH(QString, title);
    QFETCH(QStringList, addresses);
    QCommandLineParser parser;
    FetchCommandLine::describe(parser);
    // A new job needs --dir and an update refuses it, so the folder is added just for the rows
    // without --update. Otherwise the update row would fail for its folder and not for its
    // address.
    const QStringList folder = arguments.contains(QStringLiteral("--update")) ? QStringList() : QStringList{"--dir", "d"};
    QVERIFY(parser.parse(QStringList{QStringLiteral("fetcher")} + folder + arguments));
    FetchCommandLine::Options options;
    QString reason;
    QCOMPARE(FetchCommandLine::read(parser, &options, &reason), error.isEmpty());
    QCOMPARE(reason, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(options.list, list);
    QCOMPARE(options.title, title);
    // The list's bytes are handed over in each row, also where no list was given. For a single
    // address the result must still be that one, so the bytes may be used just where options.list
    // is set.
    QCOMPARE(FetchCommandLine::jobAddresses(options, "http://l/1\nhttp://l/2\n"), addresses);
}

// Each row is an environment, written as NAME=value. A display counts when the X or Wayland
// variable has a value, or when a platform is named that draws without one.
void TestFetchCommandLine::tellsADisplay_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("display");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("X") << QStringList{"DISPLAY=:0"} << true;
    QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
    // Variables that are set but empty count as not set.
    QTest::newRow("empty values") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << false;
    QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
    // The platform's name is compared without regard to capitals, and what follows the colon is an
    // option of the platform, not part of its name.
    QTest::newRow("minimal with options") << QStringList{"QT_QPA_PLATFORM=Minimal:enable_fonts"} << true;
    // The value can be a list in order of preference, separated by semicolons. One entry that
    // needs no display is enough, as Qt can fall back to it when xcb fails.
    QTest::newRow("offscreen as the fallback") << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << true;
    // Naming a platform is not a display: xcb and wayland still need a server, and neither DISPLAY
    // nor WAYLAND_DISPLAY is set here.
    QTest::newRow("xcb needs one") << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
    QTest::newRow("wayland needs one") << QStringList{"QT_QPA_PLATFORM=wayland"} << false;
}

void TestFetchCommandLine::tellsADisplay()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, display);
    QProcessEnvironment variables;
    // The name is what stands before the first equals sign and the value is the whole rest, so a
    // value with an equals sign of its own would stay in one piece. hasDisplay takes the variables
    // as an argument, which spares the test from changing its own environment.
    for (const QString& variable : environment)
        variables.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QCOMPARE(FetchCommandLine::hasDisplay(variables), display);
}

// Started without arguments where no display is, it says what to do instead of Qt's abort;
// with arguments it needs none, and a LIST it cannot read says what LIST is.
void TestFetchCommandLine::refusesTheWindowWithoutADisplay()
{
    QTemporaryDir dir;
    // An address waits on standard input, yet without --dir this is not a job: the fetcher has to
    // stop with its message instead of reading the list.
    ProgramRun run = runProgram(fetcherProgram(), asSent({}), "http://127.0.0.1:1/\n", dir.path());
    QVERIFY(run.finished);
    // This refusal ends with 2, while the unreadable LIST further down ends with 1. Scripts can
    // rely on these numbers, so the test pins both.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QByteArray("fetcher needs a display, or --dir FOLDER for a job without a window\n"));
    QCOMPARE(run.out, QByteArray());
    // As Quorvel starts it when its settings name a Chromium.
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--chromium"), QStringLiteral("/usr/bin/chromium")}), {}, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QByteArray("fetcher needs a display, or --dir FOLDER for a job without a window\n"));

    // The other half: with --dir the missing display no longer matters, and the program gets as
    // far as its list.
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("nosuch.txt")}), {}, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray("fetcher: cannot read LIST 'nosuch.txt': No such file or directory (LIST is a file of "
                                 "addresses, one a line, or - for standard input; or give the addresses themselves)\n"));
    // A job that cannot read its list leaves no trace: the folder named with --dir must not have
    // been made by then.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

// Addresses given as arguments are the job's, in order, a list's where it stands, without
// a display.
void TestFetchCommandLine::fetchesTheAddressesGiven()
{
    // The three pages carry their letter in the title, so the stored files show in which order the
    // addresses were taken.
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a.html"), "<title>A</title>a");
    server.setHtml(QStringLiteral("/b.html"), "<title>B</title>b");
    server.setHtml(QStringLiteral("/c.html"), "<title>C</title>c");
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The list holds just the middle page, b.html; the other two addresses are given as arguments
    // around it.
    list.write(server.url(QStringLiteral("/b.html")).toUtf8() + '\n');
    list.close();

    // The pages are given as c and then a, against the alphabet, so an order that came from
    // sorting would not pass. The wait of 0 spares the test the default pause between pages.
    ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0"),
                                                   server.url(QStringLiteral("/c.html")), server.url(QStringLiteral("/a.html"))}),
                                {}, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("fetcher: Done: 2 of 2 pages stored in "), run.err.constData());
    // Files are numbered in the order of the job, from quorvel0.htm. Just the first 16 bytes, the
    // length of "<title>C</title>", are compared, because the job adds a link to the original page
    // to what it stores.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("out/quorvel0.htm"))).left(16), QByteArray("<title>C</title>"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("out/quorvel1.htm"))).left(16), QByteArray("<title>A</title>"));
    // The title made from the addresses, the first one and the number of the others, heads the
    // job's entry in the index.
    QVERIFY(readAll(dir.filePath(QStringLiteral("out/index.htm"))).contains("# " + server.url(QStringLiteral("/c.html")).toUtf8() + " and 1 more<br>"));

    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("mixed"), QStringLiteral("--wait"), QStringLiteral("0"),
                                        server.url(QStringLiteral("/a.html")), QStringLiteral("list.txt"), server.url(QStringLiteral("/c.html"))}),
                     {}, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("fetcher: Done: 3 of 3 pages stored in "), run.err.constData());
    const QByteArray titles = readAll(dir.filePath(QStringLiteral("mixed/quorvel0.htm"))).left(16)
                              + readAll(dir.filePath(QStringLiteral("mixed/quorvel1.htm"))).left(16)
                              + readAll(dir.filePath(QStringLiteral("mixed/quorvel2.htm"))).left(16);
    // A from the first argument, B from the list in the middle and C from the last argument, which
    // shows that the list is opened out in its place.
    QCOMPARE(titles, QByteArray("<title>A</title><title>B</title><title>C</title>"));
    QVERIFY(readAll(dir.filePath(QStringLiteral("mixed/index.htm"))).contains("# list.txt<br>"));
}

// Calls prepareFolder on paths that work and paths that cannot. It makes missing folders on the
// way, and the absolute path it gives back ends in a slash, so that file names can be put straight
// behind it.
void TestFetchCommandLine::preparesTheFolder()
{
    QTemporaryDir dir;
    QString absolute;
    QString error;
    QVERIFY(FetchCommandLine::prepareFolder(dir.filePath(QStringLiteral("new/deeper")), &absolute, &error));
    QCOMPARE(absolute, dir.filePath(QStringLiteral("new/deeper/")));
    QVERIFY(QFileInfo(absolute).isDir());

    QFile file(dir.filePath(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file stands where the folder should be. The message names it, and the call after
    // this one fails as well, since no folder can be made below a file.
    QVERIFY(!FetchCommandLine::prepareFolder(file.fileName(), &absolute, &error));
    QCOMPARE(error, file.fileName() + QStringLiteral(" is not a folder"));
    QVERIFY(!FetchCommandLine::prepareFolder(file.fileName() + QStringLiteral("/below"), &absolute, &error));

    // Permissions do not hold root back, so the folder would count as writable and the check would
    // fail for a reason that is not the fetcher's.
    if (::geteuid() != 0) { // root may write anywhere
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        // Read and enter are left but not write, so the folder is found and opens; what has to
        // fail is the check for writing.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!FetchCommandLine::prepareFolder(locked, &absolute, &error));
        QCOMPARE(error, QStringLiteral("cannot write into ") + locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The codes seen here: 0 when each page was stored and linked, or when there was nothing to do; 2
// when the job ran but a page was not stored or not linked; 1 when the job did not start. The last
// column is the beginning of the last line on standard error.
void TestFetchCommandLine::exitCodes_data()
{
    QTest::addColumn<QStringList>("paths");      // on the server; "dead" a closed port
    QTest::addColumn<bool>("listInFile");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("errLast");

    QTest::newRow("every page stored") << QStringList{"/a.html", "/b.html"} << false << QStringList() << 0 << 2 << "fetcher: Done: 2 of 2 pages stored in ";
    QTest::newRow("list in a file") << QStringList{"/a.html"} << true << QStringList() << 0 << 1 << "fetcher: Done: 1 of 1 pages stored in ";
    QTest::newRow("an error reply") << QStringList{"/a.html", "/missing.html"} << false << QStringList() << 2 << 1 << "fetcher: Done: 1 of 2 pages stored in ";
    // Its links would grow it past what linking allows: stored, but not linked.
    QTest::newRow("a page that cannot be linked") << QStringList{"/a.html", "/long.html"} << false << QStringList{"--max-size", "2000000"}
                                                  << 2 << 2 << "fetcher: Done: 2 of 2 pages stored in ";
    QTest::newRow("a server that is not there") << QStringList{"dead", "/b.html"} << false << QStringList() << 2 << 1 << "fetcher: Done: 1 of 2 pages stored in ";
    // Asked again twice, at once as it says, then given up.
    QTest::newRow("a server that stays busy") << QStringList{"/a.html", "/busy.html"} << false << QStringList() << 2 << 1 << "fetcher: Done: 1 of 2 pages stored in ";
    // Covers the two options together: with 0 retries the busy page is asked for once, and the
    // requests must come at least 2 seconds apart.
    QTest::newRow("busy, not asked again, a longer pause") << QStringList{"/a.html", "/busy.html"} << false << QStringList{"--retries", "0", "--wait", "2"}
                                                           << 2 << 1 << "fetcher: Done: 1 of 2 pages stored in ";
    QTest::newRow("bad option") << QStringList{"/a.html"} << false << QStringList{"--original", "left"} << 1 << 0 << "fetcher: --original takes top, bottom or none";
    // The row brings its own --dir, which names the plain file made in the test.
    QTest::newRow("folder is a file") << QStringList{"/a.html"} << false << QStringList{"--dir", "plain"} << 1 << 0 << "fetcher: ";
    // No paths but a list in a file: the test then passes the file's name without making the file.
    QTest::newRow("list missing") << QStringList() << true << QStringList() << 1 << 0 << "fetcher: cannot read ";
    // An empty list is not an error: the job ends with 0, stores nothing and writes no record.
    QTest::newRow("empty list") << QStringList() << false << QStringList() << 0 << 0 << "fetcher: no addresses to fetch";
}

// Builds one command line from the row, runs it, and checks the result from several sides that
// must agree: the exit code, the last line, the files, the record's line on standard output, the
// requests the server saw, and one log line for each page.
void TestFetchCommandLine::exitCodes()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, listInFile);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, stored);
    QFETCH(QString, errLast);

    TestHttpServer server;
    server.setHtml(QStringLiteral("/a.html"), "<title>A</title>a");
    server.setHtml(QStringLiteral("/b.html"), "<title>B</title>b");
    // The reply for paths that have none of their own, such as /missing.html.
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 404 Not Found", "gone"));
    // Retry-After: 0 lets the fetcher ask again at once, so the row with the default retries does
    // not slow the test down.
    server.setReply(QStringLiteral("/busy.html"), makeReply("HTTP/1.1 503 Service Unavailable", "later", {"Retry-After: 0"}));
    // The page is about 1.1 million bytes, past the default of 1000000, hence the row's --max-size
    // of 2000000. Each of its 100,000 links would become an address of more than 100,000
    // characters, some 10 billion bytes together, so storing works and linking cannot.
    server.setHtml(QStringLiteral("/long.html"), "<base href=\"http://server/" + QByteArray(100'000, 'd') + "/\">"
                                                     + QByteArray("<a href=x>").repeated(100'000));
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    QByteArray list;
    // The word "dead" becomes an address on port 1 of this machine, where no server is expected to
    // listen, so the connection is refused instead of timing out.
    for (const QString& path : paths)
        list += (path == QLatin1String("dead") ? QStringLiteral("http://127.0.0.1:1/") : server.url(path)).toUtf8() + '\n';
    // A row with its own --dir is used as it is; giving the folder twice would leave it open which
    // one counts.
    QStringList arguments = options.contains(QStringLiteral("--dir")) ? options : QStringList{QStringLiteral("--dir"), QStringLiteral("out")} + options;
    if (listInFile) {
        const QString listPath = dir.filePath(QStringLiteral("list.txt"));
        // With no addresses the file is not made at all, which is what the row "list missing"
        // needs.
        if (!list.isEmpty()) {
            QFile file(listPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(list);
        }
        arguments.append(listPath);
        // The addresses are in the file now. Emptying the other copy makes sure that they do not
        // reach the fetcher through standard input as well.
        list.clear();
    }
    const ProgramRun run = runProgram(fetcherProgram(), asSent(arguments), list, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().startsWith(errLast), qPrintable(lines.last()));
    const bool unlinkable = paths.contains(QStringLiteral("/long.html"));
    // The ending and the single message below belong to /long.html alone; in the other rows both
    // must be absent.
    QCOMPARE(lines.last().endsWith(QLatin1String(", 1 not linked")), unlinkable);
    QCOMPARE(lines.filter(QStringLiteral("Could not link '")).size(), unlinkable ? 1 : 0);
    // Also holds for jobs that never started: a folder that does not exist has no entries, which
    // gives the expected 0.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("quorvel*.htm")}).size(), stored);
    // A job that ran names its record on standard output, its one line there.
    const bool ran = !paths.isEmpty() && exitCode != 1;
    // Standard output carries this line and nothing else, so a script can take the record's path
    // from it. Without a job, which includes the empty list, it stays empty.
    QCOMPARE(QString::fromUtf8(run.out),
             ran ? QStringLiteral("Record: %1/quorvel-job.json\n").arg(QFileInfo(dir.filePath(QStringLiteral("out"))).absoluteFilePath())
                 : QString());
    if (exitCode == 1)
        return;
    // A busy page takes its new tries; the pages are asked for the pause apart.
    const qsizetype retries = options.indexOf(QStringLiteral("--retries"));
    const qsizetype pause = options.indexOf(QStringLiteral("--wait"));
    // Counts how often the busy page was asked for, over the whole list of requests, since its new
    // tries need not come directly one after the other.
    qsizetype busyAsked = 0;
    for (qsizetype k = 0; k < server.requests().size(); ++k) {
        busyAsked += server.requests().at(k).target == "/busy.html" ? 1 : 0;
        if (k > 0 && pause >= 0)
            QVERIFY(server.requests().at(k).receivedAt - server.requests().at(k - 1).receivedAt >= options.at(pause + 1).toLongLong() * 1000);
    }
    // A page is asked for once plus once for each retry: --retries 0 gives 1, and the default of 2
    // gives 3. Rows without the busy page must show none.
    QCOMPARE(busyAsked, !paths.contains(QStringLiteral("/busy.html")) ? 0 : retries >= 0 ? options.at(retries + 1).toLongLong() + 1 : 3);
    // One line a page, numbered, with what the window's log says of it.
    for (qsizetype k = 0; k < paths.size(); ++k)
        QVERIFY2(lines.at(k).startsWith(QStringLiteral("%1/%2 ").arg(k + 1).arg(paths.size())), qPrintable(lines.at(k)));
    if (stored > 0) {
        // Counted in both places: one "Wrote" in the log and one file name in the index for each
        // stored page, so a page that failed must not be entered in the index.
        QCOMPARE(lines.filter(QStringLiteral("; Wrote ")).size(), stored);
        QCOMPARE(readAll(dir.filePath(QStringLiteral("out/index.htm"))).count("quorvel"), stored);
    }
}

// Each row has pictures that fail for its reason, and two lines expected on standard error: the
// count with the reasons, and one line that explains the bound that was met or the write that
// failed.
void TestFetchCommandLine::partsNotStoredAreNamed_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("blocked");  // quorvel_files is a plain file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("partsLine");
    QTest::addColumn<QString>("boundLine"); // "" for none

    // Three pictures with three ends: one stored with its 100 bytes, one answered with 404, and
    // one never answered, which the 1 second of --parts-time cuts off. The exit code stays 0,
    // because the page itself is stored.
    QTest::newRow("each reason once") << QByteArray("<img src=ok.png><img src=missing.png><img src=silent.png>")
                                      << QStringList{"--parts-time", "1"} << false << 0
                                      << "Stored 1 part, 100 bytes; 2 not stored: 404 (1), time-out (1)"
                                      << "Parts still loading after the page's 1 s were stopped";
    // The picture has 5000 bytes against a limit of 3000, so --max-size holds for parts as well as
    // pages. The message gives the limit as 3 KB.
    QTest::newRow("a part past --max-size") << QByteArray("<img src=ok.png><img src=big.png>")
                                            << QStringList{"--max-size", "3000"} << false << 0
                                            << "Stored 1 part, 100 bytes; 1 not stored: too large (1)"
                                            << "Parts larger than 3 KB were not stored";
    // The 100 bytes of the picture do not fit into a budget of 50, so nothing is stored. The
    // reason differs from "too large", which is about a single file's limit.
    QTest::newRow("parts past --parts-budget") << QByteArray("<img src=ok.png>") << QStringList{"--parts-budget", "50"}
                                               << false << 0
                                               << "Stored 0 parts, 0 bytes; 1 not stored: past the job's budget (1)"
                                               << "Parts past the job's budget of 50 bytes were not stored";
    // Of these rows, just this one ends with 2: a part the server does not give is reported and
    // accepted, while a folder that cannot be written is a failure of the job.
    QTest::newRow("parts that cannot be written") << QByteArray("<img src=ok.png><img src=big.png>") << QStringList()
                                                  << true << 2
                                                  << "Stored 0 parts, 0 bytes; 2 not stored: not written (2)"
                                                  << "Parts could not be written: ";
}

// Runs a job of one page whose body comes from the row. The page is stored in each row, so the
// last line is the same and the parts make the difference.
void TestFetchCommandLine::partsNotStoredAreNamed()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, options);
    QFETCH(bool, blocked);
    QFETCH(int, exitCode);
    QFETCH(QString, partsLine);
    QFETCH(QString, boundLine);

    TestHttpServer server;
    server.setHtml(QStringLiteral("/p.html"), "<title>P</title>" + page);
    server.setReply(QStringLiteral("*"), makeReply("HTTP/1.1 404 Not Found", "gone"));
    server.setReply(QStringLiteral("/ok.png"), makeReply("HTTP/1.1 200 OK", QByteArray(100, 'o'), {"Content-Type: image/png"}));
    server.setReply(QStringLiteral("/big.png"), makeReply("HTTP/1.1 200 OK", QByteArray(5000, 'b'), {"Content-Type: image/png"}));
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    // The server takes this request and never answers it, so the fetcher's own time limit has to
    // end the wait.
    server.setReply(QStringLiteral("/silent.png"), silent);
    QTemporaryDir dir;
    // A plain file takes the name of the folder the parts go into, so making that folder fails
    // while the page beside it can still be written.
    if (blocked) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
        QFile plain(dir.filePath(QStringLiteral("out/quorvel_files")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    const ProgramRun run = runProgram(fetcherProgram(), asSent(QStringList{QStringLiteral("--dir"), QStringLiteral("out")} + options),
                                      server.url(QStringLiteral("/p.html")).toUtf8() + '\n', dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // filter finds the lines that contain the text, and there must be exactly one: the reasons are
    // summed up at the end, not repeated for each part.
    QCOMPARE(lines.filter(partsLine).size(), 1);
    QCOMPARE(lines.filter(boundLine).size(), 1);
    QVERIFY2(lines.last().startsWith(QStringLiteral("fetcher: Done: 1 of 1 pages stored in ")), qPrintable(lines.last()));
    // The closing line mentions unwritten parts just when the folder was blocked; parts that are
    // missing for another reason do not change it.
    QCOMPARE(lines.last().endsWith(QLatin1String(", some parts not written")), blocked);
}

// Stops a job between its first page, which is stored, and its second, which never comes. The
// fetcher must finish what it has and report it instead of dying from the signal.
void TestFetchCommandLine::stopsBetweenSteps()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a.html"), "<title>A</title>a");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/silent.html"), silent);
    QTemporaryDir dir;
    QProcess process;
    QVERIFY(startFetcher(process, {QStringLiteral("--dir"), QStringLiteral("out")}, dir.path()));
    process.write((server.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + server.url(QStringLiteral("/silent.html")) + QLatin1Char('\n')).toUtf8());
    // Closing the channel marks the end of the list; the fetcher would otherwise wait for more
    // addresses.
    process.closeWriteChannel();
    QByteArray err;
    // Each read takes away what it returns, so the pieces are collected. The text "1/2 " is the
    // log line of the first page, which means that this page is done.
    QVERIFY(QTest::qWaitFor([&] { err += process.readAllStandardError(); return err.contains("1/2 "); }, 20000));
    // The signal must arrive while the second page is being waited for, not in between, so the
    // test first sees its request at the server.
    QTRY_VERIFY(server.wasRequested(QStringLiteral("/silent.html")));
    process.terminate(); // SIGTERM, as Ctrl+C's SIGINT
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The usual code of a program ended by a signal is 128 plus its number: 128 + 15 = 143 for
    // SIGTERM. The line above shows that the fetcher returned it by itself, so it caught the
    // signal.
    QCOMPARE(process.exitCode(), 128 + 15);
    QVERIFY2(err.contains("fetcher: Stopped: 1 of 2 pages stored in "), err.constData());
    // The page stored before the stop is whole, and the index names it once, though the job never
    // reached its end.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("out/quorvel0.htm"))).left(16), QByteArray("<title>A</title>"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("out/index.htm"))).count("quorvel0.htm"), 1);
}

// The job sends the cookies the browser keeps and those of --cookies, each to its own
// site, and writes none of them anywhere; a file that cannot be read stops it first.
void TestFetchCommandLine::sendsTheKeptAndGivenCookies()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("*"), "<title>A</title><img src=pic.png>");
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config/quorvel"))));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // One line of the Netscape cookie format, its columns split by tabs: site, whether it covers
    // subdomains, path, whether it needs HTTPS, expiry in Unix seconds, name and value. The expiry
    // lies far ahead, so the cookie counts as current.
    QVERIFY(write(dir.filePath(QStringLiteral("config/quorvel/cookies.txt")),
                  "127.0.0.1\tFALSE\t/\tFALSE\t4000000000\tkept\tkept-secret-value\n"));
    // The second file has a cookie for the server used here and one for another site. The latter
    // must not be sent, which the loop over the requests checks.
    QVERIFY(write(dir.filePath(QStringLiteral("login.txt")),
                  "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t4000000000\tlogin\tlogin-secret-value\n"
                  "elsewhere.test\tTRUE\t/\tFALSE\t4000000000\tother\tother-value\n"));
    // Points the fetcher to the test's own configuration folder, so it reads the cookies written
    // above and not those of the user who runs the tests.
    const QStringList environment{QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config"))};
    const QByteArray list = server.url(QStringLiteral("/a.html")).toUtf8() + '\n';

    ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--cookies"),
                                                   QStringLiteral("login.txt")}),
                                list, dir.path(), environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // The server answers each path with the same page, the picture's too, so two requests are the
    // whole job, and both must carry the cookies.
    QCOMPARE(server.requests().size(), 2); // the page and its picture
    for (const TestHttpServer::Request& r : server.requests()) {
        // Either order of the two cookies is accepted, but they have to stand together in a single
        // Cookie line.
        QVERIFY2(r.raw.contains("\r\nCookie: login=login-secret-value; kept=kept-secret-value\r\n")
                     || r.raw.contains("\r\nCookie: kept=kept-secret-value; login=login-secret-value\r\n"),
                 r.raw.constData());
        QVERIFY(!r.raw.contains("other-value"));
    }
    // Both values contain this word, so one search covers both, here in the log and below in the
    // files of the job's folder.
    QVERIFY(!run.err.contains("secret"));
    const QDir out(dir.filePath(QStringLiteral("out")));
    for (const QString& name : out.entryList(QDir::Files))
        QVERIFY2(!readAll(out.filePath(name)).contains("secret"), qPrintable(name));
    // The kept jar is only read.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("config/quorvel/cookies.txt"))),
             QByteArray("127.0.0.1\tFALSE\t/\tFALSE\t4000000000\tkept\tkept-secret-value\n"));

    // /dev/zero can be opened but never ends, so the fetcher must not try to read it to its end.
    // It refuses the file and exits with 1.
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--cookies"),
                                        QStringLiteral("/dev/zero")}),
                     list, dir.path(), environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("fetcher: Cannot read the cookies of '/dev/zero'"), run.err.constData());
    // Still the two requests of the first run: the refusal came before a page was asked for.
    QCOMPARE(server.requests().size(), 2);
}

// An update stopped while a server keeps it waiting leaves every file whole and a record of
// what it checked; the next update goes on from there, and a folder without a record is refused.
void TestFetchCommandLine::updateStoppedHalfwayGoesOnNextTime()
{
    using Reply = TestHttpServer::Reply;
    TestHttpServer server;
    Reply silent;
    silent.neverAnswer = true;
    // The replies are given in turn, one a request. For a.html the job gets the first text, the
    // stopped update a changed one and the last update a 304; for b.html the second reply is the
    // silence in which the update is stopped.
    server.setReplies(QStringLiteral("/a.html"), {makeReply("HTTP/1.1 200 OK", "<p>a one</p>", {"Content-Type: text/html", "ETag: \"a1\""}),
                                                  makeReply("HTTP/1.1 200 OK", "<p>a two</p>", {"Content-Type: text/html", "ETag: \"a2\""}),
                                                  makeReply("HTTP/1.1 304 Not Modified", "", {})});
    server.setReplies(QStringLiteral("/b.html"), {makeReply("HTTP/1.1 200 OK", "<p>b</p>", {"Content-Type: text/html"}), silent,
                                                  makeReply("HTTP/1.1 200 OK", "<p>b</p>", {"Content-Type: text/html"})});
    QTemporaryDir dir;
    const QByteArray list = (server.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + server.url(QStringLiteral("/b.html"))).toUtf8();
    // --original none keeps the job from adding a link to the stored pages, so the files can be
    // compared byte for byte with what the server sent.
    ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0"),
                                                   QStringLiteral("--original"), QStringLiteral("none")}),
                                list, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    QProcess process;
    QVERIFY(startFetcher(process, {QStringLiteral("--update"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")},
                         dir.path()));
    // Two requests of the job and two of the update. The fourth is for b.html, so a.html is dealt
    // with by then and the fetcher is waiting on the silent reply.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 4, 20000);
    process.terminate();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 128 + 15);
    QVERIFY2(err.contains("fetcher: Stopped: 1 of 2 pages checked in "), err.constData());
    const QString out = dir.filePath(QStringLiteral("out/"));
    // The new text takes the page's usual name, and the old text is kept beside it under a name
    // that begins with quorvel0-.
    QCOMPARE(readAll(out + QStringLiteral("quorvel0.htm")), QByteArray("<p>a two</p>"));
    const QStringList versions = QDir(out).entryList({QStringLiteral("quorvel0-*.htm")});
    QCOMPARE(versions.size(), 1);
    QCOMPARE(readAll(out + versions.first()), QByteArray("<p>a one</p>"));
    QJsonArray pages = QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json"))).object().value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.at(0).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    // A page that was not checked has no state, which tells it apart from one that was found
    // unchanged.
    QVERIFY(!pages.at(1).toObject().contains(QStringLiteral("state")));

    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")}), {},
                     dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // b.html is unchanged although it came back with 200 and no validator, so the update also
    // compares the content and does not rely on a 304 alone.
    QVERIFY2(run.err.contains("Done: 2 of 2 pages checked in " + out.toUtf8() + ": 2 unchanged, 0 changed, 0 gone"), run.err.constData());
    // The fifth request is the last update's first. It carries the tag of the second text, so the
    // stopped update had recorded what it stored.
    QVERIFY(server.requests().at(4).raw.contains("If-None-Match: \"a2\""));
    pages = QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json"))).object().value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.at(0).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("unchanged"));
    // Still one older version: a page found unchanged does not add another.
    QCOMPARE(pages.at(0).toObject().value(QStringLiteral("versions")).toArray().size(), 1);
    QCOMPARE(pages.at(1).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("unchanged"));

    // The parent folder has no record of its own, so there is nothing to update and the fetcher
    // ends with 1.
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), dir.path()}), {}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("fetcher: cannot read the job's record "), run.err.constData());

    // A record is a file like any other: it names no file outside its folder and makes
    // the fetcher read no local file.
    const QString crafted = dir.filePath(QStringLiteral("crafted/"));
    QVERIFY(QDir().mkpath(crafted));
    // Writes a record with the one page given. The file is closed when the function returns, so
    // the fetcher started next reads it complete.
    const auto craft = [&](const QByteArray& page) {
        QFile file(crafted + QStringLiteral("quorvel-job.json"));
        return file.open(QIODevice::WriteOnly) && file.write("{\"format\":\"quorvel-job\",\"index\":\"index.htm\",\"pages\":[" + page + "]}") > 0;
    };
    // A file name that leads out of the folder makes the whole record unreadable: the run ends
    // with 1, before anything is asked for.
    QVERIFY(craft("{\"address\":\"http://127.0.0.1:1/\",\"file\":\"../outside.htm\"}"));
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), crafted}), {}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("an entry names no file of the folder"), run.err.constData());
    // Here the record is well formed and just the address is not one for the web. The update runs,
    // names the entry it passed over and ends with 2, and no file is made for it.
    QVERIFY(craft("{\"address\":\"file:///etc/hostname\",\"file\":\"quorvel0.htm\"}"));
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), crafted}), {}, dir.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("Not asked for again, not a web address: file:///etc/hostname"), run.err.constData());
    QVERIFY(!QFile::exists(crafted + QStringLiteral("quorvel0.htm")));
}

// A job stopped half way, or one that failed on a page, leaves those addresses in its
// record; the update stores them as the job would have, beside the pages it checks.
void TestFetchCommandLine::updateFetchesWhatTheJobDidNotStore()
{
    using Reply = TestHttpServer::Reply;
    TestHttpServer server;
    Reply silent;
    silent.neverAnswer = true;
    // The replies are given in turn. In the first run a.html is stored, b.html fails with a 500
    // and c.html stays silent until the job is stopped; in the update they answer with a 304 and
    // twice with a page.
    server.setReplies(QStringLiteral("/a.html"), {makeReply("HTTP/1.1 200 OK", "<p>a</p>", {"Content-Type: text/html", "ETag: \"a1\""}),
                                                  makeReply("HTTP/1.1 304 Not Modified", "", {})});
    server.setReplies(QStringLiteral("/b.html"), {makeReply("HTTP/1.1 500 Internal Server Error", "down", {}),
                                                  makeReply("HTTP/1.1 200 OK", "<p>b</p>", {"Content-Type: text/html"})});
    server.setReplies(QStringLiteral("/c.html"), {silent, makeReply("HTTP/1.1 200 OK", "<a href=a.html>a</a>", {"Content-Type: text/html"})});
    QTemporaryDir dir;
    const QStringList addresses{server.url(QStringLiteral("/a.html")), server.url(QStringLiteral("/b.html")),
                                server.url(QStringLiteral("/c.html"))};
    QProcess process;
    QVERIFY(startFetcher(process,
                         {QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0"),
                          QStringLiteral("--original"), QStringLiteral("none")},
                         dir.path()));
    process.write(addresses.join(QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    // The third request is the silent c.html. That b.html did not come a second time shows that a
    // 500 is not asked for again within the job, as its next reply would have stored it.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 20000);
    process.terminate();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(process.exitCode(), 128 + 15);
    const QString out = dir.filePath(QStringLiteral("out/"));
    // Reads the file anew at each call, so the same name serves before and after the update.
    const auto record = [&] { return QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json"))).object(); };
    QCOMPARE(record().value(QStringLiteral("pages")).toArray().size(), 1);
    // The two addresses without a page, in the order of the job: the one that failed and the one
    // that was being waited for when the job stopped.
    QCOMPARE(record().value(QStringLiteral("notStored")).toVariant().toStringList(), addresses.mid(1));

    ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")}),
                                {}, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // One page was checked and two were stored for the first time, and the update counts them
    // apart: 1 unchanged and 2 new make the 3 pages.
    QVERIFY2(run.err.contains("Done: 3 of 3 pages checked in " + out.toUtf8() + ": 1 unchanged, 0 changed, 0 gone, 2 new"),
             run.err.constData());
    QCOMPARE(server.requests().size(), 6);
    // The fourth request, the update's first, asks with the tag of the stored page; the two after
    // it fetch what was missing.
    QVERIFY(server.requests().at(3).raw.contains("If-None-Match: \"a1\""));
    const QJsonArray pages = record().value(QStringLiteral("pages")).toArray();
    QCOMPARE(pages.size(), 3);
    // Addresses that are stored now have left this list. They appear among the pages, where the
    // job's order is kept: b.html is second and c.html third.
    QCOMPARE(record().value(QStringLiteral("notStored")).toArray().size(), 0);
    QCOMPARE(pages.at(1).toObject().value(QStringLiteral("address")).toString(), addresses.at(1));
    QCOMPARE(readAll(out + pages.at(1).toObject().value(QStringLiteral("file")).toString()), QByteArray("<p>b</p>"));
    // The new page is linked to the pages the job stored before.
    QCOMPARE(readAll(out + pages.at(2).toObject().value(QStringLiteral("file")).toString()),
             QByteArray("<a href=quorvel0.htm>a</a>"));
    // The index written by the stopped job must have gained the new pages too, not just the
    // record.
    const QByteArray index = readAll(out + QStringLiteral("index.htm"));
    QVERIFY(index.contains(addresses.at(1).toUtf8()) && index.contains(addresses.at(2).toUtf8()));

    // What is not stored is no more trusted than the pages: no local file is read.
    const QString crafted = dir.filePath(QStringLiteral("crafted/"));
    QVERIFY(QDir().mkpath(crafted));
    QFile file(crafted + QStringLiteral("quorvel-job.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This time the local address stands among those not stored, with no page beside it, which
    // takes another path through the update than a page in the record does.
    file.write("{\"format\":\"quorvel-job\",\"index\":\"index.htm\",\"pages\":[],\"notStored\":[\"file:///etc/hostname\"]}");
    file.close();
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), crafted}), {}, dir.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("Not asked for, not a web address: file:///etc/hostname"), run.err.constData());
    // The record is still the only file whose name begins so: nothing was stored for the address.
    QCOMPARE(QDir(crafted).entryList({QStringLiteral("quorvel*.*")}), QStringList{QStringLiteral("quorvel-job.json")});
}

// Makes six rows from three signals and two moments. SIGKILL cannot be caught, so there the files
// already on disk have to be enough; the other two give the fetcher a chance to finish its record.
void TestFetchCommandLine::jobStoppedAnywhereIsWholeAfterOneUpdate_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("held"); // the reply the server holds back while the job is stopped
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        const QByteArray name = signal == SIGKILL ? "kill -9" : signal == SIGTERM ? "SIGTERM" : "SIGINT";
        QTest::newRow(name + ", at the first page") << signal << "/a.html";
        QTest::newRow(name + ", at a part") << signal << "/pic.png";
    }
}

// Wherever a job is stopped, one update leaves the folder as a whole job would have:
// every page stored, linked to the others and to its parts, and the record true of it.
void TestFetchCommandLine::jobStoppedAnywhereIsWholeAfterOneUpdate()
{
    QFETCH(int, signal);
    QFETCH(QString, held);
    using Reply = TestHttpServer::Reply;
    TestHttpServer server;
    Reply silent;
    silent.neverAnswer = true;
    // The page needs both kinds of work after it arrives: its picture has to be fetched and its
    // link to b.html changed to the stored file.
    const Reply a = makeReply("HTTP/1.1 200 OK", "<img src=pic.png><a href=b.html>b</a>", {"Content-Type: text/html"});
    const Reply pic = makeReply("HTTP/1.1 200 OK", "PNG", {"Content-Type: image/png"});
    // The reply held back is silent the first time and real the second, so the first job hangs
    // there and the update gets through. The other one answers at once.
    server.setReplies(QStringLiteral("/a.html"), held == QLatin1String("/a.html") ? QList<Reply>{silent, a} : QList<Reply>{a});
    server.setReplies(QStringLiteral("/pic.png"), held == QLatin1String("/pic.png") ? QList<Reply>{silent, pic} : QList<Reply>{pic});
    server.setHtml(QStringLiteral("/b.html"), "<p>b</p>");
    QTemporaryDir dir;
    QProcess process;
    QVERIFY(startFetcher(process,
                         {QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0"),
                          QStringLiteral("--original"), QStringLiteral("none")},
                         dir.path()));
    process.write((server.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + server.url(QStringLiteral("/b.html"))).toUtf8());
    process.closeWriteChannel();
    // Looks for the held path among the requests instead of counting them, since the page is asked
    // for before the picture and the count would differ between the rows.
    const auto asked = [&] {
        for (const TestHttpServer::Request& r : server.requests()) {
            if (r.target == held.toUtf8())
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(asked(), 20000);
    ::kill(pid_t(process.processId()), signal);
    // The process has to be gone before the folder is read or used again: a job still running
    // would change the files and keep the update out.
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    const QString out = dir.filePath(QStringLiteral("out/"));
    // Checked before the update, so the record must be true of its files at the moment of the
    // stop. untrueRecord accepts a missing record, but the update below needs one, so the job has
    // to write it before the first page arrives.
    QCOMPARE(untrueRecord(out), QString());

    const ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), QStringLiteral("out"), QStringLiteral("--wait"),
                                                         QStringLiteral("0")}),
                                      {}, dir.path());
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // What a job without a stop would have written: the picture taken from the parts' folder and
    // the link leading to the second stored page.
    QCOMPARE(readAll(out + QStringLiteral("quorvel0.htm")), QByteArray("<img src=quorvel_files/pic.png><a href=quorvel1.htm>b</a>"));
    QCOMPARE(readAll(out + QStringLiteral("quorvel1.htm")), QByteArray("<p>b</p>"));
    QCOMPARE(readAll(out + QStringLiteral("quorvel_files/pic.png")), QByteArray("PNG"));
    const QJsonObject record = QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json"))).object();
    QCOMPARE(record.value(QStringLiteral("pages")).toArray().size(), 2);
    QCOMPARE(record.value(QStringLiteral("notStored")).toArray().size(), 0);
    for (const QJsonValue& page : record.value(QStringLiteral("pages")).toArray()) {
        // Neither key may be left in a finished entry; one that stayed would mean that the update
        // did not complete the page's links or parts.
        QVERIFY(!page.toObject().contains(QStringLiteral("linked")));
        QVERIFY(!page.toObject().contains(QStringLiteral("partsStored")));
    }
    QCOMPARE(untrueRecord(out), QString());
}

// What the user may have done to the stored page between the job and the update, with the words
// the fetcher must use for it.
void TestFetchCommandLine::updateReplacesOnlyTheFilesItMade_data()
{
    QTest::addColumn<QByteArray>("mine"); // what quorvel0.htm holds before the update; "" for removed
    QTest::addColumn<QString>("why");
    QTest::newRow("changed by hand") << QByteArray("<p>my own notes</p>") << "changed since the job stored it";
    // As long as the stored "<p>one</p>", 10 bytes each, so the size alone would not show the
    // change; the content has to be compared.
    QTest::newRow("the same size, other bytes") << QByteArray("<p>ONE</p>") << "changed since the job stored it";
    QTest::newRow("removed") << QByteArray() << "is gone";
}

// An update replaces a page's file only while it is as the job stored it; else the
// reply is a new file and what was there stays.
void TestFetchCommandLine::updateReplacesOnlyTheFilesItMade()
{
    QFETCH(QByteArray, mine);
    QFETCH(QString, why);
    TestHttpServer server;
    // Just two replies, one for each run. The job has two addresses that differ in their fragment,
    // which is not sent to a server, so one request serves both.
    server.setReplies(QStringLiteral("/a.html"), {makeReply("HTTP/1.1 200 OK", "<p>one</p>", {"Content-Type: text/html"}),
                                                  makeReply("HTTP/1.1 200 OK", "<p>two</p>", {"Content-Type: text/html"})});
    QTemporaryDir dir;
    ProgramRun run = runProgram(fetcherProgram(), asSent({QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0"),
                                                   QStringLiteral("--original"), QStringLiteral("none")}),
                                (server.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + server.url(QStringLiteral("/a.html#more")))
                                    .toUtf8(),
                                dir.path());
    QCOMPARE(run.exitCode, 0);
    const QString out = dir.filePath(QStringLiteral("out/"));
    // Removed in each row and written again where the row has bytes for it, so the row without any
    // leaves the page missing.
    QFile::remove(out + QStringLiteral("quorvel0.htm"));
    if (!mine.isEmpty()) {
        QFile file(out + QStringLiteral("quorvel0.htm"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(mine) == mine.size());
    }
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")}), {},
                     dir.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The log names the old file, the reason and the new file, so the user learns why the number
    // changed.
    QVERIFY2(run.err.contains(QStringLiteral("'quorvel0.htm' %1: the page is stored as 'quorvel1.htm'").arg(why).toUtf8()), run.err.constData());
    // For the removed page both sides are empty, which would also hold for an empty file; the next
    // check makes sure that no file was put back.
    QCOMPARE(readAll(out + QStringLiteral("quorvel0.htm")), mine);
    QCOMPARE(QFileInfo::exists(out + QStringLiteral("quorvel0.htm")), !mine.isEmpty());
    QCOMPARE(readAll(out + QStringLiteral("quorvel1.htm")), QByteArray("<p>two</p>"));
    // No older version is set aside, because nothing was replaced: the user's file keeps its own
    // name.
    QCOMPARE(QDir(out).entryList({QStringLiteral("quorvel0-*")}), QStringList());
    const QJsonObject page = QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json")))
                                 .object().value(QStringLiteral("pages")).toArray().at(0).toObject();
    QCOMPARE(page.value(QStringLiteral("file")).toString(), QStringLiteral("quorvel1.htm"));
    QCOMPARE(page.value(QStringLiteral("state")).toString(), QStringLiteral("changed"));
    // The same page under another fragment names the same new file.
    const QJsonObject again = QJsonDocument::fromJson(readAll(out + QStringLiteral("quorvel-job.json")))
                                  .object().value(QStringLiteral("pages")).toArray().at(1).toObject();
    QCOMPARE(again.value(QStringLiteral("address")).toString(), server.url(QStringLiteral("/a.html#more")));
    QCOMPARE(again.value(QStringLiteral("file")).toString(), QStringLiteral("quorvel1.htm"));
    // The record must no longer answer for quorvel0.htm, whose bytes are now the user's or gone;
    // an entry that still named it, even as an older version, would show up here.
    QCOMPARE(untrueRecord(out), QString());

    // An index someone else keeps is not added to.
    const QByteArray notes = "my notes\n";
    // The index the job wrote is replaced as a whole by text of the user's own.
    QFile index(out + QStringLiteral("index.htm"));
    QVERIFY(index.open(QIODevice::WriteOnly) && index.write(notes) == notes.size());
    index.close();
    run = runProgram(fetcherProgram(), asSent({QStringLiteral("--update"), QStringLiteral("out")}), {}, dir.path());
    // The update says that it left the index alone and ends with 2, and the notes stay byte for
    // byte as they were.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("it is not an index the fetcher wrote"), run.err.constData());
    QCOMPARE(readAll(out + QStringLiteral("index.htm")), notes);
}

// Two jobs in one folder would each write a record without the other's pages: the second
// is refused before it writes anything.
void TestFetchCommandLine::secondJobInTheFolderIsRefused()
{
    using Reply = TestHttpServer::Reply;
    TestHttpServer server;
    Reply silent;
    silent.neverAnswer = true;
    // The first job hangs on its only page for the rest of the test and so keeps the folder in
    // use.
    server.setReplies(QStringLiteral("/a.html"), {silent});
    server.setHtml(QStringLiteral("/b.html"), "<p>b</p>");
    QTemporaryDir dir;
    QProcess first;
    QVERIFY(startFetcher(first, {QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")}, dir.path()));
    first.write(server.url(QStringLiteral("/a.html")).toUtf8());
    first.closeWriteChannel();
    // Once its request has arrived, the first job has the folder in use, and what it writes at its
    // start is there to be compared.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
    const QString out = dir.filePath(QStringLiteral("out/"));
    // Hidden files are listed too, so the second job cannot leave even one of those unnoticed.
    const QStringList filesBefore = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QByteArray indexBefore = readAll(out + QStringLiteral("index.htm"));
    const QByteArray recordBefore = readAll(out + QStringLiteral("quorvel-job.json"));
    // A new job and an update are both tried, as each would write a record. The first job is still
    // running during both.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--dir"), QStringLiteral("out")},
                                         QStringList{QStringLiteral("--update"), QStringLiteral("out")}}) {
        const ProgramRun run = runProgram(fetcherProgram(), asSent(arguments), server.url(QStringLiteral("/b.html")).toUtf8(), dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("another job is using it; nothing was written"), run.err.constData());
    }
    // The server saw nothing but the first job's request: the refusal comes before the network is
    // used as well as before a file is written.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
    QCOMPARE(readAll(out + QStringLiteral("index.htm")), indexBefore);
    QCOMPARE(readAll(out + QStringLiteral("quorvel-job.json")), recordBefore);
    // The first job is ended and waited for, so that it does not outlive the server and the folder
    // it uses.
    first.terminate();
    QVERIFY(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 10000));
}

// The job's folder is opened once: when its name is swapped for a link to another folder
// while the job runs, every page, part, index entry and record still goes to the folder
// the job opened, and nothing to the link's target.
void TestFetchCommandLine::folderSwappedForALinkGetsNothing()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a.html"), "<img src=p.png><a href=b.html>b</a>");
    server.setHtml(QStringLiteral("/b.html"), "<p>b</p>");
    server.setReply(QStringLiteral("/p.png"), makeReply("HTTP/1.1 200 OK", "PNG", {"Content-Type: image/png"}));
    // Replies are held back while the names are changed, so the swap falls for certain between the
    // opening of the folder and the first file written from a reply.
    server.setHolding(true);
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QProcess process;
    QVERIFY(startFetcher(process, {QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--wait"), QStringLiteral("0")},
                         dir.path()));
    process.write((server.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + server.url(QStringLiteral("/b.html"))).toUtf8());
    process.closeWriteChannel();
    // The first request shows that the job is under way; the test counts on its folder being open
    // by then.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
    // The folder keeps its contents and gets another name, and its old name then leads to an empty
    // folder. A fetcher that built paths from the name would write there from now on.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("out"), QStringLiteral("opened")));
    QVERIFY(QFile::link(elsewhere, dir.filePath(QStringLiteral("out"))));
    // Switched off before the held reply is let go, so the requests that follow it are answered at
    // once.
    server.setHolding(false);
    server.releaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Hidden files count too: a temporary file left in the link's target would be a failure like a
    // page.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    const QString opened = dir.filePath(QStringLiteral("opened/"));
    // Just the beginning is compared, because this job keeps the default of adding a link to the
    // original page.
    QVERIFY(readAll(opened + QStringLiteral("quorvel1.htm")).startsWith("<p>b</p>"));
    QCOMPARE(readAll(opened + QStringLiteral("quorvel_files/p.png")), QByteArray("PNG"));
    QVERIFY(readAll(opened + QStringLiteral("index.htm")).contains("quorvel1.htm"));
    QCOMPARE(QJsonDocument::fromJson(readAll(opened + QStringLiteral("quorvel-job.json"))).object().value(QStringLiteral("pages")).toArray().size(),
             2);
    // Ends with the whole record checked against the files in the renamed folder.
    QCOMPARE(untrueRecord(opened), QString());
}

// A download folder that is a link to where its user keeps the pages is theirs to choose:
// a job, its update and its search index work there as in any folder.
void TestFetchCommandLine::downloadFolderMayBeALink()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/a.html"), "<img src=p.png><p>kept</p>");
    server.setReply(QStringLiteral("/p.png"), makeReply("HTTP/1.1 200 OK", "PNG", {"Content-Type: image/png"}));
    QTemporaryDir dir;
    // The link and its target are both in the temporary folder: out leads to real, and the fetcher
    // is told of out alone.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("out"))));
    // The job runs first and the update second, on the folder the job left. The address on
    // standard input is meant for the job; the update takes its own from the record.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--dir"), QStringLiteral("out")},
                                         QStringList{QStringLiteral("--update"), QStringLiteral("out")}}) {
        const ProgramRun run = runProgram(fetcherProgram(), asSent(arguments + QStringList{QStringLiteral("--wait"), QStringLiteral("0")}),
                                          server.url(QStringLiteral("/a.html")).toUtf8(), dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The exit code alone is not enough, as a step can fail with a message and leave the job
        // successful.
        QVERIFY2(!run.err.contains("cannot") && !run.err.contains("Could not"), run.err.constData());
    }
    const QString real = dir.filePath(QStringLiteral("real/"));
    // The files are looked for under the target's own name, which shows that they were written
    // through the link and that it was not replaced by a new folder.
    QVERIFY(readAll(real + QStringLiteral("quorvel0.htm")).contains("src=quorvel_files/p.png"));
    QCOMPARE(readAll(real + QStringLiteral("quorvel_files/p.png")), QByteArray("PNG"));
    QCOMPARE(untrueRecord(real), QString());
}

QTEST_MAIN(TestFetchCommandLine)
#include "tst_fetchcommandline.moc"
