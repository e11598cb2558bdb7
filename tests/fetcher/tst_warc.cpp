/*
 * Runs fetch jobs against a local HTTP server and checks the WARC files they leave by having
 * warcio index them. A test sets up the replies, runs an ArchiveJob into a folder of its own,
 * lists the WARCs there and turns warcio's output into JSON objects, which it looks up by record
 * type and address. Payload digests are computed here from the served bytes and compared with
 * those in the archive, and record ids are matched against the job record in the folder. Two tests
 * take another path: one looks at a Transfer's hops directly, the other kills a separate fetcher
 * process.
 */
#include <algorithm>
#include <csignal>

#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "eventwait.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "fetchtestsupport.h"
#include "jobrecord.h"
#include "testhttpserver.h"
#include "transfer.h"
#include "webster.h"

// The web archive a job keeps, read back record by record by another program (warcio),
// with the digests it gives checked against the bytes the server sent.
namespace {

using FetchTestSupport::readAll;

// The path is built from the environment at run time. With the variable unset it begins at
// "/tests/tools", and init() skips the tests when nothing exists at the resulting path.
QString warcioProgram()
{
    return qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + QStringLiteral("/tests/tools/node_modules/.bin/warcio");
}

// "sha256:" and the base-32 digest of bytes, without padding, as the tests compare them.
QByteArray digestOf(const QByteArray& bytes)
{
    // The base-32 alphabet of RFC 4648: a value of 0 to 25 is a letter, 26 to 31 the digits 2 to
    // 7.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QByteArray text = "sha256:";
    // Holds the bits not yet written in its low end. Older bits are shifted out at the top, which
    // does no harm: at most 4 are left over when 8 more come in, so no more than 12 matter at a
    // time.
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : hash) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        // Takes five bits at a time from the high end. A first byte of 0x61 (01100001) gives
        // 01100, which is 12 or 'M', and leaves 001 to be joined by the next byte.
        while (bits >= 5) {
            text += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // A SHA-256 digest has 256 bits: 51 full groups of five and one bit over. That bit is moved to
    // the top of a last group, so the text after the prefix has 52 characters and ends in 'A' or
    // 'Q'.
    if (bits > 0)
        text += kAlphabet[(buffer << (5 - bits)) & 31];
    return text;
}

// Works on its own copy and takes off the trailing '=' signs, so that a padded digest and a bare
// one compare equal. Padded, the base-32 form of a SHA-256 digest has 56 characters, four of them
// '='.
QByteArray unpadded(QByteArray digest)
{
    while (digest.endsWith('='))
        digest.chop(1);
    return digest;
}

// Compresses in a single call, which works because the output buffer is made large enough
// beforehand; there is no loop to drain a full buffer.
QByteArray gzipped(const QByteArray& bytes)
{
    z_stream z {};
    // The window bits of 31 are 15, the largest window, plus 16, which makes zlib write a gzip
    // header and trailer in place of its own. The reply's "Content-Encoding: gzip" needs that
    // form.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() depends on the stream's settings, so it has to come after deflateInit2().
    // With at least that much room, deflate() with Z_FINISH ends the stream in one call.
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    // zlib's input pointer is not const, though deflate() does not write to the input; hence the
    // cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes written. The count is in the stream, so it is read before
    // deflateEnd() gives the stream up.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Every record of the WARC at path as warcio indexes it, in order; *ok false when warcio
// could not read the file to its end.
QList<QJsonObject> warcRecords(const QString& path, bool* ok)
{
    QProcess warcio;
    // warcio's index command prints a JSON object per record, on a line of its own, with the
    // fields asked for here. A test that needs another field must have it added to this list, or
    // text() gives an empty string for it.
    warcio.start(warcioProgram(), {QStringLiteral("index"), path, QStringLiteral("--fields"), QStringLiteral("warc-type"),
                                   QStringLiteral("warc-target-uri"), QStringLiteral("warc-record-id"),
                                   QStringLiteral("warc-payload-digest"), QStringLiteral("warc-profile"),
                                   QStringLiteral("warc-refers-to"), QStringLiteral("warc-concurrent-to"),
                                   QStringLiteral("warc-truncated"), QStringLiteral("warc-ip-address"),
                                   QStringLiteral("http:status")});
    *ok = warcio.waitForFinished(60000) && warcio.exitStatus() == QProcess::NormalExit && warcio.exitCode() == 0;
    QList<QJsonObject> records;
    for (const QByteArray& line : warcio.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so split() gives an empty last piece, which is no record.
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A line that does not parse makes the whole result bad but still adds an empty object, so
        // the list keeps its order. Callers check *ok before they use the records.
        if (error.error != QJsonParseError::NoError)
            *ok = false;
        records.append(document.object());
    }
    // Puts warcio's own message in the test log, since the callers' QVERIFY(ok) would say no more
    // than that it failed.
    if (!*ok)
        qWarning("warcio: %s", warcio.readAllStandardError().constData());
    return records;
}

// The field as text, whether the JSON has a number or a string: a status of 200 and one of "200"
// both give "200". A field that is absent, or a record that is an empty object, gives an empty
// string.
QString text(const QJsonObject& record, const char* field)
{
    const QJsonValue value = record.value(QLatin1String(field));
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// The first record of type for the address; an empty object when there is none.
QJsonObject recordFor(const QList<QJsonObject>& records, const QString& type, const QString& address)
{
    // Type and address must both match, since a response and its request have the same address.
    // Later records for the same pair are not seen here; jobArchive() counts them itself.
    for (const QJsonObject& record : records) {
        if (text(record, "warc-type") == type && text(record, "warc-target-uri") == address)
            return record;
    }
    return {};
}

// The folder's WARCs, oldest first.
QStringList warcFiles(const QString& folder)
{
    // The order is that of the names, so it is by age only as long as a later job's name sorts
    // after an earlier one's. The update tests rely on it: first() is the job's file, last() the
    // update's. The names come without the folder, which callers put in front.
    return QDir(folder).entryList({QStringLiteral("quorvel-*.warc.gz")}, QDir::Files, QDir::Name);
}

// A job of the runner, as the command line runs it: no window, no pause between pages.
class ArchiveJob
{
public:
    // The settings are made once on the Webster, which run() and update() both use.
    ArchiveJob()
    {
        m_webster.setLoadImages(false);
        m_webster.setShowPages(false);
    }

    // Runs a job into folder (ending in "/") of addresses, keeping an archive; true when it
    // ended within limitMs, at which it is quit.
    bool run(const QString& folder, const QStringList& addresses, qint64 maxBytes = 1000000, bool requisites = true,
             int limitMs = 30000)
    {
        // Kept in a member because update() takes no limit of its own and uses that of the last
        // run.
        m_limitMs = limitMs;
        m_job.directory = folder;
        m_job.timeoutSeconds = 10;
        m_job.maxDownloadBytes = maxBytes;
        m_job.indexFileName = QStringLiteral("index.htm");
        m_job.storeRequisites = requisites;
        m_job.linkPages = true;
        m_job.warc = true;
        m_job.scripts = m_scripts;
        // Each address is followed by a bar, the last one too: two addresses become "A|B|", with a
        // linkCount of 2.
        m_job.addresses = addresses.join(QLatin1Char('|')) + QLatin1Char('|');
        m_job.linkCount = addresses.size();
        return runInTime([this](FetchJobRunner& runner) { runner.RunJob(m_job); });
    }

    // The job just run, fetched again as the window's Fetch Again does.
    bool update()
    {
        // Reads the record that run() left in the folder, so update() has to follow a run().
        // Without a readable record nothing is fetched and the result is false.
        JobRecord record;
        QString error;
        if (!record.readFolder(m_job.directory, &error)) {
            qWarning("no record: %s", qPrintable(error));
            return false;
        }
        FetchJob job = m_job;
        // The recorded settings go on top of a copy, so m_job stays as run() set it. The archive
        // is turned on after them, so that it is on whatever they say.
        record.settings().applyTo(&job);
        job.warc = true;
        return runInTime([&](FetchJobRunner& runner) { runner.RunUpdate(job, record); });
    }

    // The lines of all runs of this object in order; an update adds to those of the job before it.
    const QStringList& log() const { return m_log; }
    // The pages' scripts for the next run: "keep" unless told.
    void setScripts(const QString& scripts) { m_scripts = scripts; }

private:
    // Makes a new runner for each run and judges the outcome as soon as the given call returns, so
    // that call has to go on until the job has ended. The deadline can fire in the meantime only
    // if an event loop runs inside the call.
    bool runInTime(const std::function<void(FetchJobRunner&)>& run)
    {
        FetchJobRunner runner(&m_webster);
        runner.setPagePause(0);
        // The runner is the context of both connections, so they go away with it when this
        // function returns.
        QObject::connect(&runner, &FetchJobRunner::logWritten, &runner, [this](const QString& line) { m_log << line; });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &runner, &FetchJobRunner::quit);
        deadline.start(m_limitMs);
        run(runner);
        // A single-shot timer is no longer active once it has fired. A job that was quit at the
        // deadline therefore gives false even if the runner counts as finished.
        return runner.isFinished() && deadline.isActive();
    }

    Webster m_webster;
    // The job as run() last filled it in; update() takes its folder from here.
    FetchJob m_job;
    QStringList m_log;
    QString m_scripts = QStringLiteral("keep");
    int m_limitMs = 30000;
};

// Both pages use i.png, so the job meets that picture twice, while jobArchive() expects one
// response for it. In page B, pr.png is a picture behind a redirect.
const QByteArray kPageA = "<title>A</title><link rel=stylesheet href=s.css><img src=i.png><a href=b.html>B</a>";
const QByteArray kPageB = "<title>B</title><img src=i.png><img src=pr.png>b";
// The address in it is absolute, so the job has something to rewrite when it stores the sheet; the
// copy on disk then differs from these bytes.
const QByteArray kSheet = "body { background: url(/bg.png) }";
// The signature's length is given, and 3000 filler bytes follow, which makes 3008. That is more
// than a small page has but well below the default limit of 1000000 bytes.
const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\x07');
// Served at two addresses, /bg.png and /p2.png. Each is expected to have a response record of its
// own, with the same payload digest.
const QByteArray kBackground = QByteArray("GIF89a", 6) + QByteArray(500, '\x01');
const QByteArray kZipped = "<title>Z</title>" + QByteArray("zipped ").repeated(400);

// A small site: a page with a style sheet (that uses a picture) and a picture, a redirect
// to another page, and a page sent gzip-compressed.
void serveSite(TestHttpServer& web)
{
    web.setHtml(QStringLiteral("/a.html"), kPageA);
    // The cookie's path covers the whole site, so it goes along with the request for /b.html that
    // follows. The hops test needs that to see it sent and yet left out of the hop.
    web.setReply(QStringLiteral("/r"), makeReply("HTTP/1.1 302 Found", "", {"Location: /b.html", "Set-Cookie: crumb=secret; Path=/"}));
    web.setHtml(QStringLiteral("/b.html"), kPageB);
    web.setHtml(QStringLiteral("/s.css"), kSheet, "text/css");
    web.setHtml(QStringLiteral("/i.png"), kPicture, "image/png");
    web.setHtml(QStringLiteral("/bg.png"), kBackground, "image/gif");
    web.setReply(QStringLiteral("/pr.png"), makeReply("HTTP/1.1 302 Found", "", {"Location: /p2.png"}));
    web.setHtml(QStringLiteral("/p2.png"), kBackground, "image/gif");
    web.setReply(QStringLiteral("/missing.html"), makeReply("HTTP/1.1 404 Not Found", "no such page", {"Content-Type: text/plain"}));
    // The body on the wire is the gzip stream, while jobArchive_data() expects the digest of the
    // plain page: the archive's payload is the decoded one.
    web.setReply(QStringLiteral("/z.html"),
                 makeReply("HTTP/1.1 200 OK", gzipped(kZipped), {"Content-Type: text/html", "Content-Encoding: gzip"}));
}

} // namespace

// QtTest runs the private slots as tests; a slot whose name ends in "_data" supplies the rows for
// the one it is named after. The rows of a test run one by one, each with its own server and job.
class TestWarc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void hopsAreWhatCrossedTheWire();
    void jobArchive_data();
    void jobArchive();
    void updateRevisits_data();
    void updateRevisits();
    void updatedPageAsksItsPartsAgain();
    void waczPacksEveryJobOfTheFolder();
    void archiveThatCannotBeWrittenEndsNothing();
    void quitJobPacksWhatWasStored();
    void renderedPageKeepsWhatTheServerSent();
    void hostileReplies_data();
    void hostileReplies();
    void killedJobLeavesReadableWarc();

private:
    // One directory for the whole run of the program, removed at its end. Since tests and rows
    // share it, each job needs a folder name of its own, or the counts of WARCs would take in
    // those of an earlier test.
    QTemporaryDir m_dir;
};

