#pragma once

// The sizes the page view's text is shown at, in percent of the usual size.
namespace Zoom {

constexpr int kMin = 30;
constexpr int kMax = 300;
constexpr int kNormal = 100;

// The next step up or down from percent (30, 50, 67, 80, 90, 100, 110, 125, 150, 175,
// 200, 250, 300), never past kMin or kMax; a figure between steps goes to its neighbour.
int larger(int percent);
int smaller(int percent);
// percent held within kMin and kMax.
int bounded(int percent);

} // namespace Zoom
