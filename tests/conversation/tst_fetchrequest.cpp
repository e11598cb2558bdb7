/*
 * Checks the text form of a fetch job: FetchRequest::build joins a directory, the options and the
 * shown rows into one string with a bar after each field, and FetchRequest::decode takes such a
 * string apart into a FetchJob or names the field that stopped it. The build test pins the exact
 * text, the round trip feeds that text back into decode, and the failure tests hand decode strings
 * written by hand. ClockSeconds, which counts seconds within one day, is tested here too. The
 * tests share no state, so each can run alone.
 */
#include <QtTest>

#include "clockseconds.h"
#include "fetchrequest.h"

// Qt Test finds the tests through the meta-object: it runs the private slots in the order they are
// declared, and a slot whose name ends in _data fills the table that the slot of the same name
// then runs through, once a row.
class TestFetchRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsTheFieldString_data();
    void buildsTheFieldString();
    void roundTrip_data();
    void roundTrip();
    void parsingFailures_data();
    void parsingFailures();
    void numbersOutOfRangeAreNamed_data();
    void numbersOutOfRangeAreNamed();
    void clockAcrossMidnight_data();
    void clockAcrossMidnight();
};

// Expected strings are written out whole, so a change in the order or spelling of a field fails
// here even when build and decode change together and the round trip still passes.
void TestFetchRequest::buildsTheFieldString_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected");
    // An address ends at the row's first space, which drops the dashes and the caption. The second
    // row keeps its 40 letters whole, and the third, without a space, is taken as it stands.
    QTest::newRow("rows cut at their first space")
        << "/home/u/dl" << QStringList{"http://a/x.htm ---------- A caption", "http://b/" + QString(40, 'y') + " --- B", "http://c/"}
        << "/home/u/dl|proxy.lan|8080|True||123456|1|False|index.htm|True|False|drop|True|http://a/x.htm|http://b/" + QString(40, 'y') + "|http://c/|";
    // build leaves the directory as given, with or without its final slash; adding a missing one
    // is decode's part, which roundTrip checks.
    QTest::newRow("directory as shown") << "/home/u/dl/" << QStringList{"only"}
                                        << "/home/u/dl/|proxy.lan|8080|True||123456|1|False|index.htm|True|False|drop|True|only|";
    // The bar separates fields, so one inside an address is written as %7C; left as it is, it
    // would cut the address in two for decode.
    QTest::newRow("a bar inside an address") << "/d" << QStringList{"http://a/?x=1|2 cap"}
                                             << "/d|proxy.lan|8080|True||123456|1|False|index.htm|True|False|drop|True|http://a/?x=1%7C2|";
    // Without rows the string ends right after the bar that closes the thirteenth field, the web
    // archive flag.
    QTest::newRow("no rows") << "/d" << QStringList{} << "/d|proxy.lan|8080|True||123456|1|False|index.htm|True|False|drop|True|";
}

// The options are the same for each row of the table, so the rows differ just in the directory and
// the addresses. The flags alternate between true and false where they stand side by side, so two
// neighbours swapped in the string would show.
void TestFetchRequest::buildsTheFieldString()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    FetchOptions options;
    options.proxyName = QStringLiteral("proxy.lan");
    options.proxyPort = 8080;
    options.useProxy = true;
    options.linkTimeout = QString();          // an empty box is sent empty
    options.maxDownloadSize = QStringLiteral("123456");
    options.originalPage = 1;
    options.adjustImageLinks = false;
    options.indexFileName = QStringLiteral("index.htm");
    options.linkPages = true;
    options.storeRequisites = false;
    options.scripts = QStringLiteral("drop");
    options.warc = true;
    QCOMPARE(FetchRequest::build(directory, options, rows), expected);
}

