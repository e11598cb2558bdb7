/*
 * Packs WARCs into one package by going over each of them twice. The first pass indexes a WARC and
 * takes its size, CRC-32 and SHA-256, which the ZIP writer and the package's own lists need before
 * any byte is written. The small files are then built in memory in the order they depend on each
 * other: index and page list, the JSON that lists them with the WARCs, and the digest of that
 * JSON. The second pass runs inside the folder's replaceWith(), copies everything through
 * StoredZip and fails if a WARC is no longer what was measured.
 */
#include "waczwriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <zlib.h>

#include "cdxjindex.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "storedzip.h"

namespace {

// A WARC passes through memory in pieces of this size, so its own length does not matter here.
constexpr qint64 kBlockBytes = 64 * 1024;
// The index is sorted in memory: about 300 bytes a record, so millions of records still
// fit, and a folder of tiny hostile records cannot take the machine's memory.
constexpr qsizetype kMaxIndexBytes = 512 * 1024 * 1024;

// One file of the package as the ZIP's directories name it.
struct Entry {
    QString name;        // in the package: "archive/data.warc.gz"
    // Being empty is also the mark by which the copying below picks bytes over a file to read.
    QString warcName;    // the file it is copied from, "" for bytes held here
    QByteArray bytes;    // the contents when held here
    quint64 size = 0;
    quint32 crc = 0;
    QByteArray sha256Hex;
};

// Call it once bytes is final: the ZIP is told this size and CRC ahead of the contents, so a later
// change to bytes would no longer fit them.
void sumsOf(Entry* entry)
{
    entry->size = quint64(entry->bytes.size());
    entry->crc = quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(entry->bytes.constData()),
                                 size_t(entry->bytes.size())));
    entry->sha256Hex = QCryptographicHash::hash(entry->bytes, QCryptographicHash::Sha256).toHex();
}

// Reads the WARC of entry from folder piece by piece, each piece to piece; false with the
// reason when it cannot be read, or is not the size it was (it changed since).
bool readWarc(const OutputFolder& folder, const Entry& entry, qint64 expectedSize,
              const std::function<bool(QByteArrayView)>& piece, QString* error)
{
    QFile file;
    if (!folder.openForReading(file, entry.warcName, error))
        return false;
    QByteArray buffer(kBlockBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            *error = QStringLiteral("%1: %2").arg(folder.filePath(entry.warcName), file.errorString());
            return false;
        }
        if (read == 0)
            break;
        total += read;
        // Tested before the piece is handed on, so the receiver never gets more than expectedSize
        // bytes. With 100000 expected and reads of 65536 and 40000, the total of 105536 stops the
        // loop and the second piece is not passed; the check after the loop then reports the
        // change. A negative expectedSize turns both checks off.
        if (expectedSize >= 0 && total > expectedSize)
            break;
        // A refusal by the receiver leaves error as it was, so the caller has to know the reason
        // itself.
        if (!piece(QByteArrayView(buffer.constData(), read)))
            return false;
    }
    if (expectedSize >= 0 && total != expectedSize) {
        *error = QStringLiteral("%1 changed while it was packed").arg(folder.filePath(entry.warcName));
        return false;
    }
    return true;
}

// Converted to UTC first, because the text ends in Z whatever zone the date came in.
QString isoDate(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// One JSON object a line after a first line that describes the list. The compact form matters,
// since an indented object would spread over several lines.
QByteArray pagesOf(const QList<WaczWriter::Page>& pages)
{
    QByteArray out = "{\"format\": \"json-pages-1.0\", \"id\": \"pages\", \"title\": \"All Pages\"}\n";
    for (const WaczWriter::Page& page : pages) {
        QJsonObject line;
        // Made anew on each run, so packing the same pages twice gives different bytes and a
        // different hash.
        line.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        line.insert(QStringLiteral("url"), page.address);
        line.insert(QStringLiteral("title"), page.title);
        // A page without a valid date gets the time of packing, so that ts is filled in either
        // way.
        line.insert(QStringLiteral("ts"), isoDate(page.date.isValid() ? page.date : QDateTime::currentDateTimeUtc()));
        out += QJsonDocument(line).toJson(QJsonDocument::Compact);
        out += '\n';
    }
    return out;
}

} // namespace

