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

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;
constexpr quint64 kZip32Limit = 0xffffffffu;
constexpr quint64 kZip32Entries = 0xffffu;
// The index is sorted in memory: about 300 bytes a record, so millions of records still
// fit, and a folder of tiny hostile records cannot take the machine's memory.
constexpr qsizetype kMaxIndexBytes = 512 * 1024 * 1024;

// One file of the package as the ZIP's directories name it.
struct Entry {
    QString name;        // in the package: "archive/data.warc.gz"
    QString warcName;    // the file it is copied from, "" for bytes held here
    QByteArray bytes;    // the contents when held here
    quint64 size = 0;
    quint32 crc = 0;
    QByteArray sha256Hex;
    quint64 offset = 0;  // of its local header in the package
};

void put16(QByteArray& out, quint32 value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(QByteArray& out, quint64 value)
{
    put32(out, quint32(value & 0xffffffffu));
    put32(out, quint32(value >> 32));
}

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
        if (expectedSize >= 0 && total > expectedSize)
            break;
        if (!piece(QByteArrayView(buffer.constData(), read)))
            return false;
    }
    if (expectedSize >= 0 && total != expectedSize) {
        *error = QStringLiteral("%1 changed while it was packed").arg(folder.filePath(entry.warcName));
        return false;
    }
    return true;
}

// MS-DOS date and time fields of when, as ZIP keeps them.
void dosTime(const QDateTime& when, quint32* time, quint32* date)
{
    const QDateTime utc = when.toUTC();
    const int year = qBound(1980, utc.date().year(), 2107);
    *time = quint32((utc.time().hour() << 11) | (utc.time().minute() << 5) | (utc.time().second() / 2));
    *date = quint32(((year - 1980) << 9) | (utc.date().month() << 5) | utc.date().day());
}

// The ZIP of stored entries, written through write: local header and data of each, then
// the central directory, with ZIP64 records where a size, an offset or the count passes
// what the older fields hold.
class StoredZip
{
public:
    StoredZip(const OutputFile::PieceWriter& write, const QDateTime& when)
        : m_write(write)
    {
        dosTime(when, &m_time, &m_date);
    }

    bool put(QByteArrayView bytes)
    {
        m_offset += quint64(bytes.size());
        return m_write(bytes);
    }

    bool begin(Entry* entry)
    {
        entry->offset = m_offset;
        const bool big = entry->size >= kZip32Limit;
        const QByteArray name = entry->name.toUtf8();
        QByteArray header;
        put32(header, 0x04034b50);
        put16(header, big ? 45 : 20);
        put16(header, 0x0800); // names in UTF-8
        put16(header, 0);      // stored
        put16(header, m_time);
        put16(header, m_date);
        put32(header, entry->crc);
        put32(header, big ? quint32(kZip32Limit) : quint32(entry->size));
        put32(header, big ? quint32(kZip32Limit) : quint32(entry->size));
        put16(header, quint32(name.size()));
        put16(header, big ? 20 : 0);
        header += name;
        if (big) {
            put16(header, 0x0001);
            put16(header, 16);
            put64(header, entry->size);
            put64(header, entry->size);
        }
        return put(header);
    }

    bool finish(const QList<Entry>& entries)
    {
        const quint64 directoryStart = m_offset;
        for (const Entry& entry : entries) {
            const QByteArray name = entry.name.toUtf8();
            const bool bigSize = entry.size >= kZip32Limit;
            const bool bigOffset = entry.offset >= kZip32Limit;
            QByteArray extra;
            if (bigSize) {
                put64(extra, entry.size);
                put64(extra, entry.size);
            }
            if (bigOffset)
                put64(extra, entry.offset);
            QByteArray header;
            put32(header, 0x02014b50);
            put16(header, (3 << 8) | 45); // made on Unix, ZIP 4.5
            put16(header, bigSize || bigOffset ? 45 : 20);
            put16(header, 0x0800);
            put16(header, 0);
            put16(header, m_time);
            put16(header, m_date);
            put32(header, entry.crc);
            put32(header, bigSize ? quint32(kZip32Limit) : quint32(entry.size));
            put32(header, bigSize ? quint32(kZip32Limit) : quint32(entry.size));
            put16(header, quint32(name.size()));
            put16(header, extra.isEmpty() ? 0 : quint32(extra.size() + 4));
            put16(header, 0); // no comment
            put16(header, 0); // disk
            put16(header, 0); // internal attributes
            put32(header, quint32(0100644) << 16);
            put32(header, bigOffset ? quint32(kZip32Limit) : quint32(entry.offset));
            header += name;
            if (!extra.isEmpty()) {
                put16(header, 0x0001);
                put16(header, quint32(extra.size()));
                header += extra;
            }
            if (!put(header))
                return false;
        }
        const quint64 directorySize = m_offset - directoryStart;
        const quint64 count = quint64(entries.size());
        const bool zip64 = count >= kZip32Entries || directoryStart >= kZip32Limit || directorySize >= kZip32Limit;
        QByteArray end;
        if (zip64) {
            const quint64 recordStart = m_offset;
            put32(end, 0x06064b50);
            put64(end, 44);
            put16(end, (3 << 8) | 45);
            put16(end, 45);
            put32(end, 0);
            put32(end, 0);
            put64(end, count);
            put64(end, count);
            put64(end, directorySize);
            put64(end, directoryStart);
            put32(end, 0x07064b50);
            put32(end, 0);
            put64(end, recordStart);
            put32(end, 1);
        }
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, zip64 ? quint32(kZip32Entries) : quint32(count));
        put16(end, zip64 ? quint32(kZip32Entries) : quint32(count));
        put32(end, zip64 ? quint32(kZip32Limit) : quint32(directorySize));
        put32(end, zip64 ? quint32(kZip32Limit) : quint32(directoryStart));
        put16(end, 0);
        return put(end);
    }

private:
    const OutputFile::PieceWriter& m_write;
    quint64 m_offset = 0;
    quint32 m_time = 0;
    quint32 m_date = 0;
};

QString isoDate(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QByteArray pagesOf(const QList<WaczWriter::Page>& pages)
{
    QByteArray out = "{\"format\": \"json-pages-1.0\", \"id\": \"pages\", \"title\": \"All Pages\"}\n";
    for (const WaczWriter::Page& page : pages) {
        QJsonObject line;
        line.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        line.insert(QStringLiteral("url"), page.address);
        line.insert(QStringLiteral("title"), page.title);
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
        QFile probe;
        if (!folder.openForReading(probe, warcName, error))
            return false;
        probe.close();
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
    index.bytes = CdxjIndex::sorted(std::move(lines));
    sumsOf(&index);
    entries.append(index);
    Entry pageList;
    pageList.name = QStringLiteral("pages/pages.jsonl");
    pageList.bytes = pagesOf(pages);
    sumsOf(&pageList);
    entries.append(pageList);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray resources;
    for (const Entry& entry : entries) {
        QJsonObject resource;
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

    QString readError;
    const auto produce = [&](const OutputFile::PieceWriter& write) {
        StoredZip zip(write, now);
        for (Entry& entry : entries) {
            if (!zip.begin(&entry))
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
            if (crc != entry.crc) {
                readError = QStringLiteral("%1 changed while it was packed").arg(folder.filePath(entry.warcName));
                return false;
            }
        }
        return zip.finish(entries);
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
