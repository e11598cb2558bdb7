#include "warcwriter.h"

#include <cerrno>

#include <unistd.h>

#include <QCryptographicHash>
#include <QUuid>

#include <zlib.h>

#include "outputfile.h"
#include "outputfolder.h"

namespace {

constexpr qsizetype kBlockBytes = 64 * 1024;
// The status line of a reply that came without one (HTTP/0.9), as replay tools expect it.
const QByteArray kNoStatus = QByteArrayLiteral("HTTP/1.0 200 OK");

// Text for a WARC header field: CR, LF and other controls would end the field or the
// header early, so they go; what is left is kept as it came.
QByteArray fieldText(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f)
            out += c;
    }
    return out.trimmed();
}

// A target URI as one token: controls, spaces and bytes past ASCII percent-encoded, so
// that no address breaks the record and every reader takes the same address from it.
QByteArray uriText(const QString& uri)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray utf8 = uri.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '<' || c == '>' || c == '"') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// An IP address as given, or "" when it holds anything an address does not.
QByteArray ipText(const QString& ip)
{
    if (ip.isEmpty() || ip.size() > 64)
        return {};
    for (const QChar c : ip) {
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char('.') || c == QLatin1Char(':')))
            return {};
    }
    return ip.toLatin1();
}

// A record id as given when it is one ("<...>" of plain characters), else "".
QByteArray idText(const QByteArray& id)
{
    const QByteArray text = fieldText(id);
    if (text.size() < 3 || !text.startsWith('<') || !text.endsWith('>') || text.contains(' ')
        || text.indexOf('>') != text.size() - 1)
        return {};
    return text;
}

QByteArray dateText(const QDateTime& date)
{
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTimeUtc();
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
}

QByteArray newId()
{
    return "<urn:uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '>';
}

bool startsWithName(QByteArrayView line, QByteArrayView name)
{
    return line.size() > name.size() && line.at(name.size()) == ':'
           && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

// An HTTP header as a replay tool reads it: lines ending in CRLF, no empty line but the
// last (which would end it early and make its rest the payload), no control but tab. The
// body as kept is never chunked, so Transfer-Encoding goes aside, as do Content-Encoding
// and Content-Length when the body was decoded (X-Archive-Orig-...), with the length of
// the body as stored given instead when payloadSize is not negative. An empty header gets
// firstLine, so that the block still reads as HTTP.
QByteArray httpHeader(const QByteArray& header, bool decoded, qint64 payloadSize, const QByteArray& firstLine)
{
    QByteArray out;
    out.reserve(header.size() + 64);
    bool first = true;
    bool lengthKept = false;
    qsizetype from = 0;
    while (from < header.size()) {
        qsizetype end = header.indexOf('\n', from);
        if (end < 0)
            end = header.size();
        QByteArray line = header.mid(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        for (char& c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u == 0x7f)
                c = ' ';
        }
        if (line.trimmed().isEmpty())
            continue;
        if (!first && payloadSize >= 0) {
            if (startsWithName(line, "Transfer-Encoding") || (decoded && startsWithName(line, "Content-Encoding"))) {
                line.prepend("X-Archive-Orig-");
            } else if (startsWithName(line, "Content-Length")) {
                if (!decoded && line.mid(15).trimmed() == QByteArray::number(payloadSize))
                    lengthKept = true;
                else
                    line.prepend("X-Archive-Orig-");
            }
        }
        first = false;
        out += line;
        out += "\r\n";
    }
    if (out.isEmpty())
        out = firstLine + "\r\n";
    if (payloadSize >= 0 && !lengthKept)
        out += "Content-Length: " + QByteArray::number(payloadSize) + "\r\n";
    out += "\r\n";
    return out;
}

} // namespace

WarcPayload warcPayloadOf(const QByteArray& bytes)
{
    return [bytes](const std::function<bool(QByteArrayView piece)>& piece) {
        for (qsizetype at = 0; at < bytes.size(); at += kBlockBytes) {
            if (!piece(QByteArrayView(bytes).sliced(at, qMin(kBlockBytes, bytes.size() - at))))
                return false;
        }
        return true;
    };
}

struct WarcWriter::State {
    QFile file;
    QString name;
    QString error;
    QByteArray infoId;
    qint64 wholeEnd = 0; // where the last whole record ends
    QByteArray buffer = QByteArray(kBlockBytes, Qt::Uninitialized);
    // One compressor for every record, reset between them: starting one costs more than a
    // small record's compression.
    z_stream z{};
    bool zStarted = false;

