// JobRecord::readJob on any bytes, as an update reads a folder's record. A record it takes
// names only files in the folder (parts in quorvel_files/), and what it writes back reads
// again as the same pages and parts (and their cut marks), its size counted exactly.
// Input: the record.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    JobRecord record;
    QString error;
    if (!record.readJob(input.rest(), &error)) {
        FUZZ_CHECK(!error.isEmpty() && record.pageCount() == 0);
        return 0;
    }
    for (qsizetype k = 0; k < record.pageCount(); ++k) {
        FUZZ_CHECK(inFolder(record.page(k).file, false));
        for (const QString& part : record.page(k).parts)
            FUZZ_CHECK(inFolder(part, true));
    }
    for (qsizetype k = 0; k < record.partCount(); ++k)
        FUZZ_CHECK(inFolder(record.part(k).file, true));
    JobRecord again;
    FUZZ_CHECK(again.readJob(record.toJson(), &error));
    FUZZ_CHECK(again.pageCount() == record.pageCount() && again.partCount() == record.partCount());
    for (qsizetype k = 0; k < record.pageCount(); ++k)
        FUZZ_CHECK(again.page(k).file == record.page(k).file && again.page(k).etag == record.page(k).etag
                   && again.page(k).cut == record.page(k).cut);
    // The size counted as it was read is what is written, and within what is read.
    FUZZ_CHECK(record.writtenSize() == record.toJson().size() && record.writtenSize() <= JobRecord::kMaxRecordBytes);
    // What is left to fetch is never empty nor one of the pages, also once written and read
    // again (where addresses of lone surrogates may become one page's replacement text).
    FUZZ_CHECK(again.notStored().size() <= record.notStored().size());
    for (const JobRecord* r : {&record, &again}) {
        for (const QString& address : r->notStored()) {
            FUZZ_CHECK(!address.isEmpty());
            for (qsizetype k = 0; k < r->pageCount(); ++k)
                FUZZ_CHECK(address != r->page(k).address && address != r->page(k).finalAddress);
        }
    }
    return 0;
}
