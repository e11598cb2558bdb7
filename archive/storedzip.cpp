/*
 * Writes a ZIP archive of uncompressed files in one forward pass, never going back to patch a
 * header. So begin() needs a file's size and CRC before its bytes, put() takes those bytes in
 * pieces, and finish() writes the directory from the entries kept in m_files. m_offset counts the
 * bytes handed to the writer and gives the header positions; m_fileLeft counts the bytes the
 * current file still lacks, and must be zero before the next file or the directory.
 */
#include "storedzip.h"

namespace {

constexpr quint64 kZip32Limit = 0xffffffffu;
constexpr quint64 kZip32Files = 0xffffu;
constexpr quint32 kUtf8Names = 0x0800;
constexpr quint32 kMadeOnUnix = (3 << 8) | 45; // ZIP 4.5, the version with ZIP64

void put16(QByteArray& out, quint32 value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void put32(QByteArray& out, quint32 value)
{
    // Low half first, as ZIP wants: 0x04034b50 goes out as the bytes 50 4b 03 04.
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(QByteArray& out, quint64 value)
{
    put32(out, quint32(value & 0xffffffffu));
    put32(out, quint32(value >> 32));
}

// The older 32-bit field: value, or all ones where ZIP64's extra field holds it.
quint32 field32(quint64 value)
{
    // The limit itself counts as too large, because all ones is the mark that sends a reader to
    // the extra field.
    return value >= kZip32Limit ? quint32(kZip32Limit) : quint32(value);
}

} // namespace

StoredZip::StoredZip(const OutputFile::PieceWriter& write, const QDateTime& when)
    : m_write(write)
{
    // MS-DOS date and time, as ZIP keeps them: local time has no meaning here, so UTC.
    const QDateTime utc = when.toUTC();
    // The year has seven bits counted from 1980, which end at 2107.
    const int year = qBound(1980, utc.date().year(), 2107);
    // Seconds are kept in steps of two to fit five bits: 03:04:05 gives 6144 + 128 + 2 = 6274,
    // read back as 03:04:04.
    m_time = quint32((utc.time().hour() << 11) | (utc.time().minute() << 5) | (utc.time().second() / 2));
    m_date = quint32(((year - 1980) << 9) | (utc.date().month() << 5) | utc.date().day());
}

bool StoredZip::write(QByteArrayView bytes)
{
    m_offset += quint64(bytes.size());
    return m_write(bytes);
}

bool StoredZip::whole() const
{
    return m_fileLeft == 0;
}

bool StoredZip::begin(const QString& name, quint64 size, quint32 crc)
{
    // A file of size 0 is whole at once and needs no put().
    if (!whole())
        return false;
    File file;
    file.name = name.toUtf8().left(0xffff);
    file.size = size;
    file.crc = crc;
    // Taken before the header is written, since the directory must point at the header's first
    // byte.
    file.offset = m_offset;
    const bool big = size >= kZip32Limit;
    QByteArray header;
    put32(header, 0x04034b50);
    put16(header, big ? 45 : 20);
    put16(header, kUtf8Names);
    put16(header, 0); // stored
    put16(header, m_time);
    put16(header, m_date);
    put32(header, crc);
    put32(header, field32(size));
    put32(header, field32(size));
    put16(header, quint32(file.name.size()));
    // Two bytes of tag, two of length and two sizes of eight bytes make 20.
    put16(header, big ? 20 : 0);
    header += file.name;
    if (big) {
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, size);
        put64(header, size);
    }
    m_files.append(file);
    m_fileLeft = size;
    return write(header);
}

bool StoredZip::put(QByteArrayView bytes)
{
    // A piece that is too long is refused entirely, with nothing written or counted.
    if (quint64(bytes.size()) > m_fileLeft)
        return false;
    m_fileLeft -= quint64(bytes.size());
    return write(bytes);
}

bool StoredZip::finish()
{
    if (!whole())
        return false;
    const quint64 directoryStart = m_offset;
    for (const File& file : m_files) {
        const bool bigSize = file.size >= kZip32Limit;
        const bool bigOffset = file.offset >= kZip32Limit;
        QByteArray extra;
        // The extra field holds only the values whose 32-bit fields are all ones, in this fixed
        // order: both sizes, then the offset.
        if (bigSize) {
            put64(extra, file.size);
            put64(extra, file.size);
        }
        if (bigOffset)
            put64(extra, file.offset);
        QByteArray header;
        put32(header, 0x02014b50);
        put16(header, kMadeOnUnix);
        put16(header, bigSize || bigOffset ? 45 : 20);
        put16(header, kUtf8Names);
        put16(header, 0);
        put16(header, m_time);
        put16(header, m_date);
        put32(header, file.crc);
        put32(header, field32(file.size));
        put32(header, field32(file.size));
        put16(header, quint32(file.name.size()));
        put16(header, extra.isEmpty() ? 0 : quint32(extra.size() + 4));
        put16(header, 0); // no comment
        put16(header, 0); // disk
        put16(header, 0); // internal attributes
        // The upper half holds the Unix mode: a regular file, rw-r--r--.
        put32(header, quint32(0100644) << 16);
        put32(header, field32(file.offset));
        header += file.name;
        if (!extra.isEmpty()) {
            put16(header, 0x0001);
            put16(header, quint32(extra.size()));
            header += extra;
        }
        if (!write(header))
            return false;
    }
    const quint64 directorySize = m_offset - directoryStart;
    const quint64 count = quint64(m_files.size());
    // 65535 files already need ZIP64, as that count is the mark in the 16-bit field.
    const bool zip64 = count >= kZip32Files || directoryStart >= kZip32Limit || directorySize >= kZip32Limit;
    QByteArray end;
    if (zip64) {
        // Nothing in end is written yet, so m_offset is still where the ZIP64 record will start.
        const quint64 recordStart = m_offset;
        put32(end, 0x06064b50);
        put64(end, 44); // the record's size after this field
        put16(end, kMadeOnUnix);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryStart);
        put32(end, 0x07064b50); // the locator of that record
        put32(end, 0);
        put64(end, recordStart);
        put32(end, 1);
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // One value too large puts marks in all of these fields, sending readers to the ZIP64 record
    // for the full set.
    put16(end, zip64 ? quint32(kZip32Files) : quint32(count));
    put16(end, zip64 ? quint32(kZip32Files) : quint32(count));
    put32(end, zip64 ? quint32(kZip32Limit) : quint32(directorySize));
    put32(end, zip64 ? quint32(kZip32Limit) : quint32(directoryStart));
    put16(end, 0);
    return write(end);
}