// QtTest calls this before each test function and each data row, and a skip here passes over that
// test or row. This covers the hops test too, though it does not run warcio.
void TestWarc::init()
{
    if (!QFileInfo::exists(warcioProgram()))
        QSKIP("warcio is not installed (scripts/install-deps)");
}

// Each request of a redirect is its own hop, as sent, without the cookie the redirect set.
void TestWarc::hopsAreWhatCrossedTheWire()
{
    TestHttpServer web;
    serveSite(web);
    Transfer transfer(web.url(QStringLiteral("/r")), QString());
    // The spy is in place before start(), so the signal cannot be missed.
    QSignalSpy finished(&transfer, &Transfer::finished);
    transfer.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(transfer.state(), Transfer::Done);
    const QList<Transfer::Hop>& hops = transfer.hops();
    QCOMPARE(hops.size(), 2);
    QCOMPARE(hops.at(0).address, web.url(QStringLiteral("/r")));
    QCOMPARE(hops.at(1).address, web.url(QStringLiteral("/b.html")));
    QVERIFY(hops.at(0).request.startsWith("GET /r HTTP/1.1\r\n"));
    QVERIFY(hops.at(1).request.startsWith("GET /b.html HTTP/1.1\r\n"));
    QVERIFY(hops.at(1).request.endsWith("\r\n\r\n"));
    QVERIFY(hops.at(0).reply.startsWith("HTTP/1.1 302 Found\r\n"));
    QVERIFY(hops.at(1).reply.startsWith("HTTP/1.1 200 OK\r\n"));
    // The reply ends at the blank line after the headers, so it is the head alone: page B's body
    // ends in "b" and would fail this.
    QVERIFY(hops.at(1).reply.endsWith("\r\n\r\n"));
    // The next two checks belong together. The hop's request has no cookie, while the server did
    // get it, so it was left out of what is kept and not out of what was sent.
    QVERIFY2(!hops.at(1).request.contains("crumb"), hops.at(1).request.constData());
    QVERIFY(web.requests().last().raw.contains("crumb=secret")); // it was sent all the same
    for (const Transfer::Hop& hop : hops) {
        QCOMPARE(hop.ip, QStringLiteral("127.0.0.1"));
        // Taken either way, so a time a little ahead passes as well; a local time stored as UTC
        // would be off by far more in most time zones.
        QVERIFY(qAbs(hop.sent.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }
    // Page B came uncompressed, so there was nothing to decode.
    QVERIFY(!transfer.bodyDecoded());
}

void TestWarc::jobArchive_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("stored"); // the record names this response for its file
    QTest::addColumn<QString>("rewritten"); // a file the job rewrote after it came, else ""

    // Every row runs the same whole job and then looks at one address in its archive, so a row can
    // be added without touching the others as long as serveSite() serves its path.
    QTest::newRow("page") << "response" << "/a.html" << "200" << kPageA << true << "";
    QTest::newRow("redirect") << "response" << "/r" << "302" << QByteArray() << false << "";
    QTest::newRow("redirected page") << "response" << "/b.html" << "200" << kPageB << true << "";
    // The stored sheet must differ from what was served, or the row would not show which of the
    // two the archive holds. A missing file would differ as well, so the test also turns down the
    // "<missing>" marker.
    QTest::newRow("style sheet, as it came") << "response" << "/s.css" << "200" << kSheet << true << "quorvel_files/s.css";
    QTest::newRow("picture") << "response" << "/i.png" << "200" << kPicture << true << "";
    QTest::newRow("style sheet's picture") << "response" << "/bg.png" << "200" << kBackground << true << "";
    QTest::newRow("part's redirect") << "response" << "/pr.png" << "302" << QByteArray() << false << "";
    QTest::newRow("redirected part") << "response" << "/p2.png" << "200" << kBackground << false << "";
    QTest::newRow("decoded page") << "response" << "/z.html" << "200" << kZipped << true << "";
    // An error reply is archived as a response with its status and body, though no stored file
    // goes with it.
    QTest::newRow("server error, not stored") << "response" << "/missing.html" << "404" << QByteArray("no such page") << false << "";
    // Status and payload are left empty because the test does not look at them for a metadata
    // record, only at the response it is tied to.
    QTest::newRow("page's metadata") << "metadata" << "/a.html" << "" << QByteArray() << false << "";
}

void TestWarc::jobArchive()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, status);
    QFETCH(QByteArray, payload);
    QFETCH(bool, stored);
    QFETCH(QString, rewritten);
    TestHttpServer web;
    serveSite(web);
    // The row's name makes the folder unique: "redirected page" gives "jobredirected_page/". The
    // final slash matters, because file names are appended to this string directly.
    const QString folder = m_dir.filePath(QStringLiteral("job%1/").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/a.html")), web.url(QStringLiteral("/r")), web.url(QStringLiteral("/z.html")),
                             web.url(QStringLiteral("/missing.html"))}));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 1);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.first(), &ok);
    QVERIFY(ok);
    // The record that describes the file itself has to come first, before any reply.
    QCOMPARE(text(records.first(), "warc-type"), QStringLiteral("warcinfo"));

    // The archive has the bytes as they came, not as the job rewrote them since.
    if (!rewritten.isEmpty())
        QVERIFY(readAll(folder + rewritten) != payload && !readAll(folder + rewritten).startsWith("<missing>"));
    const QString address = web.url(path);
    const QJsonObject record = recordFor(records, type, address);
    QVERIFY2(!record.isEmpty(), qPrintable(address));
    QVERIFY(text(record, "warc-record-id").startsWith(QLatin1String("<urn:uuid:")));
    if (type == QLatin1String("response")) {
        // Once, however many pages use it.
        QCOMPARE(std::count_if(records.cbegin(), records.cend(), [&](const QJsonObject& r) {
                     return text(r, "warc-type") == type && text(r, "warc-target-uri") == address;
                 }),
                 1);
        QCOMPARE(text(record, "http:status"), status);
        QCOMPARE(unpadded(text(record, "warc-payload-digest").toLatin1()), digestOf(payload));
        QCOMPARE(text(record, "warc-ip-address"), QStringLiteral("127.0.0.1"));
        // Its request, tied to it.
        const QJsonObject request = recordFor(records, QStringLiteral("request"), address);
        QVERIFY(!request.isEmpty());
        // Either record of the pair may be the one that carries the link, so a match in one
        // direction is enough.
        QVERIFY(text(request, "warc-concurrent-to") == text(record, "warc-record-id")
                || text(record, "warc-concurrent-to") == text(request, "warc-record-id"));
    } else {
        // A metadata record has no request of its own; it hangs on the response for the same
        // address.
        const QJsonObject response = recordFor(records, QStringLiteral("response"), address);
        QCOMPARE(text(record, "warc-concurrent-to"), text(response, "warc-record-id"));
    }

    // The record names the archive, and each stored reply's latest response.
    const QJsonObject jobRecord = FetchTestSupport::readRecord(folder);
    QCOMPARE(jobRecord.value(QStringLiteral("warcFiles")).toArray(), QJsonArray{warcs.first()});
    QCOMPARE(jobRecord.value(QStringLiteral("wacz")).toString(), QStringLiteral("quorvel-job.wacz"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("quorvel-job.wacz")));
    QVERIFY(readAll(folder + QStringLiteral("index.htm")).contains("quorvel-job.wacz\">Web archive</A>"));
    if (stored) {
        QJsonObject entry;
        for (const char* list : {"pages", "requisites"}) {
            for (const QJsonValue& value : jobRecord.value(QLatin1String(list)).toArray()) {
                const QJsonObject e = value.toObject();
                // An entry goes by the address it ended at, if it has one. The entry asked for as
                // /r ends at /b.html, so it is the one found for /b.html; an entry without a final
                // address goes by the one asked for.
                const QString final = e.value(QStringLiteral("finalAddress")).toString();
                if ((final.isEmpty() ? e.value(QStringLiteral("address")).toString() : final) == address)
                    entry = e;
            }
        }
        // If no entry matched, this is an empty object and its id an empty text, which cannot
        // equal the record's id checked above.
        const QJsonObject warc = entry.value(QStringLiteral("warc")).toObject();
        QCOMPARE(warc.value(QStringLiteral("id")).toString(), text(record, "warc-record-id"));
        QCOMPARE(warc.value(QStringLiteral("file")).toString(), warcs.first());
        QCOMPARE(unpadded(warc.value(QStringLiteral("payloadDigest")).toString().toLatin1()), digestOf(payload));
    }
}

