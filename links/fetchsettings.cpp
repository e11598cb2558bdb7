/*
 * Turns the settings record into the options of one fetch job, and holds the rules for the links
 * window's number boxes and its question before a big job. read() takes each field in turn and
 * passes the size through the same limit as the size box, so a larger stored value is cut here
 * too. Nothing is kept between calls: the record set is the only state, and an exception it throws
 * goes on to the caller.
 */
#include "fetchsettings.h"

#include <QLocale>

#include "dberror.h"
#include "recordset.h"
#include "settingsstore.h"

namespace FetchSettings {
namespace {

// The value of the text's leading digits, capped far above any limit; 0 when it has none.
qint64 leadingNumber(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        // Capping at every digit keeps the product within ten times the cap, so a digit string of
        // any length cannot overflow.
        value = qMin<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000'000'000);
    }
    return value;
}

// text, or limit when its leading digits say more than limit.
QString limited(const QString& text, qint64 limit)
{
    // Text within the limit comes back untouched, trailing letters included: with limit 3600,
    // "3600x" stays and "3601x" becomes "3600".
    return leadingNumber(text) > limit ? QString::number(limit) : text;
}

} // namespace

FetchOptions read(RecordSet& settings)
{
    FetchOptions options;
    options.proxyName = settings.Text(ConfigField::ProxyName);
    options.proxyPort = settings.Value(ConfigField::ProxyPort).toLongLong();
    options.useProxy = settings.Flag(ConfigField::UseProxy);
    options.linkTimeout = settings.Text(ConfigField::LinkTimeout);
    options.maxDownloadSize = limitedMaxDownloadSize(settings.Text(ConfigField::MaxDLFilesize));
    options.originalPage = settings.Value(ConfigField::OriginalPage).toLongLong();
    options.adjustImageLinks = settings.Flag(ConfigField::AdjustImageLinks);
    options.indexFileName = settings.Text(ConfigField::IndexFileName);
    options.linkPages = SettingsStore::addedFlag(settings, ConfigField::LinkPages);
    options.storeRequisites = SettingsStore::addedFlag(settings, ConfigField::Requisites);
    options.scripts = scripts(settings);
    options.warc = SettingsStore::addedFlag(settings, ConfigField::Warc);
    return options;
}

QString scripts(RecordSet& settings)
{
    const QString stored = SettingsStore::addedText(settings, ConfigField::Scripts).toLower();
    // Text that is none of the known choices is not passed on; the default below replaces it.
    if (FetchRequest::kScriptChoices.contains(stored))
        return stored;
    return FetchRequest::defaultScripts(FetchRequest::chromiumFound(chromium(settings)));
}

QString chromium(RecordSet& settings)
{
    return SettingsStore::addedText(settings, ConfigField::Chromium).trimmed();
}

QString limitedLinkTimeout(const QString& text)
{
    return limited(text, kMaxLinkTimeout);
}

QString limitedMaxDownloadSize(const QString& text)
{
    return limited(text, kMaxDownloadSize);
}

QString aboutDuration(qint64 seconds)
{
    const auto about = [](qint64 count, const char* one, const char* many) {
        return QStringLiteral("about %1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    seconds = qMax<qint64>(0, seconds);
    // Each range starts well above one of its units, so the singular shows only for 1 second: 119
    // gives "about 119 seconds", 120 gives (120 + 30) / 60, "about 2 minutes". Adding half a unit
    // rounds to the nearest.
    if (seconds < 120)
        return about(seconds, "second", "seconds");
    if (seconds < 120 * 60)
        return about((seconds + 30) / 60, "minute", "minutes");
    if (seconds < 100 * 3600)
        return about((seconds + 1800) / 3600, "hour", "hours");
    return about((seconds + 43200) / 86400, "day", "days");
}

QString bigJobQuestion(qint64 pages, qint64 pauseSeconds)
{
    return QStringLiteral("Fetch %1 pages? With a pause of %2 s between pages this takes %3.")
        .arg(QLocale(QLocale::English).toString(pages))
        .arg(pauseSeconds)
        .arg(aboutDuration(pages * pauseSeconds));
}

} // namespace FetchSettings
