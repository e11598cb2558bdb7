#pragma once

#include "twips.h"

class QFont;
class QKeyEvent;
class QWidget;

// Shared look of the settings dialogs, whose sizes are designed in twips.
namespace DialogLook {

constexpr int px(int twips)
{
    return twipsToPixels(twips);
}

// Gives a control its design measures in twips as the least size its layout gives it;
// the design was measured for a smaller font, so never less than its text needs.
void leastSize(QWidget* control, int width, int height);

// The light grey (&H00C0C0C0&) of the text boxes and lists.
void paintGrey(QWidget* control);

// A frame caption in bold, its contents in the dialog's own font.
void boldCaption(QWidget* frame, const QFont& contentsFont);

// The keys the dialogs share: Escape is the dialog's reject() (Cancel of the
// configuration, OK of the filters), Enter presses the button that has the focus, or the
// dialog's default button (the one shown as default) when the focus is on no button. True
// when the key was taken.
bool handleKey(QWidget* dialog, QKeyEvent* event);

} // namespace DialogLook
