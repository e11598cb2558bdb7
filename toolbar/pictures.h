#pragma once

#include <QString>

class QPixmap;

namespace Pictures {

// One of the toolbar and state-light pictures compiled into the program, by file
// name ("file.png", "stripes.png", ...); a null pixmap for an unknown name. For a
// screen of more than one device pixel per pixel (ratio over 1) it is the picture
// drawn at twice the size, with a device pixel ratio of 2; its size in pixels is the same.
QPixmap load(const QString& fileName, qreal ratio = 1);

// The device pixel ratio the pictures are drawn at for a screen of ratio: 1 or 2.
int drawnRatio(qreal ratio);

} // namespace Pictures
