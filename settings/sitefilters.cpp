/*
 * Moves the current row of record sets that the caller passes in and reads NoMatch() straight
 * after each Find call.
 */
#include "sitefilters.h"

#include "recordset.h"
#include "settingsstore.h"

bool UrlInDatabase(RecordSet& sites, const QString& siteKey)
{
    sites.FindFirst({{FilterField::Value, siteKey}});
    return !sites.NoMatch();
}

int GetSubsForUrl(RecordSet& substrings, const QString& siteKey, QStringList& subs)
{
    const Criteria ofSite{{FilterField::Url, siteKey}};
    int count = 0;
    substrings.FindFirst(ofSite);
    while (!substrings.NoMatch()) {
        ++count;
        subs.append(substrings.Text(FilterField::Value));
        // Repeating the same criteria keeps the walk on this site.
        substrings.FindNext(ofSite);
    }
    return count;
}
