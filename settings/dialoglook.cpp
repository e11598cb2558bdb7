/*
 * Gives dialogs a common look and common Enter and Escape handling. A dialog passes its key events
 * to handleKey() and hands on to its base class those that return false.
 */
#include "dialoglook.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include "focuschain.h"

namespace DialogLook {

void leastSize(QWidget* control, int width, int height)
{
    // Width and height are compared separately, so a control can keep its design width and still
    // grow taller.
    control->setMinimumSize(QSize(px(width), px(height)).expandedTo(control->minimumSizeHint()));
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
    // Only direct children present now get the plain font, so the frame has to be filled before
    // this call.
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
        // A disabled button is not pressed, yet the key counts as taken, so Enter does not go on
        // to QDialog.
        if (cmd && cmd->isEnabled())
            cmd->click();
        event->accept();
        return true;
    }
    return false;
}

} // namespace DialogLook
