#include "progresspaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSize>

void paintProgress(QPainter& painter, const QSize& size, qint64 percent)
{
    const int width = size.width();
    const int height = size.height();
    painter.fillRect(0, 0, width, height, QColor(0xC0, 0xC0, 0xC0));
    const qint64 filled = qint64(width) * percent / 100;
    if (filled > 0)
        painter.fillRect(0, 0, int(qMin<qint64>(filled, width)), height, QColor(0, 0, 0xFF));
    const QString label = QString::number(percent) + QLatin1Char('%');
    const QFontMetrics metrics(painter.font());
    const int x = (width - metrics.horizontalAdvance(label)) / 2;
    painter.setPen(Qt::white);
    painter.drawText(x, metrics.ascent(), label);
}
