// Peak memory and time of an update of a folder whose job record has many entries, as
// "fetcher --update FOLDER" runs it: the record read, then FetchJobRunner::RunUpdate with
// every page answered 304 by a loopback server. The folder holds the record, an index and
// the pages' files; entries of the same document (another fragment) share a file, so that
// the update makes one request a file, not one an entry.
//
//   bench_record_update [--entries N] [--files F] [--unlinked]
//
// N entries (10^6 by default) over F files (N / 100 by default). A record of N entries
// that would be larger than the 64 MiB an update reads is reported as refused, and the
// update is then measured with as many entries as fit. --unlinked marks every entry
// "linked": false, as a job stopped before its linking pass leaves them: the update then
// also completes and links every file. Each size runs once with a quarter of the entries
// and files first, so that the two times show how the work grows.
//
// Memory is the growth of the peak resident size (VmHWM) over what the process held
// before the record was read; the ratio is that growth against the record's size.

#include <cstdio>

#include <malloc.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fetchhandoff.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "jobrecord.h"
#include "peakmemory.h"
#include "testhttpserver.h"
#include "webster.h"

namespace {

QByteArray pageBytes(qsizetype file)
{
    return "<html><head><title>Page " + QByteArray::number(file) + "</title></head><body><p>Page "
           + QByteArray::number(file) + " with <a href=\"h" + QByteArray::number(file + 1) + ".htm\">the next</a>.</p></body></html>\r\n";
}

// Writes the folder: F pages, an index, and a record of N entries written line by line,
// never held whole. The record's size in bytes.
qint64 writeFolder(const QString& folder, const TestHttpServer& web, qsizetype entries, qsizetype files, bool unlinked)
{
    QDir().mkpath(folder);
    QFile index(folder + QStringLiteral("index.htm"));
    index.open(QIODevice::WriteOnly);
    index.write((FetchHandoff::IndexHeader(QStringLiteral("Huge"), QString(), QDateTime::currentDateTime()) + QStringLiteral("\r\n")).toUtf8());
    index.close();
    QList<QByteArray> sha256(files);
    for (qsizetype f = 0; f < files; ++f) {
        const QByteArray bytes = pageBytes(f);
        QFile page(folder + QStringLiteral("quorvel%1.htm").arg(f));
        page.open(QIODevice::WriteOnly);
        page.write(bytes);
        sha256[f] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    QFile record(folder + JobRecord::kFileName);
    record.open(QIODevice::WriteOnly);
    record.write("{\"format\":\"quorvel-job\",\"index\":\"index.htm\",\"settings\":{\"adjustImages\":true,\"linkPages\":true,"
                 "\"maxSize\":1000000,\"original\":\"bottom\",\"requisites\":false,\"timeout\":30},\"source\":\"\","
                 "\"started\":\"2026-12-14T18:05:00Z\",\"title\":\"Huge\",\"version\":1,\n\"pages\": [");
    QByteArray block;
    for (qsizetype k = 0; k < entries; ++k) {
        const qsizetype f = k % files;
        const QByteArray url = web.url(QStringLiteral("/h%1.htm").arg(f)).toLatin1();
        block += k == 0 ? "\n" : ",\n";
        block += "{\"address\":\"" + url + "#e" + QByteArray::number(k) + "\",\"etag\":\"\\\"" + QByteArray::number(f)
                 + "\\\"\",\"file\":\"quorvel" + QByteArray::number(f) + ".htm\",\"finalAddress\":\"" + url + "\","
                 + (unlinked ? "\"linked\":false," : "") + "\"mediaType\":\"text/html\",\"parts\":[],\"receivedSha256\":\""
                 + sha256[f] + "\",\"sha256\":\"" + sha256[f] + "\",\"size\":" + QByteArray::number(pageBytes(f).size())
                 + ",\"stored\":\"2026-12-14T18:05:00Z\"}";
        if (block.size() > 1 << 20) {
            record.write(block);
            block.clear();
        }
    }
    record.write(block);
    record.write("\n],\n\"requisites\": [\n],\n\"notStored\": [],\n\"earlierJobs\": [\n]}\n");
    return record.size();
}

struct Measured {
    bool ran = false;
    qint64 recordBytes = 0;
    qint64 grownKiB = 0;
    qint64 readKiB = 0; // the peak's growth once the record was read
    double seconds = 0;
    qint64 unchanged = 0;
};

Measured measure(TestHttpServer& web, Webster& webster, qsizetype entries, qsizetype files, bool unlinked)
{
    Measured m;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/q/");
    m.recordBytes = writeFolder(folder, web, entries, files, unlinked);
    FetchJob job;
    job.directory = folder;
    job.indexFileName = QStringLiteral("index.htm");
    // What the freed pieces of earlier runs leave is given back, so that the base is what is in use.
    malloc_trim(0);
    const PeakMemory meter;
    QElapsedTimer clock;
    clock.start();
    {
        JobRecord record;
        QString error;
        if (!record.readFolder(folder, &error)) {
            m.seconds = clock.elapsed() / 1000.0;
            m.grownKiB = meter.growthKiB();
            std::printf("%lld entries over %lld files, record %lld bytes: refused - %s (%.2f s, memory grew by %.1f MB)\n",
                        qint64(entries), qint64(files), m.recordBytes, qPrintable(error), m.seconds, m.grownKiB / 1024.0);
            return m;
        }
        m.readKiB = meter.growthKiB();
        record.settings().applyTo(&job);
        FetchJobRunner update(&webster);
        update.setPagePause(0);
        update.RunUpdate(job, record);
        m.unchanged = update.pagesUnchanged();
    }
    m.seconds = clock.elapsed() / 1000.0;
    m.grownKiB = meter.growthKiB();
    m.ran = true;
    std::printf("%lld entries over %lld files%s, record %.1f MB: update %.2f s (%.2f us an entry), %lld files unchanged;"
                " memory grew by %.1f MB at its peak"
                " (%.1f MB once read), %.2f x the record\n",
                qint64(entries), qint64(files), unlinked ? ", unlinked" : "", m.recordBytes / 1e6, m.seconds,
                1e6 * m.seconds / entries, m.unchanged, m.grownKiB / 1024.0, m.readKiB / 1024.0, m.grownKiB * 1024.0 / double(m.recordBytes));
    return m;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, qsizetype fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? qsizetype(args.at(at + 1).toLongLong()) : fallback;
    };
    qsizetype entries = qMax<qsizetype>(4, option(QStringLiteral("--entries"), 1'000'000));
    qsizetype files = qBound<qsizetype>(1, option(QStringLiteral("--files"), qMax<qsizetype>(1, entries / 100)), entries);
    const bool unlinked = args.contains(QStringLiteral("--unlinked"));

    TestHttpServer web;
    for (qsizetype f = 0; f < files; ++f) {
        const QByteArray etag = "ETag: \"" + QByteArray::number(f) + "\"";
        web.setReply(QStringLiteral("/h%1.htm").arg(f), makeReply("HTTP/1.1 304 Not Modified", "", {etag}));
    }
    Webster webster;
    webster.setShowPages(false);
    webster.setLoadImages(false);

    // A record past what an update reads is refused whole; the rest is measured with as
    // many entries as fit, in the same proportion of files.
    qint64 sample = 0;
    {
        QTemporaryDir dir;
        sample = writeFolder(dir.path() + QStringLiteral("/q/"), web, 1000, qMax<qsizetype>(1, 1000 * files / entries), unlinked);
    }
    const qint64 room = JobRecord::kMaxRecordBytes - JobRecord::kHeadingRoom;
    if (double(sample) / 1000 * entries > room) {
        measure(web, webster, entries, files, unlinked);
        const double fit = double(room) / (double(sample) / 1000 * entries) * 0.9;
        files = qMax<qsizetype>(1, qsizetype(files * fit));
        entries = qsizetype(entries * fit);
        std::printf("measuring with %lld entries over %lld files, about as many as fit\n", qint64(entries), qint64(files));
    }
    const Measured first = measure(web, webster, entries / 4, qMax<qsizetype>(1, files / 4), unlinked);
    const Measured whole = measure(web, webster, entries, files, unlinked);
    if (first.ran && whole.ran && first.seconds > 0)
        std::printf("4 x the entries took %.2f x the time\n", whole.seconds / first.seconds);
    return 0;
}
