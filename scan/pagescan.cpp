#include "pagescan.h"

#include <utility>

#include "linkparser.h"
#include "linkrows.h"
#include "settingsstore.h"
#include "siteaddress.h"
#include "sitefilters.h"

bool AddressFiltered(const QString& address, const QStringList& filters)
{
    for (const QString& filter : filters) {
        // An empty substring is found in every address, a null one included.
        if (filter.isEmpty() || address.contains(filter, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool LinkAllowedFromPage(const QString& pageUrl, const QString& address)
{
    const QString page = pageUrl.trimmed();
    const bool webPage = page.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || page.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    return !(webPage && address.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive));
}

QStringList KeptLinkRows(const QStringList& urls, const QStringList& captions, const QStringList& filters,
                         const QString& pageUrl)
{
    QStringList rows;
    rows.reserve(urls.size());
    for (qsizetype k = 0; k < urls.size(); ++k) {
        if (LinkAllowedFromPage(pageUrl, urls.at(k)) && !AddressFiltered(urls.at(k), filters))
            rows.append(MakeLinkRow(urls.at(k), k < captions.size() ? captions.at(k) : QString()));
    }
    return rows;
}

PageScan ScanPage(QString page, const QString& pageUrl, RecordSet& sites, RecordSet& substrings)
{
    PageScan scan;
    QStringList urls;
    QStringList captions;
    scan.linkCount = Parse(page, pageUrl, urls, captions);
    if (scan.linkCount == 0)
        return scan;

    const QString site = GetSiteKey(pageUrl);
    QStringList filters;
    if (UrlInDatabase(sites, site))
        GetSubsForUrl(substrings, site, filters);
    scan.rows = KeptLinkRows(urls, captions, filters, pageUrl);
    return scan;
}

PageScan ScanPage(QString page, const QString& pageUrl, SettingsStore& store)
{
    return ScanPage(std::move(page), pageUrl, store.sites(), store.substrings());
}
