/*
 * Packs WARC files into a WACZ package and lets outside tools judge it: a Python script for the
 * package as a whole and warcio for the index. init() gives each test an empty folder; a test
 * fills it, mostly through writeWarc(), calls WaczWriter::write() and passes the result to
 * checked(), whose JSON holds the verdict beside the index lines, pages and package data. The key
 * test stops earlier and asks CdxjIndex for the lines directly. Expected counts follow from the
 * records written: one index line for a response, revisit or resource, none for the info and
 * request records.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "cdxjindex.h"
#include "outputfolder.h"
#include "waczwriter.h"
#include "warcfixture.h"
#include "warcreader.h"
#include "warcwriter.h"

namespace {

const QDateTime kDate = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// waczcheck.py's verdict on path.
QJsonObject checked(const QString& path)
{
    // A timeout or output that is not JSON ends in an empty object, whose "ok" reads as false, so
    // callers need no separate check.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + QStringLiteral("/tests/archive/waczcheck.py"), path});
    if (!python.waitForFinished(120000))
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class TestWaczWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void package();
    void damagedWarcIndexedAsFarAsItReads();
    void failureKeepsTheEarlierFile();
    void keysAsWarcioMakesThem();
    void thousandPages();
    void entriesPastZip32();

private:
    // A WARC of count pages "http://a.test/<k>" (the last also revisited), as a job writes it.
    void writeWarc(const QString& name, int count, bool revisit = false);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Held by pointer so that init() can replace it; the old folder is deleted with its files, and
    // m_folder has to be opened anew on the new path.
    std::unique_ptr<QTemporaryDir> m_dir;
    OutputFolder m_folder;
};

void TestWaczWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QString error;
    QVERIFY2(m_folder.open(m_dir->path(), &error), qPrintable(error));
    // Skipping inside init() skips the test that was about to run.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 reads the packages back");
}

void TestWaczWriter::writeWarc(const QString& name, int count, bool revisit)
{
    WarcWriter writer;
    QString error;
    QVERIFY2(writer.open(m_folder, name, &error), qPrintable(error));
    writer.writeInfo({{"software", "Quorvel test"}});
    WarcWriter::ExchangeIds last;
    for (int k = 0; k < count; ++k) {
        WarcExchange exchange;
        exchange.targetUri = QStringLiteral("http://www.a.test/%1?b=1&a=2").arg(k);
        exchange.date = kDate.addSecs(k);
        exchange.requestHeader = "GET / HTTP/1.1\r\n\r\n";
        exchange.responseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
        const QByteArray body = "<title>" + QByteArray::number(k) + "</title>";
        exchange.payload = warcPayloadOf(body);
        exchange.payloadSize = body.size();
        last = writer.writeExchange(exchange);
        if (revisit && k == count - 1) {
            // The exchange is reused, so its date moves on to give the revisit a timestamp of its
            // own, and the body and its size are emptied, as a 304 carries none.
            exchange.date = kDate.addSecs(k + 1000);
            exchange.responseHeader = "HTTP/1.1 304 Not Modified\r\n\r\n";
            exchange.payload = {};
            exchange.payloadSize = 0;
            // Ties the revisit to the full response by record id, address, date and payload
            // digest, which is why last is kept across the loop.
            writer.writeRevisit(exchange, WarcWriter::kServerNotModified,
                                {last.response, exchange.targetUri, kDate.addSecs(k), last.payloadDigest});
            const QByteArray dom = "<html>done</html>";
            writer.writeResource(QStringLiteral("urn:dom:") + exchange.targetUri, kDate, "text/html", warcPayloadOf(dom), dom.size(),
                                 last.response);
        }
    }
    QVERIFY(writer.close(&error));
}

// A package replay tools take: stored entries whose CRCs, sizes and digests match, a
// sorted index whose every line finds its record, the pages and the data package.
void TestWaczWriter::package()
{
    writeWarc(QStringLiteral("a.warc.gz"), 3, true);
    QList<WaczWriter::Page> pages;
    // The quotes in the title have to be escaped in the pages' JSON lines and come back intact.
    for (int k = 0; k < 3; ++k)
        pages.append({QStringLiteral("http://www.a.test/%1?b=1&a=2").arg(k), QStringLiteral("Page \"%1\"").arg(k), kDate.addSecs(k)});
    QString error;
    QVERIFY2(WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), {QStringLiteral("a.warc.gz")}, pages,
                               QStringLiteral("A job"), &error),
             qPrintable(error));
    const QJsonObject result = checked(path(QStringLiteral("quorvel-job.wacz")));
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("why")).toString()));
    // The order counts too: the digest file comes last, since it covers datapackage.json, which in
    // turn lists the three files before it.
    QCOMPARE(result.value(QStringLiteral("names")).toVariant().toStringList(),
             QStringList({QStringLiteral("archive/a.warc.gz"), QStringLiteral("indexes/index.cdxj"), QStringLiteral("pages/pages.jsonl"),
                          QStringLiteral("datapackage.json"), QStringLiteral("datapackage-digest.json")}));
    const QJsonObject package = result.value(QStringLiteral("package")).toObject();
    QCOMPARE(package.value(QStringLiteral("profile")).toString(), QStringLiteral("data-package"));
    QCOMPARE(package.value(QStringLiteral("wacz_version")).toString(), QStringLiteral("1.1.1"));
    QCOMPARE(package.value(QStringLiteral("title")).toString(), QStringLiteral("A job"));
    QCOMPARE(package.value(QStringLiteral("software")).toString(), QStringLiteral("Quorvel " QUORVEL_VERSION));
    QVERIFY(QDateTime::fromString(package.value(QStringLiteral("created")).toString(), Qt::ISODate).isValid());
    QCOMPARE(package.value(QStringLiteral("resources")).toArray().size(), 3);

    // Three responses, the revisit and the resource, each finding its own record.
    const QJsonArray index = result.value(QStringLiteral("index")).toArray();
    QCOMPARE(index.size(), 5);
    QFile warc(path(QStringLiteral("a.warc.gz")));
    QVERIFY(warc.open(QIODevice::ReadOnly));
    const QByteArray warcBytes = warc.readAll();
    int revisits = 0;
    for (const QJsonValue& value : index) {
        const QJsonObject line = value.toObject();
        QCOMPARE(line.value(QStringLiteral("filename")).toString(), QStringLiteral("a.warc.gz"));
        // Offsets and lengths are JSON strings in the index; a number would turn into an empty
        // string here and then 0.
        const qint64 offset = line.value(QStringLiteral("offset")).toString().toLongLong();
        const qint64 length = line.value(QStringLiteral("length")).toString().toLongLong();
        // A record is a gzip member of its own, so these bytes alone must unpack to one record.
        // The second next() has to end without an error, which shows the length neither cuts the
        // record short nor reaches into the following one.
        QByteArray member = warcBytes.mid(offset, length);
        QBuffer buffer(&member);
        buffer.open(QIODevice::ReadOnly);
        WarcReader reader;
        reader.start(&buffer);
        WarcRecord record;
        QVERIFY(reader.next(&record));
        QVERIFY(!reader.next(&record) && reader.error().isEmpty());
        QCOMPARE(line.value(QStringLiteral("url")).toString().toUtf8(), record.targetUri);
        // Year to second without separators, such as 20260304050607 for the first page.
        QCOMPARE(line.value(QStringLiteral("timestamp")).toString().size(), 14);
        // Its address is a urn:dom: one, so the host and query checks below do not fit it.
        if (record.type == "resource")
            continue;
        QVERIFY2(line.value(QStringLiteral("key")).toString().startsWith(QLatin1String("test,a)/")),
                 qPrintable(line.value(QStringLiteral("key")).toString()));
        QVERIFY(line.value(QStringLiteral("key")).toString().endsWith(QLatin1String("?a=2&b=1")));
        if (record.type == "revisit") {
            ++revisits;
            QCOMPARE(line.value(QStringLiteral("mime")).toString(), QStringLiteral("warc/revisit"));
            QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("304"));
        } else {
            QCOMPARE(line.value(QStringLiteral("mime")).toString(), QStringLiteral("text/html"));
            QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("200"));
            QCOMPARE(line.value(QStringLiteral("digest")).toString().toUtf8(), record.payloadDigest);
        }
    }
    QCOMPARE(revisits, 1);

    // warcio's own index of the WARC finds the same records at the same places, by the same keys.
    if (WarcFixture::warcioMissing().isEmpty()) {
        // Only this comparison is left out when warcio is not installed; the checks around it
        // still count.
        QList<QByteArray> theirs;
        QProcess warcio;
        warcio.start(WarcFixture::toolsDir() + QStringLiteral("/node_modules/.bin/warcio"),
                     {QStringLiteral("cdx-index"), path(QStringLiteral("a.warc.gz"))});
        QVERIFY(warcio.waitForFinished(60000));
        QCOMPARE(warcio.exitCode(), 0);
        QList<QByteArray> ours;
        for (const QJsonValue& value : index) {
            const QJsonObject line = value.toObject();
            ours.append((line.value(QStringLiteral("key")).toString() + QLatin1Char(' ') + line.value(QStringLiteral("timestamp")).toString()
                         + QLatin1Char(' ') + line.value(QStringLiteral("offset")).toString() + QLatin1Char(' ')
                         + line.value(QStringLiteral("length")).toString())
                            .toUtf8());
        }
        for (const QByteArray& text : warcio.readAllStandardOutput().split('\n')) {
            if (text.trimmed().isEmpty())
                continue;
            const QList<QByteArray> parts = text.split(' ');
            // The JSON may have spaces of its own, so it is cut from the whole line rather than
            // taken from parts: a key of 17 characters and a timestamp of 14 put its start at 17 +
            // 14 + 2 = 33.
            const QJsonObject json = QJsonDocument::fromJson(text.mid(parts.at(0).size() + parts.at(1).size() + 2)).object();
            // Going through QVariant reads offset and length whether they are strings or numbers.
            theirs.append(parts.at(0) + ' ' + parts.at(1) + ' ' + json.value(QStringLiteral("offset")).toVariant().toByteArray() + ' '
                          + json.value(QStringLiteral("length")).toVariant().toByteArray());
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        QCOMPARE(ours, theirs);
    }

    const QJsonArray seenPages = result.value(QStringLiteral("pages")).toArray();
    // A header line comes before the three pages, so entry 2 below is pages.at(1).
    QCOMPARE(seenPages.size(), 4);
    QCOMPARE(seenPages.at(0).toObject().value(QStringLiteral("format")).toString(), QStringLiteral("json-pages-1.0"));
    QCOMPARE(seenPages.at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("pages"));
    const QJsonObject page = seenPages.at(2).toObject();
    QCOMPARE(page.value(QStringLiteral("url")).toString(), pages.at(1).address);
    QCOMPARE(page.value(QStringLiteral("title")).toString(), pages.at(1).title);
    QCOMPARE(QDateTime::fromString(page.value(QStringLiteral("ts")).toString(), Qt::ISODate), pages.at(1).date);
    QVERIFY(!page.value(QStringLiteral("id")).toString().isEmpty());
}

void TestWaczWriter::damagedWarcIndexedAsFarAsItReads()
{
    writeWarc(QStringLiteral("a.warc.gz"), 2);
    writeWarc(QStringLiteral("b.warc.gz"), 3);
    QString error;
    QList<WarcRecord> records = WarcFixture::ourRecords(path(QStringLiteral("b.warc.gz")), &error);
    // One info record and two for each of three pages; index 5 begins the last pair.
    QCOMPARE(records.size(), 7);
    // Killed half way through its last response.
    QVERIFY(QFile::resize(path(QStringLiteral("b.warc.gz")), records.at(5).offset + records.at(5).length / 2));
    QVERIFY2(WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), {QStringLiteral("a.warc.gz"), QStringLiteral("b.warc.gz")},
                               {}, QStringLiteral("A job"), &error),
             qPrintable(error));
    const QJsonObject result = checked(path(QStringLiteral("quorvel-job.wacz")));
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("why")).toString()));
    // Two from the whole WARC and two from the cut one, whose third response is lost.
    QCOMPARE(result.value(QStringLiteral("index")).toArray().size(), 4);
    QCOMPARE(result.value(QStringLiteral("pages")).toArray().size(), 1);
}

// A WARC that is not there, or not a regular file, fails the package; the one before stays.
void TestWaczWriter::failureKeepsTheEarlierFile()
{
    writeWarc(QStringLiteral("a.warc.gz"), 1);
    QString error;
    QVERIFY(WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), {QStringLiteral("a.warc.gz")}, {}, QStringLiteral("A"), &error));
    QFile before(path(QStringLiteral("quorvel-job.wacz")));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray earlier = before.readAll();
    before.close();
    // The link's target is a good WARC, so only its being a link can make it fail.
    QVERIFY(QFile::link(path(QStringLiteral("a.warc.gz")), path(QStringLiteral("link.warc.gz"))));
    // The bad name comes after a good one, so the call fails with a usable WARC already listed;
    // the title differs too, so a rewritten package could not have the earlier bytes.
    for (const QString& name : {QStringLiteral("missing.warc.gz"), QStringLiteral("link.warc.gz"), QStringLiteral("../a.warc.gz")}) {
        error.clear();
        QVERIFY(!WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), {QStringLiteral("a.warc.gz"), name}, {},
                                   QStringLiteral("B"), &error));
        QVERIFY(!error.isEmpty());
        // Opened again by name each time, so a file put in the old one's place would be read, not
        // the old one.
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), earlier);
        before.close();
    }
}

// The index's keys are those replay tools look addresses up by: warcio's, for addresses
// of every kind a job meets, in their normal form (as the fetcher asks for them).
void TestWaczWriter::keysAsWarcioMakesThem()
{
    const QString missing = WarcFixture::warcioMissing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QStringList addresses = {
        QStringLiteral("http://example.com/"), QStringLiteral("https://www.Example.COM/Path/A.html"),
        QStringLiteral("http://www2.example.com/x"), QStringLiteral("http://example.com:80/a"),
        QStringLiteral("https://a.example.org:8443/a"), QStringLiteral("http://example.com/s?b=2&a=1&a=0"),
        QStringLiteral("http://example.com/s?"), QStringLiteral("http://example.com/s?z&y=1"),
        QStringLiteral("http://127.0.0.1:8080/x"), QStringLiteral("http://a.test/~user/?q=%C3%A9"),
    };
    WarcWriter writer;
    QString error;
    QVERIFY(writer.open(m_folder, QStringLiteral("k.warc.gz"), &error));
    for (const QString& address : addresses) {
        WarcExchange exchange;
        exchange.targetUri = address;
        exchange.date = kDate;
        exchange.requestHeader = "GET / HTTP/1.1\r\n\r\n";
        exchange.responseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        exchange.payload = warcPayloadOf("x");
        exchange.payloadSize = 1;
        writer.writeExchange(exchange);
    }
    QVERIFY(writer.close(&error));
    QList<QByteArray> lines;
    QVERIFY(CdxjIndex::addWarc(m_folder, QStringLiteral("k.warc.gz"), &lines, &error));
    QByteArrayList ours;
    for (const QByteArray& line : lines)
        ours.append(line.left(line.indexOf(' ')));
    QProcess warcio;
    warcio.start(WarcFixture::toolsDir() + QStringLiteral("/node_modules/.bin/warcio"),
                 {QStringLiteral("cdx-index"), path(QStringLiteral("k.warc.gz"))});
    QVERIFY(warcio.waitForFinished(60000));
    QByteArrayList theirs;
    for (const QByteArray& line : warcio.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            theirs.append(line.left(line.indexOf(' ')));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    QCOMPARE(ours, theirs);
}

// The package of a 1,000-page job takes a moment, not minutes: nothing in it grows with
// the square of the records.
void TestWaczWriter::thousandPages()
{
    writeWarc(QStringLiteral("a.warc.gz"), 1000);
    QList<WaczWriter::Page> pages;
    for (int k = 0; k < 1000; ++k)
        pages.append({QStringLiteral("http://www.a.test/%1?b=1&a=2").arg(k), QString::number(k), kDate.addSecs(k)});
    // Started after the WARC is written and read before the checker runs, so only write() is
    // timed.
    QElapsedTimer timer;
    timer.start();
    QString error;
    QVERIFY2(WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), {QStringLiteral("a.warc.gz")}, pages,
                               QStringLiteral("A job"), &error),
             qPrintable(error));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    const QJsonObject result = checked(path(QStringLiteral("quorvel-job.wacz")));
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("why")).toString()));
    QCOMPARE(result.value(QStringLiteral("index")).toArray().size(), 1000);
    QCOMPARE(result.value(QStringLiteral("pages")).toArray().size(), 1001);
}

// More entries than the ZIP's older fields count: the ZIP64 end records say how many.
void TestWaczWriter::entriesPastZip32()
{
    // 65535 is the largest 16-bit number, which the ZIP end record uses to say that the real count
    // is in the ZIP64 record. The files stay empty, as only their number matters, and an empty
    // WARC is packed without failing.
    QStringList names;
    for (int k = 0; k < 65535; ++k) {
        const QString name = QStringLiteral("w%1.warc.gz").arg(k);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        names.append(name);
    }
    QString error;
    QVERIFY2(WaczWriter::write(m_folder, QStringLiteral("quorvel-job.wacz"), names, {}, QStringLiteral("Many"), &error),
             qPrintable(error));
    const QJsonObject result = checked(path(QStringLiteral("quorvel-job.wacz")));
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("why")).toString()));
    // The package adds index, pages, data package and digest. A count cut to 16 bits would read
    // 65539 - 65536 = 3.
    QCOMPARE(result.value(QStringLiteral("entries")).toInt(), 65535 + 4);
}

QTEST_GUILESS_MAIN(TestWaczWriter)
#include "tst_waczwriter.moc"
