#pragma once

#include <QPixmap>

class PictureBox;

// The state light: while the page view is busy, a 25 x 25 window slides along the
// 50 x 25 stripes strip 2 pixels per tick; when it is idle again, the at-rest
// image. Tick says which toolbar drawing the window is to make.
class BusyIndicator
{
public:
    enum class Drawing { None, Busy, NotBusy };

    // light is StateLight, 25 x 25 pixels.
    explicit BusyIndicator(PictureBox* light);

    // Load states 1 to 4 are busy; 0, 5 to 7 and anything else are idle.
    static bool IsBusy(int loadState);

    // Puts the at-rest image in the light.
    void ShowAtRest();
    // One tick of the light's timer with the page view's present load state: Busy on
    // every busy tick, NotBusy on the first idle tick after a busy one, else None
    // (an idle tick after an idle tick draws nothing at all).
    Drawing Tick(int loadState);

    int StripeOffset() const { return m_stripeOffset; }
    bool WasBusy() const { return m_wasBusy; }
    const QPixmap& stripes() const { return m_stripes; }   // pctStripes
    const QPixmap& atRest() const { return m_atRest; }     // pctAtrest

private:
    PictureBox* m_light;
    QPixmap m_stripes;
    QPixmap m_atRest;
    int m_stripeOffset = 0;
    bool m_wasBusy = false;
};
