/*
 * Copies the settings between a record set's current row and a plain ConfigRecord, field by field.
 * Only the port changes form on the way, text here and a number in the store, so a field added to
 * read() needs its line in save() too.
 */
#include "configrecord.h"

#include <QVariant>

#include "recordset.h"
#include "settingsstore.h"

ConfigRecord ConfigRecord::read(RecordSet& settings)
{
    using namespace ConfigField;
    ConfigRecord record;
    record.homePage = settings.Text(HomePage);
    record.helpPage = settings.Text(HelpPage);
    record.proxyName = settings.Text(ProxyName);
    record.proxyPort = portText(settings.Value(ProxyPort));
    record.fetcherProgram = settings.Text(FetcherProgram);
    record.startupFile = settings.Text(StartupFile);
    record.fetchImages = settings.Flag(FetchImages);
    record.useProxy = settings.Flag(UseProxy);
    record.ownLinks = SettingsStore::addedFlag(settings, OwnLinks);
    record.chromium = SettingsStore::addedText(settings, Chromium);
    record.renderScan = SettingsStore::addedFlag(settings, RenderScan);
    return record;
}

void ConfigRecord::save(RecordSet& settings) const
{
    using namespace ConfigField;
    // Stays outside the try: if Edit() itself throws, there is no edit to cancel.
    settings.Edit();
    try {
        settings.SetValue(HomePage, homePage);
        settings.SetValue(HelpPage, helpPage);
        settings.SetValue(ProxyName, proxyName);
        settings.SetValue(FetcherProgram, fetcherProgram);
        settings.SetValue(StartupFile, startupFile);
        settings.SetValue(ProxyPort, portValue(proxyPort));
        settings.SetValue(FetchImages, fetchImages);
        settings.SetValue(UseProxy, useProxy);
        settings.SetValue(OwnLinks, ownLinks);
        settings.SetValue(Chromium, chromium);
        settings.SetValue(RenderScan, renderScan);
        settings.Update();
    } catch (...) {
        // Ends the half-made edit before the caller gets the same exception.
        settings.CancelUpdate();
        throw;
    }
}

// Reads leading digits and stops at the first other character: "80a1" gives 80, "" and " 80" give
// 0. The result can have ten digits, and is not held to the range of real ports.
qint64 ConfigRecord::portValue(const QString& text)
{
    qint64 value = 0;
    // The box holds at most a few digits; the cap only keeps a longer text from overflowing.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9' || value > 999999999)
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A stored value that does not convert to a number shows as "0".
QString ConfigRecord::portText(const QVariant& stored)
{
    bool ok = false;
    const qint64 value = stored.toLongLong(&ok);
    return QString::number(ok ? value : 0);
}
