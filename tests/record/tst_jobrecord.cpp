/*
 * Exercises JobRecord, the JSON text a folder keeps of a job, and RecordFile, which writes it with
 * a journal beside it. Small helpers build record text by hand for the reading tests; others build
 * records through the calls a job makes, in its order: setJob, setAddresses, then takeAddress
 * before addPage or addFailed. Many tests go through toJson and readJob and compare what comes
 * back. The later ones turn changes into journal lines, apply them to the record whose SHA-256 the
 * journal was made for, and end with real files in a temporary folder.
 */
#include <QtTest>

#include "fetchrequest.h"
#include "filesizelimit.h"
#include "jobrecord.h"
#include "outputfolder.h"
#include "recordfile.h"

// The job's record as an update reads it back: a file of the folder like any other, so
// whatever it holds names no file outside the folder and puts no line into a request.
class TestJobRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A slot whose name ends in _data is no test of its own: Qt Test calls it before the slot of
    // the same name, which then runs once for each row. The slots without such a partner run once.
    void readsAJobToUpdate_data();
    void readsAJobToUpdate();
    void settingsComeBackForAnUpdate_data();
    void settingsComeBackForAnUpdate();
    void scriptsAndArchiveOfARecordAsWritten_data();
    void scriptsAndArchiveOfARecordAsWritten();
    void listsWhatIsNotStored();
    void sizeIsCountedAsTheRecordGrows();
    void neverGrowsPastWhatIsRead_data();
    void neverGrowsPastWhatIsRead();
    void cutPageIsMarked_data();
    void cutPageIsMarked();
    void changesTouchTheEntriesOfTheirFileAlone_data();
    void changesTouchTheEntriesOfTheirFileAlone();
    void pageComesBackAsItWasGiven();
    void pageScriptsAreNoted_data();
    void pageScriptsAreNoted();
    void validatorsAreKeptOnlyWhenSane_data();
    void validatorsAreKeptOnlyWhenSane();
    void webArchiveRecordsAreReadWhenSane_data();
    void webArchiveRecordsAreReadWhenSane();
    void journalReadsAsTheRecordItFollows_data();
    void journalReadsAsTheRecordItFollows();
    void recordFileKeepsAJournalUntilTheEnd();
    void recordFileNamesTheFileThatFailed_data();
    void recordFileNamesTheFileThatFailed();
    void recordFileWritesLittleMoreThanTheRecord();
};

namespace {

// Builds a record's text by joining strings, so nothing is escaped or checked and a row can make
// it as broken as it likes. What goes into more must start with its own comma, as it lands between
// the index and the pages.
QByteArray record(const QByteArray& pages, const QByteArray& more = QByteArray())
{
    return "{\"format\":\"quorvel-job\",\"version\":1,\"title\":\"T\",\"index\":\"index.htm\"" + more + ",\"pages\":[" + pages
           + "]}";
}

// The address and file are fixed, so two calls give two entries of the same page. As with
// record(), the fields must start with a comma.
QByteArray page(const QByteArray& fields)
{
    return "{\"address\":\"http://site.test/a\",\"file\":\"quorvel0.htm\"" + fields + "}";
}

// Fills an entry with what a stored HTML page has. The hash is 32 bytes long, as a SHA-256 is, but
// belongs to no content, and the time is the present one, so a test can compare a record's text
// only with text made from the same entries.
JobRecord::Page entry(const QString& address, const QString& file)
{
    JobRecord::Page page;
    page.address = address;
    page.finalAddress = address;
    page.file = file;
    page.mediaType = "text/html";
    page.size = 12;
    page.sha256 = QByteArray(32, 'h');
    page.stored = QDateTime::currentDateTimeUtc();
    return page;
}

// A job's record as it stands after its first write: two addresses to come, one page stored.
JobRecord startedJob()
{
    // The address is taken before its page is added: a leaves the list of those to come, and
    // addPage then notes it as stored. What remains is b and c, which the journal test relies on
    // when it takes b next.
    JobRecord job;
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    job.setAddresses({QStringLiteral("http://site.test/a"), QStringLiteral("http://site.test/b"), QStringLiteral("http://site.test/c")});
    job.takeAddress();
    job.addPage(entry(QStringLiteral("http://site.test/a"), QStringLiteral("quorvel0.htm")));
    return job;
}

// Names the exact bytes of a record. The journal's heading is made with this hash, and
// applyJournal is given the hash of the record that was read, so the two can be matched.
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

void TestJobRecord::readsAJobToUpdate_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // "" when read
    QTest::addColumn<QString>("read");  // pages, then the first page's size, ETag, versions, then the settings' time-out and place
    // The expected text reads: 1 page, size 12, the ETag with its quotes, 1 earlier copy, a
    // time-out of 5, and position 0, which is how "top" reads.
    QTest::newRow("a record") << record(page(",\"size\":12,\"etag\":\"\\\"v1\\\"\",\"versions\":[{\"file\":\"quorvel0-20261215T0130.htm\"}]"),
                                        ",\"settings\":{\"timeout\":5,\"original\":\"top\"}")
                              << "" << "1 12 \"v1\" 1 5 0";
    // Without settings the time-out is 30 and the position 1. The ETag is empty, so two spaces
    // stand side by side between the size and the count of versions.
    QTest::newRow("an older record, no settings") << record(page("")) << "" << "1 0  0 30 1";
    // A number out of range does not refuse the record: the size reads as 0, as if it were not
    // given. The negative size and the long time-out below fall back to their defaults in the same
    // way.
    QTest::newRow("a size past any integer") << record(page(",\"size\":1e62")) << "" << "1 0  0 30 1";
    QTest::newRow("a negative size") << record(page(",\"size\":-5")) << "" << "1 0  0 30 1";
    QTest::newRow("a time-out past a day") << record(page(""), ",\"settings\":{\"timeout\":1e62}") << "" << "1 0  0 30 1";
    // Sent back in a request header, the line break would end that header and start a Cookie line.
    // The validator is dropped and the page is still read.
    QTest::newRow("a validator of two lines") << record(page(",\"etag\":\"a\\r\\nCookie: x\"")) << "" << "1 0  0 30 1";
    // A file name is held to more than a validator is: one bad name, even of an earlier copy,
    // refuses the whole record and not just its entry.
    QTest::newRow("a version outside the folder") << record(page(",\"versions\":[{\"file\":\"../old.htm\"}]"))
                                                  << "an entry names no file of the folder" << "";
    QTest::newRow("a file outside the folder")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"../x.htm\"}") << "an entry names no file of the folder" << "";
    // An update replaces and keeps copies of what a record names: only the fetcher's own names.
    QTest::newRow("a file the fetcher never names")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"thesis.txt\"}") << "an entry names no file of the folder" << "";
    // The name starts like one of the fetcher's own, so a check of its beginning alone would let
    // it through; the slash after it makes it a path.
    QTest::newRow("a page file with a path's letters")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"quorvel1.htm/x\"}") << "an entry names no file of the folder"
        << "";
    QTest::newRow("an earlier copy the fetcher never names")
        << record(page(",\"versions\":[{\"file\":\"notes.txt\"}]")) << "an entry names no file of the folder" << "";
    QTest::newRow("a part list naming a file outside quorvel_files")
        << record(page(",\"parts\":[\"thesis.txt\"]")) << "an entry names no file of the folder" << "";
    // This name does lie in the folder, yet it is refused: an index written under it would replace
    // the record itself.
    QTest::newRow("the record as its own index")
        << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"quorvel-job.json\",\"pages\":[]}")
        << "its index file is no name in the folder" << "";
    QTest::newRow("the folder itself") << record("{\"address\":\"http://site.test/a\",\"file\":\".\"}")
                                       << "an entry names no file of the folder" << "";
    QTest::newRow("a part outside its folder")
        << record(page(""), ",\"requisites\":[{\"address\":\"http://site.test/p.png\",\"file\":\"p.png\"}]")
        << "an entry names no file of the folder" << "";
    QTest::newRow("an index in another folder") << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"../index.htm\",\"pages\":[]}")
                                                << "its index file is no name in the folder" << "";
    // Valid JSON is not enough. Without the format's name the text is refused, though it has a
    // list of pages.
    QTest::newRow("another program's JSON") << QByteArray("{\"pages\":[]}") << "it is no job record" << "";
    // Read an entry at a time, yet as one JSON text: broken anywhere, it is refused whole.
    QTest::newRow("a page that is no JSON") << record(page("") + ",{\"address\":tru}") << "it is no job record" << "";
    // The reader has to go on to the end of the text after the closing brace. White space may
    // follow there, as a later row shows, but nothing else.
    QTest::newRow("text after the record") << record(page("")) + " x" << "it is no job record" << "";
    QTest::newRow("a record cut short") << record(page("")).chopped(2) << "it is no job record" << "";
    QTest::newRow("a list ending in a comma") << record(page("") + ",") << "it is no job record" << "";
    QTest::newRow("a string left open") << record(page(",\"etag\":\"x]}")) << "it is no job record" << "";
    QTest::newRow("an address not stored that is no JSON")
        << record(page(""), ",\"notStored\":[\"http://site.test/b\",nul]") << "it is no job record" << "";
    QTest::newRow("an earlier job that is no JSON") << record(page(""), ",\"earlierJobs\":[{\"title\":}]") << "it is no job record"
                                                    << "";
    // The first list is empty and the second holds two entries, so the result is 2 pages, the
    // first of size 7. What was read from the first list must be dropped, not added to.
    QTest::newRow("pages given twice, the last counts")
        << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"index.htm\",\"pages\":[],\"pages\":[" + page(",\"size\":7")
                      + "," + page("") + "]}")
        << "" << "2 7  0 30 1";
    // The later value counts even when it is worse: the first list is good, but the 3 after it is
    // no list, so the record is refused.
    QTest::newRow("pages given twice, the last no list")
        << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"index.htm\",\"pages\":[" + page("") + "],\"pages\":3}")
        << "it is no job record" << "";
    // Finding an entry's end by counting brackets works only outside strings. The ETag's text ends
    // in an escaped backslash and then the closing quote; taken for an escaped quote, it would
    // leave the string open. It reads back as a, a bracket and one backslash.
    QTest::newRow("brackets and quotes in strings, spaces between")
        << QByteArray(" {\"format\" : \"quorvel-job\" ,\r\n\"index\":\"index.htm\", \"title\":\"[{\\\"}]\",\t\"pages\" : [ ")
               + page(",\"etag\":\"a]\\\\\"") + " ] } \n"
        << "" << "1 0 a]\\ 0 30 1";
    QTest::newRow("no JSON") << QByteArray("quorvel") << "it is no job record" << "";
}