// The directories cover both sides of the slash rule: "/home/u/dl" comes back with a slash added,
// while "/" already ends in one and must not become "//". The three rows also take the three words
// for page scripts through once each.
void TestFetchRequest::roundTrip_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("flags");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("decodedDirectory");
    QTest::addColumn<QString>("scripts");
    QTest::newRow("slash added") << "/home/u/dl" << true << QStringList{"http://a/ x", "http://b/"} << "/home/u/dl/" << "run";
    QTest::newRow("slash kept") << "/" << false << QStringList{"http://a/"} << "/" << "keep";
    QTest::newRow("no addresses") << "/tmp" << false << QStringList{} << "/tmp/" << "drop";
}

// Sends options through build and decode and compares the job field by field. Text options come
// back as numbers here: the time-out "30" must be the number 30 and the size "67108864" the number
// 67108864, which is also the largest size decode takes.
void TestFetchRequest::roundTrip()
{
    QFETCH(QString, directory);
    QFETCH(bool, flags);
    QFETCH(QStringList, rows);
    QFETCH(QString, decodedDirectory);
    QFETCH(QString, scripts);
    FetchOptions options;
    options.proxyName = QStringLiteral("p");
    options.proxyPort = 3128;
    options.useProxy = flags;
    options.linkTimeout = QStringLiteral("30");
    options.maxDownloadSize = QStringLiteral("67108864");
    options.originalPage = 0;
    // The flags take opposite values in turn along the string, so decode reading one flag from its
    // neighbour's place fails in each row.
    options.adjustImageLinks = !flags;
    options.indexFileName = QStringLiteral("my index.htm");
    options.linkPages = flags;
    options.storeRequisites = !flags;
    options.scripts = scripts;
    options.warc = flags;
    const QString request = FetchRequest::build(directory, options, rows);

    FetchJob job;
    // Filled beforehand so that the comparison after decode proves a success empties it, rather
    // than leaves it alone.
    QString field = QStringLiteral("untouched");
    QVERIFY(FetchRequest::decode(request, &job, &field));
    QCOMPARE(field, QString());
    QCOMPARE(job.directory, decodedDirectory);
    QCOMPARE(job.proxyName, QStringLiteral("p"));
    QCOMPARE(job.proxyPort, 3128);
    QCOMPARE(job.useProxy, flags);
    QCOMPARE(job.timeoutSeconds, 30);
    QCOMPARE(job.maxDownloadBytes, 67108864);
    QCOMPARE(job.originalPagePosition, 0);
    QCOMPARE(job.adjustImageLinks, !flags);
    QCOMPARE(job.indexFileName, QStringLiteral("my index.htm"));
    QCOMPARE(job.linkPages, flags);
    QCOMPARE(job.storeRequisites, !flags);
    QCOMPARE(job.scripts, scripts);
    QCOMPARE(job.warc, flags);
    QCOMPARE(job.linkCount, rows.size());
    QString addresses;
    for (const QString& row : rows)
        addresses += FetchRequest::rowAddress(row) + QLatin1Char('|');
    QCOMPARE(job.addresses, addresses);
}

