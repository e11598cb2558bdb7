/*
 * Hands the keyboard focus on along Qt's focus chain and recognises the two Enter keys.
 */
#include "focuschain.h"

#include <QKeyEvent>
#include <QWidget>

namespace FocusChain {

void moveToNext(QWidget* from)
{
    if (!from)
        return;
    // The chain is a ring: coming back to from means no other control qualifies, and the focus
    // stays put.
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(from->window()) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace FocusChain
