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

// Makes current the first row matching criteria for which exact holds, or else the
// first row matching criteria at all; false when nothing matches.
bool findPreferringExact(RecordSet& set, const Criteria& criteria, const std::function<bool()>& exact)
{
    set.FindFirst(criteria);
    if (set.NoMatch())
        return false;
    for (;;) {
        if (exact())
            return true;
        set.FindNext(criteria);
        if (set.NoMatch())
            break;
    }
    set.FindFirst(criteria);
    return true;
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

} // namespace

QStringList siteKeys(RecordSet& sites)
{
    QStringList keys;
    for (sites.MoveFirst(); !sites.isEof(); sites.MoveNext())
        keys.append(sites.Text(FilterField::Value).trimmed());
    return keys;
}

void addSite(RecordSet& sites, const QString& siteKey)
{
    sites.AddNew();
    store(sites, [&] { sites.SetValue(FilterField::Value, siteKey); });
}

void addSub(RecordSet& substrings, const QString& siteKey, const QString& sub)
{
    substrings.AddNew();
    store(substrings, [&] {
        substrings.SetValue(FilterField::Value, sub);
        substrings.SetValue(FilterField::Url, siteKey);
    });
}

bool deleteSite(RecordSet& sites, const QString& siteKey)
{
    const bool found = findPreferringExact(sites, {{FilterField::Value, siteKey}},
                                           [&] { return sites.Text(FilterField::Value) == siteKey; });
    if (!found)
        return false;
    sites.Delete();
    sites.MoveNext();
    return true;
}

bool deleteSub(RecordSet& substrings, const QString& siteKey, const QString& sub)
{
    const Criteria criteria{{FilterField::Url, siteKey}, {FilterField::Value, sub}};
    const bool found = findPreferringExact(substrings, criteria, [&] {
        return substrings.Text(FilterField::Url) == siteKey
            && substrings.Text(FilterField::Value) == sub;
    });
    if (!found)
        return false;
    substrings.Delete();
    return true;
}

int deleteSubsOfSite(RecordSet& sites, RecordSet& substrings, const QString& siteKey)
{
    const bool exactOnly = hasCaseVariant(sites, siteKey);
    const Criteria criteria{{FilterField::Url, siteKey}};
    int deleted = 0;
    for (substrings.FindFirst(criteria); !substrings.NoMatch(); substrings.FindNext(criteria)) {
        if (exactOnly && substrings.Text(FilterField::Url) != siteKey)
            continue;
        substrings.Delete();
        ++deleted;
    }
    return deleted;
}

int moveSubs(RecordSet& sites, RecordSet& substrings, const QString& oldKey, const QString& newKey)
{
    const bool exactOnly = hasCaseVariant(sites, oldKey);
    const Criteria criteria{{FilterField::Url, oldKey}};
    int moved = 0;
    // Each search goes on from the row just changed, so a new key that matches the
    // old one is not met again.
    for (substrings.FindFirst(criteria); !substrings.NoMatch(); substrings.FindNext(criteria)) {
        if (exactOnly && substrings.Text(FilterField::Url) != oldKey)
            continue;
        substrings.Edit();
        store(substrings, [&] { substrings.SetValue(FilterField::Url, newKey); });
        ++moved;
    }
    return moved;
}

} // namespace FilterRows
