// PageRequisites::find on any page, with a cap and an encoding from the first two bytes.
// At most cap addresses, reading stopped only at the cap; each an http or https address
// without a fragment, in normal form once. A page of printable ASCII alone finds the same
// in every encoding that writes ASCII as ASCII. A hang shows as a time-out. Input: cap byte,
// encoding byte, page.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "fuzzinput.h"
#include "pagerequisites.h"

namespace {

const QString kPage = QStringLiteral("http://site.test/dir/page.htm");

// Printable ASCII and white space: every encoding that writes ASCII as ASCII reads these
// alike. Control bytes it need not: Qt's Shift_JIS swaps 0x1A, 0x1C and 0x7F round.
bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x7f || (uchar(c) < 0x20 && (c < '\t' || c > '\r')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? 1000000 : capByte % 32;
    static const QByteArray kCharsets[] = {QByteArray(), "utf-8", "windows-1252", "shift_jis", "x-no-such"};
    const QByteArray charset = kCharsets[input.byte() % 5];
    const QByteArray page = input.rest();

    const PageRequisites::Result found = PageRequisites::find(page, kPage, cap, charset);
    FUZZ_CHECK(found.addresses.size() <= cap);
    QSet<QString> seen;
    for (const WebAddress& a : found.addresses) {
        FUZZ_CHECK(a.isWeb() && !a.hasFragment());
        FUZZ_CHECK(!seen.contains(a.normalForm()));
        seen.insert(a.normalForm());
    }
    if (isAscii(page)) {
        const PageRequisites::Result plain = PageRequisites::find(page, kPage, cap);
        FUZZ_CHECK(plain.complete == found.complete && plain.addresses.size() == found.addresses.size());
        for (qsizetype k = 0; k < plain.addresses.size(); ++k)
            FUZZ_CHECK(plain.addresses.at(k).normalForm() == found.addresses.at(k).normalForm());
    }
    return 0;
}
