/*
 * Stores a page and a picture through the page store with three sinks attached, then has the page
 * indexed a second time under an address with a fragment. The record sink is one of the three; the
 * other two just keep what they are told. The checks compare those notes with the files on disk,
 * and the record and the index with the number of addresses handled. The repeated address must add
 * an index line and a record entry but no file and no further call to the sinks.
 */
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include "jobcontrol.h"
#include "linkpass.h"
#include "outputfolder.h"
#include "pagestore.h"
#include "recordsink.h"
#include "storedpage.h"
#include "storedreplysink.h"
#include "webaddress.h"

namespace {

// Keeps what it is told, as a writer of another kind of copy would take it.
class KeptSink : public StoredReplySink
{
public:
    // Holds copies of the values, so the checks can read them after replyStored has returned.
    struct Told {
        QString address;
        QString fileName;
        qint64 written = 0;
        QByteArray sha256;
        QByteArray body;
    };
    void replyStored(const StoredReply& stored) override
    {
        told.append({stored.reply.address, stored.fileName, stored.written, stored.sha256, stored.reply.bytes});
    }
    // Counted so the test can show that storing replies does not by itself end the job for a sink.
    void jobEnded() override { ++ended; }

    QList<Told> told;
    int ended = 0;
};

FetchedReply replyOf(const QString& address, const QByteArray& body, bool html, const QByteArray& mediaType)
{
    FetchedReply r;
    r.address = address;
    r.finalAddress = address;
    r.status = 200;
    r.bytes = body;
    r.html = html;
    r.mediaType = mediaType;
    r.title = html ? QStringLiteral("A page") : QString();
    // Taken over the body as received. The stored page also holds an added line, so the hash told
    // to the sinks differs from this one for HTML.
    r.receivedSha256 = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    return r;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each reply the page store writes is told to every sink once, with the file it is in.
class TestPageStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySinkIsToldOfEachStoredReply();
};

void TestPageStore::everySinkIsToldOfEachStoredReply()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString directory = top.path() + QLatin1Char('/');
    auto folder = std::make_shared<OutputFolder>();
    QString error;
    QVERIFY2(folder->openChosen(directory, &error), qPrintable(error));
    JobControl control;
    RecordSink record(&control);
    record.setUp(folder, directory, true, false);
    LinkPass linkPass(&control, &record);
    linkPass.setUp(folder, StoredPage::kOriginalAtTop);
    KeptSink first;
    KeptSink second;
    PageStore store(&control, &record, &linkPass);
    // The record goes in both as the store's record and as the first sink of the list.
    store.setUp(folder, directory, StoredPage::kOriginalAtTop, false, 100000, {&record, &first, &second});
    const QString indexPath = directory + QStringLiteral("index.htm");

    bool written = false;
    const FetchedReply page = replyOf(QStringLiteral("http://example.com/a"), "<p>a</p>", true, "text/html");
    QVERIFY(store.storeNew(page, indexPath, &written));
    QVERIFY(written);
    const FetchedReply picture = replyOf(QStringLiteral("http://example.com/b.png"), "\x89PNG....", false, "image/png");
    QVERIFY(store.storeNew(picture, indexPath, &written));
    // The same document again is no new reply: its index line names the file stored.
    const WebAddress again = WebAddress::parse(QStringLiteral("http://example.com/a#part"));
    // Looked up with the fragment #part still on the address, and found under the address stored
    // without one.
    const PageStore::StoredDocument* document = store.storedDocument(again);
    QVERIFY(document);
    QVERIFY(store.indexStoredAgain(again.normalForm(), again, *document, indexPath));

    for (const KeptSink* sink : {&first, &second}) {
        // Two calls for three indexed addresses: indexStoredAgain tells the sinks nothing.
        QCOMPARE(sink->told.size(), 2);
        QCOMPARE(sink->told.at(0).fileName, QStringLiteral("quorvel0.htm"));
        QCOMPARE(sink->told.at(1).fileName, QStringLiteral("quorvel1.png"));
        for (const KeptSink::Told& told : sink->told) {
            const QByteArray file = readAll(directory + told.fileName);
            // Size and hash are worked out again from the file on disk, so for the page they must
            // include the line added at its top.
            QCOMPARE(told.written, qint64(file.size()));
            QCOMPARE(told.sha256, QCryptographicHash::hash(file, QCryptographicHash::Sha256));
        }
        // The picture is stored as it came; the page gets its Original Page line.
        QCOMPARE(sink->told.at(1).body, picture.bytes);
        QCOMPARE(readAll(directory + QStringLiteral("quorvel1.png")), picture.bytes);
        QCOMPARE(sink->ended, 0);
    }
    // Page, picture and the page once more make three entries; the third, at index 2, names the
    // first file again.
    QCOMPARE(record.record().pageCount(), 3);
    QCOMPARE(record.record().page(2).file, QStringLiteral("quorvel0.htm"));
    // Each index line ends in one CRLF, so counting them counts the lines.
    QCOMPARE(readAll(indexPath).count("\r\n"), 3);
    // The test never tells the link pass about the page itself: the store did so while storing it.
    QVERIFY(linkPass.anyHtml());
}

QTEST_MAIN(TestPageStore)
#include "tst_pagestore.moc"
