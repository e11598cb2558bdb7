/*
 * Moves a zoom percentage along one ascending table: the first step beyond the figure wins, so 105
 * goes up to 110 and down to 100.
 */
#include "zoom.h"

#include <array>

#include <QtGlobal>

namespace {

constexpr std::array<int, 13> kSteps = {30, 50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

} // namespace

namespace Zoom {

int bounded(int percent)
{
    return qBound(kMin, percent, kMax);
}

int larger(int percent)
{
    for (int step : kSteps) {
        if (step > percent)
            return step;
    }
    return kMax;
}

int smaller(int percent)
{
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
        if (*it < percent)
            return *it;
    }
    return kMin;
}

} // namespace Zoom