void TestWarc::updateRevisits_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("newCopy"); // the record's latest response is the update's

    // The two revisit rows differ in how the page is found unchanged: by the server's 304 with no
    // body, or by a full reply whose payload has the same digest. Each has its own profile.
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified") << QByteArray() << "revisit"
                                  << "http://netpreserve.org/warc/1.1/revisit/server-not-modified" << false;
    QTest::newRow("the same bytes") << QByteArray("HTTP/1.1 200 OK") << kPageB << "revisit"
                                    << "http://netpreserve.org/warc/1.1/revisit/identical-payload-digest" << false;
    QTest::newRow("changed") << QByteArray("HTTP/1.1 200 OK") << QByteArray("<title>B</title>b, changed") << "response"
                             << "" << true;
    // The error page is archived as a response, yet the job record goes on naming the earlier one,
    // since no new copy of the page was stored.
    QTest::newRow("gone") << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("no more") << "response" << "" << false;
}

// An update's own WARC: what did not change refers to the job's response, a change is a
// response of its own that the record then names.
void TestWarc::updateRevisits()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, profile);
    QFETCH(bool, newCopy);
    TestHttpServer web;
    TestHttpServer::Reply second = makeReply(statusLine, body, {"Content-Type: text/html", "ETag: \"v1\""});
    // The 304 has no body and goes out without a Content-Length; the rows with a body have one.
    second.addContentLength = !body.isEmpty();
    // The first reply is meant for the job, the second for the update. Both have the same ETag,
    // even in the row where the body changes, so there it is the payload that tells them apart.
    web.setReplies(QStringLiteral("/b.html"), {makeReply("HTTP/1.1 200 OK", kPageB, {"Content-Type: text/html", "ETag: \"v1\""}), second});
    const QString folder = m_dir.filePath(QStringLiteral("update%1/").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    // Without requisites the pictures of page B are not fetched, which is what lets the count of
    // requests below be exactly two.
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/b.html"))}, 1000000, false));
    // Read before the update, because the update may put another id in its place.
    const QString earlierId = FetchTestSupport::readRecord(folder)
                                  .value(QStringLiteral("pages")).toArray().first().toObject()
                                  .value(QStringLiteral("warc")).toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!earlierId.isEmpty());
    QVERIFY(job.update());
    QCOMPARE(web.requests().size(), 2);
    // Shows that the update asked conditionally, with the ETag of the job's reply; a 304 would
    // make no sense otherwise.
    QVERIFY(web.requests().last().raw.contains("If-None-Match: \"v1\""));

    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 2);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.last(), &ok);
    QVERIFY(ok);
    QCOMPARE(text(records.first(), "warc-type"), QStringLiteral("warcinfo"));
    const QJsonObject record = recordFor(records, type, web.url(QStringLiteral("/b.html")));
    QVERIFY(!record.isEmpty());
    const QJsonObject jobRecord = FetchTestSupport::readRecord(folder);
    // After an update the record lists both files, the job's and the update's, in the order of
    // their names.
    QCOMPARE(jobRecord.value(QStringLiteral("warcFiles")).toArray(), QJsonArray::fromStringList(warcs));
    const QJsonObject warc = jobRecord.value(QStringLiteral("pages")).toArray().first().toObject().value(QStringLiteral("warc")).toObject();
    if (type == QLatin1String("revisit")) {
        QCOMPARE(text(record, "warc-profile"), profile);
        QCOMPARE(text(record, "warc-refers-to"), earlierId);
    } else {
        QCOMPARE(unpadded(text(record, "warc-payload-digest").toLatin1()), digestOf(body));
    }
    // The page's latest response is the job's unless the update stored a new copy.
    QCOMPARE(warc.value(QStringLiteral("id")).toString(), newCopy ? text(record, "warc-record-id") : earlierId);
    QCOMPARE(warc.value(QStringLiteral("file")).toString(), newCopy ? warcs.last() : warcs.first());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("quorvel-job.wacz")));
}

