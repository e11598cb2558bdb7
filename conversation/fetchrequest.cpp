/*
 * Packs a download folder, its options and the page addresses into one string whose fields each
 * end in "|", and takes such a string apart again. build writes the fixed fields in the order in
 * which decode reads them, so a field added, dropped or moved in one must change in the other too.
 * fieldHoldingSeparator belongs before build, which copies the text fields as they are. decode
 * fills a local job and copies it out at the end, so a refused request leaves the caller's job
 * untouched.
 */
#include "fetchrequest.h"

#include <utility>

#include "pagerenderer.h"

namespace FetchRequest {
namespace {

const QChar kSeparator = QLatin1Char('|');

QString yesNo(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Decimal text, with an optional sign and surrounding blanks, to a wide integer.
bool toNumber(const QString& text, qint64* value)
{
    // The digits are checked by hand: " +80 " passes, while "8 0", "0x50" and a lone "-" are
    // refused.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    qsizetype k = (t.at(0) == QLatin1Char('+') || t.at(0) == QLatin1Char('-')) ? 1 : 0;
    if (k == t.size())
        return false;
    for (qsizetype n = k; n < t.size(); ++n) {
        if (t.at(n) < QLatin1Char('0') || t.at(n) > QLatin1Char('9'))
            return false;
    }
    // Digits alone can still be too many: 9223372036854775808 is one past the largest qint64, so
    // ok turns false.
    bool ok = false;
    *value = t.toLongLong(&ok);
    return ok;
}

// Reads back what yesNo writes, in any letter case. Blanks are not trimmed, so " True" is refused,
// and value then keeps what it held.
bool toFlag(const QString& text, bool* value)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("true"))
        *value = true;
    else if (lower == QLatin1String("false"))
        *value = false;
    else
        return false;
    return true;
}

} // namespace

QString defaultScripts(bool chromiumFound)
{
    return chromiumFound ? QStringLiteral("run") : QStringLiteral("keep");
}

bool chromiumFound(const QString& setting)
{
    return !PageRenderer::findChromium(setting).isEmpty();
}

QString rowAddress(const QString& row)
{
    const qsizetype space = row.indexOf(QLatin1Char(' '));
    return space < 0 ? row : row.left(space);
}

QString build(const QString& directory, const FetchOptions& options, const QStringList& rows)
{
    QString request;
    // The bar closes a field even when it is empty, so an empty proxy name still holds its place:
    // "/d|" is followed by "|".
    auto add = [&request](const QString& field) {
        request += field;
        request += kSeparator;
    };
    add(directory);
    add(options.proxyName);
    add(QString::number(options.proxyPort));
    add(yesNo(options.useProxy));
    add(options.linkTimeout);
    add(options.maxDownloadSize);
    add(QString::number(options.originalPage));
    add(yesNo(options.adjustImageLinks));
    add(options.indexFileName);
    add(yesNo(options.linkPages));
    add(yesNo(options.storeRequisites));
    add(options.scripts);
    add(yesNo(options.warc));
    for (const QString& row : rows) {
        // A "|" would split the address in two; in an address it means the same as %7C.
        QString address = rowAddress(row);
        address.replace(kSeparator, QLatin1String("%7C"));
        add(address);
    }
    return request;
}

QString fieldHoldingSeparator(const QString& directory, const FetchOptions& options, QString* value)
{
    const std::pair<const char*, const QString*> fields[] = {
        {"download directory", &directory},
        {"proxy name", &options.proxyName},
        {"link timeout", &options.linkTimeout},
        {"max download filesize", &options.maxDownloadSize},
        {"index file name", &options.indexFileName},
    };
    for (const auto& [name, text] : fields) {
        if (text->contains(kSeparator)) {
            if (value)
                *value = *text;
            return QLatin1String(name);
        }
    }
    return QString();
}

bool decode(const QString& request, FetchJob* job, QString* failedField, QString* outOfRange)
{
    // Cleared first, so that a caller who reuses the string does not read the range of an earlier
    // failure.
    if (outOfRange)
        outOfRange->clear();
    auto inRange = [outOfRange](qint64 value, qint64 maximum, const char* what) {
        if (value >= 1 && value <= maximum)
            return true;
        if (outOfRange)
            *outOfRange = QStringLiteral("The %1 from 1 to %2").arg(QLatin1String(what)).arg(maximum);
        return false;
    };
    FetchJob result;
    qsizetype pos = 0;
    QString field;
    // Names the field before looking for it, so a failure in take, toNumber, toFlag or a range
    // check after it already has the right name in failedField. For "/d/|p|" the first call gives
    // "/d/" and moves pos from 0 to 4.
    auto take = [&](const char* name) {
        *failedField = QLatin1String(name);
        const qsizetype bar = request.indexOf(kSeparator, pos);
        if (bar < 0)
            return false;
        field = request.mid(pos, bar - pos);
        pos = bar + 1;
        return true;
    };
    auto number = [&](const char* name, qint64* value) { return take(name) && toNumber(field, value); };
    auto flag = [&](const char* name, bool* value) { return take(name) && toFlag(field, value); };

    if (!take("directory name"))
        return false;
    result.directory = field;
    if (!result.directory.endsWith(QLatin1Char('/')))
        result.directory += QLatin1Char('/');
    if (!take("proxy name"))
        return false;
    result.proxyName = field;
    // Port 0 is allowed, being the default of a job without a proxy. A port out of range leaves
    // outOfRange empty.
    if (!number("proxy port", &result.proxyPort) || result.proxyPort < 0 || result.proxyPort > 65535)
        return false;
    if (!flag("use proxy", &result.useProxy))
        return false;
    if (!number("link timeout", &result.timeoutSeconds)
        || !inRange(result.timeoutSeconds, kMaxTimeoutSeconds, "link timeout takes a number of seconds"))
        return false;
    if (!number("max download filesize", &result.maxDownloadBytes)
        || !inRange(result.maxDownloadBytes, kMaxDownloadBytes, "max download filesize takes a number of bytes"))
        return false;
    if (!number("original page location", &result.originalPagePosition))
        return false;
    if (!flag("adjust image links", &result.adjustImageLinks))
        return false;
    if (!take("index filename"))
        return false;
    result.indexFileName = field;
    if (!flag("link pages", &result.linkPages))
        return false;
    if (!flag("store requisites", &result.storeRequisites))
        return false;
    // The choices are lower-case words, so the field is lowered for the check and again for
    // storing: "Run" arrives as "run".
    if (!take("page scripts") || !kScriptChoices.contains(field.toLower()))
        return false;
    result.scripts = field.toLower();
    if (!flag("web archive", &result.warc))
        return false;
    // It still names the last field taken, although nothing failed.
    failedField->clear();
    // The addresses stay joined. Counting bars works because each address ends in one: "a|b|"
    // gives 2.
    result.addresses = request.mid(pos);
    result.linkCount = result.addresses.count(kSeparator);
    *job = result;
    return true;
}

} // namespace FetchRequest
