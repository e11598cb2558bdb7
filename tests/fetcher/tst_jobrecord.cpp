/*
 * Feeds JSON texts to JobRecord::readJob() and compares the outcome: a refused record must give
 * its exact reason and leave no pages, an accepted one must yield the expected values. A second
 * test takes three addresses through takeAddress(), addPage() and addFailed(), checks which count
 * as not stored, and repeats the check after toJson() and readJob(). The small builders in the
 * unnamed namespace supply an acceptable record, so that a row can spoil a single field.
 */
#include <QtTest>

#include "jobrecord.h"

// The job's record as an update reads it back: a file of the folder like any other, so
// whatever it holds names no file outside the folder and puts no line into a request.
class TestJobRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAJobToUpdate_data();
    void readsAJobToUpdate();
    void listsWhatIsNotStored();
};

namespace {

// Both arguments are pasted into the text as they are, so a non-empty "more" has to begin with its
// own comma.
QByteArray record(const QByteArray& pages, const QByteArray& more = QByteArray())
{
    return "{\"format\":\"quorvel-job\",\"version\":1,\"title\":\"T\",\"index\":\"index.htm\"" + more + ",\"pages\":[" + pages
           + "]}";
}

// The address and file given here are accepted, so when a row built on this is refused, the cause
// is in the added fields. These too begin with a comma.
QByteArray page(const QByteArray& fields)
{
    return "{\"address\":\"http://site.test/a\",\"file\":\"quorvel0.htm\"" + fields + "}";
}

} // namespace

void TestJobRecord::readsAJobToUpdate_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // "" when read
    QTest::addColumn<QString>("read");  // pages, then the first page's size, ETag, versions, then the settings' time-out and place
    // Read as one page of size 12, an ETag whose quotes belong to its value, one version, a
    // time-out of 5 and place 0 for "top".
    QTest::newRow("a record") << record(page(",\"size\":12,\"etag\":\"\\\"v1\\\"\",\"versions\":[{\"file\":\"quorvel0-20261215T0130.htm\"}]"),
                                        ",\"settings\":{\"timeout\":5,\"original\":\"top\"}")
                              << "" << "1 12 \"v1\" 1 5 0";
    // The ETag is empty, so joining with spaces leaves two in a row; 30 and 1 are the settings of
    // a record that has none.
    QTest::newRow("an older record, no settings") << record(page("")) << "" << "1 0  0 30 1";
    // JSON allows such a number, but no 64-bit integer holds it. It reads as 0, like a missing
    // size, and the rest of the record still counts.
    QTest::newRow("a size past any integer") << record(page(",\"size\":1e62")) << "" << "1 0  0 30 1";
    QTest::newRow("a negative size") << record(page(",\"size\":-5")) << "" << "1 0  0 30 1";
    QTest::newRow("a time-out past a day") << record(page(""), ",\"settings\":{\"timeout\":1e62}") << "" << "1 0  0 30 1";
    // Parsing turns the escapes into a real CR and LF. The whole ETag is then dropped, not cut at
    // the line end, and the page stays.
    QTest::newRow("a validator of two lines") << record(page(",\"etag\":\"a\\r\\nCookie: x\"")) << "" << "1 0  0 30 1";
    QTest::newRow("a version outside the folder") << record(page(",\"versions\":[{\"file\":\"../old.htm\"}]"))
                                                  << "an entry names no file of the folder" << "";
    QTest::newRow("a file outside the folder")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"../x.htm\"}") << "an entry names no file of the folder" << "";
    // An update replaces and keeps copies of what a record names: only the fetcher's own names.
    QTest::newRow("a file the fetcher never names")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"thesis.txt\"}") << "an entry names no file of the folder" << "";
    // The name begins like an accepted one, so a check of its start alone would let it through.
    QTest::newRow("a page file with a path's letters")
        << record("{\"address\":\"http://site.test/a\",\"file\":\"quorvel1.htm/x\"}") << "an entry names no file of the folder"
        << "";
    QTest::newRow("an earlier copy the fetcher never names")
        << record(page(",\"versions\":[{\"file\":\"notes.txt\"}]")) << "an entry names no file of the folder" << "";
    QTest::newRow("a part list naming a file outside quorvel_files")
        << record(page(",\"parts\":[\"thesis.txt\"]")) << "an entry names no file of the folder" << "";
    QTest::newRow("the record as its own index")
        << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"quorvel-job.json\",\"pages\":[]}")
        << "its index file is no name in the folder" << "";
    // This name has neither a slash nor two dots, so looking for those would not catch it.
    QTest::newRow("the folder itself") << record("{\"address\":\"http://site.test/a\",\"file\":\".\"}")
                                       << "an entry names no file of the folder" << "";
    QTest::newRow("a part outside its folder")
        << record(page(""), ",\"requisites\":[{\"address\":\"http://site.test/p.png\",\"file\":\"p.png\"}]")
        << "an entry names no file of the folder" << "";
    QTest::newRow("an index in another folder") << QByteArray("{\"format\":\"quorvel-job\",\"index\":\"../index.htm\",\"pages\":[]}")
                                                << "its index file is no name in the folder" << "";
    QTest::newRow("another program's JSON") << QByteArray("{\"pages\":[]}") << "it is no job record" << "";
    QTest::newRow("no JSON") << QByteArray("quorvel") << "it is no job record" << "";
}

void TestJobRecord::readsAJobToUpdate()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(QString, read);
    JobRecord job;
    QString reason;
    QCOMPARE(job.readJob(json, &reason), error.isEmpty());
    QCOMPARE(reason, error);
    if (!error.isEmpty()) {
        // A refusal leaves no page behind, so page(0) below would have nothing to refer to.
        QCOMPARE(job.pageCount(), 0);
        return;
    }
    const JobRecord::Page& first = job.page(0);
    QCOMPARE(QStringList({QString::number(job.pageCount()), QString::number(first.size), QString::fromLatin1(first.etag),
                          QString::number(first.versions.size()), QString::number(job.settings().timeoutSeconds),
                          QString::number(job.settings().originalPagePosition)})
                 .join(QLatin1Char(' ')),
             read);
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
    stored.finalAddress = QStringLiteral("http://site.test/a/");
    stored.file = QStringLiteral("quorvel0.htm");
    job.addPage(stored);
    // Neither b nor c has been taken yet: an address still waiting counts as not stored, just as a
    // failed one does further down.
    QCOMPARE(job.notStored(), QStringList({b, c}));
    job.takeAddress();
    job.addFailed(b);
    job.takeAddress();
    job.addFailed(c);
    QCOMPARE(job.notStored(), QStringList({b, c}));
    // One stored page and two failed addresses: an update goes over them all.
    QCOMPARE(job.updateCount(), 3);

    JobRecord read;
    QString error;
    QVERIFY(read.readJob(job.toJson(), &error));
    QCOMPARE(read.notStored(), QStringList({b, c}));
    // The page's own address and its final address are left out, as are the empty string, the
    // number and the null, so c remains. The object still held b from the read before, so this
    // also shows that reading replaces the list.
    QVERIFY(read.readJob(record(page(",\"finalAddress\":\"http://site.test/a/\""),
                                ",\"notStored\":[\"http://site.test/a\",\"\",5,null,\"http://site.test/a/\",\"http://site.test/c\"]"),
                         &error));
    QCOMPARE(read.notStored(), QStringList{c});
}

QTEST_APPLESS_MAIN(TestJobRecord)
#include "tst_jobrecord.moc"
