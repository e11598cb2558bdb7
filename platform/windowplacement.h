#pragma once

class QRect;
class QString;
class QWidget;

// Where windows appear: every window is placed on the screen of its parent (or the
// primary screen), in screen coordinates.
namespace WindowPlacement {

// The whole screen the window belongs on; empty when there is no screen.
QRect screenArea(const QWidget* window);
// Centred on its parent window when that is on view, else on that screen.
void centre(QWidget* window);
// Centred across that screen, top pixels down from its top.
void centreHorizontally(QWidget* window, int top);

// The window's size and place as the user left them, kept under name in windows.ini of
// the configuration folder between runs. restore is false (the window untouched) when
// nothing was kept; Qt brings a kept place back onto a screen that is still there.
void save(const QWidget* window, const QString& name);
bool restore(QWidget* window, const QString& name);

} // namespace WindowPlacement
