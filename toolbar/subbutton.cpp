/*
 * Draws one sub-button's cell while keeping the matching enabled flag in the button picture's Tag,
 * and turns a pointer position into a sub-button number.
 */
#include "subbutton.h"

#include <cmath>

#include <QPoint>
#include <QRect>

#include "buttonpicture.h"
#include "sourcepicture.h"

void DrawSubButton(const SourcePicture& source, ButtonPicture& button, int k, int s)
{
    button.copyBlock(source.picture, QRect(25 * (s - 1), 25 * (k - 1), 25, 25), QPoint(24 * (k - 1), 0));
    QString tag = button.Tag();
    if (k >= 1 && k <= tag.size()) {
        tag[k - 1] = s == SubButtonState::Disabled ? QLatin1Char('D') : QLatin1Char('E');
        button.setTag(tag);
    }
}

bool SubButtonDisabled(const ButtonPicture& button, int k)
{
    const QString tag = button.Tag();
    return k >= 1 && k <= tag.size() && tag.at(k - 1) == QLatin1Char('D');
}

int SubButtonAt(double x)
{
    // x - 1 rounded to a whole number (halves to even), then divided by 24 toward zero.
    const long whole = std::lround(std::nearbyint(x - 1.0));
    // x = 24.5 gives 23.5, rounded to 24, hence 2; x = 0 gives -1, which divides to 0, hence 1.
    return int(whole / 24) + 1;
}
