/*
 * Works out window positions in screen coordinates and applies them to the widgets. The parent,
 * where there is one, decides the screen, and the sums use the window's frame, so its size should
 * be settled before it is placed. Cascading takes two steps: a lock file claims a number, then the
 * window is shifted by it from wherever it already stands, so any centring comes first. Kept
 * geometry goes through an INI file under the window's name; without a configuration folder
 * nothing is saved or restored.
 */
#include "windowplacement.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QSettings>
#include <QStyle>
#include <QWidget>

#include "paths.h"

namespace {

// Half of n, rounded towards minus infinity for negative n too.
int halfDown(int n)
{
    // Integer division cuts towards zero, so a negative n is halved as a positive and negated: -3
    // gives -((1 + 3) / 2) = -2, where -3 / 2 would give -1.
    return n >= 0 ? n / 2 : -((1 - n) / 2);
}

} // namespace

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
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent && parent->isVisible()) {
        // Over the window it belongs to, kept on the screen.
        // Half of an odd difference rounds down whichever window is larger, so a dialog
        // larger than its window leans no further off its centre than a smaller one.
        const QRect over = parent->frameGeometry();
        // right() is the last column inside, hence the + 1: on a screen from 0 to 1919 a frame 600
        // wide starts at 1320 at most. For a frame wider than the screen, qMax keeps the upper
        // bound from falling below the lower, and the frame starts at the left edge.
        const int x = qBound(area.left(), over.x() + halfDown(over.width() - frame.width()), qMax(area.left(), area.right() + 1 - frame.width()));
        const int y = qBound(area.top(), over.y() + halfDown(over.height() - frame.height()), qMax(area.top(), area.bottom() + 1 - frame.height()));
        window->move(x, y);
        return;
    }
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

std::unique_ptr<QLockFile> takeCascadePlace(const QString& folder, const QString& name, int* place)
{
    constexpr int kPlaces = 16;
    *place = 0;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return nullptr;
    for (int k = 0; k < kPlaces; ++k) {
        auto lock = std::make_unique<QLockFile>(dir.filePath(QStringLiteral("%1-window-%2.lock").arg(name).arg(k)));
        lock->setStaleLockTime(0); // only a dead holder frees a place, never its age
        // Does not wait: a place that is held is passed over at once, so the lowest free one is
        // taken.
        if (lock->tryLock(0)) {
            *place = k;
            return lock;
        }
    }
    return nullptr;
}

void cascade(QWidget* window, int place)
{
    if (place <= 0)
        return;
    const QRect area = screenArea(window);
    const int step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    QPoint to = window->pos() + QPoint(place * step, place * step);
    if (!area.isEmpty()) {
        const QRect frame = window->frameGeometry();
        // Only the far edges are checked, as the shift goes right and down; near them, later
        // places may coincide.
        to.setX(qMin(to.x(), qMax(area.left(), area.right() + 1 - frame.width())));
        to.setY(qMin(to.y(), qMax(area.top(), area.bottom() + 1 - frame.height())));
    }
    window->move(to);
}

void centreHorizontally(QWidget* window, int top)
{
    const QRect area = screenArea(window);
    if (area.isEmpty())
        return;
    window->move(area.x() + (area.width() - window->frameGeometry().width()) / 2, area.y() + top);
}

QRect firstGeometry(const QRect& available, const QSize& design)
{
    // Large enough to read pages in, small enough to leave the desktop in sight.
    constexpr int kLargestWidth = 1400;
    constexpr int kLargestHeight = 1000;
    if (available.isEmpty())
        return QRect(QPoint(0, 0), design);
    // An available area of 1920 x 1040 gives 1280 x 693 for a smaller design, placed 320 across
    // and 173 down. The design is applied last, so it wins over both the two thirds and the upper
    // limit.
    const int width = qMax(design.width(), qMin(kLargestWidth, available.width() * 2 / 3));
    const int height = qMax(design.height(), qMin(kLargestHeight, available.height() * 2 / 3));
    return QRect(available.x() + (available.width() - width) / 2, available.y() + (available.height() - height) / 2,
                 width, height);
}

void placeFirst(QWidget* window, const QSize& design)
{
    const QWidget* anchor = window->parentWidget() ? window->parentWidget() : window;
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect first = firstGeometry(screen ? screen->availableGeometry() : QRect(), design.expandedTo(window->minimumSize()));
    window->resize(first.size());
    // The frame around the client area is shared out on both sides.
    const QRect frame = window->frameGeometry();
    // move() places the frame, not the client area: a border of 2 x 30 in all shifts the window 1
    // left and 15 up.
    const QSize border = frame.size() - window->size();
    window->move(first.topLeft() - QPoint(border.width() / 2, border.height() / 2));
}

namespace {

QString placesFile()
{
    const QString dir = Paths::configDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("windows.ini");
}

} // namespace

void save(const QWidget* window, const QString& name)
{
    const QString file = placesFile();
    if (file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings places(file, QSettings::IniFormat);
    places.setValue(name + QStringLiteral("/geometry"), window->saveGeometry());
}

bool restore(QWidget* window, const QString& name)
{
    const QString file = placesFile();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    QSettings places(file, QSettings::IniFormat);
    const QByteArray geometry = places.value(name + QStringLiteral("/geometry")).toByteArray();
    // Also false when Qt cannot make use of the kept bytes.
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

} // namespace WindowPlacement
