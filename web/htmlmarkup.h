#pragma once

#include <QString>
#include <QStringView>

// The few pieces of HTML markup that decide which links a page shows, read the same way
// by the link scan, the browser component and the fetcher. A character-sequence reader,
// not an HTML parser. Positions are 0-based indexes into the text; every function's work
// is linear in the text it passes over.
namespace HtmlMarkup {

// True when a start tag named name (ASCII letters, any case in the text) begins at lt,
// the position of a "<": the name followed by white space, "/" or ">".
bool isStartTag(QStringView text, qsizetype lt, QStringView name);

// When a comment or an element whose contents are never shown as markup begins at lt
// (a "<"), the position just after it; -1 when neither begins there.
// A comment runs from "<!--" to the next "-->" ("<!-->" and "<!--->" are empty ones);
// script, style, textarea, title, template and xmp run to their end tag in any letter case
// ("</script" followed by white space, "/" or ">") and its ">". Either one that never
// ends runs to the end of the text.
qsizetype skipUnshown(QStringView text, qsizetype lt);

// A quick test by the two characters after the "<" at lt: false when no comment or
// unshown element can begin there, as for most tags of a page. Kept next to the list
// above so that a scan of every "<" calls skipUnshown only where it may find one.
inline bool mayBeUnshown(QStringView text, qsizetype lt)
{
    if (lt + 2 >= text.size())
        return false;
    const char16_t second = text[lt + 2].unicode() | 0x20;
    switch (text[lt + 1].unicode() | 0x20) {
    case u'!':
        return text[lt + 2] == u'-';
    case u's': // script, style
        return second == u'c' || second == u't';
    case u't': // textarea, title, template
        return second == u'e' || second == u'i';
    case u'x': // xmp
        return second == u'm';
    default:
        return false;
    }
}

// A start tag read up to its ">".
struct StartTag {
    qsizetype end = -1;     // position of the tag's ">"
    bool hasHref = false;   // an attribute named href (any case), with or without a value
    QStringView href;       // its value as written (the first href counts)
};

// Reads the start tag at lt whose name is nameLength characters long. Values are quoted,
// single-quoted or bare. False when the tag has no ">" outside a quoted value before limit.
bool readStartTag(QStringView text, qsizetype lt, qsizetype nameLength, qsizetype limit, StartTag& tag);

// The href value of the first <base> element that has one, outside comments and unshown
// elements, with character references decoded; a null string when the page has none.
QString declaredBase(QStringView html);

} // namespace HtmlMarkup
