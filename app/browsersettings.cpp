/*
 * Reads the proxy and time-out fields of the settings record, handing the proxy to the browser
 * component and returning the time-out as a checked number.
 */
#include "browsersettings.h"

#include "recordset.h"
#include "settingsstore.h"
#include "webster.h"

namespace BrowserSettings {

void applyProxy(RecordSet& settings, Webster& webster)
{
    if (settings.Flag(ConfigField::UseProxy)) {
        webster.setProxyServerPort(settings.Value(ConfigField::ProxyPort).toInt());
        webster.setProxyServer(settings.Text(ConfigField::ProxyName));
    } else {
        webster.setProxyServer(QString());
    }
}

qint64 linkTimeoutSeconds(RecordSet& settings)
{
    bool isNumber = false;
    // Text such as "30s" leaves isNumber false, so it gives 30, just as 0 or 86401 does.
    const qint64 stored = settings.Text(ConfigField::LinkTimeout).trimmed().toLongLong(&isNumber);
    return isNumber && stored >= 1 && stored <= kMaxLinkTimeout ? stored : kDefaultLinkTimeout;
}

} // namespace BrowserSettings
