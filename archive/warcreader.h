#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

class OutputFolder;
class QIODevice;

// What a WARC record says of itself, as the index and the replay of a job need it.
struct WarcRecord {
    QByteArray type;        // "response", "request", "revisit", "warcinfo", ...
    QByteArray id;          // WARC-Record-ID, "<urn:uuid:...>"
    QByteArray targetUri;   // WARC-Target-URI as written; "" without
    QByteArray date;        // WARC-Date as written
    qint64 offset = 0;      // where its gzip member begins in the file
    qint64 length = 0;      // the member's compressed length
    qint64 contentLength = 0;
    QByteArray contentType; // the record's Content-Type
    int status = 0;         // a response's or revisit's HTTP status; 0 when none reads
    QByteArray mediaType;   // the HTTP Content-Type of a response or revisit (its media type,
                            // small letters, no parameters), or a resource's Content-Type
    QByteArray payloadDigest;
    QByteArray blockDigest;
    QByteArray refersTo;          // WARC-Refers-To
    QByteArray refersToTargetUri; // WARC-Refers-To-Target-URI
    QByteArray refersToDate;      // WARC-Refers-To-Date
    QByteArray profile;           // WARC-Profile
    bool truncated = false;       // WARC-Truncated given
};

// Reads a .warc.gz record by record, each record its own gzip member, never holding more
// than a block buffer, a record's header (at most kMaxHeaderBytes) and the start of an
// HTTP header. A file is outside input: the first member that does not inflate, a header
// that does not read, a block shorter or longer than its Content-Length or whose
// WARC-Block-Digest (sha256) does not match ends the reading with a reason; the records
// read before it stay good.
class WarcReader
{
public:
    static constexpr qint64 kMaxHeaderBytes = 1024 * 1024;

    WarcReader();
    ~WarcReader();

    // Opens name in folder, a regular file only (never waiting on a FIFO). False with the reason.
    bool open(const OutputFolder& folder, const QString& name, QString* error);
    // Reads from device, open for reading and kept by the caller while this reads it.
    void start(QIODevice* device);

    // The next record into record; false at the end of the file or at the first damage,
    // which error() then tells.
    bool next(WarcRecord* record);
    // Why reading stopped early, with the offset of the member at fault; "" at a clean end.
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