// Each row is sound up to one field, and decode must name that first field it cannot take. The
// fields before it show what is accepted: port 0, and "tRUE", "false" or "FALSE" in any mix of
// capitals.
void TestFetchRequest::parsingFailures_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("field");
    QTest::newRow("empty") << "" << "directory name";
    QTest::newRow("no proxy name") << "/d|" << "proxy name";
    QTest::newRow("no port") << "/d|p|" << "proxy port";
    QTest::newRow("empty port") << "/d|p||True|30|100|0|False|i|True|" << "proxy port";
    // A port past 65535 is named like one that is no number, and, as the test below checks for
    // each row here, without a message about its range.
    QTest::newRow("port beyond range") << "/d|p|70000|True|30|100|0|False|i|True|" << "proxy port";
    QTest::newRow("use proxy yes") << "/d|p|0|yes|30|100|0|False|i|True|" << "use proxy";
    QTest::newRow("use proxy empty") << "/d|p|0||30|100|0|False|i|True|" << "use proxy";
    QTest::newRow("empty time-out") << "/d|p|0|tRUE||100|0|False|i|True|" << "link timeout";
    QTest::newRow("time-out no number") << "/d|p|0|false|3x|100|0|False|i|True|" << "link timeout";
    QTest::newRow("empty size") << "/d|p|0|false|30||0|False|i|True|" << "max download filesize";
    // Twenty digits are more than a 64-bit integer holds, so the number cannot be read at all.
    // That is told apart from a number that can be read but is too large, which
    // numbersOutOfRangeAreNamed covers.
    QTest::newRow("huge size") << "/d|p|0|false|30|99999999999999999999|0|False|i|True|" << "max download filesize";
    QTest::newRow("position") << "/d|p|0|false|30|100|top|False|i|True|" << "original page location";
    QTest::newRow("adjust") << "/d|p|0|false|30|100|0|maybe|i|True|" << "adjust image links";
    // The text "i" is there but the bar after it is not: a field counts just when its closing bar
    // is found.
    QTest::newRow("no index name") << "/d|p|0|false|30|100|0|FALSE|i" << "index filename";
    QTest::newRow("no link pages") << "/d|p|0|false|30|100|0|FALSE|i|True" << "link pages";
    QTest::newRow("link pages empty") << "/d|p|0|false|30|100|0|FALSE|i||http://a/|" << "link pages";
    QTest::newRow("link pages yes") << "/d|p|0|false|30|100|0|FALSE|i|yes|http://a/|" << "link pages";
    QTest::newRow("link pages as a number") << "/d|p|0|false|30|100|0|FALSE|i|1|http://a/|" << "link pages";
    // A request with fewer option fields than decode expects puts an address where a flag or word
    // belongs. It must be refused there, not read with its fields shifted; the ten, eleven and
    // twelve field rows check the same for the later fields.
    QTest::newRow("nine fields: an address where link pages belongs")
        << "/d|p|0|false|30|100|0|False|index.htm|http://a/|" << "link pages";
    QTest::newRow("no store requisites") << "/d|p|0|false|30|100|0|FALSE|i|True|True" << "store requisites";
    QTest::newRow("store requisites empty") << "/d|p|0|false|30|100|0|FALSE|i|True||http://a/|" << "store requisites";
    QTest::newRow("store requisites as a number") << "/d|p|0|false|30|100|0|FALSE|i|True|1|http://a/|"
                                                  << "store requisites";
    QTest::newRow("ten fields: an address where store requisites belongs")
        << "/d|p|0|false|30|100|0|False|index.htm|False|http://a/|" << "store requisites";
    QTest::newRow("no page scripts") << "/d|p|0|false|30|100|0|FALSE|i|True|True|" << "page scripts";
    QTest::newRow("page scripts empty") << "/d|p|0|false|30|100|0|FALSE|i|True|True||False|http://a/|" << "page scripts";
    QTest::newRow("page scripts another word") << "/d|p|0|false|30|100|0|FALSE|i|True|True|render|False|http://a/|"
                                               << "page scripts";
    QTest::newRow("page scripts as a flag") << "/d|p|0|false|30|100|0|FALSE|i|True|True|True|False|http://a/|"
                                            << "page scripts";
    QTest::newRow("eleven fields: an address where page scripts belong")
        << "/d|p|0|false|30|100|0|False|index.htm|False|True|http://a/|" << "page scripts";
    QTest::newRow("no web archive") << "/d|p|0|false|30|100|0|FALSE|i|True|True|run|" << "web archive";
    QTest::newRow("web archive empty") << "/d|p|0|false|30|100|0|FALSE|i|True|True|keep||http://a/|" << "web archive";
    QTest::newRow("web archive as a number") << "/d|p|0|false|30|100|0|FALSE|i|True|True|drop|0|http://a/|"
                                             << "web archive";
    QTest::newRow("twelve fields: an address where web archive belongs")
        << "/d|p|0|false|30|100|0|False|index.htm|False|True|keep|http://a/|" << "web archive";
}

