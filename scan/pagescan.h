#pragma once

#include <utility>

#include <QByteArray>
#include <QString>
#include <QStringList>

class RecordSet;
class SettingsStore;

// What a scan of one page gives: how many links the page has, and the link rows of those
// the site's filters keep, in page order. linkCount 0 means the page has no links at all
// (nothing to show); rows empty with linkCount > 0 means every link was filtered out or
// leads into the page itself. Links are listed as a browser names the pages they lead to: each address
// in its normal form (WebAddress::normalForm, its fragment kept), once, with the caption
// of its first link; links to the page itself (any fragment) only when asked for.
// Captions have their white space collapsed: runs of spaces, tabs and line breaks (CR,
// LF, CR LF) are one space, none at either end.
struct PageScan {
    int linkCount = 0;
    QStringList rows;
    // The same kept links taken apart: the address and the caption of each row.
    QStringList addresses;
    QStringList captions;
};

// A page to scan: its text, or its bytes in an encoding that writes ASCII as ASCII with the
// name of that encoding, so that a big page is never held as text as well.
struct PageText {
    bool bytewise = false;
    QString text;
    QByteArray bytes;
    QByteArray charset;

    static PageText fromBytes(QByteArray bytes, QByteArray charset);
    // A page's text converts, so a caller with text in hand passes it as it is.
    PageText() = default;
    PageText(QString pageText)
        : text(std::move(pageText))
    {
    }
};

// True when the address contains any of the filter substrings (exact letter case).
// An empty substring occurs in every address.
bool AddressFiltered(const QString& address, const QStringList& filters);

// False for a local file's address named by a web page (an http or https address): a
// fetch job must never copy a local file because a web page named it. A local page's
// links to local files are kept.
bool LinkAllowedFromPage(const QString& pageUrl, const QString& address);

// The link rows of the links of the page at pageUrl (addresses as listed) that no filter
// substring drops and that the page may name (LinkAllowedFromPage), in order.
QStringList KeptLinkRows(const QStringList& urls, const QStringList& captions, const QStringList& filters,
                         const QString& pageUrl);

// Extracts the links of page (the HTML text of the page at pageUrl) and keeps those that
// the filters of the page's own site leave: the site key of pageUrl is looked up in sites,
// and only when it is there are its substrings read from substrings. Every link, whatever
// its own site, is tested against those substrings in its normal form; a web page's links
// to local files are left out. With ownLinks, links to the page itself are listed too.
// The lookups move the record sets' current rows; a failing lookup throws DbError.
PageScan ScanPage(PageText page, const QString& pageUrl, RecordSet& sites, RecordSet& substrings,
                  bool ownLinks = false);
// The same with the store's filters, and links to the page itself as its ownlinks field says.
PageScan ScanPage(PageText page, const QString& pageUrl, SettingsStore& store);
// The same scan with no filter at all: every link the page may name.
PageScan ScanPageWithoutFilters(PageText page, const QString& pageUrl, bool ownLinks = false);

// text with each run of white space (space, tab, line feed, form feed, carriage return)
// made one space, and none left at either end.
QString CollapsedCaption(const QString& text);
