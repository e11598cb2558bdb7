#pragma once

#include <functional>

#include <QPointer>
#include <QString>

class QPoint;
class QRect;
class QTimer;
class QWidget;
class Toolbar;
class frmToolTip;

// Shows, changes and hides the toolbar's tooltips from the main window's tooltip
// timer: a tip appears at the first tick after the pointer reaches a button
// picture, follows the sub-button under the pointer while the timer runs fast, and
// goes when the pointer leaves the toolbar. Nothing shows while a sub-button is
// held or while another window is active.
class ToolTips
{
public:
    // Where the pointer is, what lies under it, which window is active and the
    // geometry of the screen at a point; the system's by default, a test's own otherwise.
    struct Environment {
        std::function<QPoint()> cursorPos;
        std::function<QWidget*(const QPoint&)> widgetAt;
        std::function<QWidget*()> activeWindow;
        std::function<QRect(const QPoint&)> screenGeometry;

        static Environment system();
    };

    static constexpr int kSlowInterval = 800;
    static constexpr int kFastInterval = 5;

    ToolTips(QWidget* mainWindow, Toolbar* toolbar, QTimer* timer);
    ~ToolTips();

    void setEnvironment(const Environment& environment) { m_env = environment; }

    // The timer's tick.
    void Tick();
    // Shows tip below the pointer, or hides the tooltip window for an empty tip.
    void ShowToolTip(const QString& tip);

    // The tooltip window; null until a tick first shows or hides it.
    frmToolTip* window() const;
    // Destroys the tooltip window (the main window's unload step).
    void Unload();

private:
    frmToolTip* tipWindow();

    QWidget* m_main;
    Toolbar* m_toolbar;
    QTimer* m_timer;
    Environment m_env;
    QPointer<frmToolTip> m_window;
    const QWidget* m_lastTipWindow = nullptr; // compared only, never followed
    int m_lastTipIndex = 0;
};
