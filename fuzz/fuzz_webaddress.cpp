// WebAddress::resolved against QUrl, which it must agree with wherever browsers' rules do
// not differ from RFC 3986 (no "\", "%", white space, control character or scheme in the
// reference, no "///"): the answer by hand for plain references must be the one QUrl
// gives, resolved, and again once both have their path segments normalised. Any
// difference stops the run. Also: a normal form read again is itself, and an IPv6 host
// with a zone ID, which QUrl takes and browsers refuse, is refused.
// Input: the base address, a line feed, then the reference.

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QUrl>

#include "fuzzinput.h"
#include "site.h"
#include "webaddress.h"
#include "writtenaddress.h"

namespace {

// The reference is one whose resolving QUrl and browsers agree on.
bool inCommonGround(const QString& reference)
{
    if (reference.isEmpty() || reference.startsWith(QLatin1String("///")) || WrittenAddress::schemeLength(reference) > 0)
        return false;
    for (const QChar c : reference) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == u'\\' || u == u'%')
            return false;
    }
    return true;
}

// The text reaches QUrl as it stands: nothing WebAddress drops or turns into "/".
bool readAsItStands(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == u'\\')
            return false;
    }
    return true;
}

// A host in brackets with "%" inside: a zone ID.
bool hasZone(const QString& host)
{
    return host.contains(QLatin1Char(':')) && host.contains(QLatin1Char('%'));
}

QString withFragment(const WebAddress& address)
{
    return address.hasFragment() ? address.normalForm() + QLatin1Char('#') + address.fragment() : address.normalForm();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString baseText = QString::fromUtf8(input.line());
    const QString reference = QString::fromUtf8(input.rest());

    const WebAddress base = WebAddress::parse(baseText);
    if (readAsItStands(baseText)) {
        const QUrl url(baseText, QUrl::TolerantMode);
        if (url.isValid() && hasZone(url.host(QUrl::FullyEncoded)))
            FUZZ_CHECK(!base.isValid());
    }
    if (!base.isValid())
        return 0;
    FUZZ_CHECK(!hasZone(base.host()));
    FUZZ_CHECK(WebAddress::normalForm(base.normalForm()) == base.normalForm());

    // A page's host decides which parts go with cookies: its site is part of it.
    const QString site = Site::of(base);
    QString host = base.host();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1); // "example.com." is example.com's site
    FUZZ_CHECK(host.isEmpty() ? site.isEmpty() : host.endsWith(site, Qt::CaseInsensitive));
    FUZZ_CHECK(base.host().isEmpty() || Site::same(base, base));

    const WebAddress mine = base.resolved(reference);
    FUZZ_CHECK(!hasZone(mine.host()));
    if (!mine.isValid() || !inCommonGround(reference) || !base.canBeBase())
        return 0;
    FUZZ_CHECK(WebAddress::normalForm(mine.normalForm()) == mine.normalForm());

    // QUrl's resolving takes the dot segments out as RFC 3986 says; its
    // NormalizePathSegments also merges "//" in a path, which browsers keep, so the
    // answers are compared both as they are and with that done to each.
    QUrl theirs = QUrl(base.normalForm(), QUrl::TolerantMode).resolved(QUrl(reference, QUrl::TolerantMode));
    if (!theirs.isValid())
        return 0; // QUrl has no answer: a path from "//" once "/./" is gone, without a host
    if (theirs.path().isEmpty())
        theirs.setPath(QStringLiteral("/")); // the normal form's: "//y" is "//y/"
    if (theirs.userInfo().isEmpty())
        theirs.setUserInfo(QString()); // and browsers': "//@y" is "//y"
    const QString scheme = theirs.scheme();
    const int port = theirs.port();
    if ((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443)
        || (scheme == QLatin1String("ftp") && port == 21))
        theirs.setPort(-1); // a default port is dropped

    const QString expected = theirs.toString(QUrl::FullyEncoded);
    const QString got = withFragment(mine);
    const QString expectedNormalised = theirs.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    const QString gotNormalised =
        QUrl(got, QUrl::TolerantMode).adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    if (got != expected || gotNormalised != expectedNormalised) {
        std::fprintf(stderr, "base %s\nreference %s\nmine   %s\nQUrl's %s\n", qPrintable(base.normalForm()),
                     qPrintable(reference), qPrintable(got), qPrintable(expected));
        FUZZ_CHECK(got == expected);
        FUZZ_CHECK(gotNormalised == expectedNormalised);
    }
    return 0;
}
