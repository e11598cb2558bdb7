/*
 * Paints the bar in layers, ground first, then the filled share, then the text over both.
 */
#include "progresspaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSize>
#include <QString>

QString progressLabel(qint64 done, qint64 total)
{
    return QStringLiteral("%1 of %2").arg(done).arg(total);
}

void paintProgress(QPainter& painter, const QSize& size, qint64 done, qint64 total)
{
    const int width = size.width();
    const int height = size.height();
    painter.fillRect(0, 0, width, height, QColor(0xC0, 0xC0, 0xC0));
    // Keeps the fill within the bar for counts outside the range; the label still shows them as
    // given.
    const qint64 shown = qBound<qint64>(0, done, qMax<qint64>(total, 0));
    // Rounded down: 1 of 3 on 100 pixels fills 33.
    const qint64 filled = total > 0 ? qint64(width) * shown / total : width;
    if (filled > 0)
        painter.fillRect(0, 0, int(qMin<qint64>(filled, width)), height, QColor(0, 0, 0xFF));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, progressLabel(done, total));
}