namespace WaczWriter {

bool write(const OutputFolder& folder, const QString& fileName, const QStringList& warcNames,
           const QList<Page>& pages, const QString& title, QString* error)
{
    QList<Entry> entries;
    QList<QByteArray> lines;
    qsizetype indexBytes = 0;
    for (const QString& warcName : warcNames) {
        Entry entry;
        entry.name = QStringLiteral("archive/") + warcName;
        entry.warcName = warcName;
        // A damaged WARC is indexed as far as it reads; its records after that stay in the
        // package for tools that read on.
        QString damage;
        // What addWarc() reports in damage is not looked at, as a damaged WARC is still packed. A
        // WARC that cannot be opened at all is another matter and ends the packing here, before
        // any indexing of it.
        QFile probe;
        if (!folder.openForReading(probe, warcName, error))
            return false;
        probe.close();
        // lines gathers the records of all the WARCs, so only those from here on are new and still
        // to be counted. The 1 added to each stands for its line break.
        const qsizetype firstNew = lines.size();
        CdxjIndex::addWarc(folder, warcName, &lines, &damage);
        for (qsizetype k = firstNew; k < lines.size(); ++k)
            indexBytes += lines.at(k).size() + 1;
        if (indexBytes > kMaxIndexBytes) {
            *error = QStringLiteral("%1: too many records to index (over %2 MiB of index)")
                         .arg(folder.filePath(warcName))
                         .arg(kMaxIndexBytes / (1024 * 1024));
            return false;
        }
        quint32 crc = quint32(crc32_z(0, nullptr, 0));
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        quint64 size = 0;
        // No size is known yet, hence -1: the file is taken as it is now, and the size counted
        // here becomes what the second pass insists on.
        if (!readWarc(folder, entry, -1,
                      [&](QByteArrayView piece) {
                          crc = quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), size_t(piece.size())));
                          sha256.addData(piece);
                          size += quint64(piece.size());
                          return true;
                      },
                      error))
            return false;
        entry.crc = crc;
        entry.size = size;
        entry.sha256Hex = sha256.result().toHex();
        entries.append(entry);
    }

    Entry index;
    index.name = QStringLiteral("indexes/index.cdxj");
    // The lines of all WARCs are sorted together into one index, and lines is given away here, so
    // nothing after this may use it.
    index.bytes = CdxjIndex::sorted(std::move(lines));
    sumsOf(&index);
    entries.append(index);
    Entry pageList;
    pageList.name = QStringLiteral("pages/pages.jsonl");
    pageList.bytes = pagesOf(pages);
    sumsOf(&pageList);
    entries.append(pageList);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // This list has to be made now, with the WARCs, the index and the page list in entries but not
    // datapackage.json, which cannot contain its own hash.
    QJsonArray resources;
    for (const Entry& entry : entries) {
        QJsonObject resource;
        // The part after the last slash: "indexes/index.cdxj" gives "index.cdxj".
        resource.insert(QStringLiteral("name"), entry.name.section(QLatin1Char('/'), -1));
        resource.insert(QStringLiteral("path"), entry.name);
        resource.insert(QStringLiteral("hash"), QStringLiteral("sha256:") + QString::fromLatin1(entry.sha256Hex));
        resource.insert(QStringLiteral("bytes"), qint64(entry.size));
        resources.append(resource);
    }
    QJsonObject package;
    package.insert(QStringLiteral("profile"), QStringLiteral("data-package"));
    package.insert(QStringLiteral("wacz_version"), QStringLiteral("1.1.1"));
    package.insert(QStringLiteral("title"), title);
    package.insert(QStringLiteral("created"), isoDate(now));
    package.insert(QStringLiteral("software"), QStringLiteral("Quorvel " QUORVEL_VERSION));
    package.insert(QStringLiteral("resources"), resources);
    Entry packageEntry;
    packageEntry.name = QStringLiteral("datapackage.json");
    // Serialized once and kept, so that the hash in the digest file is of the very bytes that get
    // stored.
    packageEntry.bytes = QJsonDocument(package).toJson(QJsonDocument::Indented);
    sumsOf(&packageEntry);
    entries.append(packageEntry);
    QJsonObject digest;
    digest.insert(QStringLiteral("path"), QStringLiteral("datapackage.json"));
    digest.insert(QStringLiteral("hash"), QStringLiteral("sha256:") + QString::fromLatin1(packageEntry.sha256Hex));
    Entry digestEntry;
    digestEntry.name = QStringLiteral("datapackage-digest.json");
    digestEntry.bytes = QJsonDocument(digest).toJson(QJsonDocument::Indented);
    sumsOf(&digestEntry);
    entries.append(digestEntry);

    // produce can only answer true or false, so the reason for a failed read travels out through
    // this variable.
    QString readError;
    const auto produce = [&](const OutputFile::PieceWriter& write) {
        StoredZip zip(write, now);
        for (const Entry& entry : entries) {
            // The size and CRC of the first pass are committed here, before the second pass has
            // read the file again.
            if (!zip.begin(entry.name, entry.size, entry.crc))
                return false;
            if (entry.warcName.isEmpty()) {
                if (!zip.put(entry.bytes))
                    return false;
                continue;
            }
            quint32 crc = quint32(crc32_z(0, nullptr, 0));
            bool written = true;
            const bool read = readWarc(folder, entry, qint64(entry.size),
                                       [&](QByteArrayView piece) {
                                           crc = quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()),
                                                                 size_t(piece.size())));
                                           written = zip.put(piece);
                                           return written;
                                       },
                                       &readError);
            if (!read || !written)
                return false;
            // Catches a WARC rewritten at the same length, which the size check in readWarc() lets
            // through.
            if (crc != entry.crc) {
                readError = QStringLiteral("%1 changed while it was packed").arg(folder.filePath(entry.warcName));
                return false;
            }
        }
        return zip.finish();
    };
    QString writeError;
    if (!folder.replaceWith(fileName, produce, nullptr, &writeError)) {
        *error = !writeError.isEmpty() ? writeError : readError;
        if (error->isEmpty())
            *error = QStringLiteral("%1 could not be written").arg(folder.filePath(fileName));
        return false;
    }
    return true;
}

} // namespace WaczWriter