    ~State()
    {
        if (zStarted)
            deflateEnd(&z);
    }

    // The parts of one record as written.
    struct Block {
        QByteArray head;           // what comes before the payload in the block (an HTTP header)
        const WarcPayload* payload = nullptr;
        qint64 payloadSize = 0;    // counted on the first pass
        QByteArray blockDigest;
        QByteArray payloadDigest;
    };

    // Nothing is read or written after the first failure, nor before open().
    bool usable() const { return error.isEmpty() && file.isOpen(); }

    bool fail(const QString& reason)
    {
        if (error.isEmpty())
            error = reason;
        return false;
    }

    // Reads the payload once for its size and digests. False when it could not be read.
    bool digest(Block* block)
    {
        QCryptographicHash whole(QCryptographicHash::Sha256);
        QCryptographicHash payload(QCryptographicHash::Sha256);
        whole.addData(block->head);
        qint64 size = 0;
        if (block->payload && *block->payload) {
            const bool read = (*block->payload)([&](QByteArrayView piece) {
                whole.addData(piece);
                payload.addData(piece);
                size += piece.size();
                return true;
            });
            if (!read)
                return false;
        }
        block->payloadSize = size;
        block->blockDigest = WarcWriter::digestText(whole.result());
        block->payloadDigest = WarcWriter::digestText(payload.result());
        return true;
    }

    // Writes one record as a gzip member of its own and hands it to the system. On a
    // failure the file is cut back to where the record began, so it ends in a whole one.
    bool writeRecord(const QByteArray& warcHeader, const Block& block)
    {
        if (!usable())
            return false;
        if (!zStarted) {
            if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return fail(QStringLiteral("the compressor could not start"));
            zStarted = true;
        } else if (deflateReset(&z) != Z_OK) {
            return fail(QStringLiteral("the compressor could not start"));
        }
        bool ok = true;
        QString reason;
        const auto feed = [&](QByteArrayView bytes, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = uInt(bytes.size());
            do {
                z.next_out = reinterpret_cast<Bytef*>(buffer.data());
                z.avail_out = uInt(buffer.size());
                const int rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR)
                    return false;
                const qint64 made = buffer.size() - qint64(z.avail_out);
                errno = 0;
                if (made > 0 && file.write(buffer.constData(), made) != made) {
                    reason = OutputFile::failureReason(file);
                    return false;
                }
            } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
            return true;
        };
        ok = feed(warcHeader, Z_NO_FLUSH) && feed(block.head, Z_NO_FLUSH);
        qint64 written = 0;
        if (ok && block.payload && *block.payload) {
            const bool read = (*block.payload)([&](QByteArrayView piece) {
                // A payload that grew since it was counted is cut to the length the header gives.
                const QByteArrayView kept = piece.first(qMin<qint64>(piece.size(), block.payloadSize - written));
                written += kept.size();
                return kept.isEmpty() || feed(kept, Z_NO_FLUSH);
            });
            ok = ok && read && written == block.payloadSize;
            if (!read || written != block.payloadSize)
                reason = reason.isEmpty() ? QStringLiteral("a record's body changed while it was written") : reason;
        }
        if (ok)
            ok = feed(QByteArrayView("\r\n\r\n"), Z_FINISH);
        errno = 0;
        if (ok && !file.flush()) {
            reason = OutputFile::failureReason(file);
            ok = false;
        }
        if (!ok) {
            cutToWhole();
            return fail(QStringLiteral("%1: %2").arg(file.fileName(), reason.isEmpty() ? QStringLiteral("cannot be written") : reason));
        }
        wholeEnd = file.pos();
        return true;
    }

    // Drops what a failed record left after the last whole one, what Qt still holds of it too.
    void cutToWhole()
    {
        file.flush();
        if (::ftruncate(file.handle(), wholeEnd) == 0)
            file.seek(wholeEnd);
    }

    // The header of a record: the fields every record has, then those given.
    QByteArray header(const QByteArray& type, const QByteArray& id, const QDateTime& date,
                      const QList<QPair<QByteArray, QByteArray>>& fields, const QByteArray& contentType,
                      const Block& block, bool withPayloadDigest) const
    {
        QByteArray out = "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: " + id + "\r\nWARC-Date: " + dateText(date)
                         + "\r\n";
        for (const auto& field : fields) {
            if (!field.second.isEmpty())
                out += field.first + ": " + field.second + "\r\n";
        }
        if (!infoId.isEmpty() && type != "warcinfo")
            out += "WARC-Warcinfo-ID: " + infoId + "\r\n";
        out += "WARC-Block-Digest: " + block.blockDigest + "\r\n";
        if (withPayloadDigest)
            out += "WARC-Payload-Digest: " + block.payloadDigest + "\r\n";
        out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(block.head.size() + block.payloadSize) + "\r\n\r\n";
        return out;
    }
};

