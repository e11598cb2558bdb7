#include "busycursor.h"

#include <QApplication>

BusyCursor::BusyCursor(bool active)
    : m_active(active)
{
    if (m_active)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    // A window that became active meanwhile may have put the pointer back already.
    if (m_active && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
