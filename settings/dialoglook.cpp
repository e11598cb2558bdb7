#include "dialoglook.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "focuschain.h"

namespace DialogLook {

void place(QWidget* control, int left, int top, int width, int height)
{
    // What the style itself needs around the text, where it says.
    const int textHeight = qMax(control->fontMetrics().height() + 4, control->minimumSizeHint().height());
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

bool handleKey(QWidget* dialog, QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // As in every desktop dialog: Escape is the dialog's own way out.
        if (auto* box = qobject_cast<QDialog*>(dialog))
            box->reject();
        event->accept();
        return true;
    }
    if (FocusChain::isEnter(event)) {
        QPushButton* cmd = qobject_cast<QPushButton*>(dialog->focusWidget());
        if (!cmd) {
            const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
            for (QPushButton* button : buttons) {
                if (button->isDefault() && button->isVisible())
                    cmd = button;
            }
        }
        if (cmd && cmd->isEnabled())
            cmd->click();
        event->accept();
        return true;
    }
    return false;
}

} // namespace DialogLook
