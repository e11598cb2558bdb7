#pragma once

class QRect;
class QWidget;

// Where windows appear: every window is placed on the screen of its parent (or the
// primary screen), in screen coordinates.
namespace WindowPlacement {

// The whole screen the window belongs on; empty when there is no screen.
QRect screenArea(const QWidget* window);
// Centred on that screen.
void centre(QWidget* window);
// Centred across that screen, top pixels down from its top.
void centreHorizontally(QWidget* window, int top);

} // namespace WindowPlacement
