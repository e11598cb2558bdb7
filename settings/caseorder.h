#pragma once

#include <QString>
#include <QStringList>

// The order of the filters dialog's lists: letter case is ignored, and texts that
// differ only in letter case follow their exact order, so that the order never
// depends on the order rows come from the store.
namespace CaseOrder {

bool less(const QString& a, const QString& b);
void sort(QStringList& texts);
// Where text goes in an already sorted list: after every entry that is not greater.
int insertPosition(const QStringList& sorted, const QString& text);

} // namespace CaseOrder
