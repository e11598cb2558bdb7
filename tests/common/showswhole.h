#pragma once

#include <QFontMetrics>
#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QVariant>

// Whether box shows text whole, nothing of it scrolled out of sight: with the cursor at
// the text's end the box has not scrolled, so the end lies the text's width to the right
// of where the text starts.
inline bool showsWhole(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setCursorPosition(int(text.size()));
    box->repaint(); // the box works out its scrolling when it paints
    const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    box->setCursorPosition(0);
    box->repaint();
    const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return end - start == box->fontMetrics().horizontalAdvance(text);
}
