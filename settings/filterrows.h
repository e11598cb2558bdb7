#pragma once

#include <QString>
#include <QStringList>

class RecordSet;

// The changes the filters dialog makes to the sites set (table url) and the
// substrings set (table substring). Searches match site keys and substrings
// ignoring letter case, as every search of the store does; where two rows differ
// only in letter case, the one written exactly as asked is the one changed, since
// the dialog lists them as separate entries. Failures throw DbError; a pending
// change that could not be stored is dropped, never left behind.
namespace FilterRows {

// The trimmed value of every url row, in the store's order.
QStringList siteKeys(RecordSet& sites);

void addSite(RecordSet& sites, const QString& siteKey);
void addSub(RecordSet& substrings, const QString& siteKey, const QString& sub);

// Deletes the url row of the site key and moves on to the next row; false when
// there is none.
bool deleteSite(RecordSet& sites, const QString& siteKey);

// Deletes the substring row of the site key whose value is sub; false when there
// is none.
bool deleteSub(RecordSet& substrings, const QString& siteKey, const QString& sub);

// Deletes every substring row of the site key and returns how many there were.
// While another site's key differs from this one only in letter case, only the
// rows written exactly as this key are taken: the others are that site's.
int deleteSubsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey);

// Gives every substring row of oldKey the site key newKey and returns how many
// there were, with the same rule for keys that differ only in letter case.
int moveSubs(RecordSet& sites, RecordSet& substrings, const QString& oldKey, const QString& newKey);

} // namespace FilterRows
