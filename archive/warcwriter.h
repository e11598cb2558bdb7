#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

class OutputFolder;

// A record's payload, read from wherever it is kept without holding it whole: calls piece
// with its bytes in order and returns false when they could not all be read (or piece
// refused one). It is read twice, once for the digests and once to write them.
using WarcPayload = std::function<bool(const std::function<bool(QByteArrayView piece)>& piece)>;
// The payload of bytes held in memory already.
WarcPayload warcPayloadOf(const QByteArray& bytes);

// One request asked of a server and its reply, as they crossed the wire.
struct WarcExchange {
    QString targetUri;        // the address asked, fragment left out
    QDateTime date;           // when the request was sent, UTC
    QString ipAddress;        // the server's; "" when unknown (no WARC-IP-Address then)
    QByteArray requestHeader; // request line and fields as sent, cookies left out, ending in an empty line
    QByteArray responseHeader; // status line and fields as received, ending in an empty line
    WarcPayload payload;      // the body as received; empty for a redirect or a 304
    qint64 payloadSize = 0;
    bool contentDecoded = false; // payload was decoded of its content coding (gzip, br...)
    bool cut = false;            // stopped at a size limit: the record says WARC-Truncated: length
};

// Writes one WARC/1.1 file, each record its own gzip member, written and flushed as it
// is given, so that a job stopped at any point leaves a file whose every complete record
// reads. Memory holds one block buffer and the record's header, never a whole payload.
// Record ids are "<urn:uuid:...>".
class WarcWriter
{
public:
    WarcWriter();
    ~WarcWriter();

    // Makes fileName (never one already there) in folder. False with the reason.
    bool open(const OutputFolder& folder, const QString& fileName, QString* error);
    bool isOpen() const;
    QString fileName() const;

    // The warcinfo record: fields as "name: value" lines of its application/warc-fields body.
    QByteArray writeInfo(const QList<QPair<QByteArray, QByteArray>>& fields);

    struct ExchangeIds {
        QByteArray request;
        QByteArray response;
        QByteArray payloadDigest; // "sha256:<base32>" as written
    };
    // A request record and its response record, tied by WARC-Concurrent-To, each with its
    // WARC-Block-Digest, the response also with WARC-Payload-Digest. Where the payload is
    // decoded of its content coding, the response header's Content-Encoding, Transfer-
    // Encoding and Content-Length are kept as X-Archive-Orig-... and a Content-Length of the
    // payload as written is given, as replay tools read it.
    ExchangeIds writeExchange(const WarcExchange& exchange);

    // A revisit record of profile (kServerNotModified or kIdenticalPayloadDigest) for
    // targetUri, with the reply's header as received, referring to the earlier response
    // record refersTo (its id, address and date).
    static constexpr const char* kServerNotModified = "http://netpreserve.org/warc/1.1/revisit/server-not-modified";
    static constexpr const char* kIdenticalPayloadDigest
        = "http://netpreserve.org/warc/1.1/revisit/identical-payload-digest";
    struct Earlier {
        QByteArray recordId;
        QString targetUri;
        QDateTime date;
        QByteArray payloadDigest; // "sha256:<base32>"; "" when unknown
    };
    QByteArray writeRevisit(const WarcExchange& exchange, const char* profile, const Earlier& refersTo);

    // A metadata record about targetUri (application/warc-fields), tied to concurrentTo.
    QByteArray writeMetadata(const QString& targetUri, const QDateTime& date, const QByteArray& concurrentTo,
                             const QList<QPair<QByteArray, QByteArray>>& fields);
    // A resource record: content made here (the page as it stood after its scripts ran).
    QByteArray writeResource(const QString& targetUri, const QDateTime& date, const QByteArray& mediaType,
                             const WarcPayload& payload, qint64 size, const QByteArray& concurrentTo = {});

    // The first failure to write, "" while there was none; after one, every write returns "".
    QString error() const;
    // Flushes to disk (fsync) what was written; at the end of a job.
    bool close(QString* error);

    // "sha256:" and the base-32 digest (RFC 4648, upper case) of 32 digest bytes.
    static QByteArray digestText(const QByteArray& sha256);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
