/*
 * Binds the window's key sequences to actions on the find bar and the page view: a local helper
 * makes one shortcut for each sequence, and a zoom step reads the view's current zoom, asks Zoom
 * for the next one and hands it back.
 */
#include "pagekeys.h"

#include <functional>

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "findbar.h"
#include "pageview.h"
#include "zoom.h"

void addPageKeys(QWidget* window, FindBar* find, PageView* view)
{
    const auto add = [window](const QKeySequence& keys, const std::function<void()>& action) {
        // The window is the shortcut's parent, so Qt deletes the shortcut with it. find and view
        // are held as bare pointers by the actions and must live as long as the keys can fire.
        auto* shortcut = new QShortcut(keys, window);
        QObject::connect(shortcut, &QShortcut::activated, window, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [find] { find->open(); });
    add(QKeySequence(Qt::Key_F3), [find] { find->findNext(); });
    add(QKeySequence(Qt::SHIFT | Qt::Key_F3), [find] { find->findPrevious(); });
    const auto larger = [view] { view->setZoom(Zoom::larger(view->zoom())); };
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), larger);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), larger); // "+" above "=" on most keyboards
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), larger);
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), [view] { view->setZoom(Zoom::smaller(view->zoom())); });
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [view] { view->setZoom(Zoom::kNormal); });
}
