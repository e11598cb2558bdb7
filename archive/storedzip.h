#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include "outputfile.h"

// A ZIP archive of stored (uncompressed) files written front to back through a writer,
// never seeking: each file's size and CRC-32 are known before its bytes. ZIP64 records
// are written where a size, an offset or the count of files passes what the older
// fields hold (4 GiB, 65535 files), as Python's zipfile and replay tools read them.
class StoredZip
{
public:
    // Writes through write (kept by the caller while this lives); when dates every file.
    StoredZip(const OutputFile::PieceWriter& write, const QDateTime& when);

    // Starts the file name (UTF-8, "/" between folders) of size bytes whose CRC-32 is
    // crc; its bytes then go through put(). False when a write failed, or the file before
    // was not given all its bytes.
    bool begin(const QString& name, quint64 size, quint32 crc);
    // Bytes of the file begun; false when the write failed or they pass its size.
    bool put(QByteArrayView bytes);
    // The central directory and the end records; false as begin().
    bool finish();

    // Bytes written so far.
    quint64 offset() const { return m_offset; }

private:
    struct File {
        QByteArray name;
        quint64 size = 0;
        quint32 crc = 0;
        quint64 offset = 0; // of its local header
    };
    bool write(QByteArrayView bytes);
    // The file begun has had all its bytes.
    bool whole() const;

    const OutputFile::PieceWriter& m_write;
    QList<File> m_files;
    quint64 m_offset = 0;
    quint64 m_fileLeft = 0;
    quint32 m_time = 0;
    quint32 m_date = 0;
};