// A changed page's parts are asked for again: one not modified is a revisit of the job's
// response for it.
void TestWarc::updatedPageAsksItsPartsAgain()
{
    TestHttpServer web;
    // The page has no ETag and its text changes from "one" to "two", so the update stores a new
    // copy and goes on to its parts. The picture's address stays the same.
    web.setReplies(QStringLiteral("/p.html"), {makeReply("HTTP/1.1 200 OK", "<img src=i.png>one", {"Content-Type: text/html"}),
                                               makeReply("HTTP/1.1 200 OK", "<img src=i.png>two", {"Content-Type: text/html"})});
    TestHttpServer::Reply notModified = makeReply("HTTP/1.1 304 Not Modified", "", {"ETag: \"p1\""});
    notModified.addContentLength = false;
    web.setReplies(QStringLiteral("/i.png"), {makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/png", "ETag: \"p1\""}),
                                              notModified});
    const QString folder = m_dir.filePath(QStringLiteral("partupdate/"));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/p.html"))}));
    // The page has a single part, so the first requisite is the picture. Its id is taken now, to
    // be compared with what the update's revisit refers to.
    const QJsonObject part = FetchTestSupport::readRecord(folder).value(QStringLiteral("requisites")).toArray().first().toObject();
    const QString earlierId = part.value(QStringLiteral("warc")).toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!earlierId.isEmpty());
    QVERIFY(job.update());
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 2);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.last(), &ok);
    QVERIFY(ok);
    const QJsonObject revisit = recordFor(records, QStringLiteral("revisit"), web.url(QStringLiteral("/i.png")));
    QCOMPARE(text(revisit, "warc-profile"), QStringLiteral("http://netpreserve.org/warc/1.1/revisit/server-not-modified"));
    QCOMPARE(text(revisit, "warc-refers-to"), earlierId);
    // The page itself changed, so the update's WARC has a full response for it with the second
    // body, next to the picture's revisit.
    QCOMPARE(unpadded(text(recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/p.html"))),
                           "warc-payload-digest").toLatin1()),
             digestOf("<img src=i.png>two"));
}

