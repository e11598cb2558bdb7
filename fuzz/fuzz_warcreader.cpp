// WarcReader on any bytes, as a job folder's WARC from outside is read to index it. It
// stops, never hangs, and the records it gives lie one after another within the input,
// each one gzip member; the CDXJ line of each is one line.
// Input: a first byte, then the bytes of a .warc.gz file when it is even; when it is odd,
// records as text, separated by 0x1e, each made a gzip member here, so that the fuzzer
// reaches the parsing of headers and blocks past the checksums of gzip.

#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>

#include <zlib.h>

#include "cdxjindex.h"
#include "fuzzinput.h"
#include "warcreader.h"

namespace {

QByteArray gzipped(const QByteArray& bytes)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const bool asText = input.byte() & 1;
    QByteArray bytes;
    if (asText) {
        for (const QByteArray& text : input.rest().split('\x1e'))
            bytes += gzipped(text);
    } else {
        bytes = input.rest();
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    WarcReader reader;
    reader.start(&buffer);
    WarcRecord record;
    qint64 end = 0;
    int count = 0;
    while (reader.next(&record)) {
        FUZZ_CHECK(record.offset == end && record.length > 0);
        end = record.offset + record.length;
        FUZZ_CHECK(end <= bytes.size());
        FUZZ_CHECK(!record.type.isEmpty() && record.contentLength >= 0);
        FUZZ_CHECK(!CdxjIndex::lineOf(record, QStringLiteral("a.warc.gz")).contains('\n'));
        FUZZ_CHECK(++count <= bytes.size() / 10);
    }
    FUZZ_CHECK(end == bytes.size() ? reader.error().isEmpty() : !reader.error().isEmpty());
    FUZZ_CHECK(!reader.next(&record));
    return 0;
}
