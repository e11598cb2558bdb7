#include "picturebox.h"

#include <QPainter>
#include <QPoint>
#include <QRect>

#include "pictures.h"

PictureBox::PictureBox(const QSize& size, QWidget* parent)
    : QWidget(parent)
{
    // Drawn at the screen's scale, so that a copied picture of that scale keeps every pixel.
    const int ratio = Pictures::drawnRatio(devicePixelRatioF());
    m_picture = QPixmap(size * ratio);
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(QColor(0xC0, 0xC0, 0xC0));
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::copyBlock(const QPixmap& source, const QRect& block, const QPoint& target)
{
    {
        QPainter painter(&m_picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // block is in pixels of the picture, the source's own rectangle in its device pixels.
        const qreal scale = source.devicePixelRatio();
        painter.drawPixmap(QRectF(target, block.size()), source,
                           QRectF(block.x() * scale, block.y() * scale, block.width() * scale, block.height() * scale));
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A screen between whole ratios gets the larger picture smoothly reduced.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, m_picture);
}
