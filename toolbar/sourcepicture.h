#pragma once

#include <QPixmap>
#include <QString>

// A hidden source picture of the toolbar: 75 pixels wide, one 25 pixel row per
// sub-button, the normal, pressed and disabled cells side by side. Its Tag holds
// the sub-buttons' tooltips, separated by ";".
struct SourcePicture {
    QString name;     // e.g. "pctFileSource"
    QPixmap picture;
    QString Tag;
};
