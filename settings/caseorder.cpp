/*
 * Sorting and inserting share less(), so insertPosition() is right only for a list in that same
 * order.
 */
#include "caseorder.h"

#include <algorithm>

namespace CaseOrder {

bool less(const QString& a, const QString& b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    // "a" and "A" tie above; here "A" comes first, by character code.
    return a.compare(b, Qt::CaseSensitive) < 0;
}

void sort(QStringList& texts)
{
    std::sort(texts.begin(), texts.end(), less);
}

int insertPosition(const QStringList& sorted, const QString& text)
{
    return int(std::upper_bound(sorted.cbegin(), sorted.cend(), text, less) - sorted.cbegin());
}

} // namespace CaseOrder
