// SavedLinksReader::read on any text, with a cap from the first byte, as the search index
// reads a saved-links file. At most the cap of blocks, in order and apart, each inside the
// text and starting at its dash line; the bytes of a block read alone give that block.
// Input: cap byte, text.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "fuzzinput.h"
#include "savedlinksreader.h"

namespace {

bool sameBlock(const SavedLinksReader::Block& a, const SavedLinksReader::Block& b)
{
    return a.length == b.length && a.heading == b.heading && a.written == b.written && a.comments == b.comments
           && a.addresses == b.addresses && a.captions == b.captions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? 100000 : capByte % 8;
    const QByteArray text = input.rest();

    const QList<SavedLinksReader::Block> blocks = SavedLinksReader::read(text, cap);
    FUZZ_CHECK(blocks.size() <= cap);
    qint64 end = 0;
    for (const SavedLinksReader::Block& block : blocks) {
        FUZZ_CHECK(block.offset >= end && block.length > 0 && block.offset + block.length <= text.size());
        end = block.offset + block.length;
        FUZZ_CHECK(text.mid(block.offset, 39) == QByteArray(39, '-'));
        FUZZ_CHECK(block.written.isValid() && block.addresses.size() == block.captions.size());
        const QList<SavedLinksReader::Block> alone = SavedLinksReader::read(text.mid(block.offset, block.length), 1);
        FUZZ_CHECK(alone.size() == 1 && alone.first().offset == 0 && sameBlock(alone.first(), block));
    }
    return 0;
}