WarcWriter::WarcWriter()
    : m_state(std::make_unique<State>())
{
}

WarcWriter::~WarcWriter()
{
    if (m_state->file.isOpen())
        m_state->file.close();
}

bool WarcWriter::open(const OutputFolder& folder, const QString& fileName, QString* error)
{
    if (m_state->file.isOpen()) {
        *error = QStringLiteral("a WARC file is open already");
        return false;
    }
    OutputFile::Identity identity;
    bool taken = false;
    if (!folder.createNew(m_state->file, fileName, &identity, &taken, error))
        return false;
    m_state->name = fileName;
    m_state->error.clear();
    m_state->infoId.clear();
    return true;
}

bool WarcWriter::isOpen() const
{
    return m_state->file.isOpen();
}

QString WarcWriter::fileName() const
{
    return m_state->name;
}

QByteArray WarcWriter::writeInfo(const QList<QPair<QByteArray, QByteArray>>& fields)
{
    if (!m_state->usable())
        return {};
    State::Block block;
    for (const auto& field : fields)
        block.head += fieldText(field.first).replace(':', ' ') + ": " + fieldText(field.second) + "\r\n";
    if (!m_state->digest(&block))
        return {};
    const QByteArray id = newId();
    const QByteArray header = m_state->header("warcinfo", id, QDateTime::currentDateTimeUtc(),
                                              {{"WARC-Filename", fieldText(m_state->name.toUtf8())}},
                                              "application/warc-fields", block, false);
    if (!m_state->writeRecord(header, block))
        return {};
    if (m_state->infoId.isEmpty())
        m_state->infoId = id;
    return id;
}

WarcWriter::ExchangeIds WarcWriter::writeExchange(const WarcExchange& exchange)
{
    if (!m_state->usable())
        return {};
    State::Block request;
    request.head = httpHeader(exchange.requestHeader, false, -1, "GET / HTTP/1.1");
    State::Block response;
    response.payload = &exchange.payload;
    response.head = httpHeader(exchange.responseHeader, exchange.contentDecoded, qMax<qint64>(0, exchange.payloadSize), kNoStatus);
    if (!m_state->digest(&response)) {
        m_state->fail(QStringLiteral("a record's body could not be read"));
        return {};
    }
    // The header gives the length counted; a size given wrong costs one more reading.
    if (response.payloadSize != qMax<qint64>(0, exchange.payloadSize)) {
        const qint64 counted = response.payloadSize;
        response.head = httpHeader(exchange.responseHeader, exchange.contentDecoded, counted, kNoStatus);
        if (!m_state->digest(&response) || response.payloadSize != counted) {
            m_state->fail(QStringLiteral("a record's body changed while it was read"));
            return {};
        }
    }
    m_state->digest(&request);
    ExchangeIds ids;
    ids.request = newId();
    ids.response = newId();
    const QByteArray uri = uriText(exchange.targetUri);
    const QByteArray ip = ipText(exchange.ipAddress);
    const QByteArray responseHeader = m_state->header(
        "response", ids.response, exchange.date,
        {{"WARC-Target-URI", uri}, {"WARC-IP-Address", ip}, {"WARC-Concurrent-To", ids.request},
         {"WARC-Truncated", exchange.cut ? QByteArray("length") : QByteArray()}},
        "application/http;msgtype=response", response, true);
    const QByteArray requestHeader = m_state->header("request", ids.request, exchange.date,
                                                     {{"WARC-Target-URI", uri}, {"WARC-IP-Address", ip},
                                                      {"WARC-Concurrent-To", ids.response}},
                                                     "application/http;msgtype=request", request, false);
    if (!m_state->writeRecord(responseHeader, response) || !m_state->writeRecord(requestHeader, request))
        return {};
    ids.payloadDigest = response.payloadDigest;
    return ids;
}

