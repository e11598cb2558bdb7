#pragma once

#include <QFrame>

class QLabel;
class QPoint;
class QRect;
class QSize;

// The tooltip window: a small borderless tool window with a thin frame and one
// label, lblTip. It is only ever shown without activation, so the main window
// keeps the focus.
class frmToolTip : public QFrame
{
    Q_OBJECT

public:
    explicit frmToolTip(QWidget* parent = nullptr);

    QLabel* lblTip() const { return m_lblTip; }

    // Hides the window, puts tip in the label and shows the window just below and
    // right of pointer (screen pixels), shifted left so it ends at the right edge
    // of screen when it would pass it.
    void showTip(const QString& tip, const QPoint& pointer, const QRect& screen);

    // Where the window goes for a label of labelSize: top at pointer y + 18, left at
    // pointer x - 2, 4 pixels wider and 2 higher than the label; moved left to end
    // at the screen's right edge. Nothing is corrected at the bottom or left edges.
    static QRect Placement(const QPoint& pointer, const QSize& labelSize, const QRect& screen);

private:
    QLabel* m_lblTip;
};
