#pragma once

class QLineEdit;
class QWidget;

// The hidden text box that holds the conversation's item txtDDE, in either program.
namespace DdeItemBox {

// A box with the text "txtDDE" that takes every text a message can carry whole: a line
// edit's own limit, 32,767 characters, would cut a long fetch request without a word.
// It lays none of its text out, since it is never shown.
QLineEdit* create(QWidget* parent);

} // namespace DdeItemBox
