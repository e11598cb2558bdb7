#pragma once

class ButtonPicture;
class QPointF;
struct SourcePicture;

// The states a sub-button is drawn in: the columns of its source picture.
namespace SubButtonState {
inline constexpr int Normal = 1;
inline constexpr int Pressed = 2;
inline constexpr int Disabled = 3;
} // namespace SubButtonState

// Copies cell (k, s) of source, at x = 25 (s - 1), y = 25 (k - 1), to x = 24 (k - 1)
// of the button picture, and records flag k of its Tag: "D" for state 3, else "E".
// A cell outside the source copies nothing; a k outside the Tag sets no flag.
void DrawSubButton(const SourcePicture& source, ButtonPicture& button, int k, int s);

// True when flag k of the button picture's Tag is "D".
bool SubButtonDisabled(const ButtonPicture& button, int k);

// The sub-button under x pixels inside a button picture: x = 0 to 24 gives 1,
// 25 to 48 gives 2, 49 to 72 gives 3 (neighbours share a column).
int SubButtonAt(double x);
