#include "fieldwidth.h"

#include <QLineEdit>
#include <QString>
#include <QStyle>

namespace FieldWidth {

void fit(QLineEdit* box, const QString& widest)
{
    // QLineEdit keeps 2 pixels of its own on each side of the text, inside the frame.
    constexpr int kLineEditMargin = 2;
    const QMargins text = box->textMargins();
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const int needed = box->fontMetrics().horizontalAdvance(widest) + text.left() + text.right()
                       + 2 * (frame + kLineEditMargin) + 2; // and the cursor
    if (box->width() < needed)
        box->resize(needed, box->height());
}

} // namespace FieldWidth
