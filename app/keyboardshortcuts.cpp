#include "keyboardshortcuts.h"

const QList<KeyboardShortcut>& KeyboardShortcuts()
{
    static const QList<KeyboardShortcut> shortcuts = {
        {QKeySequence(Qt::ALT | Qt::Key_Left), ToolbarButton::Move, 2},
        {QKeySequence(Qt::ALT | Qt::Key_Right), ToolbarButton::Move, 3},
        {QKeySequence(Qt::Key_F5), ToolbarButton::Act, 2},
        {QKeySequence(Qt::CTRL | Qt::Key_R), ToolbarButton::Act, 2},
        {QKeySequence(Qt::Key_Escape), ToolbarButton::Act, 3},
        {QKeySequence(Qt::CTRL | Qt::Key_O), ToolbarButton::File, 1},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ToolbarButton::File, 2},
        {QKeySequence(Qt::CTRL | Qt::Key_P), ToolbarButton::File, 3},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), ToolbarButton::Exit, 1},
        {QKeySequence(Qt::CTRL | Qt::Key_D), ToolbarButton::Fave, 2},
        {QKeySequence(Qt::CTRL | Qt::Key_H), ToolbarButton::Help, 1},
    };
    return shortcuts;
}
