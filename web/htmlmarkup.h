#pragma once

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

} // namespace HtmlMarkup