void TestJobRecord::readsAJobToUpdate()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(QString, read);
    JobRecord job;
    QString reason;
    // The result and the reason must agree: true with the reason still empty, or false with the
    // reason set.
    QCOMPARE(job.readJob(json, &reason), error.isEmpty());
    QCOMPARE(reason, error);
    // A refused record leaves no pages behind, not even those read before the fault was met. The
    // test stops here, since there is no page 0 to look at.
    if (!error.isEmpty()) {
        QCOMPARE(job.pageCount(), 0);
        return;
    }
    const JobRecord::Page& first = job.page(0);
    // The values are joined into one line to match the table's text, so an empty one shows as two
    // spaces in a row.
    QCOMPARE(QStringList({QString::number(job.pageCount()), QString::number(first.size), QString::fromLatin1(first.etag),
                          QString::number(first.versions.size()), QString::number(job.settings().timeoutSeconds),
                          QString::number(job.settings().originalPagePosition)})
                 .join(QLatin1Char(' ')),
             read);
}

void TestJobRecord::settingsComeBackForAnUpdate_data()
{
    QTest::addColumn<QString>("scripts");
    QTest::addColumn<bool>("warc");
    QTest::newRow("run, with an archive") << "run" << true;
    QTest::newRow("keep") << "keep" << false;
    QTest::newRow("drop, with an archive") << "drop" << true;
}

// What the job was given is what its update takes, each setting beside the others.
void TestJobRecord::settingsComeBackForAnUpdate()
{
    QFETCH(QString, scripts);
    QFETCH(bool, warc);
    // The time-out of 7 and the position 0 differ from the 30 and 1 that a record without settings
    // reads as, so a setting lost on the way would show.
    FetchJob given;
    given.timeoutSeconds = 7;
    given.maxDownloadBytes = 4096;
    given.originalPagePosition = 0;
    given.adjustImageLinks = false;
    given.linkPages = false;
    given.storeRequisites = false;
    given.scripts = scripts;
    given.warc = warc;
    JobRecord job = startedJob();
    job.setSettings(JobRecord::Settings::of(given));

    // Going through the text, not copying the settings across, also checks that the writer and the
    // reader use the same names and words for them.
    JobRecord read;
    QString reason;
    QVERIFY2(read.readJob(job.toJson(), &reason), qPrintable(reason));
    // The directory is set before the settings are applied, to show that applyTo leaves it alone:
    // where the update works is no part of what the record says.
    FetchJob update;
    update.directory = QStringLiteral("/kept/");
    read.settings().applyTo(&update);
    QCOMPARE(update.scripts, scripts);
    QCOMPARE(update.warc, warc);
    QCOMPARE(update.timeoutSeconds, 7);
    QCOMPARE(update.maxDownloadBytes, 4096);
    QCOMPARE(update.originalPagePosition, 0);
    QVERIFY(!update.adjustImageLinks && !update.linkPages && !update.storeRequisites);
    QCOMPARE(update.directory, QStringLiteral("/kept/"));
}

