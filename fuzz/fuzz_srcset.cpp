// SrcSet on any attribute value, read as bytes and as a QString of the same characters
// (one per byte), with a cap from the first byte. Both readings alike; at most cap
// candidates, reading stopped only at the cap; each address non-empty, without white space,
// not beginning or ending with a comma; address and descriptors in order inside the value,
// candidates not overlapping. With every address replaced by another, the value reads back
// to those addresses and the same descriptors. A hang shows as a time-out. Input: cap
// byte, value.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "fuzzinput.h"
#include "srcset.h"

namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? 1000000 : capByte % 32;
    const QByteArray value = input.rest();

    const SrcSet::Result narrow = SrcSet::read(value, cap);
    const SrcSet::Result wide = SrcSet::read(QString::fromLatin1(value), cap);
    FUZZ_CHECK(narrow.complete == wide.complete && narrow.candidates.size() == wide.candidates.size());
    FUZZ_CHECK(narrow.candidates.size() <= cap);
    FUZZ_CHECK(narrow.complete || narrow.candidates.size() == cap);

    qsizetype from = 0;
    QByteArray out;
    for (qsizetype k = 0; k < narrow.candidates.size(); ++k) {
        const SrcSet::Candidate& c = narrow.candidates.at(k);
        const SrcSet::Candidate& w = wide.candidates.at(k);
        FUZZ_CHECK(c.urlBegin == w.urlBegin && c.urlLength == w.urlLength && c.descriptorsBegin == w.descriptorsBegin
                   && c.descriptorsLength == w.descriptorsLength);
        FUZZ_CHECK(c.urlBegin >= from && c.urlLength > 0);
        FUZZ_CHECK(c.descriptorsBegin >= c.urlBegin + c.urlLength && c.descriptorsLength >= 0);
        FUZZ_CHECK(c.descriptorsBegin + c.descriptorsLength <= value.size());
        const QByteArrayView url = QByteArrayView(value).sliced(c.urlBegin, c.urlLength);
        FUZZ_CHECK(url.front() != ',' && url.back() != ',');
        for (const char ch : url)
            FUZZ_CHECK(!isWhite(ch));
        out += value.mid(from, c.urlBegin - from) + "u" + QByteArray::number(k);
        from = c.urlBegin + c.urlLength;
        FUZZ_CHECK(from <= c.descriptorsBegin);
        from = c.descriptorsBegin + c.descriptorsLength;
        out += value.mid(c.urlBegin + c.urlLength, from - c.urlBegin - c.urlLength);
    }
    out += value.mid(from);

    const SrcSet::Result again = SrcSet::read(out, cap);
    FUZZ_CHECK(again.complete == narrow.complete && again.candidates.size() == narrow.candidates.size());
    for (qsizetype k = 0; k < again.candidates.size(); ++k) {
        const SrcSet::Candidate& before = narrow.candidates.at(k);
        const SrcSet::Candidate& after = again.candidates.at(k);
        FUZZ_CHECK(out.mid(after.urlBegin, after.urlLength) == "u" + QByteArray::number(k));
        FUZZ_CHECK(out.mid(after.descriptorsBegin, after.descriptorsLength)
                   == value.mid(before.descriptorsBegin, before.descriptorsLength));
    }
    return 0;
}
