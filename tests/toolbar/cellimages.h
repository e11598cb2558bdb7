#pragma once

#include <QImage>

#include "buttonpicture.h"
#include "sourcepicture.h"

// The inside of a sub-button's 25 x 25 cell: the first and last columns are left
// out, since neighbouring sub-buttons share them.
inline QImage shownCell(const ButtonPicture& button, int k)
{
    return button.picture().toImage().convertToFormat(QImage::Format_RGB32).copy(24 * (k - 1) + 1, 0, 23, 25);
}

inline QImage sourceCell(const SourcePicture& source, int k, int s)
{
    return source.picture.toImage().convertToFormat(QImage::Format_RGB32).copy(25 * (s - 1) + 1, 25 * (k - 1), 23, 25);
}

// The state (1 normal, 2 pressed, 3 disabled) whose source cell sub-button k shows; 0 for none.
inline int shownState(const ButtonPicture& button, int k)
{
    for (int s = 1; s <= 3; ++s) {
        if (shownCell(button, k) == sourceCell(*button.source(), k, s))
            return s;
    }
    return 0;
}
