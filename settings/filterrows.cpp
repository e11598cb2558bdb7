#include "filterrows.h"

#include <functional>

#include "recordset.h"
#include "settingsstore.h"

namespace FilterRows {
namespace {

// Runs the assignments of an Edit or AddNew and stores them; on a failure the
// pending change is dropped, so that no later read sees values that were never stored.
void store(RecordSet& set, const std::function<void()>& assign)
{
    try {
        assign();
        set.Update();
    } catch (...) {
        set.CancelUpdate();
        throw;
    }
}

// True when a url row's key equals siteKey only when letter case is ignored.
bool hasCaseVariant(RecordSet& sites, const QString& siteKey)
{
    const Criteria criteria{{FilterField::Value, siteKey}};
    for (sites.FindFirst(criteria); !sites.NoMatch(); sites.FindNext(criteria)) {
        if (sites.Text(FilterField::Value) != siteKey)
            return true;
    }
    return false;
}

// Makes the entry's row current when it is still there with the value it was listed with.
bool moveToEntry(RecordSet& set, const Entry& entry)
{
    return set.MoveToBookmark(entry.bookmark) && set.Text(FilterField::Value) == entry.stored;
}

} // namespace

QList<Entry> sites(RecordSet& sites)
{
    QList<Entry> rows;
    for (sites.MoveFirst(); !sites.isEof(); sites.MoveNext())
        rows.append({sites.Bookmark(), sites.Text(FilterField::Value)});
    return rows;
}

QList<Entry> subsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey)
{
    const bool exactOnly = hasCaseVariant(sites, siteKey);
    const Criteria criteria{{FilterField::Url, siteKey}};
    QList<Entry> rows;
    for (substrings.FindFirst(criteria); !substrings.NoMatch(); substrings.FindNext(criteria)) {
        if (exactOnly && substrings.Text(FilterField::Url) != siteKey)
            continue;
        rows.append({substrings.Bookmark(), substrings.Text(FilterField::Value)});
    }
    return rows;
}

Entry addSite(RecordSet& sites, const QString& siteKey)
{
    sites.AddNew();
    store(sites, [&] { sites.SetValue(FilterField::Value, siteKey); });
    return {sites.LastModified(), siteKey};
}

Entry addSub(RecordSet& substrings, const QString& siteKey, const QString& sub)
{
    substrings.AddNew();
    store(substrings, [&] {
        substrings.SetValue(FilterField::Value, sub);
        substrings.SetValue(FilterField::Url, siteKey);
    });
    return {substrings.LastModified(), sub};
}

bool deleteSite(RecordSet& sites, const Entry& site)
{
    if (!moveToEntry(sites, site))
        return false;
    sites.Delete();
    sites.MoveNext();
    return true;
}

bool deleteSub(RecordSet& substrings, const Entry& sub)
{
    if (!moveToEntry(substrings, sub))
        return false;
    substrings.Delete();
    return true;
}

int deleteSubsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey)
{
    const QList<Entry> rows = subsOfSite(sites, substrings, siteKey);
    int deleted = 0;
    for (const Entry& row : rows) {
        if (substrings.MoveToBookmark(row.bookmark)) {
            substrings.Delete();
            ++deleted;
        }
    }
    return deleted;
}

int moveSubs(RecordSet& sites, RecordSet& substrings, const QString& oldKey, const QString& newKey)
{
    // The rows are taken first, so a new key that matches the old one is not met again.
    const QList<Entry> rows = subsOfSite(sites, substrings, oldKey);
    int moved = 0;
    for (const Entry& row : rows) {
        if (!substrings.MoveToBookmark(row.bookmark))
            continue;
        substrings.Edit();
        store(substrings, [&] { substrings.SetValue(FilterField::Url, newKey); });
        ++moved;
    }
    return moved;
}

} // namespace FilterRows
