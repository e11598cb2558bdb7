#include "terminaltext.h"

namespace TerminalText {

QString printable(QString text)
{
    for (QChar& c : text) {
        if (isControl(c.unicode()))
            c = QChar(kStandIn);
    }
    return text;
}

QByteArray escapeJsonControls(const QByteArray& json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype k = 0; k < json.size(); ++k) {
        const auto byte = static_cast<unsigned char>(json.at(k));
        // In UTF-8, U+0080..U+009F are C2 80..C2 9F; C2 is never a continuation byte, so
        // the pair is that character wherever it stands.
        if (byte == 0x7f) {
            out += "\\u007f";
        } else if (byte == 0xc2 && k + 1 < json.size() && static_cast<unsigned char>(json.at(k + 1)) >= 0x80
                   && static_cast<unsigned char>(json.at(k + 1)) < 0xa0) {
            out += "\\u00" + QByteArray::number(static_cast<unsigned char>(json.at(k + 1)), 16);
            ++k;
        } else {
            out += char(byte);
        }
    }
    return out;
}

} // namespace TerminalText