QByteArray WarcWriter::writeRevisit(const WarcExchange& exchange, const char* profile, const Earlier& refersTo)
{
    if (!m_state->usable())
        return {};
    State::Block block;
    block.head = httpHeader(exchange.responseHeader, exchange.contentDecoded, -1, kNoStatus);
    m_state->digest(&block);
    const QByteArray id = newId();
    QByteArray earlierDigest = fieldText(refersTo.payloadDigest);
    // Where the earlier digest is not known, the reply's own body is that payload.
    if (earlierDigest.isEmpty() && exchange.payload) {
        State::Block body;
        body.payload = &exchange.payload;
        if (m_state->digest(&body))
            earlierDigest = body.payloadDigest;
    }
    QByteArray header = m_state->header(
        "revisit", id, exchange.date,
        {{"WARC-Target-URI", uriText(exchange.targetUri)}, {"WARC-IP-Address", ipText(exchange.ipAddress)},
         {"WARC-Profile", fieldText(profile ? QByteArrayView(profile) : QByteArrayView(kServerNotModified))},
         {"WARC-Refers-To", idText(refersTo.recordId)},
         {"WARC-Refers-To-Target-URI", uriText(refersTo.targetUri)},
         {"WARC-Refers-To-Date", refersTo.date.isValid() ? dateText(refersTo.date) : QByteArray()},
         {"WARC-Payload-Digest", earlierDigest}},
        "application/http;msgtype=response", block, false);
    if (!m_state->writeRecord(header, block))
        return {};
    return id;
}

QByteArray WarcWriter::writeMetadata(const QString& targetUri, const QDateTime& date, const QByteArray& concurrentTo,
                                     const QList<QPair<QByteArray, QByteArray>>& fields)
{
    if (!m_state->usable())
        return {};
    State::Block block;
    for (const auto& field : fields)
        block.head += fieldText(field.first).replace(':', ' ') + ": " + fieldText(field.second) + "\r\n";
    m_state->digest(&block);
    const QByteArray id = newId();
    const QByteArray header
        = m_state->header("metadata", id, date,
                          {{"WARC-Target-URI", uriText(targetUri)}, {"WARC-Concurrent-To", idText(concurrentTo)}},
                          "application/warc-fields", block, false);
    if (!m_state->writeRecord(header, block))
        return {};
    return id;
}

QByteArray WarcWriter::writeResource(const QString& targetUri, const QDateTime& date, const QByteArray& mediaType,
                                     const WarcPayload& payload, qint64 size, const QByteArray& concurrentTo)
{
    if (!m_state->usable())
        return {};
    Q_UNUSED(size); // counted as it is read, which a payload that changed cannot fool
    State::Block block;
    block.payload = &payload;
    if (!m_state->digest(&block)) {
        m_state->fail(QStringLiteral("a record's body could not be read"));
        return {};
    }
    const QByteArray type = fieldText(mediaType);
    const QByteArray id = newId();
    const QByteArray header
        = m_state->header("resource", id, date,
                          {{"WARC-Target-URI", uriText(targetUri)}, {"WARC-Concurrent-To", idText(concurrentTo)}},
                          type.isEmpty() ? QByteArray("application/octet-stream") : type, block, true);
    if (!m_state->writeRecord(header, block))
        return {};
    return id;
}

QString WarcWriter::error() const
{
    return m_state->error;
}

bool WarcWriter::close(QString* error)
{
    if (!m_state->file.isOpen()) {
        *error = m_state->error;
        return m_state->error.isEmpty();
    }
    if (!m_state->error.isEmpty())
        m_state->cutToWhole();
    QString syncReason;
    QString finishReason;
    const bool synced = OutputFile::sync(m_state->file, &syncReason);
    const bool finished = OutputFile::finish(m_state->file, &finishReason);
    if (!m_state->error.isEmpty())
        *error = m_state->error;
    else if (!synced || !finished)
        *error = m_state->file.fileName() + QStringLiteral(": ") + (synced ? finishReason : syncReason);
    return m_state->error.isEmpty() && synced && finished;
}

QByteArray WarcWriter::digestText(const QByteArray& sha256)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out = "sha256:";
    quint64 bits = 0;
    int count = 0;
    for (const char c : sha256) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 5) {
            out += alphabet[(bits >> (count - 5)) & 31];
            count -= 5;
        }
    }
    if (count > 0)
        out += alphabet[(bits << (5 - count)) & 31];
    while ((out.size() - 7) % 8 != 0)
        out += '=';
    return out;
}
