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

} // namespace BrowserSettings