void TestJobRecord::scriptsAndArchiveOfARecordAsWritten_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("scripts");
    QTest::addColumn<bool>("warc");
    QTest::newRow("an older record, no settings") << QByteArray() << "keep" << false;
    // Settings are present here but say nothing of scripts or an archive, so each missing one must
    // take its own default, not just a missing group as a whole.
    QTest::newRow("settings from before page scripts") << QByteArray(",\"settings\":{\"timeout\":5,\"requisites\":false}")
                                                       << "keep" << false;
    QTest::newRow("run and an archive") << QByteArray(",\"settings\":{\"scripts\":\"run\",\"warc\":true}") << "run" << true;
    QTest::newRow("drop") << QByteArray(",\"settings\":{\"scripts\":\"drop\",\"warc\":false}") << "drop" << false;
    QTest::newRow("a word no fetcher writes") << QByteArray(",\"settings\":{\"scripts\":\"render\"}") << "keep" << false;
    // The words are compared with their case, so this counts as an unknown word and not as "run".
    QTest::newRow("in capitals") << QByteArray(",\"settings\":{\"scripts\":\"RUN\"}") << "keep" << false;
    // A value of the wrong JSON type is not converted: 1 is no word, and the string "yes" is not
    // true.
    QTest::newRow("no strings") << QByteArray(",\"settings\":{\"scripts\":1,\"warc\":\"yes\"}") << "keep" << false;
}

// A record's page scripts and archive as an update reads them: what it does not say, or
// says in a way no fetcher writes, is kept as the job came and no archive.
void TestJobRecord::scriptsAndArchiveOfARecordAsWritten()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, scripts);
    QFETCH(bool, warc);
    JobRecord job;
    QString reason;
    // The record is accepted in every row; a setting that makes no sense costs only that setting.
    QVERIFY2(job.readJob(record(page(""), settings), &reason), qPrintable(reason));
    QCOMPARE(job.settings().scripts, scripts);
    QCOMPARE(job.settings().warc, warc);
}

// In the job's order, as the job goes and as an update reads it back; never a page the
// record has, nor anything but an address.
void TestJobRecord::listsWhatIsNotStored()
{
    const QString a = QStringLiteral("http://site.test/a");
    const QString b = QStringLiteral("http://site.test/b");
    const QString c = QStringLiteral("http://site.test/c");
    JobRecord job;
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    job.setAddresses({a, b, c});
    job.takeAddress();
    JobRecord::Page stored;
    stored.address = a;
    // The final address differs from the one asked for, as after a redirect. The page is stored
    // under the first, which is the one the job's list holds.
    stored.finalAddress = QStringLiteral("http://site.test/a/");
    stored.file = QStringLiteral("quorvel0.htm");
    job.addPage(stored);
    QCOMPARE(job.notStored(), QStringList({b, c}));
    // Each address is taken off the list before it is noted as failed, and both then stand in the
    // result in the order of the job.
    job.takeAddress();
    job.addFailed(b);
    job.takeAddress();
    job.addFailed(c);
    QCOMPARE(job.notStored(), QStringList({b, c}));
    // Three to update: the one page stored and the two addresses that failed.
    QCOMPARE(job.updateCount(), 3);

    JobRecord read;
    QString error;
    QVERIFY(read.readJob(job.toJson(), &error));
    QCOMPARE(read.notStored(), QStringList({b, c}));
    // Of six entries only c is left: the first is the page's address, the fifth its final address,
    // and the empty string, the 5 and the null are no addresses. The same object is read into
    // again, and b from the reading before is gone, so readJob replaces what was there.
    QVERIFY(read.readJob(record(page(",\"finalAddress\":\"http://site.test/a/\""),
                                ",\"notStored\":[\"http://site.test/a\",\"\",5,null,\"http://site.test/a/\",\"http://site.test/c\"]"),
                         &error));
    QCOMPARE(read.notStored(), QStringList{c});
}

// What the record writes is counted as it is made, never by writing it: each step of a
// job and of an update, with text that needs escaping.
void TestJobRecord::sizeIsCountedAsTheRecordGrows()
{
    JobRecord job;
    // The count starts right even for an empty record. From here on it must equal the bytes of
    // toJson after each step, as the bound on the record's size is kept by this count.
    QCOMPARE(job.writtenSize(), job.toJson().size());
    // The quote, the accented letter and the line break each take more than one byte in the text,
    // so counting characters would come out too small.
    job.setJob(QStringLiteral("T\"\u00e9\n"), QStringLiteral("http://site.test/"), QStringLiteral("index.htm"),
               QDateTime::currentDateTimeUtc());
    QCOMPARE(job.writtenSize(), job.toJson().size());
    const QString a = QStringLiteral("http://site.test/a?\"\u00e9\u0001");
    const QString b = QStringLiteral("http://site.test/b");
    job.setAddresses({a, b});
    QCOMPARE(job.writtenSize(), job.toJson().size());
    // Taking an address changes the lists, so the count is checked here too, before the page that
    // follows could hide a mistake.
    job.takeAddress();
    QCOMPARE(job.writtenSize(), job.toJson().size());
    QVERIFY(job.addPage(entry(a, QStringLiteral("quorvel0.htm"))));
    QCOMPARE(job.writtenSize(), job.toJson().size());
    job.takeAddress();
    job.addFailed(b);
    QCOMPARE(job.writtenSize(), job.toJson().size());
    QVERIFY(job.addPart(entry(QStringLiteral("http://site.test/p.png"), QStringLiteral("quorvel_files/p.png"))));
    // A part stands in the record twice: as an entry of its own and by its file name in the list
    // of page 0. The count must take in both.
    job.setParts(0, {QStringLiteral("quorvel_files/p.png")});
    QCOMPARE(job.writtenSize(), job.toJson().size());
    // The size grows from the two digits of 12 to nine while the hash keeps its 32 bytes. The
    // count has to follow an entry changed in place, not only one added.
    job.updateFile(QStringLiteral("quorvel0.htm"), 123456789, QByteArray(32, 'x'));
    QCOMPARE(job.writtenSize(), job.toJson().size());

    JobRecord update;
    QString error;
    // The old text goes in as an earlier job first and is then read as the job itself, into the
    // same object. The count must hold after both.
    QVERIFY(update.keepEarlierJobs(job.toJson()));
    QVERIFY(update.readJob(job.toJson(), &error));
    QCOMPARE(update.writtenSize(), update.toJson().size());
    update.setUpdated(QDateTime::currentDateTimeUtc());
    // This is a copy: nothing in the record, its size included, changes until setPage puts it
    // back.
    JobRecord::Page changed = update.page(0);
    // The earlier copy takes the time, size and hash the page had, under a file name of its own.
    changed.versions.append({QStringLiteral("quorvel0-1.htm"), changed.stored, changed.size, changed.sha256});
    changed.state = QStringLiteral("changed");
    changed.cut = true;
    QVERIFY(update.setPage(0, changed));
    QCOMPARE(update.writtenSize(), update.toJson().size());
    QVERIFY(!update.isFull());
}

