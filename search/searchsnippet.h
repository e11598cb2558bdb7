#pragma once

#include <QList>
#include <QString>

#include "searchquery.h"

// The piece of a stored page's text shown under a result, with the query's words marked,
// made when the result is shown: the index keeps no text of its own.
namespace SearchSnippet {

// text as the index compares it: small letters, accents and other marks taken off
// (café and cafe are one word). map, when given, receives for each character of the
// result the index in text of the character it came from.
QString fold(const QString& text, QList<qsizetype>* map = nullptr);

// About maxCharacters of text around the first place one of terms is found (at the start
// of a word; a whole word unless a prefix), every term found there in <b>...</b>, all
// else HTML-escaped, with "…" where the text is cut. The text's beginning when no term
// is found in it; "" for an empty text. whole, when given, receives whether a term was
// found and the snippet ends before the text does (so that more text after it would
// not have changed it).
QString html(const QString& text, const QList<SearchQuery::Term>& terms, qsizetype maxCharacters = 240,
             bool* whole = nullptr);

} // namespace SearchSnippet
