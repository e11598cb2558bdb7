// The link scanner on any page and page address: Parse, with the address work it calls
// (ResolveLink, GetSiteKey, GetBaseUrl), and the removal Eliminate against a plain
// reading of its promise; the page read from its bytes against the same page as text.
// Input: the page address, a line feed, an href value (also the text Eliminate removes),
// a line feed, then the page.

#include <cstddef>
#include <cstdint>

#include <QSet>
#include <QString>
#include <QStringList>

#include "fuzzinput.h"
#include "linkparser.h"
#include "siteaddress.h"

namespace {

bool startsWithWebScheme(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Eliminate as its comment states it: remove the leftmost occurrence, search again from
// the start, until none is left. Quadratic, fine for inputs of a few kilobytes.
QString eliminateByHand(QString s, const QString& e)
{
    if (e.isEmpty())
        return s;
    for (qsizetype at = s.indexOf(e); at >= 0; at = s.indexOf(e))
        s.remove(at, e.size());
    return s;
}

void checkAddressWork(const QString& address)
{
    const QString key = GetSiteKey(address);
    FUZZ_CHECK(key.isEmpty() || startsWithWebScheme(address));
    FUZZ_CHECK(address.contains(key));
    const QString base = GetBaseUrl(address);
    FUZZ_CHECK(base.isEmpty() || base.endsWith(QLatin1Char('/')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString pageUrl = QString::fromUtf8(input.line());
    const QString value = QString::fromUtf8(input.line());
    const QByteArray pageBytes = input.rest();
    QString page = QString::fromUtf8(pageBytes);

    checkAddressWork(pageUrl);
    const QString resolved = ResolveLink(value, pageUrl);
    checkAddressWork(resolved);

    QString removed = page;
    Eliminate(removed, value);
    FUZZ_CHECK(removed == eliminateByHand(page, value));

    QStringList urls = {QStringLiteral("stale")};
    QStringList captions = {QStringLiteral("stale"), QStringLiteral("stale")};
    const int count = Parse(page, pageUrl, urls, captions);
    FUZZ_CHECK(count == urls.size());
    FUZZ_CHECK(count == captions.size());
    FUZZ_CHECK(!page.contains(QLatin1Char('\r')));
    // Each address once, exact comparison.
    FUZZ_CHECK(QSet<QString>(urls.cbegin(), urls.cend()).size() == urls.size());
    for (const QString& url : urls)
        checkAddressWork(url);
    for (const QString& caption : captions) {
        FUZZ_CHECK(!caption.startsWith(QLatin1Char(' ')));
        FUZZ_CHECK(!caption.endsWith(QLatin1Char(' ')));
    }
    // The cleaned page scans to the same links again.
    QStringList again;
    QStringList againCaptions;
    FUZZ_CHECK(Parse(page, pageUrl, again, againCaptions) == count);
    FUZZ_CHECK(again == urls);
    FUZZ_CHECK(againCaptions == captions);

    // Read from its bytes, a page gives what its text gives.
    QString latin1 = QString::fromLatin1(pageBytes);
    QByteArray bytes = pageBytes;
    QStringList fromText, fromTextCaptions, fromBytes, fromBytesCaptions;
    FUZZ_CHECK(Parse(latin1, pageUrl, fromText, fromTextCaptions)
               == Parse(bytes, "ISO-8859-1", pageUrl, fromBytes, fromBytesCaptions));
    FUZZ_CHECK(fromText == fromBytes);
    FUZZ_CHECK(fromTextCaptions == fromBytesCaptions);
    FUZZ_CHECK(QString::fromLatin1(bytes) == latin1);
    return 0;
}
