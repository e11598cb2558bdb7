// CookieFile::read on any text, with a cap from the first byte. At most cap cookies,
// reading stopped only at the cap; every line kept has seven fields and no control
// character but its tabs, and the file written of them reads back to the same lines.
// Input: cap byte, text.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "cookiefile.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? CookieFile::kMaxCookies : capByte % 16;
    const QByteArray text = input.rest();

    const CookieFile::Result r = CookieFile::read(text, cap);
    FUZZ_CHECK(r.lines.size() <= cap);
    FUZZ_CHECK(r.complete || r.lines.size() == cap);
    for (const QByteArray& line : r.lines) {
        FUZZ_CHECK(line.count('\t') == 6);
        for (const char c : line)
            FUZZ_CHECK(c == '\t' || (uchar(c) >= 0x20 && c != 0x7f));
    }
    if (r.complete) {
        const CookieFile::Result again = CookieFile::read(CookieFile::write(r.lines), cap);
        FUZZ_CHECK(again.lines == r.lines && again.skipped == 0 && again.complete);
    }
    return 0;
}
