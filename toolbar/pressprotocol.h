#pragma once

#include <Qt>

class ButtonPicture;
class QPointF;
struct SourcePicture;

// The press record of the toolbar and the steps every press, move and release on a
// button picture goes through. A press shows the sub-button pressed while the left
// button is held, wherever the pointer goes; the release runs the pressed
// sub-button's action only when it happens within the button picture's band from
// its left edge to the right edge of the pressed sub-button.
class PressProtocol
{
public:
    bool PressActive() const { return m_pressActive; }
    int PressedIndex() const { return m_pressedIndex; }
    const SourcePicture* PressedSource() const { return m_pressedSource; }
    ButtonPicture* PressedButton() const { return m_pressedButton; }
    // The sub-button under the pointer at its last move over any button picture.
    int HoverIndex() const { return m_hoverIndex; }

    void MouseDown(ButtonPicture& button, Qt::MouseButton pressed, const QPointF& pos);
    void MouseMove(ButtonPicture& button, const QPointF& pos);
    // The steps every release handler takes first: true when the action of
    // PressedIndex() is to be carried out.
    bool MouseUp(ButtonPicture& button, Qt::MouseButton released, const QPointF& pos);

    // Draws the pressed sub-button again in state s.
    void RedrawPressed(int s);
    // True when (x, y), in whole pixels, lies between the pressed button picture's
    // left edge and the right edge of the pressed sub-button.
    bool ReleaseOnButton(int x, int y) const;

private:
    bool m_pressActive = false;
    int m_pressedIndex = 0;
    const SourcePicture* m_pressedSource = nullptr;
    ButtonPicture* m_pressedButton = nullptr;
    int m_hoverIndex = 0;
};
