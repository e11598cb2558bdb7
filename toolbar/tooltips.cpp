/*
 * Polls the pointer from a timer and turns the place under it into a tooltip. Tick reduces what it
 * finds to a pair, the widget and the press protocol's hover index, and acts only when that pair
 * differs from the last one. The text is cut from the source picture's Tag, and ShowToolTip places
 * or hides the window.
 */
#include "tooltips.h"

#include <QApplication>
#include <QCursor>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QTimer>

#include "frmtooltip.h"
#include "nthfield.h"
#include "toolbar.h"

ToolTips::Environment ToolTips::Environment::system()
{
    Environment env;
    env.cursorPos = [] { return QCursor::pos(); };
    env.widgetAt = [](const QPoint& pos) { return QApplication::widgetAt(pos); };
    env.activeWindow = [] { return QApplication::activeWindow(); };
    env.screenGeometry = [](const QPoint& pos) {
        const QScreen* screen = QGuiApplication::screenAt(pos);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    };
    return env;
}

ToolTips::ToolTips(QWidget* mainWindow, Toolbar* toolbar, QTimer* timer)
    : m_main(mainWindow)
    , m_toolbar(toolbar)
    , m_timer(timer)
    , m_env(Environment::system())
{
}

ToolTips::~ToolTips() = default;

frmToolTip* ToolTips::window() const
{
    return m_window.data();
}

frmToolTip* ToolTips::tipWindow()
{
    // The QPointer turns null when the window is destroyed, so a later call builds a new one.
    if (!m_window)
        m_window = new frmToolTip(m_main);
    return m_window;
}

void ToolTips::Tick()
{
    if (m_toolbar->press().PressActive())
        return;
    if (m_env.activeWindow() != m_main) {
        // Another window (the links window, a dialog) came up over the strip: its tip goes,
        // and the strip's next hover shows one afresh.
        if (m_window && m_window->isVisible())
            m_window->hide();
        m_lastTipWindow = nullptr;
        // A null widget alone would match a pointer over no widget; -1 makes the pair differ there
        // too.
        m_lastTipIndex = -1;
        return;
    }
    const QPoint pos = m_env.cursorPos();
    QWidget* under = m_env.widgetAt(pos);

    // The strip's lines belong to the strip, and the label to the tooltip window.
    const QWidget* place = under;
    if (under && under->parentWidget() == m_toolbar && !m_toolbar->find(under))
        place = m_toolbar;
    if (under && m_window && under->window() == m_window)
        place = m_window;

    // The index keeps its value after the pointer leaves a button picture, so leaving is noticed
    // by the change of place.
    const int hover = m_toolbar->press().HoverIndex();
    if (place == m_lastTipWindow && hover == m_lastTipIndex)
        return;
    m_lastTipIndex = hover;
    m_lastTipWindow = place;
    m_timer->setInterval(kFastInterval);

    ToolbarButton which;
    if (m_toolbar->find(place, &which)) {
        // With Tag "a;b;c" and hover 2 this shows "b"; too few fields give an empty text, which
        // hides the window.
        ShowToolTip(GetNthField(m_toolbar->source(which).Tag, hover, QStringLiteral(";")));
    } else if (place == m_toolbar) {
        ShowToolTip(QString());
    } else if (m_window && place == m_window) {
        m_window->hide();
    } else {
        ShowToolTip(QString());
        m_timer->setInterval(kSlowInterval);
    }
}

void ToolTips::ShowToolTip(const QString& tip)
{
    frmToolTip* window = tipWindow();
    if (tip.isEmpty()) {
        window->hide();
        return;
    }
    const QPoint pointer = m_env.cursorPos();
    window->showTip(tip, pointer, m_env.screenGeometry(pointer));
}

void ToolTips::Unload()
{
    // Deleting null does nothing, so this may run before any tip was shown.
    delete m_window.data();
}
