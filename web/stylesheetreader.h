#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>

// The references of CSS text: what a style sheet, a style element's text or a style
// attribute's value (the same grammar here) asks the browser to load. The text is read as
// bytes, so UTF-8 and any ASCII-compatible charset read alike, by CSS's tokenization for
// what matters here: comments (an unterminated one runs to the end), strings (a line end
// makes a bad one, which names nothing), escapes, names (so "myurl(" or "1url(" is no
// url()) and url tokens. Reading takes one pass, linear in the text, with no recursion.
namespace StyleSheetReader {

struct Reference {
    // The bytes to replace: a whole url(...) token (from its "u" to after its ")"), or the
    // string token, quotes included, of url("...") and @import "...".
    qsizetype begin = 0;
    qsizetype length = 0;
    // The address with its escapes decoded: a hex escape as its character in UTF-8 (0,
    // surrogates and numbers past U+10FFFF as U+FFFD, as is a NUL byte), every other byte as
    // written. Never empty.
    QByteArray value;
    bool quoted = false; // the extent is a string token; otherwise a url(...) token
    bool import = false; // the address of an @import: another style sheet
};

struct Result {
    QList<Reference> references; // in the order of the text, never overlapping
    bool complete = true;        // false when reading stopped at the cap
    qsizetype end = 0;           // how far the text was read: its size, or where the reference past the cap begins
};

// Every reference of css, at most cap of them: url(x) and url("x") in any letter case of
// "url" (escapes in the name count, as in CSS), @import "x" and @import url(x) (import
// set). A bad url (white space inside, a quote or "(" in it) names nothing, nor does an
// empty one (url(), url("")), nor the url() of an @namespace, which is a name and not
// something to load. Reading stops when a reference past the cap is found.
Result read(QByteArrayView css, qsizetype cap);

// As read, for the declarations of a style attribute's value: only url()s name anything,
// as an at-rule has no place there (so "@import" takes no address, nor marks one).
Result readDeclarations(QByteArrayView declarations, qsizetype cap);

// value as a CSS string in double quotes: '"', "\" and line ends (LF, CR, FF) escaped, a
// NUL byte written as U+FFFD, every other byte as it is. It reads back as value.
QByteArray quoted(QByteArrayView value);

// css with the references named in values (an index into references, which read() gave
// for this same css) given new addresses: a url(...) token becomes url("new"), a string
// token "new", each written by quoted(). Every other byte stays as it was; indexes not in
// references are passed over.
QByteArray rewritten(QByteArrayView css, const QList<Reference>& references, const QMap<qsizetype, QByteArray>& values);

} // namespace StyleSheetReader
