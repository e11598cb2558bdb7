#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class RecordSet;

// The changes the filters dialog makes to the sites set (table url) and the
// substrings set (table substring). The dialog remembers which stored row each
// of its entries came from, and every change goes to that row and no other.
// Failures throw DbError; a pending change that could not be stored is dropped,
// never left behind.
namespace FilterRows {

// One stored row: its bookmark and its value exactly as stored.
struct Entry {
    qint64 bookmark = 0;
    QString stored;
};

// Every url row, in the store's order.
QList<Entry> sites(RecordSet& sites);

// The substring rows of the site whose key is stored as siteKey: those whose url
// equals it with letter case ignored, as the scan matches them, unless another
// site's stored key differs from it only in letter case; then only the rows
// written exactly as siteKey, since the dialog lists the two sites apart.
QList<Entry> subsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey);

// Add a row and return its entry.
Entry addSite(RecordSet& sites, const QString& siteKey);
Entry addSub(RecordSet& substrings, const QString& siteKey, const QString& sub);

// Deletes the row of the entry (field value still as stored); false when that row
// is gone or holds another value now. A deleted url row leaves the set on the row
// after it.
bool deleteSite(RecordSet& sites, const Entry& site);
bool deleteSub(RecordSet& substrings, const Entry& sub);

// Deletes every substring row of the site (subsOfSite) and returns how many there were.
int deleteSubsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey);

// Gives every substring row of the site oldKey (subsOfSite) the site key newKey
// and returns how many there were.
int moveSubs(RecordSet& sites, RecordSet& substrings, const QString& oldKey, const QString& newKey);

} // namespace FilterRows
