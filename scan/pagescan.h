#pragma once

#include <QString>
#include <QStringList>

class RecordSet;
class SettingsStore;

// What a scan of one page gives: how many links the page has, and the link rows of those
// the site's filters keep, in page order. linkCount 0 means the page has no links at all
// (nothing to show); rows empty with linkCount > 0 means every link was filtered out.
struct PageScan {
    int linkCount = 0;
    QStringList rows;
};

// True when the address contains any of the filter substrings (exact letter case).
// An empty substring occurs in every address.
bool AddressFiltered(const QString& address, const QStringList& filters);

// The link rows of the links that no filter substring drops, in order.
QStringList KeptLinkRows(const QStringList& urls, const QStringList& captions, const QStringList& filters);

// Extracts the links of page (the HTML text of the page at pageUrl) and keeps those that
// the filters of the page's own site leave: the site key of pageUrl is looked up in sites,
// and only when it is there are its substrings read from substrings. Every link, whatever
// its own site, is tested against those substrings. The lookups move the record sets'
// current rows; a failing lookup throws DbError.
PageScan ScanPage(QString page, const QString& pageUrl, RecordSet& sites, RecordSet& substrings);
PageScan ScanPage(QString page, const QString& pageUrl, SettingsStore& store);
