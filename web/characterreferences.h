#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// HTML character references, read and written the same way by every part of the programs:
// the link scan (captions and addresses), the browser component (titles, text), the
// fetcher's rewriting and the pages and index the programs write. They are read as the
// HTML standard's tokenizer reads them. Every function runs in time linear in its text.
namespace CharacterReferences {

// "&", "<", ">" and '"' as character references, so text cannot become markup.
QString escape(QStringView text);

// Where a reference is read: attribute values keep a legacy name without ";" that an
// ASCII letter, digit or "=" follows as written ("?a=1&copy=2" stays).
enum class Where { Text, Attribute };

// One reference read at an "&".
struct Reference {
    qsizetype end = -1;  // just after it; -1 when the "&" starts none and stays as written
    char32_t first = 0;  // the character it stands for
    char32_t second = 0; // a second one for the few names of two, else 0
};

// Reads the reference whose "&" is at amp. Numeric ones, decimal or hexadecimal, with or
// without ";": 0, surrogates and numbers past U+10FFFF give U+FFFD and 0x80-0x9F the
// windows-1252 characters, as in browsers. Named ones from the full HTML table, the
// longest name that matches; a name needs its ";" except the legacy ones ("&amp", "&copy").
// The bytes form reads one character per byte (an ASCII-compatible page).
Reference read(QStringView text, qsizetype amp, Where where);
Reference read(QByteArrayView text, qsizetype amp, Where where);

// text with every reference decoded by read(). "&nbsp;" and "&nbsp" give a plain space:
// what is decoded is one line of plain text. Anything else stays as written.
QString decode(QStringView text, Where where = Where::Text);

// Appends the reference's characters to out.
void append(QString& out, const Reference& reference);

} // namespace CharacterReferences
