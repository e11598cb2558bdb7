// Taking a fetch request apart, on any text: decode either names the field it failed on
// or gives a job within its bounds, and a job built again from what it gave decodes to
// the same job.
// Input: the request as UTF-8.

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "fetchrequest.h"
#include "fuzzinput.h"

namespace {

bool sameJob(const FetchJob& a, const FetchJob& b)
{
    return a.directory == b.directory && a.proxyName == b.proxyName && a.proxyPort == b.proxyPort
        && a.useProxy == b.useProxy && a.timeoutSeconds == b.timeoutSeconds
        && a.maxDownloadBytes == b.maxDownloadBytes && a.originalPagePosition == b.originalPagePosition
        && a.adjustImageLinks == b.adjustImageLinks && a.indexFileName == b.indexFileName
        && a.linkPages == b.linkPages && a.storeRequisites == b.storeRequisites && a.scripts == b.scripts && a.warc == b.warc
        && a.addresses == b.addresses && a.linkCount == b.linkCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString request = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    FetchJob job;
    QString failed;
    if (!FetchRequest::decode(request, &job, &failed)) {
        FUZZ_CHECK(!failed.isEmpty());
        return 0;
    }
    FUZZ_CHECK(failed.isEmpty());
    FUZZ_CHECK(job.directory.endsWith(QLatin1Char('/')));
    FUZZ_CHECK(job.proxyPort >= 0 && job.proxyPort <= 65535);
    FUZZ_CHECK(job.linkCount == job.addresses.count(QLatin1Char('|')));
    FUZZ_CHECK(request.endsWith(job.addresses));
    FUZZ_CHECK(FetchRequest::kScriptChoices.contains(job.scripts));

    // Rows without a space are carried as they are, so the request can be built again;
    // text after the last "|" is no address and would not come back.
    if (!job.addresses.isEmpty() && !job.addresses.endsWith(QLatin1Char('|')))
        return 0;
    QStringList rows = job.addresses.split(QLatin1Char('|'));
    rows.removeLast(); // each address is followed by "|"
    for (const QString& row : rows) {
        if (row.contains(QLatin1Char(' ')))
            return 0;
    }
    FetchOptions options;
    options.proxyName = job.proxyName;
    options.proxyPort = job.proxyPort;
    options.useProxy = job.useProxy;
    options.linkTimeout = QString::number(job.timeoutSeconds);
    options.maxDownloadSize = QString::number(job.maxDownloadBytes);
    options.originalPage = job.originalPagePosition;
    options.adjustImageLinks = job.adjustImageLinks;
    options.indexFileName = job.indexFileName;
    options.linkPages = job.linkPages;
    options.storeRequisites = job.storeRequisites;
    options.scripts = job.scripts;
    options.warc = job.warc;
    FetchJob again;
    FUZZ_CHECK(FetchRequest::decode(FetchRequest::build(job.directory, options, rows), &again, &failed));
    FUZZ_CHECK(sameJob(again, job));
    return 0;
}
