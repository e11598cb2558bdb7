#pragma once

#include <QString>
#include <QStringList>

class RecordSet;

// Lookups of the per-site filters used by the scan command. Both leave the last
// row found current; site keys match ignoring letter case.

// True when the sites set has a row whose value is the site key.
bool UrlInDatabase(RecordSet& sites, const QString& siteKey);

// Appends the value of every substring row of the site key to subs, in the order
// the search meets them, and returns how many there were.
int GetSubsForUrl(RecordSet& substrings, const QString& siteKey, QStringList& subs);
