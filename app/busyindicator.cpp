/*
 * Animates the state light from the load states passed to Tick, sliding the stripes while busy and
 * restoring the rest image on the change to idle, which it spots by remembering the previous tick.
 */
#include "busyindicator.h"

#include <QPoint>
#include <QRect>

#include "picturebox.h"
#include "pictures.h"

BusyIndicator::BusyIndicator(PictureBox* light)
    : m_light(light)
    , m_stripes(Pictures::load(QStringLiteral("stripes.png"), light->picture().devicePixelRatio()))
    , m_atRest(Pictures::load(QStringLiteral("atrest.png"), light->picture().devicePixelRatio()))
{
}

bool BusyIndicator::IsBusy(int loadState)
{
    return loadState >= 1 && loadState <= 4;
}

void BusyIndicator::ShowAtRest()
{
    m_light->copyBlock(m_atRest, QRect(0, 0, 25, 25), QPoint(0, 0));
}

BusyIndicator::Drawing BusyIndicator::Tick(int loadState)
{
    const bool busy = IsBusy(loadState);
    Drawing drawing = Drawing::None;
    if (busy) {
        // The offsets drawn run 0, 2 and so on to 24; 26 wraps to 0, so the window never passes
        // column 48 of the strip.
        if (m_stripeOffset >= 25)
            m_stripeOffset = 0;
        m_light->copyBlock(m_stripes, QRect(m_stripeOffset, 0, 25, 25), QPoint(0, 0));
        m_stripeOffset += 2;
        drawing = Drawing::Busy;
    } else if (m_wasBusy) {
        ShowAtRest();
        drawing = Drawing::NotBusy;
    }
    m_wasBusy = busy;
    return drawing;
}