// Besides the field's name, decode must leave the range message empty here, since none of these
// values is a readable time-out or size outside its range. The message starts as "untouched" to
// prove that decode clears it.
void TestFetchRequest::parsingFailures()
{
    QFETCH(QString, request);
    QFETCH(QString, field);
    FetchJob job;
    QString failed;
    QString outOfRange = QStringLiteral("untouched");
    QVERIFY(!FetchRequest::decode(request, &job, &failed, &outOfRange));
    QCOMPARE(failed, field);
    QCOMPARE(outOfRange, QString());
}

// Both ends of each range are tried from inside and outside: 1 to 86400 seconds, a day of 24 x 60
// x 60, and 1 to 67108864 bytes, which is 64 x 1024 x 1024.
void TestFetchRequest::numbersOutOfRangeAreNamed_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("field");     // "" when the request is taken
    QTest::newRow("smallest") << "1" << "1" << "";
    QTest::newRow("largest") << "86400" << "67108864" << "";
    QTest::newRow("no time at all") << "0" << "100" << "link timeout";
    QTest::newRow("longer than a day") << "86401" << "100" << "link timeout";
    QTest::newRow("nothing to store") << "30" << "0" << "max download filesize";
    QTest::newRow("negative size") << "30" << "-5" << "max download filesize";
    QTest::newRow("past the page limit") << "30" << "67108865" << "max download filesize";
    // 1099511627776 is 2 to the power of 40: too large for 32 bits but readable in 64, so it must
    // be reported as out of range and not be cut down to a small number that would pass.
    QTest::newRow("a terabyte") << "30" << "1099511627776" << "max download filesize";
}

void TestFetchRequest::numbersOutOfRangeAreNamed()
{
    QFETCH(QString, timeout);
    QFETCH(QString, size);
    QFETCH(QString, field);
    // The rest of the request is valid, so a refusal can come from these two numbers alone. Both
    // are put in by one arg call, which fills %1 and %2 together.
    const QString request = QStringLiteral("/d|p|0|false|%1|%2|0|False|i|True|False|keep|False|http://a/|").arg(timeout, size);
    FetchJob job;
    QString failed;
    QString outOfRange;
    // An empty expected field stands for a request that is taken, so decode must return true in
    // just those rows.
    QCOMPARE(FetchRequest::decode(request, &job, &failed, &outOfRange), field.isEmpty());
    QCOMPARE(failed, field);
    if (field.isEmpty()) {
        QCOMPARE(QString::number(job.timeoutSeconds), timeout);
        QCOMPARE(QString::number(job.maxDownloadBytes), size);
        QCOMPARE(outOfRange, QString());
    } else {
        QCOMPARE(outOfRange, field == QLatin1String("link timeout")
                                 ? QStringLiteral("The link timeout takes a number of seconds from 1 to 86400")
                                 : QStringLiteral("The max download filesize takes a number of bytes from 1 to 67108864"));
    }
}

// The clock starts again at 0 at midnight, so a later time can be the smaller number. From 86395
// to 4 there are 5 seconds left of the old day and 4 of the new one, 9 in all; plain subtraction
// would give -86391.
void TestFetchRequest::clockAcrossMidnight_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("elapsed");
    QTest::newRow("same second") << qint64(500) << qint64(500) << qint64(0);
    QTest::newRow("later") << qint64(500) << qint64(510) << qint64(10);
    QTest::newRow("past midnight") << qint64(86395) << qint64(4) << qint64(9);
}

void TestFetchRequest::clockAcrossMidnight()
{
    QFETCH(qint64, start);
    QFETCH(qint64, now);
    QFETCH(qint64, elapsed);
    QCOMPARE(ClockSeconds::howLong(start, now), elapsed);
    // howLong works on seconds of a day, so now must stay from 0 up to but not including kDay.
    const qint64 t = ClockSeconds::now();
    QVERIFY(t >= 0 && t < ClockSeconds::kDay);
}

// No test here needs a window, so the program runs on a plain core application and needs no
// display. The class is defined in a .cpp file, which is why its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestFetchRequest)
#include "tst_fetchrequest.moc"
