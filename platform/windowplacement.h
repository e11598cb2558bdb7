#pragma once

#include <memory>

class QLockFile;
class QRect;
class QSize;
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

// The first place free among the windows called name that programs of this user show:
// 0 for the first, 1 for one opened while the first is still up, and so on (at most 15).
// The place is held by the returned lock (a file in folder, a private folder of the
// user's) until it is destroyed; a program that died leaves its place free. Place 0 and
// no lock when folder cannot be used or every place is taken.
std::unique_ptr<QLockFile> takeCascadePlace(const QString& folder, const QString& name, int* place);
// Moves the window down and right by place steps of a title bar's height, kept on its screen,
// so that it does not cover the windows before it.
void cascade(QWidget* window, int place);

// Where a window of size goes beside another's frame, other, on the free area available:
// to its right, else its left, else below, else above, its top (or left) edge in line with
// other's and kept on the area. A rectangle of size placed centred on the area when none of
// the four has room; size alone when the area is empty.
QRect besideGeometry(const QRect& other, const QSize& size, const QRect& available);
// Moves the window (its frame) beside the frame other, on the screen that holds other.
void placeBeside(QWidget* window, const QRect& other);
// "x,y,width,height" of a frame, as one program tells another where its window is, and
// back; an invalid rectangle for text that is not four such numbers.
QString frameText(const QRect& frame);
QRect frameFromText(const QString& text);

// A main window's first place on a screen whose free area (less panels) is available:
// two thirds of it each way, never under design nor over 1400 x 1000 (unless design is),
// centred on that area. The design size alone when available is empty.
QRect firstGeometry(const QRect& available, const QSize& design);
// Gives the window the first place of firstGeometry on its screen's free area, with its
// minimum size as the design size where that is larger.
void placeFirst(QWidget* window, const QSize& design);

// The window's size and place as the user left them, kept under name in windows.ini of
// the configuration folder between runs. restore is false (the window untouched) when
// nothing was kept; Qt brings a kept place back onto a screen that is still there.
void save(const QWidget* window, const QString& name);
bool restore(QWidget* window, const QString& name);

} // namespace WindowPlacement
