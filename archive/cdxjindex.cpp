/*
 * Turns the records of WARC files into sorted index lines. addWarc() reads one file record by
 * record and appends what lineOf() makes of each, so a caller can gather several files in one list
 * before sorted() orders them and joins them into the index's bytes.
 */
#include "cdxjindex.h"

#include <algorithm>

#include "outputfolder.h"
#include "surtkey.h"
#include "warcreader.h"

namespace {

// A JSON string of bytes taken as UTF-8; controls escaped, so a line stays one line.
QByteArray jsonString(const QByteArray& text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out = "\"";
    // The round trip through QString replaces invalid UTF-8, so the output is valid whatever the
    // record held.
    for (const char c : QString::fromUtf8(text).toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

// "20240102030405" of "2024-01-02T03:04:05Z"; "" when fewer digits are there.
QByteArray timestampOf(const QByteArray& date)
{
    QByteArray digits;
    for (const char c : date) {
        if (c >= '0' && c <= '9')
            digits += c;
        // Stops at the seconds, so digits of a fraction after them are ignored.
        if (digits.size() == 14)
            return digits;
    }
    return {};
}

} // namespace

namespace CdxjIndex {

QByteArray lineOf(const WarcRecord& record, const QString& warcName)
{
    if ((record.type != "response" && record.type != "revisit" && record.type != "resource")
        || record.targetUri.isEmpty())
        return {};
    const QByteArray timestamp = timestampOf(record.date);
    if (timestamp.isEmpty())
        return {};
    QByteArray key = SurtKey::of(QString::fromUtf8(record.targetUri));
    // A space ends the key in the line, so none may stand inside it.
    key.replace(' ', "%20");
    QByteArray mime = record.type == "revisit" ? QByteArray("warc/revisit") : record.mediaType;
    // A resource record carries no HTTP reply, so it is listed as 200; for the others a status of
    // 0 or less is left out.
    const int status = record.type == "resource" ? 200 : record.status;
    QByteArray line = key + ' ' + timestamp + " {\"url\": " + jsonString(record.targetUri);
    if (!mime.isEmpty())
        line += ", \"mime\": " + jsonString(mime);
    if (status > 0)
        line += ", \"status\": \"" + QByteArray::number(status) + '"';
    if (!record.payloadDigest.isEmpty())
        line += ", \"digest\": " + jsonString(record.payloadDigest);
    line += ", \"length\": \"" + QByteArray::number(record.length) + "\", \"offset\": \""
            + QByteArray::number(record.offset) + "\", \"filename\": " + jsonString(warcName.toUtf8()) + '}';
    return line;
}

bool addWarc(const OutputFolder& folder, const QString& warcName, QList<QByteArray>* lines, QString* error)
{
    WarcReader reader;
    if (!reader.open(folder, warcName, error))
        return false;
    WarcRecord record;
    // next() returns false at the end and at damage alike; error() below tells them apart, and
    // lines already appended stay.
    while (reader.next(&record)) {
        const QByteArray line = lineOf(record, warcName);
        if (!line.isEmpty())
            lines->append(line);
    }
    if (!reader.error().isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(warcName, reader.error());
        return false;
    }
    return true;
}

QByteArray sorted(QList<QByteArray> lines)
{
    // The key leads each line and the timestamp follows, so captures under one key come out in
    // time order. The list is a copy, so the caller's order is unchanged.
    std::sort(lines.begin(), lines.end());
    qsizetype size = 0;
    for (const QByteArray& line : lines)
        size += line.size() + 1;
    QByteArray out;
    out.reserve(size);
    for (const QByteArray& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace CdxjIndex
