#pragma once

class QKeyEvent;
class QWidget;

namespace FocusChain {

// Moves the keyboard focus from the given control to the next one in tab order,
// as the Tab key would.
void moveToNext(QWidget* from);

// Return or the keypad's Enter.
bool isEnter(const QKeyEvent* event);

} // namespace FocusChain
