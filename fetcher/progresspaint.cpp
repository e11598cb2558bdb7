/*
 * Fills the bar in two layers, then draws one label twice under clips that meet at the edge of the
 * blue.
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
    // Only the fill is clamped to 0..total; the label shows done and total as given. At width 200,
    // 1 of 3 fills 66 pixels, and a total of 0 or less fills the full width without dividing.
    const qint64 shown = qBound<qint64>(0, done, qMax<qint64>(total, 0));
    const qint64 filled = total > 0 ? qint64(width) * shown / total : width;
    if (filled > 0)
        painter.fillRect(0, 0, int(qMin<qint64>(filled, width)), height, QColor(0, 0, 0xFF));
    // The label is black over the grey and white over the blue, so that it reads on both.
    const int edge = int(qMin<qint64>(filled, width));
    const QRect all(0, 0, width, height);
    const QString label = progressLabel(done, total);
    painter.save();
    painter.setClipRect(QRect(edge, 0, width - edge, height));
    painter.setPen(Qt::black);
    painter.drawText(all, Qt::AlignCenter, label);
    painter.setClipRect(QRect(0, 0, edge, height));
    painter.setPen(Qt::white);
    painter.drawText(all, Qt::AlignCenter, label);
    painter.restore();
}
