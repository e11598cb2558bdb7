#pragma once

#include <QByteArray>
#include <QString>

// Text from pages, servers and lists shown on a terminal. Control characters in it
// could move the cursor, retitle the window or change the terminal's settings, so none
// reaches the terminal as it is.
namespace TerminalText {

// The character shown in place of a control character.
inline constexpr char16_t kStandIn = u'?';

// True for the C0 controls (U+0000..U+001F), DEL (U+007F) and the C1 controls
// (U+0080..U+009F).
constexpr bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// text with every control character replaced by kStandIn; everything else as it was.
QString printable(QString text);

// JSON text (UTF-8) with DEL and the C1 controls, which JSON allows raw inside strings,
// written as \u escapes; the JSON means the same. json must be valid UTF-8 whose control
// characters are all inside strings (as QJsonDocument writes it; it escapes C0 itself).
QByteArray escapeJsonControls(const QByteArray& json);

} // namespace TerminalText
