// JobRecord::applyJournal on any lines, as a reader of a folder applies the journal a
// stopped job left beside its record. The record it gives names only files in the folder,
// reads again as written, its size counted exactly, and applying the same lines to the
// same record again gives the same record.
// Input: the journal's lines after its heading (which names the record, so that they apply).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include "fuzzinput.h"
#include "jobrecord.h"

namespace {

bool inFolder(const QString& file, bool part)
{
    const QString name = part ? file.mid(QStringLiteral("quorvel_files/").size()) : file;
    return (!part || file.startsWith(QLatin1String("quorvel_files/"))) && !name.isEmpty() && !name.contains(QLatin1Char('/'))
           && name != QLatin1String("..") && name != QLatin1String(".");
}

// A record as a job leaves it after its first pages: a page, a part, addresses to come.
const QByteArray& baseRecord()
{
    static const QByteArray base = [] {
        JobRecord job;
        job.setJob(QStringLiteral("T"), QString(), QStringLiteral("index.htm"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        job.setAddresses({QStringLiteral("http://a.test/0"), QStringLiteral("http://a.test/1"), QStringLiteral("http://a.test/2")});
        job.takeAddress();
        JobRecord::Page page;
        page.address = QStringLiteral("http://a.test/0");
        page.file = QStringLiteral("quorvel0.htm");
        page.sha256 = QByteArray(32, 'h');
        job.addPage(page);
        page.address = QStringLiteral("http://a.test/p.png");
        page.file = QStringLiteral("quorvel_files/p.png");
        job.addPart(page);
        job.addFailed(QStringLiteral("http://a.test/x"));
        return job.toJson();
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QByteArray& base = baseRecord();
    const QByteArray sha256 = QCryptographicHash::hash(base, QCryptographicHash::Sha256);
    const QByteArray journal = JobRecord::journalHeading(sha256, 1) + input.rest();
    JobRecord record;
    QString error;
    FUZZ_CHECK(record.readJob(base, &error));
    record.applyJournal(journal, sha256);
    for (qsizetype k = 0; k < record.pageCount(); ++k) {
        FUZZ_CHECK(inFolder(record.page(k).file, false));
        for (const QString& part : record.page(k).parts)
            FUZZ_CHECK(inFolder(part, true));
    }
    for (qsizetype k = 0; k < record.partCount(); ++k)
        FUZZ_CHECK(inFolder(record.part(k).file, true));
    const QByteArray written = record.toJson();
    FUZZ_CHECK(record.writtenSize() == written.size() && written.size() <= JobRecord::kMaxRecordBytes);
    for (const QString& address : record.notStored())
        FUZZ_CHECK(!address.isEmpty());
    JobRecord again;
    FUZZ_CHECK(again.readJob(written, &error));
    FUZZ_CHECK(again.pageCount() == record.pageCount() && again.partCount() == record.partCount());
    // The same lines on the same record: the same record.
    JobRecord twice;
    FUZZ_CHECK(twice.readJob(base, &error));
    twice.applyJournal(journal, sha256);
    FUZZ_CHECK(twice.toJson() == written && twice.journalNote() == record.journalNote());
    return 0;
}
