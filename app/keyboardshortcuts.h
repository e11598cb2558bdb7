#pragma once

#include <QKeySequence>
#include <QList>

#include "toolbar.h"

// The main window's keys, each standing for a toolbar command: it runs only when that
// sub-button is enabled, so a key can do no more than the mouse could at that moment.
struct KeyboardShortcut {
    QKeySequence keys;
    ToolbarButton button;
    int k;
};

// Previous and next page (Alt+Left, Alt+Right), reload (F5, Ctrl+R), cancel a load
// (Escape), open a saved file, save, print (Ctrl+O, Ctrl+S, Ctrl+P), exit (Ctrl+Q), add a
// bookmark (Ctrl+D) and show the history (Ctrl+H).
// Ctrl+L (to the Location box) and Ctrl+K (to the search box) are the window's own and not
// in this table.
const QList<KeyboardShortcut>& KeyboardShortcuts();
