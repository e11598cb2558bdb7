/*
 * Works out where top-level windows go: centred, cascaded, beside another window, or where they
 * stood last time. The rectangle arithmetic is kept apart from the functions that move a widget,
 * and it treats an empty screen rectangle as "no screen known". Positions are those of the outer
 * frame, as QWidget::move() takes them. Saved geometry goes through one settings file, keyed by
 * window name, which save() writes and restore() reads.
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
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include "paths.h"

namespace {

// Half of n, rounded towards minus infinity for negative n too.
int halfDown(int n)
{
    // For -3 this gives -((1 + 3) / 2) = -2, where plain -3 / 2 would give -1.
    return n >= 0 ? n / 2 : -((1 - n) / 2);
}

} // namespace

namespace WindowPlacement {

// The whole screen, panels included, of the parent if there is one, else of the window itself.
// Empty when there is no screen, which callers must check for.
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
        // QRect::right() is the last pixel inside, hence the + 1. The qMax keeps the upper bound
        // from falling below the lower: on a screen 0 to 1919 a frame 2000 wide gives 1920 - 2000
        // = -80, raised to 0, so the left edge stays in sight.
        const int x = qBound(area.left(), over.x() + halfDown(over.width() - frame.width()), qMax(area.left(), area.right() + 1 - frame.width()));
        const int y = qBound(area.top(), over.y() + halfDown(over.height() - frame.height()), qMax(area.top(), area.bottom() + 1 - frame.height()));
        window->move(x, y);
        return;
    }
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

// Takes the lowest free place by locking one file per place. The caller must keep the returned
// lock as long as its window uses the place, since destroying it frees the place. Null with place
// 0 when the folder is missing or no lock could be had.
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
        // Does not wait, so a place held elsewhere is passed over at once.
        if (lock->tryLock(0)) {
            *place = k;
            return lock;
        }
    }
    return nullptr;
}

// Shifts the window down and right from where it stands, so it must be given its base position
// first. With a title bar of 24 the step is 32, and place 2 moves it by 64 each way.
void cascade(QWidget* window, int place)
{
    if (place <= 0)
        return;
    const QRect area = screenArea(window);
    const int step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    QPoint to = window->pos() + QPoint(place * step, place * step);
    if (!area.isEmpty()) {
        const QRect frame = window->frameGeometry();
        // Only the right and bottom edges need a limit, as the shift never goes left or up.
        to.setX(qMin(to.x(), qMax(area.left(), area.right() + 1 - frame.width())));
        to.setY(qMin(to.y(), qMax(area.top(), area.bottom() + 1 - frame.height())));
    }
    window->move(to);
}

// Tries right, left, below and above in that order, and centres over the area when no side has
// room. With other ending at pixel 499 and a width of 400, the right side needs 499 + 8 + 400 =
// 907 within the area, and the window starts at 508.
QRect besideGeometry(const QRect& other, const QSize& size, const QRect& available)
{
    if (available.isEmpty())
        return QRect(QPoint(0, 0), size);
    constexpr int kGap = 8;
    // The side tests check one axis only; this also holds the other one inside the area.
    const auto keptOn = [&](int x, int y) {
        x = qBound(available.left(), x, qMax(available.left(), available.right() + 1 - size.width()));
        y = qBound(available.top(), y, qMax(available.top(), available.bottom() + 1 - size.height()));
        return QRect(QPoint(x, y), size);
    };
    if (other.right() + kGap + size.width() <= available.right())
        return keptOn(other.right() + 1 + kGap, other.top());
    if (other.left() - kGap - size.width() >= available.left())
        return keptOn(other.left() - kGap - size.width(), other.top());
    if (other.bottom() + kGap + size.height() <= available.bottom())
        return keptOn(other.left(), other.bottom() + 1 + kGap);
    if (other.top() - kGap - size.height() >= available.top())
        return keptOn(other.left(), other.top() - kGap - size.height());
    return keptOn(available.x() + (available.width() - size.width()) / 2, available.y() + (available.height() - size.height()) / 2);
}

void placeBeside(QWidget* window, const QRect& other)
{
    const QScreen* screen = QGuiApplication::screenAt(other.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    window->move(besideGeometry(other, frame.size(), screen->availableGeometry()).topLeft());
}

QString frameText(const QRect& frame)
{
    return QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Reads back what frameText() writes; a null rectangle for anything malformed.
QRect frameFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4 || text.size() > 64)
        return QRect();
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).trimmed().toInt(&ok);
        // Far past any screen: no arithmetic on it can overflow.
        if (!ok || qAbs(values[i]) > 1000000)
            return QRect();
    }
    if (values[2] <= 0 || values[3] <= 0)
        return QRect();
    return QRect(values[0], values[1], values[2], values[3]);
}

void centreHorizontally(QWidget* window, int top)
{
    const QRect area = screenArea(window);
    if (area.isEmpty())
        return;
    window->move(area.x() + (area.width() - window->frameGeometry().width()) / 2, area.y() + top);
}

// Two thirds of the area up to the limits, but never below design. For 1920 by 1040 and a design
// of 800 by 600 that is 1280 by 693, placed at 320, 173 within the area.
QRect firstGeometry(const QRect& available, const QSize& design)
{
    // Large enough to read pages in, small enough to leave the desktop in sight.
    constexpr int kLargestWidth = 1400;
    constexpr int kLargestHeight = 1000;
    if (available.isEmpty())
        return QRect(QPoint(0, 0), design);
    const int width = qMax(design.width(), qMin(kLargestWidth, available.width() * 2 / 3));
    const int height = qMax(design.height(), qMin(kLargestHeight, available.height() * 2 / 3));
    return QRect(available.x() + (available.width() - width) / 2, available.y() + (available.height() - height) / 2,
                 width, height);
}

void placeFirst(QWidget* window, const QSize& design)
{
    const QWidget* anchor = window->parentWidget() ? window->parentWidget() : window;
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    // Widening design to the minimum size first keeps resize() from ending up larger than the size
    // the centring was computed for.
    const QRect first = firstGeometry(screen ? screen->availableGeometry() : QRect(), design.expandedTo(window->minimumSize()));
    window->resize(first.size());
    // The frame around the client area is shared out on both sides.
    const QRect frame = window->frameGeometry();
    const QSize border = frame.size() - window->size();
    window->move(first.topLeft() - QPoint(border.width() / 2, border.height() / 2));
}

namespace {

// An empty name means no configuration folder is known; save() then does nothing and restore()
// reports false.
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

// False when nothing usable is stored under name, so the caller can place the window another way.
bool restore(QWidget* window, const QString& name)
{
    const QString file = placesFile();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    QSettings places(file, QSettings::IniFormat);
    const QByteArray geometry = places.value(name + QStringLiteral("/geometry")).toByteArray();
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

} // namespace WindowPlacement
