#include "picturebox.h"

#include <QPainter>
#include <QPoint>
#include <QRect>

PictureBox::PictureBox(const QSize& size, QWidget* parent)
    : QWidget(parent)
    , m_picture(size)
{
    m_picture.fill(QColor(0xC0, 0xC0, 0xC0));
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::copyBlock(const QPixmap& source, const QRect& block, const QPoint& target)
{
    {
        QPainter painter(&m_picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(target, source, block);
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
