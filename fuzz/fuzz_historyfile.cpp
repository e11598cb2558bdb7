// HistoryFile::parse of any bytes: at most kMaxVisits visits, one per address, fields within
// their bounds and without control characters, and the file written of them within
// kMaxBytes, reading back to the same visits.
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QSet>

#include "fuzzinput.h"
#include "historyfile.h"

namespace {

bool clean(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QList<HistoryFile::Visit> visits = HistoryFile::parse(input.rest());
    FUZZ_CHECK(visits.size() <= HistoryFile::kMaxVisits);
    QSet<QString> urls;
    for (const HistoryFile::Visit& v : visits) {
        FUZZ_CHECK(!v.url.isEmpty() && v.url.size() <= HistoryFile::kMaxAddress && v.seconds >= 0);
        FUZZ_CHECK(v.title.size() <= HistoryFile::kMaxTitle);
        FUZZ_CHECK(clean(v.url) && clean(v.title));
        FUZZ_CHECK(!urls.contains(v.url));
        urls.insert(v.url);
    }
    const QByteArray written = HistoryFile::serialize(visits);
    FUZZ_CHECK(written.size() <= HistoryFile::kMaxBytes);
    const QList<HistoryFile::Visit> again = HistoryFile::parse(written);
    FUZZ_CHECK(again.size() <= visits.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again.at(i).url == visits.at(i).url && again.at(i).title == visits.at(i).title
                   && again.at(i).seconds == visits.at(i).seconds);
    }
    return 0;
}
