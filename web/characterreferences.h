#pragma once

#include <QString>
#include <QStringView>

// HTML character references, read and written the same way by every part of the programs:
// the link scan (captions and addresses), the browser component (titles, text) and the
// pages and index the programs write. Both functions run in time linear in their text.
namespace CharacterReferences {

// "&", "<", ">" and '"' as character references, so text cannot become markup.
QString escape(QStringView text);

// Named references of the common set (Latin-1, the typographic and arrow names, "amp",
// "lt", "gt", "quot" in either letter case), decimal and hexadecimal references.
// A reference needs its ";"; a name has at most 8 letters or digits. A number that is no
// character (0, a surrogate, past U+10FFFF) gives U+FFFD, as in browsers. "&nbsp;" gives
// a plain space: what is decoded is one line of plain text. Anything else stays as written.
QString decode(QStringView text);

} // namespace CharacterReferences
