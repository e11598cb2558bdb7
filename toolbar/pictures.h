#pragma once

#include <QString>

class QPixmap;

namespace Pictures {

// One of the toolbar and state-light pictures compiled into the program, by file
// name ("file.png", "stripes.png", ...); a null pixmap for an unknown name.
QPixmap load(const QString& fileName);

} // namespace Pictures
