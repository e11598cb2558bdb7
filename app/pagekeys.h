#pragma once

class FindBar;
class PageView;
class QWidget;

// The window's keys for the page on view, each a shortcut of window: find (Ctrl+F), the
// next and previous match (F3, Shift+F3), and zoom: larger (Ctrl++, Ctrl+=), smaller
// (Ctrl+-) and the usual size (Ctrl+0).
void addPageKeys(QWidget* window, FindBar* find, PageView* view);