// Each kind of entry is refused once the next would take the record past what the
// fetcher reads; what was added stays, and the record is read back whole.
void TestJobRecord::neverGrowsPastWhatIsRead_data()
{
    // Each name picks a branch in the loop of the test, but "addresses" is done before it, as
    // setAddresses takes the whole list in one call.
    QTest::addColumn<QString>("kind");
    QTest::newRow("pages") << "page";
    QTest::newRow("parts") << "part";
    QTest::newRow("earlier copies of a page") << "version";
    QTest::newRow("a page's parts") << "parts";
    QTest::newRow("addresses not stored") << "address";
    QTest::newRow("addresses of the job") << "addresses";
}

// Fills a record with big entries of one kind until one is refused, checking after each that the
// size stays under the bound. It then reads the text back with the same bound and compares the
// counts, to show that the refused entry left nothing half written.
void TestJobRecord::neverGrowsPastWhatIsRead()
{
    QFETCH(QString, kind);
    // A small bound, that the test may fill it quickly; the fetcher's is kMaxRecordBytes.
    constexpr qint64 kLimit = 1 << 20;
    JobRecord job;
    job.setMaxBytes(kLimit);
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    QVERIFY(job.addPage(entry(QStringLiteral("http://site.test/"), QStringLiteral("quorvel0.htm"))));
    // Some 64 KiB an entry, so that a few fill the record.
    constexpr qint64 kStep = 64 << 10;
    // The address has 17 + 65536 = 65553 characters. Fifteen of them make 983295 and sixteen
    // 1048848, which is past the bound of 1048576, so fewer than twenty fill the record.
    const QString big = QStringLiteral("http://site.test/") + QString(kStep, QLatin1Char('x'));
    if (kind == QLatin1String("addresses")) {
        // A hundred copies come to over six million characters. Those that fit are kept, the rest
        // left out and the record marked full. The copies are alike and still count one by one, so
        // the list does not fold them.
        job.setAddresses(QStringList(100, big));
        QVERIFY(job.isFull());
        QCOMPARE(job.notStored().size(), (kLimit - JobRecord::kHeadingRoom) / big.size());
    }
    int added = 0;
    // The end at 100 is for a record that never fills: the loop would stop and the check of isFull
    // below would fail, where otherwise it would run on. With "addresses" the record is full
    // already and no pass is made.
    for (int k = 0; k < 100 && !job.isFull(); ++k) {
        const QString file = QStringLiteral("quorvel%1.htm").arg(k + 1);
        bool taken = true;
        if (kind == QLatin1String("page")) {
            taken = job.addPage(entry(big, file));
        } else if (kind == QLatin1String("part")) {
            taken = job.addPart(entry(big, QStringLiteral("quorvel_files/") + file));
        } else if (kind == QLatin1String("version")) {
            // The page is copied, given its new copies and put back, so a refusal by setPage must
            // leave the old list in place. Each pass adds 301 copies.
            JobRecord::Page page = job.page(0);
            page.versions.append({QStringLiteral("quorvel0-20261215T0130-%1.htm").arg(k + 2), page.stored, 1, page.sha256});
            // Many copies a call, so that the test stays quick.
            for (int n = 0; n < 300; ++n)
                page.versions.append(page.versions.last());
            taken = job.setPage(0, page);
        } else if (kind == QLatin1String("parts")) {
            JobRecord::Page page = job.page(0);
            // 250 names of 14 + 250 = 264 characters make 66000, about the size of one step.
            page.parts.append(QStringList(250, QStringLiteral("quorvel_files/") + QString(250, QLatin1Char('p'))));
            // Whether the parts were taken is seen from the list in the record, which is longer
            // only if they were. The same is done for failed addresses below.
            const qsizetype before = job.page(0).parts.size();
            job.setParts(0, page.parts);
            taken = job.page(0).parts.size() > before;
        } else if (kind == QLatin1String("address")) {
            const qsizetype before = job.notStored().size();
            job.addFailed(big);
            taken = job.notStored().size() > before;
        }
        // Refusal and the full mark come together: an entry taken leaves the record open, and the
        // first one refused marks it full, which ends the loop.
        QCOMPARE(taken, !job.isFull());
        added += taken ? 1 : 0;
        // The entries must stay below the limit by the heading's room, so that the rest of the
        // record still fits when it is written.
        QVERIFY(job.writtenSize() <= kLimit - JobRecord::kHeadingRoom);
    }
    QVERIFY(job.isFull());
    // At least one entry must have gone in, or a record that refused everything would pass. With
    // "addresses" the loop made no pass, so nothing was counted.
    QVERIFY(kind == QLatin1String("addresses") || added > 0);
    // Full only when the next entry would not fit.
    QVERIFY2(job.writtenSize() > kLimit - 3 * kStep, QByteArray::number(job.writtenSize()).constData());
    const QByteArray json = job.toJson();
    QCOMPARE(json.size(), job.writtenSize());
    JobRecord read;
    read.setMaxBytes(kLimit);
    QString error;
    QVERIFY2(read.readJob(json, &error), qPrintable(error));
    QCOMPARE(read.pageCount(), job.pageCount());
    QCOMPARE(read.partCount(), job.partCount());
    QCOMPARE(read.page(0).versions.size(), job.page(0).versions.size());
    QCOMPARE(read.page(0).parts.size(), job.page(0).parts.size());
    QCOMPARE(read.notStored().size(), job.notStored().size());
    // Full means that an entry was refused, not that the size is near the bound. The text itself
    // fits, so a reader with the same bound takes it whole and is not full.
    QVERIFY(!read.isFull());
}

// "cut" is written only for a page cut at the size limit, and read back.
// Whatever changes a file's entries (its new size and hash after linking, its links made)
// changes every entry of that file, also one that came to name it later, and no other.
void TestJobRecord::changesTouchTheEntriesOfTheirFileAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("new size and hash") << "updateFile";
    QTest::newRow("linked") << "markLinked";
}