// A second job in the folder keeps its own WARC; the one WACZ packs both jobs'.
void TestWarc::waczPacksEveryJobOfTheFolder()
{
    TestHttpServer web;
    serveSite(web);
    const QString folder = m_dir.filePath(QStringLiteral("twojobs/"));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob first;
    QVERIFY(first.run(folder, {web.url(QStringLiteral("/a.html"))}, 1000000, false));
    // A separate ArchiveJob, and a run() instead of an update(), so the folder gets a second job
    // that does not continue the first.
    ArchiveJob second;
    QVERIFY(second.run(folder, {web.url(QStringLiteral("/b.html"))}, 1000000, false));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 2);
    const QByteArray wacz = readAll(folder + QStringLiteral("quorvel-job.wacz"));
    // A WACZ is a ZIP file, and ZIP keeps the names of its entries uncompressed, so a search of
    // the raw bytes finds them without unpacking.
    for (const QString& name : warcs)
        QVERIFY2(wacz.contains(name.toUtf8()), qPrintable(name));
    // The record is the second job's and lists its own WARC alone, although the WACZ has both.
    // After an update it would list both files.
    QCOMPARE(FetchTestSupport::readRecord(folder).value(QStringLiteral("warcFiles")).toArray(), QJsonArray{warcs.last()});
}

