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

namespace {

// The links that no filter drops and the page may name, as rows and taken apart.
void keepLinks(const QStringList& urls, const QStringList& captions, const QStringList& filters,
               const QString& pageUrl, PageScan* scan)
{
    for (qsizetype k = 0; k < urls.size(); ++k) {
        if (!LinkAllowedFromPage(pageUrl, urls.at(k)) || AddressFiltered(urls.at(k), filters))
            continue;
        const QString caption = k < captions.size() ? captions.at(k) : QString();
        scan->rows.append(MakeLinkRow(urls.at(k), caption));
        scan->addresses.append(urls.at(k));
        scan->captions.append(caption);
    }
}

} // namespace

QStringList KeptLinkRows(const QStringList& urls, const QStringList& captions, const QStringList& filters,
                         const QString& pageUrl)
{
    PageScan scan;
    keepLinks(urls, captions, filters, pageUrl, &scan);
    return scan.rows;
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
    keepLinks(urls, captions, filters, pageUrl, &scan);
    return scan;
}

PageScan ScanPage(QString page, const QString& pageUrl, SettingsStore& store)
{
    return ScanPage(std::move(page), pageUrl, store.sites(), store.substrings());
}

PageScan ScanPageWithoutFilters(QString page, const QString& pageUrl)
{
    PageScan scan;
    QStringList urls;
    QStringList captions;
    scan.linkCount = Parse(page, pageUrl, urls, captions);
    keepLinks(urls, captions, QStringList(), pageUrl, &scan);
    return scan;
}
