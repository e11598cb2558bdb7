#include "windowplacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QRect screenArea(const QWidget* window)
{
    const QWidget* anchor = window->parentWidget() ? window->parentWidget() : window;
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void centre(QWidget* window)
{
    const QRect area = screenArea(window);
    if (area.isEmpty())
        return;
    const QRect frame = window->frameGeometry();
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void centreHorizontally(QWidget* window, int top)
{
    const QRect area = screenArea(window);
    if (area.isEmpty())
        return;
    window->move(area.x() + (area.width() - window->frameGeometry().width()) / 2, area.y() + top);
}

} // namespace WindowPlacement
