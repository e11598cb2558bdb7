/*
 * Checks that archives from WarcWriter read back whole and that damaged or foreign ones end with a
 * reason. QtTest calls init() before each test function and data row, so every run gets an empty
 * temporary folder, which m_folder opens for the writer and the reader. A typical test builds
 * WarcExchange values with exchangeOf(), writes them with writeOne(), then compares the records
 * found with the IDs and digests the writer returned. Several tests then have warcio read the same
 * file, and report a skip when it is missing. Tests of refusal and failure drive the writer or
 * reader directly.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <zlib.h>

#include "filesizelimit.h"
#include "outputfolder.h"
#include "peakmemory.h"
#include "warcfixture.h"
#include "warcreader.h"
#include "warcwriter.h"

namespace {

// Fixed and in UTC, so the stored date can be compared as text: this value has to read back as
// 2026-03-04T05:06:07Z whatever the time zone of the machine.
const QDateTime kDate = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Gives an exchange whose payload source and payloadSize agree. A caller that swaps the payload
// must set the size again, as bigPayloadStreams() does. The request header is the same for any
// uri, since no test compares it with the address.
WarcExchange exchangeOf(const QString& uri, const QByteArray& responseHeader, const QByteArray& body)
{
    WarcExchange exchange;
    exchange.targetUri = uri;
    exchange.date = kDate;
    exchange.ipAddress = QStringLiteral("127.0.0.1");
    exchange.requestHeader = "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n";
    exchange.responseHeader = responseHeader;
    exchange.payload = warcPayloadOf(body);
    exchange.payloadSize = body.size();
    return exchange;
}

// The digest a test expects, hashed here in one go from the plain bytes and put into text by the
// writer's own digestText(). That text form is itself checked against fixed strings in
// digestText().
QByteArray digestOf(const QByteArray& bytes)
{
    return WarcWriter::digestText(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// One gzip member of bytes, as a hostile file would hold it.
QByteArray gzipped(const QByteArray& bytes)
{
    // Zeroed so that zlib sees null allocator fields and uses its own defaults. Adding 16 to the
    // window bits of 15 asks for a gzip wrapper in place of a zlib one.
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the most that one pass can produce, so the single Z_FINISH call below
    // has room to end the stream. A smaller buffer would need a loop.
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the room left over, so size minus avail_out is what was produced; the
    // uninitialized tail has to go, or it would follow the member as garbage.
    out.truncate(out.size() - int(z.avail_out));
    deflateEnd(&z);
    return out;
}

// Builds a record by hand, so that its header can lie about its block. A negative length means the
// block's true size: "abc" gives Content-Length: 3, while a length of 50 is written as 50 over the
// same three bytes. The text in extra goes in unchanged ahead of Content-Length, so each field in
// it must bring its own CR LF. A negative Content-Length can't be made here; the row that needs
// one spells out its header.
QByteArray warcRecord(const QByteArray& type, const QByteArray& block, const QByteArray& extra = {},
                      qint64 length = -1)
{
    return "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: <urn:uuid:1>\r\nWARC-Date: 2026-01-01T00:00:00Z\r\n"
           + extra + "Content-Length: " + QByteArray::number(length < 0 ? block.size() : length) + "\r\n\r\n" + block
           + "\r\n\r\n";
}

} // namespace

// QtTest finds the private slots through the meta-object and pairs a test with the _data slot of
// the same name, so renaming one of a pair means renaming both.
class TestWarcWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void digestText_data();
    void digestText();
    void exchanges_data();
    void exchanges();
    void revisitMetadataResource();
    void identicalPayloadRevisit();
    void cutFile_data();
    void cutFile();
    void hostileFiles_data();
    void hostileFiles();
    void fullDiskKeepsWholeRecords();
    void neverReplaces();
    void fifoRefused();
    void bigPayloadStreams();

private:
    // Returns the path of the finished file, or an empty string when opening or closing failed.
    // When ids is given, the written IDs are appended to it in the order of exchanges.
    QString writeOne(const QList<WarcExchange>& exchanges, QList<WarcWriter::ExchangeIds>* ids = nullptr);

    // Held by pointer so that init() can swap in a new directory; destroying the old one removes
    // it with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    OutputFolder m_folder;
};

// The fresh directory matters because the writer refuses a name that exists, and most tests use
// a.warc.gz. The folder is opened after the directory is made, as it needs the new path.
void TestWarcWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QString error;
    QVERIFY2(m_folder.open(m_dir->path(), &error), qPrintable(error));
}

QString TestWarcWriter::writeOne(const QList<WarcExchange>& exchanges, QList<WarcWriter::ExchangeIds>* ids)
{
    WarcWriter writer;
    QString error;
    if (!writer.open(m_folder, QStringLiteral("a.warc.gz"), &error))
        return {};
    // One info record comes first and each exchange adds a response and a request, so a file from
    // here holds 1 + 2n records: 3 for one exchange, 7 for three.
    writer.writeInfo({{"software", "Quorvel test"}, {"format", "WARC File Format 1.1"}});
    for (const WarcExchange& exchange : exchanges) {
        const WarcWriter::ExchangeIds written = writer.writeExchange(exchange);
        if (ids)
            ids->append(written);
    }
    // The results of the single writes are not looked at above. A failed write still shows here,
    // because close() then returns false, as fullDiskKeepsWholeRecords() checks.
    if (!writer.close(&error))
        return {};
    return m_dir->filePath(QStringLiteral("a.warc.gz"));
}

void TestWarcWriter::digestText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");
    // RFC 4648's base-32 of the digests of "" and "abc".
    QTest::newRow("empty") << QByteArray() << QByteArray("sha256:4OYMIQUY7QOBJGX36TEJS35ZEQT24QPEMSNZGTFESWMRW6CSXBKQ====");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("sha256:XJ4BNP4PAHH6UQKBIDPF3LRCEOYAGYNDSYLXVHFUCD7WD4QACWWQ====");
}

void TestWarcWriter::digestText()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);
    QCOMPARE(digestOf(input), text);
}

// The first six columns are input, where decoded and cut go to the exchange's flags of the same
// meaning. The rest is what must come back: storedUri is the address as it stands in the record,
// and headerHas lists pieces to be found in the stored HTTP header.
void TestWarcWriter::exchanges_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QByteArray>("responseHeader");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QByteArray>("storedUri");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QByteArrayList>("headerHas");

    const QByteArray html = "<html><body>Hello</body></html>";
    QTest::newRow("plain") << "http://a.test/" << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 31\r\n\r\n")
                           << html << false << false << "127.0.0.1" << QByteArray("http://a.test/") << 200
                           << QByteArray("text/html") << QByteArrayList{"Content-Length: 31\r\n"};
    // The body is stored already unpacked, so the reply's own encoding and length no longer fit
    // it. They are kept under X-Archive-Orig- names and a Content-Length of 31, the size of html,
    // is added. The CR LF before that last piece makes it match a line of its own, not the tail of
    // the renamed field.
    QTest::newRow("decoded") << "http://a.test/z" << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\nContent-Type: text/html\r\n\r\n")
                             << html << true << false << "::1" << QByteArray("http://a.test/z") << 200 << QByteArray("text/html")
                             << QByteArrayList{"X-Archive-Orig-Content-Encoding: gzip\r\n", "X-Archive-Orig-Content-Length: 12\r\n",
                                               "\r\nContent-Length: 31\r\n"};
    // The payload is stored without chunk framing, so Transfer-Encoding is renamed too and the
    // length becomes 10, the size of "plain text". A reader that still saw the chunked field would
    // look for chunk sizes in the body.
    QTest::newRow("chunked") << "http://a.test/c" << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n")
                             << QByteArray("plain text") << false << false << "" << QByteArray("http://a.test/c") << 200
                             << QByteArray("text/plain") << QByteArrayList{"X-Archive-Orig-Transfer-Encoding: chunked\r\n", "Content-Length: 10\r\n"};
    // The header comes in with bare LF and must be stored with CR LF. It has no Content-Type, so
    // the media type reads back empty, and the empty body still gets a Content-Length of 0.
    QTest::newRow("redirect, LF only") << "http://a.test/r" << QByteArray("HTTP/1.1 301 Moved\nLocation: /x\n\n") << QByteArray()
                                       << false << false << "" << QByteArray("http://a.test/r") << 301 << QByteArray()
                                       << QByteArrayList{"Location: /x\r\n", "Content-Length: 0\r\n"};
    // The server announced 9999999 bytes and 307200 were kept. The announced length survives under
    // its X-Archive-Orig- name, and the record must read back as truncated.
    QTest::newRow("cut at the limit") << "http://a.test/big" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9999999\r\nContent-Type: application/octet-stream\r\n\r\n")
                                      << QByteArray(300 * 1024, 'b') << false << true << "" << QByteArray("http://a.test/big") << 200
                                      << QByteArray("application/octet-stream") << QByteArrayList{"X-Archive-Orig-Content-Length: 9999999\r\n"};
    // A raw CR LF in the address would end the header line and let the rest pass as a WARC-Type
    // field. Stored, the space becomes %20 and the CR LF %0D%0A, so it stays one line. The IP text
    // carries a line break as well, and the record must still read back whole.
    QTest::newRow("address with CR LF and spaces") << "http://a.test/a b\r\nWARC-Type: evil" << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << html
                                                   << false << false << "1.2.3.4\r\nX: y" << QByteArray("http://a.test/a%20b%0D%0AWARC-Type:%20evil")
                                                   << 200 << QByteArray() << QByteArrayList{};
    // Each é is two bytes in UTF-8, C3 A9, and each byte is escaped by itself, giving %C3%A9.
    QTest::newRow("address past ASCII") << QString::fromUtf8("http://a.test/\xc3\xa9t\xc3\xa9") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << html
                                        << false << false << "" << QByteArray("http://a.test/%C3%A9t%C3%A9") << 200 << QByteArray() << QByteArrayList{};
    // No header pieces are asked for, because the warcio script hands back just the start of a
    // header this long. The media type stands after the long line, so it shows that the reader got
    // past it.
    QTest::newRow("1 MiB header line") << "http://a.test/h" << QByteArray("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(1024 * 1024, 'l') + "\r\nContent-Type: text/html\r\n\r\n")
                                       << html << false << false << "" << QByteArray("http://a.test/h") << 200 << QByteArray("text/html")
                                       << QByteArrayList{};
    // The explicit size is needed because the status line holds a NUL byte, where a conversion
    // from a plain C string would stop.
    QTest::newRow("binary status line") << "http://a.test/bin" << QByteArray("HTTP/1.1 200 \x01\x02\xff\x00OK\r\nContent-Type: text/html\r\n\r\n", 44)
                                        << html << false << false << "" << QByteArray("http://a.test/bin") << 200 << QByteArray("text/html")
                                        << QByteArrayList{};
    // Kept as it is, the inner empty line would end the HTTP header early and push Content-Type
    // into the payload. The row wants the media type found and the payload equal to html, so that
    // line can't survive in the record.
    QTest::newRow("empty line inside the header") << "http://a.test/e" << QByteArray("HTTP/1.1 200 OK\r\n\r\nContent-Type: text/html\r\n\r\n")
                                                  << html << false << false << "" << QByteArray("http://a.test/e") << 200
                                                  << QByteArray("text/html") << QByteArrayList{};
    // With no header given, the status still has to read 200, so the writer must supply a status
    // line of its own.
    QTest::newRow("no status line") << "http://a.test/n" << QByteArray() << html << false << false << "" << QByteArray("http://a.test/n")
                                    << 200 << QByteArray() << QByteArrayList{};
}

// An exchange written reads back as it went, by our reader and by warcio, its digests
// matching the bytes warcio gives.
void TestWarcWriter::exchanges()
{
    QFETCH(QString, uri);
    QFETCH(QByteArray, responseHeader);
    QFETCH(QByteArray, body);
    QFETCH(bool, decoded);
    QFETCH(bool, cut);
    QFETCH(QString, ip);
    QFETCH(QByteArray, storedUri);
    QFETCH(int, status);
    QFETCH(QByteArray, mime);
    QFETCH(QByteArrayList, headerHas);

    WarcExchange exchange = exchangeOf(uri, responseHeader, body);
    exchange.contentDecoded = decoded;
    exchange.cut = cut;
    exchange.ipAddress = ip;
    QList<WarcWriter::ExchangeIds> ids;
    const QString path = writeOne({exchange}, &ids);
    QVERIFY(!path.isEmpty());
    QCOMPARE(ids.size(), 1);
    QCOMPARE(ids.at(0).payloadDigest, digestOf(body));

    QString error;
    const QList<WarcRecord> records = WarcFixture::ourRecords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The info record, the response and the request, in that order.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).type, QByteArray("warcinfo"));
    const WarcRecord& response = records.at(1);
    QCOMPARE(response.type, QByteArray("response"));
    QCOMPARE(response.id, ids.at(0).response);
    QCOMPARE(response.targetUri, storedUri);
    QCOMPARE(response.date, QByteArray("2026-03-04T05:06:07Z"));
    QCOMPARE(response.status, status);
    QCOMPARE(response.mediaType, mime);
    QCOMPARE(response.payloadDigest, digestOf(body));
    QCOMPARE(response.truncated, cut);
    // The records must lie end to end. The response starts where the first record ends, the
    // request where the response ends, and the request ends at the file's size, so no byte belongs
    // to no record.
    QCOMPARE(response.offset, records.at(0).length);
    QCOMPARE(records.at(2).type, QByteArray("request"));
    QCOMPARE(records.at(2).id, ids.at(0).request);
    QCOMPARE(records.at(2).offset, response.offset + response.length);
    QCOMPARE(records.at(2).offset + records.at(2).length, QFileInfo(path).size());

    // Asked after our own reader's checks, so those have run even where the row is then reported
    // as skipped.
    const QString missing = WarcFixture::warcioMissing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QList<QJsonObject> seen = WarcFixture::warcioRecords(path);
    // Three records and a closing object with "end" set, which shows that the script got through
    // the file and did not stop partway.
    QCOMPARE(seen.size(), 4);
    QVERIFY(seen.last().value(QStringLiteral("end")).toBool());
    for (int k = 0; k < 3; ++k) {
        const QJsonObject& record = seen.at(k);
        QVERIFY(record.value(QStringLiteral("whole")).toBool());
        // blockDigest is the one stored in the record and blockDigestNow the one worked out from
        // the bytes just read, so this compares the writer's hash with an independent one.
        QCOMPARE(record.value(QStringLiteral("blockDigest")), record.value(QStringLiteral("blockDigestNow")));
        QCOMPARE(record.value(QStringLiteral("offset")).toInteger(), records.at(k).offset);
    }
    const QJsonObject& seenResponse = seen.at(1);
    QCOMPARE(seenResponse.value(QStringLiteral("uri")).toString().toUtf8(), storedUri);
    QCOMPARE(seenResponse.value(QStringLiteral("payloadDigest")), seenResponse.value(QStringLiteral("payloadDigestNow")));
    QCOMPARE(seenResponse.value(QStringLiteral("payloadSize")).toInteger(), body.size());
    // The response names the request that follows it in the file, so the two can be tied together
    // when read in order.
    QCOMPARE(seenResponse.value(QStringLiteral("concurrentTo")).toString().toUtf8(), ids.at(0).request);
    const QByteArray header = seenResponse.value(QStringLiteral("httpHeader")).toString().toLatin1();
    for (const QByteArray& part : headerHas)
        QVERIFY2(header.contains(part), header.left(300).constData());
    // Exactly one live Content-Length may remain. The first count also hits the renamed field, so
    // that is taken off: the "decoded" row has two hits, one of them renamed, and 2 - 1 is 1.
    if (header.size() < 4096) // the script gives the start of a longer one
        QCOMPARE(header.count("Content-Length:") - header.count("Orig-Content-Length:"), 1);

    // With the HTTP header read, as replay tools read it.
    QList<QByteArray> lines;
    QCOMPARE(WarcFixture::warcioIndex(path, &lines), 0);
    QCOMPARE(lines.size(), 3);
    // The status is accepted as a JSON number or as a string, since either form carries the same
    // value.
    QVERIFY2(lines.at(1).contains("\"http:status\":" + QByteArray::number(status))
                 || lines.at(1).contains("\"http:status\":\"" + QByteArray::number(status)),
             lines.at(1).constData());
}

// Writes one record of each further kind into a single file. The order of the calls fixes the
// indexes used below: info 0, response 1, request 2, revisit 3, metadata 4, resource 5.
void TestWarcWriter::revisitMetadataResource()
{
    WarcWriter writer;
    QString error;
    QVERIFY(writer.open(m_folder, QStringLiteral("a.warc.gz"), &error));
    const QByteArray info = writer.writeInfo({{"software", "Quorvel test"}});
    const QByteArray body = "same body";
    const WarcWriter::ExchangeIds first
        = writer.writeExchange(exchangeOf(QStringLiteral("http://a.test/p"), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", body));
    // A 304 has no body, so the digest in its revisit must come from the first response, not from
    // the empty payload. Its date is a minute later, which lets the check on refersToDate tell the
    // earlier record's date from the revisit's own.
    WarcExchange again = exchangeOf(QStringLiteral("http://a.test/p"), "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n", {});
    again.date = kDate.addSecs(60);
    const QByteArray revisit = writer.writeRevisit(again, WarcWriter::kServerNotModified,
                                                   {first.response, QStringLiteral("http://a.test/p"), kDate, first.payloadDigest});
    // The second field has a line break in both its name and its value; the record must still read
    // back whole with a matching block digest.
    const QByteArray metadata = writer.writeMetadata(QStringLiteral("http://a.test/p"), kDate, first.response,
                                                     {{"outlink", "http://a.test/q"}, {"bad\r\nname", "line\r\nbreak"}});
    const QByteArray page = "<html>after its scripts</html>";
    const QByteArray resource = writer.writeResource(QStringLiteral("urn:quorvel:dom:http://a.test/p"), kDate,
                                                     "text/html; charset=utf-8", warcPayloadOf(page), page.size(), first.response);
    // An empty ID means that the write failed.
    QVERIFY(!revisit.isEmpty() && !metadata.isEmpty() && !resource.isEmpty());
    QVERIFY(writer.error().isEmpty());
    QVERIFY(writer.close(&error));

    const QString path = m_dir->filePath(QStringLiteral("a.warc.gz"));
    const QList<WarcRecord> records = WarcFixture::ourRecords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(records.size(), 6);
    const WarcRecord& seenRevisit = records.at(3);
    QCOMPARE(seenRevisit.type, QByteArray("revisit"));
    QCOMPARE(seenRevisit.id, revisit);
    QCOMPARE(seenRevisit.status, 304);
    QCOMPARE(seenRevisit.profile, QByteArray(WarcWriter::kServerNotModified));
    QCOMPARE(seenRevisit.refersTo, first.response);
    QCOMPARE(seenRevisit.refersToTargetUri, QByteArray("http://a.test/p"));
    QCOMPARE(seenRevisit.refersToDate, QByteArray("2026-03-04T05:06:07Z"));
    QCOMPARE(seenRevisit.payloadDigest, first.payloadDigest);
    QCOMPARE(records.at(4).type, QByteArray("metadata"));
    QCOMPARE(records.at(5).type, QByteArray("resource"));
    QCOMPARE(records.at(5).mediaType, QByteArray("text/html"));
    QCOMPARE(records.at(5).payloadDigest, digestOf(page));
    Q_UNUSED(info);

    const QString missing = WarcFixture::warcioMissing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QList<QJsonObject> seen = WarcFixture::warcioRecords(path);
    QCOMPARE(seen.size(), 7);
    for (int k = 0; k < 6; ++k) {
        QVERIFY(seen.at(k).value(QStringLiteral("whole")).toBool());
        QCOMPARE(seen.at(k).value(QStringLiteral("blockDigest")), seen.at(k).value(QStringLiteral("blockDigestNow")));
    }
    QCOMPARE(seen.at(5).value(QStringLiteral("payloadDigest")), seen.at(5).value(QStringLiteral("payloadDigestNow")));
    // The revisit holds the 304's header and no payload, although it carries a payload digest.
    QCOMPARE(seen.at(3).value(QStringLiteral("payloadSize")).toInteger(), 0);
    QList<QByteArray> lines;
    QCOMPARE(WarcFixture::warcioIndex(path, &lines), 0);
    QCOMPARE(lines.size(), 6);
}

// A revisit for a body seen before under another address names that body's digest, the
// earlier record's when given, else its own.
void TestWarcWriter::identicalPayloadRevisit()
{
    WarcWriter writer;
    QString error;
    QVERIFY(writer.open(m_folder, QStringLiteral("a.warc.gz"), &error));
    const QByteArray body = "the same picture";
    WarcExchange again = exchangeOf(QStringLiteral("http://a.test/copy.png"), "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", body);
    // The digest is left empty here, so the first revisit has to hash the payload it is given. The
    // second call passes "sha256:GIVEN", which must come back as it is, without being compared
    // with the body.
    const WarcWriter::Earlier earlier{"<urn:uuid:0a0b0c0d-0000-4000-8000-000000000001>", QStringLiteral("http://a.test/p.png"), kDate, {}};
    QVERIFY(!writer.writeRevisit(again, WarcWriter::kIdenticalPayloadDigest, earlier).isEmpty());
    QVERIFY(!writer.writeRevisit(again, WarcWriter::kIdenticalPayloadDigest,
                                 {earlier.recordId, earlier.targetUri, kDate, "sha256:GIVEN"})
                 .isEmpty());
    QVERIFY(writer.close(&error));
    const QList<WarcRecord> records = WarcFixture::ourRecords(m_dir->filePath(QStringLiteral("a.warc.gz")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // No info record is written in this test, so the revisits are records 0 and 1.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).payloadDigest, digestOf(body));
    QCOMPARE(records.at(0).profile, QByteArray(WarcWriter::kIdenticalPayloadDigest));
    QCOMPARE(records.at(0).mediaType, QByteArray("image/png"));
    QCOMPARE(records.at(1).payloadDigest, QByteArray("sha256:GIVEN"));
    // The block is the reply's header alone.
    QCOMPARE(records.at(0).contentLength, qint64(strlen("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n")));
}

void TestWarcWriter::cutFile_data()
{
    // Zero keeps the whole file, -2 keeps half of the last member, and a positive number keeps
    // that many of its bytes. Five bytes end inside the gzip header, which is at least ten long.
    QTest::addColumn<int>("cutIntoLast"); // bytes of the last record's member kept; -1: a byte short
    QTest::newRow("in its gzip header") << 5;
    QTest::newRow("half way") << -2;
    QTest::newRow("a byte short") << -1;
    QTest::newRow("at its end") << 0;
}

// A job killed while it wrote leaves a WARC that reads to its last whole record.
void TestWarcWriter::cutFile()
{
    QFETCH(int, cutIntoLast);
    QList<WarcExchange> exchanges;
    // Each body has its own letter and size (20000, 20001 and 20002 bytes), so no two exchanges
    // share a payload.
    for (int k = 0; k < 3; ++k)
        exchanges.append(exchangeOf(QStringLiteral("http://a.test/%1").arg(k), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n",
                                    QByteArray(20000 + k, char('a' + k))));
    const QString path = writeOne(exchanges);
    QVERIFY(!path.isEmpty());
    QString error;
    QList<WarcRecord> whole = WarcFixture::ourRecords(path, &error);
    QCOMPARE(whole.size(), 7);
    const WarcRecord& last = whole.last();
    // With a last record at offset 1000 and 300 bytes long, the rows keep 1005, 1150, 1299 and
    // 1300 bytes. The cuts all fall in the last member, the third exchange's request, so the six
    // records before it stay untouched.
    const qint64 keep = cutIntoLast == 0 ? last.offset + last.length
                        : cutIntoLast == -1 ? last.offset + last.length - 1
                        : cutIntoLast == -2 ? last.offset + last.length / 2
                                            : last.offset + cutIntoLast;
    QVERIFY(QFile::resize(path, keep));
    const QList<WarcRecord> records = WarcFixture::ourRecords(path, &error);
    const int expected = cutIntoLast == 0 ? 7 : 6;
    QCOMPARE(records.size(), expected);
    // A file that ends at a member's end is complete, so just the uncut row may finish without an
    // error. The others must name the offset where the damaged member starts.
    QCOMPARE(error.isEmpty(), cutIntoLast == 0);
    if (!error.isEmpty())
        QVERIFY2(error.contains(QString::number(last.offset)), qPrintable(error));

    const QString missing = WarcFixture::warcioMissing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QList<QJsonObject> seen = WarcFixture::warcioRecords(path);
    // A lower bound, because warcio may or may not report something for the cut record.
    QVERIFY(seen.size() >= expected);
    for (int k = 0; k < expected; ++k) {
        QVERIFY(seen.at(k).value(QStringLiteral("whole")).toBool());
        QCOMPARE(seen.at(k).value(QStringLiteral("blockDigest")), seen.at(k).value(QStringLiteral("blockDigestNow")));
    }
    // What warcio makes of the cut record, if anything, is never a whole record.
    for (int k = expected; k < seen.size(); ++k) {
        QVERIFY(!seen.at(k).value(QStringLiteral("whole")).toBool()
                || seen.at(k).value(QStringLiteral("blockDigest")) != seen.at(k).value(QStringLiteral("blockDigestNow")));
    }
}

// records is how many whole records must be handed out before the reader stops, and reason is a
// piece of its error text. An empty reason means that the file ends normally. Rows that put good
// in front check that earlier records survive later damage.
void TestWarcWriter::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("reason");

    const QByteArray good = gzipped(warcRecord("resource", "abc", "Content-Type: text/plain\r\nWARC-Target-URI: http://a.test/\r\n"));
    QTest::newRow("empty file") << QByteArray() << 0 << "";
    QTest::newRow("one good record") << good << 1 << "";
    QTest::newRow("not gzip") << QByteArray("WARC/1.1\r\n\r\n") << 0 << "not gzip";
    QTest::newRow("garbage after a record") << good + "garbage" << 1 << "not gzip";
    QTest::newRow("no WARC header") << gzipped("HTTP/1.1 200 OK\r\n\r\n") << 0 << "no WARC record";
    // A long run of one letter packs into a small member, so it is the unpacked header that grows
    // past the reader's limit, not the file.
    QTest::newRow("header that never ends") << gzipped("WARC/1.1\r\nX: " + QByteArray(1200 * 1024, 'x')) << 0 << "longer than";
    QTest::newRow("header ends with the file") << gzipped("WARC/1.1\r\nWARC-Type: resource\r\n") << 0 << "does not end";
    // chopped(4) takes off the two line breaks that close the record, so the member ends right
    // after "abc" with 50 bytes promised.
    QTest::newRow("block shorter than its length") << good + gzipped(warcRecord("resource", "abc", {}, 50).chopped(4)) << 1 << "shorter";
    // Three of the six bytes are taken as the block, and "def" then stands where the closing line
    // breaks belong.
    QTest::newRow("block longer than its length") << good + gzipped(warcRecord("resource", "abcdef", {}, 3)) << 1 << "longer";
    // Not even the first record is given out, so the reader must look at the rest of the member
    // before it returns a record.
    QTest::newRow("two records in a member") << gzipped(warcRecord("resource", "a") + warcRecord("resource", "b")) << 0 << "more than one";
    QTest::newRow("no Content-Length") << gzipped("WARC/1.1\r\nWARC-Type: resource\r\n\r\n\r\n\r\n") << 0 << "Content-Length";
    QTest::newRow("negative Content-Length") << gzipped("WARC/1.1\r\nWARC-Type: resource\r\nContent-Length: -5\r\n\r\n\r\n\r\n") << 0
                                             << "Content-Length";
    // Still within the range of qint64, so it passes as a number and has to fail as a block that
    // is too short. Memory must not be set aside by the length claimed.
    QTest::newRow("huge Content-Length") << gzipped(warcRecord("resource", "abc", {}, Q_INT64_C(9000000000000000000))) << 0 << "shorter";
    // The count of 0 means that the block is hashed before the record is handed out, not after.
    QTest::newRow("wrong block digest") << gzipped(warcRecord("resource", "abc", "WARC-Block-Digest: sha256:AAAA\r\n")) << 0 << "Block-Digest";
    QTest::newRow("gzip cut in its header") << good + good.left(6) << 1 << "cut short";
    // The member unpacks to more than 8 MiB but claims a block of one byte, so it must be refused
    // as too long.
    QTest::newRow("bomb of zeros") << gzipped(warcRecord("resource", QByteArray(8 * 1024 * 1024, '\0'), {}, 1)) << 0 << "longer";
}

// A WARC from outside reads as far as it is whole, then stops with a reason; never a
// crash, a hang or a record made of the damage.
void TestWarcWriter::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(QString, reason);
    QFile file(m_dir->filePath(QStringLiteral("h.warc.gz")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    WarcReader reader;
    QString error;
    // Opening succeeds for all these rows, even the empty file; bad content shows up through
    // next() and error().
    QVERIFY(reader.open(m_folder, QStringLiteral("h.warc.gz"), &error));
    WarcRecord record;
    int count = 0;
    while (reader.next(&record))
        ++count;
    // next() returns false both at the end of the file and at damage, so error() is what tells the
    // two apart.
    QCOMPARE(count, records);
    if (reason.isEmpty())
        QCOMPARE(reader.error(), QString());
    else
        QVERIFY2(reader.error().contains(reason) && !reader.error().isEmpty(), qPrintable(reader.error()));
    // Once stopped, the reader must stay stopped and not pick up again after the damage.
    QVERIFY(!reader.next(&record));
}

// A write that fails (the disk full) leaves the file ending in its last whole record, and
// every write after it refused.
void TestWarcWriter::fullDiskKeepsWholeRecords()
{
    WarcWriter writer;
    QString error;
    QVERIFY(writer.open(m_folder, QStringLiteral("a.warc.gz"), &error));
    QVERIFY(!writer.writeInfo({{"software", "Quorvel test"}}).isEmpty());
    // Taken once the info record is written. The test needs that record to be in the file by now,
    // since this size is also the one expected at the end.
    const qint64 before = QFileInfo(m_dir->filePath(QStringLiteral("a.warc.gz"))).size();
    QByteArray noise(400 * 1024, Qt::Uninitialized);
    // Bytes that deflate cannot shrink much, so that the record passes the limit.
    quint32 state = 1;
    // A generator with a fixed seed, so each run gets the same bytes. The unsigned arithmetic
    // wraps, and the top byte is taken because the low bits of such a generator repeat after a
    // short cycle.
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    {
        // Leaves room for 64 KiB more, while the noise is 400 KiB and hardly shrinks, so the write
        // fails partway through the response. The block ends the life of the limit before the
        // later checks.
        FileSizeLimit limit(before + 64 * 1024);
        QVERIFY(limit.isSet());
        const WarcWriter::ExchangeIds ids = writer.writeExchange(exchangeOf(QStringLiteral("http://a.test/"), "HTTP/1.1 200 OK\r\n\r\n", noise));
        QVERIFY(ids.response.isEmpty());
    }
    QVERIFY(!writer.error().isEmpty());
    // A record this small would fit in the room that was left, so the refusal has to come from the
    // writer remembering its failure.
    QVERIFY(writer.writeMetadata(QStringLiteral("http://a.test/"), kDate, {}, {{"a", "b"}}).isEmpty());
    QVERIFY(!writer.close(&error));
    // The part of the response that did get written must be gone again, which brings the file back
    // to its size before the exchange.
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("a.warc.gz"))).size(), before);
    const QList<WarcRecord> records = WarcFixture::ourRecords(m_dir->filePath(QStringLiteral("a.warc.gz")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(records.size(), 1);
}

void TestWarcWriter::neverReplaces()
{
    QFile file(m_dir->filePath(QStringLiteral("a.warc.gz")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    WarcWriter writer;
    QString error;
    QVERIFY(!writer.open(m_folder, QStringLiteral("a.warc.gz"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writer.isOpen());
    // A writer that failed to open must refuse a write by returning an empty ID.
    QVERIFY(writer.writeInfo({}).isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

// A payload of 96 MiB goes through writer and reader in pieces, never whole in memory.
void TestWarcWriter::bigPayloadStreams()
{
    constexpr qint64 kSize = 96 * 1024 * 1024;
    const QByteArray piece(64 * 1024, 'p');
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // 96 MiB in pieces of 64 KiB makes 1536 rounds. The expected digest is built the same way, so
    // the test never holds the payload whole itself.
    for (qint64 k = 0; k < kSize / piece.size(); ++k)
        sha256.addData(piece);
    // Started once the test's own piece exists, and read after both writing and reading, so the
    // bound covers the two together.
    PeakMemory meter;
    WarcExchange exchange = exchangeOf(QStringLiteral("http://a.test/big"), "HTTP/1.1 200 OK\r\n\r\n", {});
    // Hands the same piece over again and again and stops as soon as take() returns false. It
    // captures locals by reference, so it may run only while this function does, as it does inside
    // writeOne().
    exchange.payload = [&](const std::function<bool(QByteArrayView)>& take) {
        for (qint64 k = 0; k < kSize / piece.size(); ++k) {
            if (!take(piece))
                return false;
        }
        return true;
    };
    // exchangeOf() set this to 0 for the empty body. It has to equal what the payload source
    // delivers, 1536 * 65536 = 100663296, the Content-Length expected below.
    exchange.payloadSize = kSize;
    const QString path = writeOne({exchange});
    QVERIFY(!path.isEmpty());
    QString error;
    const QList<WarcRecord> records = WarcFixture::ourRecords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(1).payloadDigest, WarcWriter::digestText(sha256.result()));
    QCOMPARE(records.at(1).contentLength, kSize + qint64(strlen("HTTP/1.1 200 OK\r\nContent-Length: 100663296\r\n\r\n")));
    // The bound is a sixth of the payload, so holding it whole at any step would break it.
    QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, 16);
}

// A FIFO planted in place of a WARC is refused at once, never waited on.
void TestWarcWriter::fifoRefused()
{
    // Nothing has the FIFO open for writing, so an ordinary blocking open for reading would wait
    // forever and hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("f.warc.gz"))).constData(), 0600) == 0);
    WarcReader reader;
    QString error;
    QVERIFY(!reader.open(m_folder, QStringLiteral("f.warc.gz"), &error));
    QVERIFY(!error.isEmpty());
    WarcRecord record;
    // After a refused open, next() must return false and not touch a file that isn't there.
    QVERIFY(!reader.next(&record));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// moc's output, which a class with Q_OBJECT defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestWarcWriter)
#include "tst_warcwriter.moc"