// A WACZ that cannot be written is a line of the log: the job stores its pages and ends
// as it would, and the index links no archive.
void TestWarc::archiveThatCannotBeWrittenEndsNothing()
{
    TestHttpServer web;
    serveSite(web);
    const QString folder = m_dir.filePath(QStringLiteral("nowacz/"));
    // Makes a directory with the name of the WACZ, so that no file can be written there.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("quorvel-job.wacz")));
    ArchiveJob job;
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/b.html"))}, 1000000, false));
    QVERIFY(readAll(folder + QStringLiteral("quorvel0.htm")).contains("<title>B</title>"));
    QVERIFY2(job.log().join(QLatin1Char('\n')).contains(QLatin1String("'quorvel-job.wacz' could not be written")),
             qPrintable(job.log().join(QLatin1Char('\n'))));
    QVERIFY(!readAll(folder + QStringLiteral("index.htm")).contains("Web archive"));
    const QJsonObject record = FetchTestSupport::readRecord(folder);
    // The WARC is written and recorded as usual; it is only the WACZ that the record leaves out.
    QVERIFY(!record.contains(QStringLiteral("wacz")));
    QCOMPARE(record.value(QStringLiteral("warcFiles")).toArray().size(), 1);
}

// Quit half way: the WACZ packs the pages stored so far, and the record names it.
void TestWarc::quitJobPacksWhatWasStored()
{
    TestHttpServer web;
    serveSite(web);
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/silent.html"), silent);
    const QString folder = m_dir.filePath(QStringLiteral("quit/"));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    // The limit of 2 seconds runs out well before the job's own timeout of 10 for a silent server,
    // so the job ends by being quit, and run() gives false.
    QVERIFY(!job.run(folder, {web.url(QStringLiteral("/b.html")), web.url(QStringLiteral("/silent.html"))}, 1000000, false, 2000));
    // The quit came while the second page was being waited for, not before it was asked for.
    QVERIFY(web.wasRequested(QStringLiteral("/silent.html")));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 1);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.first(), &ok);
    QVERIFY(ok);
    QVERIFY(!recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/b.html"))).isEmpty());
    // A request that got no answer leaves no record, so the archive has no request without its
    // response.
    QVERIFY(recordFor(records, QStringLiteral("request"), web.url(QStringLiteral("/silent.html"))).isEmpty());
    const QByteArray wacz = readAll(folder + QStringLiteral("quorvel-job.wacz"));
    QVERIFY(wacz.contains(warcs.first().toUtf8()));
    // Checked apart from the file itself: a job that was quit must still write the name of the
    // WACZ into its record.
    QCOMPARE(FetchTestSupport::readRecord(folder).value(QStringLiteral("wacz")).toString(), QStringLiteral("quorvel-job.wacz"));
}

