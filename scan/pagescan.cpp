#include "pagescan.h"

#include <utility>

#include <QSet>

#include "htmlcharacters.h"
#include "linkparser.h"
#include "linkrows.h"
#include "settingsstore.h"
#include "siteaddress.h"
#include "sitefilters.h"
#include "webaddress.h"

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

// The page with its line breaks as a browser reads them (CR LF and CR become LF), so that
// a caption's line break stays a space between words rather than vanishing.
QString withLineFeeds(QString page)
{
    if (page.contains(QChar(u'\r'))) {
        page.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        page.replace(QChar(u'\r'), QChar(u'\n'));
    }
    return page;
}

// The same for a page's bytes, in place.
QByteArray withLineFeeds(QByteArray page)
{
    if (!page.contains('\r'))
        return page;
    char* text = page.data();
    const qsizetype n = page.size();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n; ++r) {
        if (text[r] == '\r') {
            text[w++] = '\n';
            if (r + 1 < n && text[r + 1] == '\n')
                ++r;
        } else {
            text[w++] = text[r];
        }
    }
    page.truncate(w);
    return page;
}

// The links the page lists, as a browser names them: each normal form once, the page's
// own links only when asked for. Addresses with no normal form (not absolute) stay as
// written.
void listable(const QStringList& urls, const QStringList& captions, const QString& pageUrl, bool ownLinks,
              QStringList* addresses, QStringList* kept)
{
    const QString pageForm = WebAddress::normalForm(pageUrl);
    QSet<QString> seen;
    seen.reserve(urls.size());
    for (qsizetype k = 0; k < urls.size(); ++k) {
        const WebAddress link = WebAddress::parse(urls.at(k));
        QString address = urls.at(k);
        if (link.isValid()) {
            if (!ownLinks && !pageForm.isEmpty() && link.normalForm() == pageForm)
                continue;
            address = link.normalForm();
            if (link.hasFragment())
                address += QLatin1Char('#') + link.fragment();
        }
        if (seen.contains(address))
            continue;
        seen.insert(address);
        addresses->append(address);
        kept->append(CollapsedCaption(k < captions.size() ? captions.at(k) : QString()));
    }
}

// The links that no filter drops and the page may name, as rows and taken apart.
void keepLinks(const QStringList& urls, const QStringList& captions, const QStringList& filters,
               const QString& pageUrl, PageScan* scan)
{
    for (qsizetype k = 0; k < urls.size(); ++k) {
        if (!LinkAllowedFromPage(pageUrl, urls.at(k)) || AddressFiltered(urls.at(k), filters))
            continue;
        scan->rows.append(MakeLinkRow(urls.at(k), captions.at(k)));
        scan->addresses.append(urls.at(k));
        scan->captions.append(captions.at(k));
    }
}

// Parse's links of the page, made listable; returns how many Parse found, so that a page
// whose links all lead into itself still opens the (empty) list, as a filtered one does.
int listLinks(PageText page, const QString& pageUrl, bool ownLinks, QStringList* addresses, QStringList* captions)
{
    QStringList urls;
    QStringList parsedCaptions;
    int count = 0;
    if (page.bytewise) {
        page.bytes = withLineFeeds(std::move(page.bytes));
        count = Parse(page.bytes, page.charset, pageUrl, urls, parsedCaptions);
    } else {
        page.text = withLineFeeds(std::move(page.text));
        count = Parse(page.text, pageUrl, urls, parsedCaptions);
    }
    listable(urls, parsedCaptions, pageUrl, ownLinks, addresses, captions);
    return count;
}

} // namespace

QString CollapsedCaption(const QString& text)
{
    bool collapsed = true; // no white space but single spaces between words
    for (qsizetype k = 0; k < text.size() && collapsed; ++k) {
        if (isHtmlSpace(text[k].unicode()))
            collapsed = text[k] == u' ' && k > 0 && k + 1 < text.size() && !isHtmlSpace(text[k + 1].unicode());
    }
    if (collapsed)
        return text;
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (isHtmlSpace(c.unicode())) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

QStringList KeptLinkRows(const QStringList& urls, const QStringList& captions, const QStringList& filters,
                         const QString& pageUrl)
{
    PageScan scan;
    QStringList padded = captions;
    while (padded.size() < urls.size())
        padded.append(QString());
    keepLinks(urls, padded, filters, pageUrl, &scan);
    return scan.rows;
}

PageText PageText::fromBytes(QByteArray bytes, QByteArray charset)
{
    PageText page;
    page.bytewise = true;
    page.bytes = std::move(bytes);
    page.charset = std::move(charset);
    return page;
}

PageScan ScanPage(PageText page, const QString& pageUrl, RecordSet& sites, RecordSet& substrings, bool ownLinks)
{
    PageScan scan;
    QStringList addresses;
    QStringList captions;
    scan.linkCount = listLinks(std::move(page), pageUrl, ownLinks, &addresses, &captions);
    if (scan.linkCount == 0)
        return scan;

    const QString site = GetSiteKey(pageUrl);
    QStringList filters;
    if (UrlInDatabase(sites, site))
        GetSubsForUrl(substrings, site, filters);
    keepLinks(addresses, captions, filters, pageUrl, &scan);
    return scan;
}

PageScan ScanPage(PageText page, const QString& pageUrl, SettingsStore& store)
{
    const bool ownLinks = SettingsStore::addedFlag(store.settings(), ConfigField::OwnLinks);
    return ScanPage(std::move(page), pageUrl, store.sites(), store.substrings(), ownLinks);
}

PageScan ScanPageWithoutFilters(PageText page, const QString& pageUrl, bool ownLinks)
{
    PageScan scan;
    QStringList addresses;
    QStringList captions;
    scan.linkCount = listLinks(std::move(page), pageUrl, ownLinks, &addresses, &captions);
    keepLinks(addresses, captions, QStringList(), pageUrl, &scan);
    return scan;
}
