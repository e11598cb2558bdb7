#include "fetchsettings.h"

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
        value = qMin<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000'000'000);
    }
    return value;
}

// A yes/no field that older files may lack. The settings store reads it as its default
// where the file could not take it; another record set on such a file cannot read it at
// all, and the default stands in there too.
bool addedFlag(RecordSet& settings, const QString& field)
{
    try {
        return settings.Flag(field);
    } catch (const DbError&) {
        for (const RecordSet::AddedField& added : SettingsStore::addedConfigFields()) {
            if (added.name.compare(field, Qt::CaseInsensitive) == 0)
                return added.value.toBool();
        }
        throw;
    }
}

// text, or limit when its leading digits say more than limit.
QString limited(const QString& text, qint64 limit)
{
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
    options.linkPages = addedFlag(settings, ConfigField::LinkPages);
    return options;
}

QString limitedLinkTimeout(const QString& text)
{
    return limited(text, kMaxLinkTimeout);
}

QString limitedMaxDownloadSize(const QString& text)
{
    return limited(text, kMaxDownloadSize);
}

} // namespace FetchSettings