void TestJobRecord::changesTouchTheEntriesOfTheirFileAlone()
{
    QFETCH(QString, change);
    const QString a = QStringLiteral("quorvel0.htm");
    const QString b = QStringLiteral("quorvel1.htm");
    JobRecord job;
    for (int k = 0; k < 6; ++k) {
        // Even entries name a's file and odd ones b's. The part after # makes the addresses
        // differ, as when links to several places of a page share one file.
        JobRecord::Page page = entry(QStringLiteral("http://site.test/%1#%2").arg(k % 2).arg(k), k % 2 ? b : a);
        // Starts as not linked, so that a true value later can come only from markLinked.
        page.linked = false;
        QVERIFY(job.addPage(page));
    }
    // Entry 3 moves to a's file, entry 0 away from it.
    JobRecord::Page moved = job.page(3);
    moved.file = a;
    QVERIFY(job.setPage(3, moved));
    moved = job.page(0);
    moved.file = b;
    QVERIFY(job.setPage(0, moved));
    // At first a has 0, 2, 4 and b has 1, 3, 5; the two moves swap 3 and 0. The lists come in the
    // order of the entries, not in the order in which they came to name the file.
    QCOMPARE(job.entriesOf(a), QList<qsizetype>({2, 3, 4}));
    QCOMPARE(job.entriesOf(b), QList<qsizetype>({0, 1, 5}));
    QCOMPARE(job.fileCount(), 2);
    const QByteArray sha256(32, 'n');
    if (change == QLatin1String("updateFile"))
        job.updateFile(a, 99, sha256);
    else
        job.markLinked(a);
    // One letter an entry makes a failure easy to read: x where the entry has the new size and
    // hash, or is linked, and a dash where it was left alone. Entries 2, 3 and 4 should be
    // touched.
    QString touched;
    for (qsizetype k = 0; k < job.pageCount(); ++k) {
        const JobRecord::Page page = job.page(k);
        const bool changed = change == QLatin1String("updateFile") ? page.size == 99 && page.sha256 == sha256 : page.linked;
        touched += changed ? QLatin1Char('x') : QLatin1Char('-');
    }
    QCOMPARE(touched, QStringLiteral("--xxx-"));
    QCOMPARE(job.writtenSize(), job.toJson().size());
}

// The record keeps a page as its text: read back, it is what was given, fields that an
// update would refuse from a file included.
void TestJobRecord::pageComesBackAsItWasGiven()
{
    // No address and a file outside the folder: readJob would refuse the record for this entry,
    // but setPage takes it, as the checks belong to reading a file.
    JobRecord::Page page = entry(QString(), QStringLiteral("../x"));
    page.finalAddress = QStringLiteral("http://site.test/\"\u00e9\u0001");
    page.mediaType = "text/html";
    // 2 to the power of 40 is past 32 bits, so a size cut to an int on the way would show.
    page.size = 1LL << 40;
    // The length is given because the first byte is zero: taken as a C string, the hash would be
    // empty.
    page.sha256 = QByteArray("\x00\xff\x10", 3);
    // Whole seconds in UTC, as the comparison below uses Qt::ISODate, which has no milliseconds.
    page.stored = QDateTime(QDate(2026, 12, 14), QTime(18, 5, 7), Qt::UTC);
    page.etag = "\"e\"";
    page.lastModified = "Mon, 14 Dec 2026 09:30:00 GMT";
    page.parts = QStringList({QStringLiteral("quorvel_files/a.png"), QStringLiteral("x")});
    page.receivedSha256 = QByteArray(32, '\x7f');
    page.state = QStringLiteral("odd");
    page.checked = page.stored.addSecs(60);
    page.goneSince = page.stored.addSecs(30);
    page.versions = {{QStringLiteral("quorvel0-1.htm"), page.stored, 5, QByteArray(32, 'v')}};
    page.charset = "utf-8";
    page.linked = false;
    page.partsStored = false;
    page.cut = true;
    page.scripts = QStringLiteral("odd");
    JobRecord job;
    QVERIFY(job.addPage(entry(QStringLiteral("http://site.test/a"), QStringLiteral("quorvel0.htm"))));
    // An ordinary page is added first and then replaced, so what comes back must hold nothing of
    // the old entry.
    QVERIFY(job.setPage(0, page));
    const JobRecord::Page back = job.page(0);
    // All fields go into one list of strings, so that a failure names the place of the first that
    // differs.
    QCOMPARE(QStringList({back.address, back.finalAddress, back.file, QString::fromLatin1(back.mediaType),
                          QString::number(back.size), QString::fromLatin1(back.sha256.toHex()), back.stored.toString(Qt::ISODate),
                          QString::fromLatin1(back.etag), QString::fromLatin1(back.lastModified), back.parts.join(QLatin1Char('|')),
                          QString::fromLatin1(back.receivedSha256.toHex()), back.state, back.checked.toString(Qt::ISODate),
                          back.goneSince.toString(Qt::ISODate), QString::fromLatin1(back.charset)}),
             QStringList({page.address, page.finalAddress, page.file, QString::fromLatin1(page.mediaType),
                          QString::number(page.size), QString::fromLatin1(page.sha256.toHex()), page.stored.toString(Qt::ISODate),
                          QString::fromLatin1(page.etag), QString::fromLatin1(page.lastModified), page.parts.join(QLatin1Char('|')),
                          QString::fromLatin1(page.receivedSha256.toHex()), page.state, page.checked.toString(Qt::ISODate),
                          page.goneSince.toString(Qt::ISODate), QString::fromLatin1(page.charset)}));
    QCOMPARE(back.versions.size(), 1);
    QCOMPARE(back.versions.at(0).file, page.versions.at(0).file);
    QCOMPARE(back.versions.at(0).stored, page.versions.at(0).stored);
    QCOMPARE(back.versions.at(0).size, 5);
    QCOMPARE(back.versions.at(0).sha256, page.versions.at(0).sha256);
    QCOMPARE(QList<bool>({back.linked, back.partsStored, back.cut}), QList<bool>({false, false, true}));
    QCOMPARE(back.scripts, page.scripts);
    // The lookup by file must follow the replacement: the new name finds entry 0, the old name
    // finds nothing, and the count of files stays at 1 instead of growing to 2.
    QCOMPARE(job.entriesOf(QStringLiteral("../x")), QList<qsizetype>({0}));
    QVERIFY(job.entriesOf(QStringLiteral("quorvel0.htm")).isEmpty());
    QCOMPARE(job.fileCount(), 1);
}

void TestJobRecord::cutPageIsMarked_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("cut") << true;
    QTest::newRow("whole") << false;
}