// A page whose scripts ran in Chromium: the archive holds the page and the picture its
// script made as the server sent them, and the page as it stood after its scripts apart.
void TestWarc::renderedPageKeepsWhatTheServerSent()
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")))
        QSKIP("needs /usr/bin/chromium");
    // The script changes the paragraph and adds a picture. Nothing in the markup refers to
    // made.png, so it is asked for only if the script ran.
    const QByteArray page = "<html><head><title>R</title></head><body><p id=t>server</p><script>"
                            "document.getElementById('t').textContent = 'made';"
                            "const i = document.createElement('img'); i.src = 'made.png'; document.body.appendChild(i);"
                            "</script></body></html>";
    TestHttpServer web;
    web.setHtml(QStringLiteral("/r.html"), page);
    web.setReply(QStringLiteral("/made.png"), makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/png"}));
    const QString folder = m_dir.filePath(QStringLiteral("rendered/"));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    // Has to come before run(), which copies the setting into the job.
    job.setScripts(QStringLiteral("run"));
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/r.html"))}));
    QVERIFY2(readAll(folder + QStringLiteral("quorvel0.htm")).contains("made"), qPrintable(job.log().join(QLatin1Char('\n'))));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 1);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.first(), &ok);
    QVERIFY(ok);
    const QJsonObject response = recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/r.html")));
    // The digest is that of the page as served, so the response record does not have the text the
    // script put in.
    QCOMPARE(unpadded(text(response, "warc-payload-digest").toLatin1()), unpadded(digestOf(page)));
    const QJsonObject picture = recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/made.png")));
    QCOMPARE(unpadded(text(picture, "warc-payload-digest").toLatin1()), unpadded(digestOf(kPicture)));
    // The page after its scripts is a resource record, not a response, since no server sent it in
    // that form. Its address is the page's with "urn:dom:" in front, which keeps the two apart in
    // a lookup.
    const QJsonObject dom = recordFor(records, QStringLiteral("resource"), QStringLiteral("urn:dom:") + web.url(QStringLiteral("/r.html")));
    QVERIFY(!dom.isEmpty());
    QCOMPARE(text(dom, "warc-concurrent-to"), text(response, "warc-record-id"));
    // Counts the requests for the picture. If the browser fetched it and the job then fetched it
    // again for the archive, this would be 2.
    int asked = 0;
    for (const auto& request : web.requests())
        asked += request.target == "/made.png" ? 1 : 0;
    QCOMPARE(asked, 1);
}

