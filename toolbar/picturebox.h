#pragma once

#include <QPixmap>
#include <QWidget>

class QPoint;
class QRect;

// A borderless picture with a persistent drawing: what is copied into it stays
// until the next copy, and every repaint shows it.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    // The drawing starts as the size given, filled with the face colour. It holds two
    // device pixels per pixel on a screen of a device pixel ratio over 1.
    PictureBox(const QSize& size, QWidget* parent = nullptr);

    const QPixmap& picture() const { return m_picture; }

    // Plain copy of a block of source into the drawing at target (the source's own
    // pixels, nothing blended), then a repaint.
    void copyBlock(const QPixmap& source, const QRect& block, const QPoint& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
