#include "pressprotocol.h"

#include <cmath>

#include <QPointF>

#include "buttonpicture.h"
#include "subbutton.h"

void PressProtocol::MouseDown(ButtonPicture& button, Qt::MouseButton pressed, const QPointF& pos)
{
    if (pressed != Qt::LeftButton)
        return;
    if (m_pressActive) {
        // An earlier press whose release was never carried out (its sub-button was
        // disabled while held): show it up again and drop it, so that no later
        // release acts on that stale press.
        RedrawPressed(SubButtonState::Normal);
        m_pressActive = false;
        return;
    }
    m_pressedIndex = SubButtonAt(pos.x());
    if (SubButtonDisabled(button, m_pressedIndex))
        return;
    m_pressedSource = button.source();
    m_pressedButton = &button;
    RedrawPressed(SubButtonState::Pressed);
    m_pressActive = true;
}

void PressProtocol::MouseMove(ButtonPicture&, const QPointF& pos)
{
    m_hoverIndex = SubButtonAt(pos.x());
}

bool PressProtocol::MouseUp(ButtonPicture& button, Qt::MouseButton released, const QPointF& pos)
{
    if (released != Qt::LeftButton || !m_pressActive)
        return false;
    if (SubButtonDisabled(button, m_pressedIndex))
        return false;
    RedrawPressed(SubButtonState::Normal);
    m_pressActive = false;
    if (&button != m_pressedButton)
        return false;
    return ReleaseOnButton(int(std::floor(pos.x())), int(std::floor(pos.y())));
}

void PressProtocol::RedrawPressed(int s)
{
    if (m_pressedSource && m_pressedButton)
        DrawSubButton(*m_pressedSource, *m_pressedButton, m_pressedIndex, s);
}

bool PressProtocol::ReleaseOnButton(int x, int y) const
{
    return x >= 0 && x <= 24 * m_pressedIndex && y >= 0 && y <= 25;
}
