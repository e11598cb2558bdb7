/*
 * Builds the tip window once and reuses it: the constructor fixes colours, frame and label
 * position, and each showTip measures the new text and lets Placement turn that size into the
 * window rectangle. Placement uses nothing but its arguments, so it can be checked without a
 * window.
 */
#include "frmtooltip.h"

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace {
const QColor kTipBackground(0xFF, 0xFF, 0x80);
}

frmToolTip::frmToolTip(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_lblTip(new QLabel(this))
{
    setObjectName(QStringLiteral("frmToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kTipBackground);
    palette.setColor(QPalette::WindowText, QPalette().color(QPalette::WindowText));
    setPalette(palette);
    setAutoFillBackground(true);

    m_lblTip->setObjectName(QStringLiteral("lblTip"));
    // Tips may quote a page's title: never taken for rich text.
    m_lblTip->setTextFormat(Qt::PlainText);
    m_lblTip->setAutoFillBackground(true);
    // One pixel in from the left inside the one-pixel frame, at the top.
    m_lblTip->move(lineWidth() + 1, lineWidth());
}

void frmToolTip::showTip(const QString& tip, const QPoint& pointer, const QRect& screen)
{
    hide();
    m_lblTip->setText(tip);
    m_lblTip->adjustSize();
    // adjustSize must come first, as the label's new size decides the window's.
    setGeometry(Placement(pointer, m_lblTip->size(), screen));
    raise();
    show();
}

QRect frmToolTip::Placement(const QPoint& pointer, const QSize& labelSize, const QRect& screen)
{
    // The label sits at x = 2, so 4 leaves two pixels on either side; the 2 below is the frame's
    // top and bottom line.
    const int width = labelSize.width() + 4;
    const int height = labelSize.height() + 2;
    int left = pointer.x() - 2;
    const int top = pointer.y() + 18;
    const int screenRight = screen.x() + screen.width();
    // With a screen ending at 1920, pointer x 1900 and a label 100 wide, left 1898 + 104 passes
    // the edge and becomes 1816.
    if (left + width > screenRight)
        left = screenRight - width;
    return QRect(left, top, width, height);
}
