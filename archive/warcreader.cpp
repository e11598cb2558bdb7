/*
 * Inflates a file of gzip members one at a time and parses the bytes as they come out, so a
 * record's block is checked without being held whole. WarcReader only forwards to State, which
 * keeps the input buffer, its place in the file and one inflater from call to call. Each next()
 * loops over fill(), inflate() and a small state machine that goes from header to block to
 * trailer, and it returns true only once the member has ended and its checks have passed. The
 * first fault sets done, after which next() keeps returning false. open() or start() has to come
 * first and begins with a fresh State.
 */
#include "warcreader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>

#include <zlib.h>

#include "outputfolder.h"
#include "warcwriter.h"

namespace {

constexpr qsizetype kBlockBytes = 64 * 1024;
// Enough of a response's block for its status line and Content-Type; a longer HTTP
// header leaves both unknown, never the reading of the record.
constexpr qsizetype kMaxHttpHeaderBytes = 2 * 1024 * 1024;

// The first field of that name wins when it is given twice. A missing field and an empty one both
// come back empty, so callers cannot tell them apart.
QByteArray fieldValue(const QList<QPair<QByteArray, QByteArray>>& fields, QByteArrayView name)
{
    for (const auto& field : fields) {
        if (QByteArrayView(field.first).compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

// "Name: value" lines after a first line, a line starting with a space or tab going on
// with the one before.
QList<QPair<QByteArray, QByteArray>> headerFields(QByteArrayView header, QByteArray* firstLine)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    bool first = true;
    qsizetype from = 0;
    while (from < header.size()) {
        qsizetype end = header.indexOf('\n', from);
        // A last line without a line break still counts, which matters for an HTTP header cut off
        // by the end of its block.
        if (end < 0)
            end = header.size();
        QByteArrayView line = header.sliced(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (first) {
            *firstLine = line.toByteArray();
            first = false;
            continue;
        }
        if (line.isEmpty())
            break;
        // The parts are joined by one space whatever the indent was: "a" followed by a line "   b"
        // becomes "a b".
        if ((line.front() == ' ' || line.front() == '\t') && !fields.isEmpty()) {
            fields.last().second += ' ' + line.trimmed().toByteArray();
            continue;
        }
        // A line with no colon, or nothing before it, is passed over rather than failing the whole
        // header.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        fields.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return fields;
}

// The digest text without its padding, in capitals: "sha256:ABC".
QByteArray comparableDigest(QByteArray digest)
{
    while (digest.endsWith('='))
        digest.chop(1);
    // Without a colon the position is -1, so the left part is empty and the whole text goes to
    // capitals. "SHA256:abc==" becomes "sha256:ABC". Base32 means the same in either case, so
    // nothing is lost.
    const qsizetype colon = digest.indexOf(':');
    return digest.left(colon + 1).toLower() + digest.mid(colon + 1).toUpper();
}

} // namespace

// All that belongs to the reading of one file. open() and start() replace it whole, so no offset,
// error or half-used buffer of an earlier file carries over.
struct WarcReader::State {
    QFile ownFile;
    // Not owned: points to ownFile after open(), or to the caller's device after start(). While it
    // is null, next() returns false with no error.
    QIODevice* device = nullptr;
    QByteArray in = QByteArray(kBlockBytes, Qt::Uninitialized);
    QByteArray out = QByteArray(kBlockBytes, Qt::Uninitialized);
    // The bytes from inPos up to inLength are read but not yet inflated; they may already belong
    // to the next record.
    qsizetype inPos = 0;
    qsizetype inLength = 0;
    qint64 inOffset = 0; // the file offset of in[0]
    bool inEnd = false;
    z_stream z{};
    // Set once inflateInit2() has succeeded, as only then may inflateReset() and inflateEnd() be
    // called.
    bool zReady = false;
    bool done = false;
    QString error;

    ~State()
    {
        if (zReady)
            inflateEnd(&z);
    }

    // Returns false so that next() can end with it in one statement.
    bool stop(qint64 offset, const QString& reason)
    {
        done = true;
        error = QStringLiteral("the record at offset %1: %2").arg(offset).arg(reason);
        return false;
    }

    // More compressed bytes when those held are used up; false at the end or on a read error.
    bool fill()
    {
        if (inPos < inLength)
            return true;
        if (inEnd || !device)
            return false;
        // Has to come before inLength is cleared: the offset moves on by the bytes just used up.
        // After a first full buffer of 65536 bytes it goes from 0 to 65536.
        inOffset += inLength;
        inPos = 0;
        inLength = 0;
        const qint64 read = device->read(in.data(), in.size());
        if (read <= 0) {
            inEnd = true;
            if (read < 0)
                error = device->errorString();
            return false;
        }
        inLength = read;
        return true;
    }

    // One member, parsed as it inflates.
    bool next(WarcRecord* record)
    {
        if (done)
            return false;
        // Running out here, between two members, is the normal end of the file, unless fill() left
        // the text of a read error.
        if (!fill()) {
            done = true;
            if (!error.isEmpty())
                error = QStringLiteral("the file could not be read to its end: %1").arg(error);
            return false;
        }
        // Taken after fill(), which may have moved both numbers. With inOffset 65536 and 100 bytes
        // of the buffer used, the member starts at 65636.
        const qint64 start = inOffset + inPos;
        if (!zReady) {
            // 15 is the largest window and the 16 added tells zlib to accept gzip framing only, so
            // plain text or a bare zlib stream fails in inflate().
            if (inflateInit2(&z, 15 + 16) != Z_OK)
                return stop(start, QStringLiteral("the decompressor could not start"));
            zReady = true;
        } else {
            // Keeps the memory and the gzip setting of the first start, so a file of many small
            // records does not allocate for each one.
            inflateReset(&z);
        }
        *record = WarcRecord();
        record->offset = start;

        // The phases only go forward, and a member is whole only if it ends in After. A record
        // whose Content-Length is 0 skips Block.
        enum class Phase { Header, Block, Trailer, After };
        Phase phase = Phase::Header;
        QByteArray header;
        QByteArray httpHead;
        bool httpWanted = false;
        bool httpHeadDone = false;
        qint64 blockLeft = 0;
        int trailerSeen = 0;
        QCryptographicHash blockHash(QCryptographicHash::Sha256);
        QByteArray expectedDigest;
        QString fault;

        // Takes inflated bytes into the record; false with fault set when they do not fit it.
        const auto take = [&](QByteArrayView bytes) -> bool {
            // One inflated piece may hold the end of the header, the block and the trailer
            // together, so it is used up phase by phase.
            while (!bytes.isEmpty()) {
                switch (phase) {
                case Phase::Header: {
                    const qsizetype before = header.size();
                    const qsizetype room = kMaxHeaderBytes - before;
                    // The four bytes of slack leave room for the ending and let the test below see
                    // that the limit was passed. header thus never grows beyond kMaxHeaderBytes +
                    // 4.
                    const QByteArrayView part = bytes.first(qMin<qsizetype>(bytes.size(), room + 4));
                    header += part;
                    // The search steps back three bytes because the ending may be split over two
                    // pieces. If the first 65536 bytes end in CR LF CR, it starts at 65533 and
                    // finds the ending there once the last LF arrives; used is then 65533 + 4 -
                    // 65536 = 1, and the rest of the piece goes on to the block.
                    const qsizetype end = header.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
                    if (end < 0) {
                        if (header.size() > kMaxHeaderBytes) {
                            fault = QStringLiteral("a header longer than %1 bytes").arg(kMaxHeaderBytes);
                            return false;
                        }
                        bytes = bytes.sliced(part.size());
                        break;
                    }
                    const qsizetype used = end + 4 - before;
                    header.truncate(end + 4);
                    bytes = bytes.sliced(used);
                    if (!readHeader(header, record, &fault))
                        return false;
                    blockLeft = record->contentLength;
                    // Only sha256 digests are checked. For a record with another kind or none this
                    // stays empty, and its block is not hashed.
                    expectedDigest = record->blockDigest.startsWith("sha256:") ? comparableDigest(record->blockDigest) : QByteArray();
                    httpWanted = (record->type == "response" || record->type == "revisit")
                                 && record->contentType.startsWith("application/http");
                    phase = blockLeft > 0 ? Phase::Block : Phase::Trailer;
                    break;
                }
                case Phase::Block: {
                    // Takes no more than the block has left; what follows in the same piece is for
                    // the trailer.
                    const QByteArrayView part = bytes.first(qMin<qint64>(bytes.size(), blockLeft));
                    if (!expectedDigest.isEmpty())
                        blockHash.addData(part);
                    if (httpWanted && !httpHeadDone) {
                        const qsizetype before = httpHead.size();
                        httpHead += part.first(qMin<qsizetype>(part.size(), kMaxHttpHeaderBytes - before));
                        const qsizetype end = httpHead.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
                        if (end >= 0) {
                            httpHead.truncate(end + 4);
                            httpHeadDone = true;
                        } else if (httpHead.size() >= kMaxHttpHeaderBytes) {
                            // Given up as too long: the empty text makes readHttpHeader() leave
                            // the status at 0 and the media type empty, while the block goes on
                            // being counted and hashed.
                            httpHead.clear();
                            httpHeadDone = true;
                        }
                    }
                    blockLeft -= part.size();
                    bytes = bytes.sliced(part.size());
                    if (blockLeft == 0)
                        phase = Phase::Trailer;
                    break;
                }
                case Phase::Trailer:
                    while (!bytes.isEmpty() && trailerSeen < 4) {
                        // The CR LF CR LF after a block is compared byte by byte, with trailerSeen
                        // remembering the place when it is split over pieces. A block longer than
                        // announced shows up here, as its extra bytes stand where the trailer
                        // should.
                        if (bytes.front() != "\r\n\r\n"[trailerSeen]) {
                            fault = QStringLiteral("its block is longer than its Content-Length");
                            return false;
                        }
                        ++trailerSeen;
                        bytes = bytes.sliced(1);
                    }
                    if (trailerSeen == 4)
                        phase = Phase::After;
                    break;
                case Phase::After:
                    fault = QStringLiteral("its gzip member holds more than one record");
                    return false;
                }
            }
            return true;
        };

        qint64 consumed = 0;
        for (;;) {
            // The member has not ended yet, so having no more input here is a fault, unlike at the
            // start of next().
            if (!fill())
                return stop(start, QStringLiteral("cut short"));
            z.next_in = reinterpret_cast<Bytef*>(in.data() + inPos);
            z.avail_in = uInt(inLength - inPos);
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            // inflate() stops at the end of the member and leaves the rest alone. With 1000 bytes
            // held and 400 left in avail_in, 600 were used and the next record begins at the
            // 601st.
            const qsizetype used = (inLength - inPos) - qsizetype(z.avail_in);
            inPos += used;
            consumed += used;
            // Z_BUF_ERROR only says that no progress was possible this time; the next round brings
            // more input and an empty output buffer.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return stop(start, QStringLiteral("not gzip data or damaged (%1)").arg(QString::fromLatin1(z.msg ? z.msg : "")));
            // Comes before the test for the end, because the call that ends the member may also
            // have produced its last bytes.
            if (!take(QByteArrayView(out.constData(), out.size() - qsizetype(z.avail_out))))
                return stop(start, fault);
            if (rc == Z_STREAM_END)
                break;
        }
        // Compressed bytes, gzip header and trailer included, so offset plus length is where the
        // next member starts.
        record->length = consumed;
        // The gzip data was sound up to here; what remains is whether the record in it was
        // complete.
        if (phase == Phase::Header)
            return stop(start, QStringLiteral("its header does not end"));
        if (phase != Phase::After)
            return stop(start, QStringLiteral("its block is shorter than its Content-Length"));
        // The digest can be judged only after the whole block has passed, which is one more reason
        // not to use record before next() has returned true. Both sides go through
        // comparableDigest(), so padding and letter case do not matter.
        if (!expectedDigest.isEmpty() && comparableDigest(WarcWriter::digestText(blockHash.result())) != expectedDigest)
            return stop(start, QStringLiteral("its block does not match its WARC-Block-Digest"));
        // A block that ended before the blank line of its HTTP header is still read for the lines
        // it has.
        if (httpWanted)
            readHttpHeader(httpHead, record);
        return true;
    }

    // Fills record from its WARC header. Only the version line, WARC-Type and Content-Length can
    // make it fail; the other fields are left empty when missing.
    static bool readHeader(const QByteArray& header, WarcRecord* record, QString* fault)
    {
        QByteArray firstLine;
        const auto fields = headerFields(header, &firstLine);
        if (firstLine != "WARC/1.1" && firstLine != "WARC/1.0") {
            *fault = QStringLiteral("no WARC record");
            return false;
        }
        record->type = fieldValue(fields, "WARC-Type");
        record->id = fieldValue(fields, "WARC-Record-ID");
        record->targetUri = fieldValue(fields, "WARC-Target-URI");
        // WARC/1.0 writers put the address in angle brackets.
        if (record->targetUri.startsWith('<') && record->targetUri.endsWith('>'))
            record->targetUri = record->targetUri.mid(1, record->targetUri.size() - 2);
        record->date = fieldValue(fields, "WARC-Date");
        record->contentType = fieldValue(fields, "Content-Type");
        record->payloadDigest = fieldValue(fields, "WARC-Payload-Digest");
        record->blockDigest = fieldValue(fields, "WARC-Block-Digest");
        record->refersTo = fieldValue(fields, "WARC-Refers-To");
        record->refersToTargetUri = fieldValue(fields, "WARC-Refers-To-Target-URI");
        record->refersToDate = fieldValue(fields, "WARC-Refers-To-Date");
        record->profile = fieldValue(fields, "WARC-Profile");
        // The reason given does not matter, only that there is one.
        record->truncated = !fieldValue(fields, "WARC-Truncated").isEmpty();
        const QByteArray length = fieldValue(fields, "Content-Length");
        bool number = false;
        record->contentLength = length.toLongLong(&number);
        // A missing, malformed or overflowing length leaves number false. It cannot be let
        // through, since the block is counted off by this number and the end of the record would
        // be unknown.
        if (record->type.isEmpty() || !number || record->contentLength < 0) {
            *fault = record->type.isEmpty() ? QStringLiteral("no WARC-Type") : QStringLiteral("no Content-Length that reads");
            return false;
        }
        // A resource has no HTTP header inside, so its own Content-Type serves; a response or
        // revisit gets its media type in readHttpHeader().
        if (record->type == "resource")
            record->mediaType = mediaTypeOf(record->contentType);
        return true;
    }

    // "Text/HTML; charset=utf-8" gives "text/html".
    static QByteArray mediaTypeOf(const QByteArray& contentType)
    {
        const qsizetype semicolon = contentType.indexOf(';');
        return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    }

    static void readHttpHeader(const QByteArray& head, WarcRecord* record)
    {
        if (head.isEmpty())
            return;
        QByteArray statusLine;
        const auto fields = headerFields(head, &statusLine);
        // Runs of blanks are reduced to one first, so the code is the second word: "HTTP/1.1 404
        // Not Found" gives 404. A line that does not fit, or a number outside 100 to 999, leaves
        // the status at 0 without failing the record.
        const QList<QByteArray> words = statusLine.simplified().split(' ');
        if (words.size() >= 2 && words.at(0).startsWith("HTTP/")) {
            bool number = false;
            const int status = words.at(1).toInt(&number);
            if (number && status >= 100 && status <= 999)
                record->status = status;
        }
        record->mediaType = mediaTypeOf(fieldValue(fields, "Content-Type"));
    }
};

// The State exists from the start, so next() and error() need no test for null even before open().
WarcReader::WarcReader()
    : m_state(std::make_unique<State>())
{
}

// Defined here because the unique_ptr can delete State only where its full definition is known.
WarcReader::~WarcReader() = default;

// When the file cannot be opened, the reason goes to the caller's error and not to error(), and
// next() then finds no device.
bool WarcReader::open(const OutputFolder& folder, const QString& name, QString* error)
{
    m_state = std::make_unique<State>();
    if (!folder.openForReading(m_state->ownFile, name, error))
        return false;
    m_state->device = &m_state->ownFile;
    return true;
}

void WarcReader::start(QIODevice* device)
{
    m_state = std::make_unique<State>();
    m_state->device = device;
}

bool WarcReader::next(WarcRecord* record)
{
    return m_state->next(record);
}

// Also empty while records are still coming, so it tells a clean end from damage only after next()
// has returned false.
QString WarcReader::error() const
{
    return m_state->error;
}
