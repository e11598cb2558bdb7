#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// What the browser component and the fetcher read of a page's markup besides its links,
// read through HtmlTokenizer as the link scan reads it.
namespace HtmlMarkup {

// The href value of the first <base> element that has one, outside comments and raw
// text, with character references decoded as in an attribute; a null string when the
// page has none. A tag that the page never ends counts for nothing, nor does anything
// after it.
QString declaredBase(QStringView html);

// The same href read from a page's bytes in an ASCII-compatible encoding, as it is written
// there (references not decoded, bytes not read in any encoding); a null array when the
// page has none.
QByteArray declaredBaseBytes(QByteArrayView html);

// The character set the first <meta> of head (the page's first bytes, read as ASCII)
// declares that names one: its charset attribute, or "charset=" in its content attribute
// (as http-equiv="Content-Type" has it). Only a name of ASCII letters, digits and
// "_.:-" counts; empty when there is none. Comments and raw text hide a meta.
QByteArray metaCharset(QByteArrayView head);

// The text a reader sees of the page: its text outside tags, with character references
// decoded, runs of white space made one space and no space at either end. Scripts, styles
// and other raw text, comments and the <title> (a page's title is kept apart) give
// nothing; a tag other than an inline one (a, b, code, span...) separates words, as a
// line break or a cell would on screen. Linear in the page's length.
QString visibleText(QStringView html);

} // namespace HtmlMarkup