void TestJobRecord::cutPageIsMarked()
{
    QFETCH(bool, cut);
    JobRecord job;
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    JobRecord::Page stored = entry(QStringLiteral("http://site.test/"), QStringLiteral("quorvel0.htm"));
    stored.cut = cut;
    QVERIFY(job.addPage(stored));
    const QByteArray json = job.toJson();
    // A whole page has no "cut" field at all, so a record without the field reads as whole.
    QCOMPARE(json.contains("\"cut\":true"), cut);
    QVERIFY(!json.contains("\"cut\":false"));
    JobRecord read;
    QString error;
    QVERIFY(read.readJob(json, &error));
    QCOMPARE(read.page(0).cut, cut);
    // Only a true value counts. The string "yes" leaves the page marked as whole and does not
    // refuse the record.
    QVERIFY(read.readJob(record(page(",\"cut\":\"yes\"")), &error));
    QVERIFY(!read.page(0).cut);
}

void TestJobRecord::pageScriptsAreNoted_data()
{
    QTest::addColumn<QString>("scripts");
    QTest::addColumn<QString>("read"); // from a file
    // The first column is what the page is given, the second what a reader of the file gets. They
    // differ only for a word that no fetcher writes.
    QTest::newRow("run") << QStringLiteral("run") << QStringLiteral("run");
    QTest::newRow("keep") << QStringLiteral("keep") << QStringLiteral("keep");
    QTest::newRow("drop") << QStringLiteral("drop") << QStringLiteral("drop");
    QTest::newRow("not an HTML page") << QString() << QString();
    // The writer puts down the word as it is given; it is the reader that drops it. The text
    // therefore holds "scripts" twice here, though the page comes back with none.
    QTest::newRow("unknown word") << QStringLiteral("Run") << QString();
}

void TestJobRecord::pageScriptsAreNoted()
{
    QFETCH(QString, scripts);
    QFETCH(QString, read);
    JobRecord job;
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    JobRecord::Page stored = entry(QStringLiteral("http://site.test/"), QStringLiteral("quorvel0.htm"));
    stored.scripts = scripts;
    QVERIFY(job.addPage(stored));
    // The job's settings name it once; the page once more when it is HTML.
    QCOMPARE(job.toJson().count("\"scripts\""), qsizetype(scripts.isEmpty() ? 1 : 2));
    // The job's setting, which an update takes up.
    JobRecord::Settings settings;
    // A page that is not HTML has no word of its own, so the job's setting is "keep" for that row.
    // In the others both are the same.
    settings.scripts = scripts.isEmpty() ? QStringLiteral("keep") : scripts;
    job.setSettings(settings);
    const QByteArray json = job.toJson();
    JobRecord back;
    QString error;
    QVERIFY(back.readJob(json, &error));
    QCOMPARE(back.page(0).scripts, read);
    // An unknown word ends differently in the two places: the page reads back with no word, the
    // setting as "keep", since a job needs one to go by.
    QCOMPARE(back.settings().scripts, read.isEmpty() ? QStringLiteral("keep") : read);
    // Still the same count: setSettings replaces the setting that toJson wrote by default and adds
    // no second one.
    QCOMPARE(json.count("\"scripts\""), qsizetype(scripts.isEmpty() ? 1 : 2));
}

void TestJobRecord::validatorsAreKeptOnlyWhenSane_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("etag");
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("plain") << status + "ETag: \"x1\"\r\n\r\n" << QByteArray("\"x1\"");
    // Names match in any case, the last header counts, and the spaces around its value are cut off
    // while the W/ of a weak tag stays.
    QTest::newRow("weak, any case, the last") << status + "etag: \"a\"\r\nETAG:   W/\"b\"  \r\n" << QByteArray("W/\"b\"");
    // The whole name has to match: neither a longer one nor one that merely ends in ETag will do.
    QTest::newRow("none") << status + "ETags: \"a\"\r\nX-ETag: \"b\"\r\n" << QByteArray();
    QTest::newRow("empty") << status + "ETag:\r\n" << QByteArray();
    // A control character or a byte outside ASCII drops the whole value. Cutting out the bad bytes
    // would make a tag the server never sent.
    QTest::newRow("a control character") << status + "ETag: \"a\x1b[2J\"\r\n" << QByteArray();
    QTest::newRow("not ASCII") << status + "ETag: \"caf\xc3\xa9\"\r\n" << QByteArray();
    // The limit itself is still allowed; one byte more and the result is empty, not a shortened
    // tag.
    QTest::newRow("at the length limit") << status + "ETag: " + QByteArray(JobRecord::kMaxValidatorLength, 'e') + "\r\n"
                                         << QByteArray(JobRecord::kMaxValidatorLength, 'e');
    QTest::newRow("past it") << status + "ETag: " + QByteArray(JobRecord::kMaxValidatorLength + 1, 'e') + "\r\n" << QByteArray();
}

void TestJobRecord::validatorsAreKeptOnlyWhenSane()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, etag);
    QCOMPARE(JobRecord::validator(header, "etag"), etag);
}

QTEST_APPLESS_MAIN(TestJobRecord)
void TestJobRecord::webArchiveRecordsAreReadWhenSane_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("read"); // the page's record id and file, the WARCs, the WACZ
    // Left open after "file": each row that uses it adds the file's name and the closing brace.
    const QByteArray warc = ",\"warc\":{\"id\":\"<urn:uuid:1>\",\"date\":\"2027-01-04T17:15:00Z\",\"file\":";
    QTest::newRow("an archive's records")
        << record(page(warc + "\"quorvel-1.warc.gz\",\"payloadDigest\":\"sha256:AB\"}"),
                  ",\"warcFiles\":[\"quorvel-1.warc.gz\",\"quorvel-2.warc.gz\"],\"wacz\":\"quorvel-job.wacz\"")
        << "<urn:uuid:1> quorvel-1.warc.gz quorvel-1.warc.gz|quorvel-2.warc.gz quorvel-job.wacz";
    // Three spaces are four empty values. Unlike a page's file, a bad archive name does not refuse
    // the record: the name is dropped, and the id goes with it, as it would point to no file.
    QTest::newRow("a WARC outside the folder")
        << record(page(warc + "\"../x.warc.gz\"}"), ",\"warcFiles\":[\"../x.warc.gz\",\"/etc/passwd\"],\"wacz\":\"../a.wacz\"")
        << "   ";
    // The other way round: the file's name is good, but without a proper id it is dropped too.
    QTest::newRow("a record id that is none") << record(page(",\"warc\":{\"id\":\"x\",\"file\":\"quorvel-1.warc.gz\"}"))
                                              << "   ";
    // The two names alike come back as one, and index.htm is left out because it is no WARC by its
    // name.
    QTest::newRow("a name given twice, not a WARC") << record(page(""), ",\"warcFiles\":[\"a.warc.gz\",\"a.warc.gz\",\"index.htm\"]")
                                                    << "  a.warc.gz ";
}

