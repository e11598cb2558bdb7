#include "dialoglook.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

namespace DialogLook {

void place(QWidget* control, int left, int top, int width, int height)
{
    const int textHeight = control->fontMetrics().height() + 4;
    control->setGeometry(px(left), px(top), px(width), qMax(px(height), textHeight));
}

void placeCaption(QWidget* control, int left, int top, int width, int height)
{
    place(control, left, top, width, height);
    control->resize(qMax(control->width(), control->sizeHint().width()), control->height());
}

void paintGrey(QWidget* control)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    control->setPalette(palette);
}

void boldCaption(QWidget* frame, const QFont& contentsFont)
{
    QFont bold = contentsFont;
    bold.setBold(true);
    frame->setFont(bold);
    // A child given a weight of its own no longer inherits the frame's.
    QFont plain = contentsFont;
    plain.setBold(false);
    for (QObject* child : frame->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setFont(plain);
    }
}

} // namespace DialogLook
