#pragma once

// Window places and sizes are designed in twips, 15 to a pixel.
constexpr int twipsToPixels(int twips)
{
    return twips / 15;
}