// The archive's names come back only as plain files of the folder; the page is read all
// the same.
void TestJobRecord::webArchiveRecordsAreReadWhenSane()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, read);
    JobRecord job;
    QString error;
    QVERIFY2(job.readJob(json, &error), qPrintable(error));
    QCOMPARE(job.pageCount(), 1);
    const JobRecord::Page first = job.page(0);
    QCOMPARE(QStringList({QString::fromLatin1(first.warc.id), first.warc.file, job.warcFiles().join(QLatin1Char('|')), job.wacz()})
                 .join(QLatin1Char(' ')),
             read);
    // The date is compared only where the page kept its archive entry; in the other rows there is
    // none.
    if (!first.warc.id.isEmpty())
        QCOMPARE(first.warc.date, QDateTime(QDate(2027, 1, 4), QTime(17, 15), Qt::UTC));
}

void TestJobRecord::journalReadsAsTheRecordItFollows_data()
{
    QTest::addColumn<QString>("journal"); // "whole", "torn", "stale", "bad line", "twice"
    QTest::addColumn<bool>("last");       // the record read is the writer's last; else as before the journal
    QTest::newRow("the whole journal") << "whole" << true;
    QTest::newRow("its last line torn") << "torn" << false;
    QTest::newRow("of a record made whole since") << "stale" << false;
    QTest::newRow("a line that does not read") << "bad line" << false;
    QTest::newRow("applied to a record read with it") << "twice" << true;
}

// The record and its journal read as the writer's record, whatever stopped the writer:
// a torn last line, a journal of an earlier record or a line that does not read leave out
// what they would have said and nothing else.
void TestJobRecord::journalReadsAsTheRecordItFollows()
{
    // Builds a record's text and the journal lines that follow it, spoils one or the other as the
    // row says, and reads them together. The states of the writer kept along the way, base,
    // beforeLast and the last one, are what the result may be.
    QFETCH(QString, journal);
    QFETCH(bool, last);
    JobRecord writer = startedJob();
    const QByteArray base = writer.toJson();
    // The heading ties the journal to this very text by its hash, so it must be made from base
    // before the writer changes again.
    QByteArray lines = JobRecord::journalHeading(sha256(base), writer.failedCount());
    // What startedJob did is in base already. Without this call the first lines taken would tell
    // of it once more.
    writer.clearChanges();
    // Every kind of change, the last of them (b failed) alone in the last line.
    writer.setUpdated(QDateTime::currentDateTimeUtc());
    JobRecord::Page changed = writer.page(0);
    changed.state = QStringLiteral("changed");
    changed.linked = false;
    writer.setPage(0, changed);
    // A second address of the same file, so that the changes to quorvel0.htm further down have two
    // entries to reach.
    writer.addPage(entry(QStringLiteral("http://site.test/a#x"), QStringLiteral("quorvel0.htm")));
    JobRecord::Page part = entry(QStringLiteral("http://site.test/p.png"), QStringLiteral("quorvel_files/p.png"));
    writer.addPart(part);
    writer.updateFile(QStringLiteral("quorvel_files/p.png"), 99, QByteArray(32, 'p'));
    writer.setParts(0, {QStringLiteral("quorvel_files/p.png")});
    writer.addWarcFile(QStringLiteral("quorvel-20270104171500.warc.gz"));
    writer.setWarc(QStringLiteral("quorvel_files/p.png"),
                   {"<urn:uuid:0b7f>", QDateTime(QDate(2027, 1, 4), QTime(17, 15), Qt::UTC),
                    QStringLiteral("quorvel-20270104171500.warc.gz"), "sha256:ABC"});
    // Takes b now, in the lines before the last, so that noting it as failed later makes a single
    // line.
    writer.takeAddress();
    lines += writer.takeChanges();
    // A file rewritten and linked: a line for the file, applied to each of its entries.
    writer.updateFile(QStringLiteral("quorvel0.htm"), 77, QByteArray(32, 'n'));
    writer.markLinked(QStringLiteral("quorvel0.htm"));
    const QByteArray fileLines = writer.takeChanges();
    // Two lines for two calls, though the file has two entries: the line names the file, and the
    // reader finds the entries.
    QCOMPARE(fileLines.count('\n'), 2);
    lines += fileLines;
    QCOMPARE(writer.page(1).size, 77);
    QVERIFY(writer.page(0).linked);
    // Kept before the last change, as this is what must be read when the last line is torn.
    const QByteArray beforeLast = writer.toJson();
    writer.addFailed(QStringLiteral("http://site.test/b"));
    const QByteArray lastLine = writer.takeChanges();
    QCOMPARE(lastLine.count('\n'), 1);
    lines += lastLine;
    // Taking the changes also empties them; otherwise each write would append the earlier lines
    // again.
    QVERIFY(writer.takeChanges().isEmpty());

    QByteArray recordBytes = base;
    // For a row that does not reach the last state this is base, unless a branch below sets it to
    // beforeLast.
    QByteArray expected = last ? writer.toJson() : base;
    if (journal == QLatin1String("torn")) {
        // The last five bytes hold the line's end and a piece of its JSON, so that line cannot be
        // read. The lines before it still count, and the result is beforeLast, not base.
        lines.chop(5);
        expected = beforeLast;
    } else if (journal == QLatin1String("stale")) {
        // The record now has another hash than the one in the heading, so no line of the journal
        // may be applied. It holds most of those changes already.
        recordBytes = beforeLast;
        expected = beforeLast;
    } else if (journal == QLatin1String("bad line")) {
        // The bad line goes in right after the heading. Reading stops there, so the good lines
        // behind it are not applied either and the record stays as base: a later line may rest on
        // one that was lost.
        const qsizetype second = lines.indexOf('\n') + 1;
        lines.insert(second, "{\"page\":7,\"entry\":{}}\n");
    } else if (journal == QLatin1String("twice")) {
        recordBytes = writer.toJson();
    }
    JobRecord read;
    QString error;
    QVERIFY2(read.readJob(recordBytes, &error), qPrintable(error));
    // In the row "twice" the hash is that of base although the record read is the last one. The
    // heading matches, and each line is applied to a record that has its change already.
    read.applyJournal(lines, sha256(journal == QLatin1String("twice") ? base : recordBytes));
    if (journal == QLatin1String("twice")) {
        // Applied again to a record that holds it already, it changes nothing.
        QCOMPARE(QString::fromUtf8(read.toJson()), QString::fromUtf8(writer.toJson()));
        return;
    }
    // A torn last line is what a sudden stop leaves, so it brings no note. A journal of another
    // record or a bad line in the middle does.
    QCOMPARE(read.journalNote().isEmpty(), journal == QLatin1String("whole") || journal == QLatin1String("torn"));
    QCOMPARE(QString::fromUtf8(read.toJson()), QString::fromUtf8(expected));
    // The count of the size must follow changes that come from a journal too, not only those made
    // by a job.
    QCOMPARE(read.writtenSize(), read.toJson().size());
    // Read as it was written, the next write starts from it whole.
    QVERIFY(read.wholeNeeded());
}