void TestWarc::hostileReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // sent exactly as given
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("truncated");

    // The header line is too long for the reply to be accepted, so no response record is expected
    // for it. The job still has to go on to its other page.
    QTest::newRow("1 MiB header line")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(1024 * 1024, 'x') + "\r\nContent-Length: 2\r\n\r\nhi") << false << false;
    // 20000 bytes against the limit of 10000 that the test gives the job: the first half is kept
    // and the record is marked as truncated.
    QTest::newRow("body past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20000\r\n\r\n" + QByteArray(20000, 'b')) << true
        << true;
    // Control bytes and bytes that are not valid UTF-8 stand in the reason phrase, after a valid
    // status code. The body "<p>x\n" is the 5 bytes announced, so the page is stored in full.
    QTest::newRow("binary in the status line")
        << QByteArray("HTTP/1.1 200 \x01\xfe\xff\x7f OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n<p>x\n") << true
        << false;
}

// Whatever a server sends, the WARC reads to its end, and the job's other pages are in it.
void TestWarc::hostileReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, stored);
    QFETCH(bool, truncated);
    TestHttpServer web;
    TestHttpServer::Reply raw;
    // With raw set, the body is the whole reply, status line and headers included, so the server
    // adds nothing of its own to it.
    raw.raw = true;
    raw.body = reply;
    web.setReply(QStringLiteral("/hostile"), raw);
    web.setHtml(QStringLiteral("/b.html"), kPageB);
    const QString folder = m_dir.filePath(QStringLiteral("hostile%1/").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(folder));
    ArchiveJob job;
    // The low limit of 10000 bytes is for the row with the long body; page B is far below it, so
    // it comes whole in each row.
    QVERIFY(job.run(folder, {web.url(QStringLiteral("/hostile")), web.url(QStringLiteral("/b.html"))}, 10000, false));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 1);
    bool ok = false;
    const QList<QJsonObject> records = warcRecords(folder + warcs.first(), &ok);
    QVERIFY(ok);
    const QJsonObject good = recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/b.html")));
    QCOMPARE(unpadded(text(good, "warc-payload-digest").toLatin1()), digestOf(kPageB));
    const QJsonObject hostile = recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/hostile")));
    QCOMPARE(!hostile.isEmpty(), stored);
    if (stored) {
        // A record without the field gives an empty text, so this also checks that a complete
        // reply is not marked as truncated.
        QCOMPARE(text(hostile, "warc-truncated"), truncated ? QStringLiteral("length") : QString());
        if (truncated)
            QCOMPARE(unpadded(text(hostile, "warc-payload-digest").toLatin1()), digestOf(QByteArray(10000, 'b')));
    }
}

// Each record is whole on disk once written: a job killed half way leaves a WARC whose
// records all read.
void TestWarc::killedJobLeavesReadableWarc()
{
    const QString fetcher = qEnvironmentVariable("QUORVEL_RUN_DIR") + QStringLiteral("/fetcher");
    QProcess help;
    help.start(fetcher, {QStringLiteral("--help")});
    // The fetcher's help is read first to see whether it has the option at all; if not, the test
    // is skipped and does not fail.
    QVERIFY(help.waitForFinished(10000));
    if (!help.readAllStandardOutput().contains("--warc"))
        QSKIP("this fetcher has no --warc");
    TestHttpServer web;
    web.setHtml(QStringLiteral("/a.html"), kPageA);
    web.setHtml(QStringLiteral("/i.png"), kPicture, "image/png");
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    web.setReply(QStringLiteral("/silent.html"), silent);
    // A directory of its own, since the process runs in it and makes its "out" folder there.
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The fetcher gets the rest of the environment but not the platform plugin chosen for the
    // tests.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(fetcher, {QStringLiteral("--dir"), QStringLiteral("out"), QStringLiteral("--warc")});
    QVERIFY(process.waitForStarted());
    // The addresses go in through standard input, one to a line. Closing the channel afterwards
    // gives the process the end of its input.
    process.write((web.url(QStringLiteral("/a.html")) + QLatin1Char('\n') + web.url(QStringLiteral("/silent.html")) + QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    // The second address is asked for after the first, so by now /a.html should be archived, and
    // the silent server holds the job there. SIGKILL cannot be caught, so the process gets no
    // chance to flush or close its file: what can be read afterwards was already written out.
    QTRY_VERIFY_WITH_TIMEOUT(web.wasRequested(QStringLiteral("/silent.html")), 20000);
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(10000));
    const QString folder = dir.filePath(QStringLiteral("out/"));
    const QStringList warcs = warcFiles(folder);
    QCOMPARE(warcs.size(), 1);
    bool ok = false;
    // warcio must reach the end of the file without an error, so a record cut off in the middle
    // would fail here.
    const QList<QJsonObject> records = warcRecords(folder + warcs.first(), &ok);
    QVERIFY(ok);
    QCOMPARE(text(records.first(), "warc-type"), QStringLiteral("warcinfo"));
    QCOMPARE(unpadded(text(recordFor(records, QStringLiteral("response"), web.url(QStringLiteral("/a.html"))),
                           "warc-payload-digest").toLatin1()),
             digestOf(kPageA));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the output of moc
// has to be included here, after the class.
QTEST_MAIN(TestWarc)
#include "tst_warc.moc"
