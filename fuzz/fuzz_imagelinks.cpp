// Image-link adjustment on any page and page address, fed in pieces as the fetcher feeds
// it: each piece goes in behind what the last call held back. Cutting the page anywhere
// must give the same text as adjusting it whole, and the text may grow only by the
// addresses put in. A hang or a rewrite without end shows as a time-out.
// The page's declared base is read and made absolute as well.
// Input: one byte for the piece length (1 to 64 characters), the page address, a line
// feed, then the page. Page and address are read one character per byte, as the fetcher
// reads them.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "fuzzinput.h"
#include "htmlmarkup.h"
#include "imagelinks.h"

namespace {

QString adjustWhole(const QString& page, const QString& url)
{
    QString buffer = page;
    QString leftovers = QStringLiteral("stale");
    AdjustImageLinks(buffer, leftovers, url);
    return buffer + leftovers;
}

QString adjustInPieces(const QString& page, const QString& url, qsizetype pieceLength)
{
    QString written;
    QString carry;
    for (qsizetype offset = 0; offset < page.size(); offset += pieceLength) {
        QString piece = carry + page.mid(offset, pieceLength);
        AdjustImageLinks(piece, carry, url);
        written += piece;
    }
    return written + carry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const qsizetype pieceLength = 1 + input.byte() % 64;
    const QString url = QString::fromLatin1(input.line());
    const QString page = QString::fromLatin1(input.rest());

    const QString whole = adjustWhole(page, url);
    FUZZ_CHECK(adjustInPieces(page, url, pieceLength) == whole);
    // Every rewritten tag starts with a "<" of the page and gains at most the page's
    // address with a few characters ("http://" before a host), each percent-encoded at worst.
    FUZZ_CHECK(whole.size() <= page.size() + page.count(QLatin1Char('<')) * 3 * (url.size() + 8));

    // The base the page declares, as the fetcher reads it, made absolute against the address.
    const QString declared = HtmlMarkup::declaredBase(page);
    FUZZ_CHECK(declared.isNull() || declared.size() <= page.size());
    const QString base = ImageBase(declared, url);
    FUZZ_CHECK(!declared.isNull() || base == url);
    return 0;
}