// A job's record in its folder: each write appends to the journal, a reader of the folder
// gets the record the job holds, and the end makes it whole with no journal left.
void TestJobRecord::recordFileKeepsAJournalUntilTheEnd()
{
    QTemporaryDir dir;
    auto folder = std::make_shared<OutputFolder>();
    QString error;
    QVERIFY2(folder->open(dir.path(), &error), qPrintable(error));
    JobRecord job = startedJob();
    RecordFile file(folder);
    // Changes are asked for, but there is no record in the folder yet, so this first write puts
    // down the whole record.
    QVERIFY2(file.write(&job, RecordFile::Write::Changes, &error), qPrintable(error));
    const QByteArray first = job.toJson();
    // Gives an empty text when the file cannot be opened, which matches no record, so a missing
    // file fails the comparison.
    const auto onDisk = [&] {
        QFile record(dir.filePath(JobRecord::kFileName));
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    };
    QCOMPARE(onDisk(), first);
    // Odd passes write with Changes and even ones with Durable. After either, the folder must read
    // as the job stands.
    for (int k = 1; k <= 20; ++k) {
        // Two addresses are left from startedJob, so from the third pass on there is none to take,
        // and the call must leave the record sound.
        job.takeAddress();
        job.addPage(entry(QStringLiteral("http://site.test/%1").arg(k), QStringLiteral("quorvel%1.htm").arg(k)));
        QVERIFY2(file.write(&job, k % 2 ? RecordFile::Write::Changes : RecordFile::Write::Durable, &error), qPrintable(error));
        JobRecord read;
        // readFolder reads the record and applies the journal. The path is given with its closing
        // slash.
        QVERIFY2(read.readFolder(dir.path() + QLatin1Char('/'), &error), qPrintable(error));
        QCOMPARE(read.journalNote(), QString());
        QCOMPARE(read.toJson(), job.toJson());
    }
    // The record itself stays as it was first written: the pages went to the journal.
    QCOMPARE(onDisk(), first);
    QVERIFY(QFileInfo::exists(dir.filePath(JobRecord::kJournalName)));
    // A whole write takes in all the changes, so the journal has nothing left to say and is
    // removed. The record on the disk then equals the job's text by itself.
    QVERIFY2(file.write(&job, RecordFile::Write::Whole, &error), qPrintable(error));
    QCOMPARE(onDisk(), job.toJson());
    QVERIFY(!QFileInfo::exists(dir.filePath(JobRecord::kJournalName)));
}

void TestJobRecord::recordFileNamesTheFileThatFailed_data()
{
    QTest::addColumn<bool>("journalStarted"); // a whole write went before the one that fails
    QTest::addColumn<QString>("failed");
    // With no write before it, the one that fails is the first and puts down the record; after
    // one, it appends to the journal.
    QTest::newRow("record") << false << JobRecord::kFileName;
    QTest::newRow("journal") << true << JobRecord::kJournalName;
}

// A failed write says which of the two files it could not write, for the job's message.
void TestJobRecord::recordFileNamesTheFileThatFailed()
{
    QFETCH(bool, journalStarted);
    QFETCH(QString, failed);
    QTemporaryDir dir;
    auto folder = std::make_shared<OutputFolder>();
    QString error;
    QVERIFY2(folder->open(dir.path(), &error), qPrintable(error));
    JobRecord job = startedJob();
    RecordFile file(folder);
    if (journalStarted)
        QVERIFY2(file.write(&job, RecordFile::Write::Changes, &error), qPrintable(error));
    // Without a new page there would be no change to append, and the write would have no reason to
    // fail.
    job.takeAddress();
    job.addPage(entry(QStringLiteral("http://site.test/1"), QStringLiteral("quorvel1.htm")));
    {
        // Past what either file holds now, short of one more entry or the record whole.
        FileSizeLimit small(QFileInfo(dir.filePath(JobRecord::kJournalName)).size() + 8);
        // With no journal QFileInfo gives a size of 0, so the limit is 8 bytes, far too few for
        // the record. The block ends the limit before the results are compared.
        QVERIFY(small.isSet());
        QVERIFY(!file.write(&job, RecordFile::Write::Changes, &error));
    }
    // This is the system's own text for a file past the limit, passed on as it is.
    QCOMPARE(error, QStringLiteral("File too large"));
    QCOMPARE(file.failedName(), failed);
}

// What a long job writes of its record grows with its pages, not with their square.
void TestJobRecord::recordFileWritesLittleMoreThanTheRecord()
{
    QTemporaryDir dir;
    auto folder = std::make_shared<OutputFolder>();
    QString error;
    QVERIFY2(folder->open(dir.path(), &error), qPrintable(error));
    JobRecord job;
    job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    constexpr int kPages = 3000;
    QStringList addresses;
    for (int k = 0; k < kPages; ++k)
        addresses << QStringLiteral("http://site.test/%1").arg(k);
    // All the addresses are there from the first write, so the first record is already long.
    job.setAddresses(addresses);
    RecordFile file(folder);
    QVERIFY(file.write(&job, RecordFile::Write::Changes, &error));
    // Two writes a page make 6000 in all. If each wrote the whole record, the bytes would come to
    // thousands of records, not a few.
    for (int k = 0; k < kPages; ++k) {
        job.takeAddress();
        job.addPage(entry(addresses.at(k), QStringLiteral("quorvel%1.htm").arg(k)));
        QVERIFY(file.write(&job, RecordFile::Write::Changes, &error));
        // Pages are added in order, so page k is the one just stored. Changing it after it was
        // written sends its entry to the journal a second time.
        job.setParts(k, {});
        QVERIFY(file.write(&job, RecordFile::Write::Changes, &error));
    }
    // The last write makes the record whole, and its bytes count towards the total compared below.
    QVERIFY(file.write(&job, RecordFile::Write::Whole, &error));
    const qint64 record = job.toJson().size();
    // Each entry twice in the journal, the first record, the last: about three records.
    QVERIFY2(file.bytesWritten() < 4 * record, qPrintable(QStringLiteral("%1 bytes written for a record of %2").arg(file.bytesWritten()).arg(record)));
    JobRecord read;
    QVERIFY2(read.readFolder(dir.path() + QLatin1Char('/'), &error), qPrintable(error));
    // Little writing must not mean that something was left out: the folder still reads back with
    // all 3000 pages.
    QCOMPARE(read.pageCount(), qsizetype(kPages));
}

#include "tst_jobrecord.moc"
