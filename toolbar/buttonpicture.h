#pragma once

#include <QPointF>
#include <QString>

#include "picturebox.h"

struct SourcePicture;

// One button picture of the toolbar: n sub-buttons at 24 pixels pitch (24 n + 1
// pixels wide, 25 high), drawn by copying cells of its source picture. Its Tag has
// one flag per sub-button, "E" enabled or "D" disabled. Mouse presses, moves and
// releases are handed on to whoever runs the press protocol.
class ButtonPicture : public PictureBox
{
    Q_OBJECT

public:
    ButtonPicture(const SourcePicture* source, int subButtons, QWidget* parent = nullptr);

    const SourcePicture* source() const { return m_source; }
    int subButtons() const { return m_subButtons; }

    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

Q_SIGNALS:
    // pos in pixels inside the picture; for a release it may lie outside it.
    void mousePressed(Qt::MouseButton button, QPointF pos);
    void mouseMoved(QPointF pos);
    void mouseReleased(Qt::MouseButton button, QPointF pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double click has already come as a press of its own.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const SourcePicture* m_source;
    int m_subButtons;
    QString m_tag;
};
