#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Link extraction from the HTML text of a page, read by HtmlTokenizer as browsers read it.
// All three functions run in time linear in the length of their text.

// Collects the links of page, in order of first appearance, each address once.
// The page is cleaned in place first: every CR LF pair is eliminated, then every CR.
// Comments (bogus ones too), the doctype and the contents of script, style, textarea,
// title, template, xmp, iframe, noembed, noframes and plaintext hold no link and no part
// of a caption; in svg and math, style and script are ordinary elements.
// An anchor starts at its start tag "<a ...>" (any case) and ends at the next "</a>" end
// tag (any case, attributes ignored) or where the next anchor starts; an anchor the page
// never ends gives no link. The address is the first href value of the anchor's opening
// tag (quoted, single-quoted or bare; character references decoded as in an attribute)
// resolved by ResolveLink against the page's base: the href of its first <base> that has
// one, resolved against pageUrl, else pageUrl itself; a base that browsers ignore (data:,
// javascript:, one nothing relative resolves against) counts as none (UsableBase). A tag
// without href gives no link.
// An opening tag whose end lies past the next "</a>" (a quote that closes too late) gives
// none, and reading goes on after that "</a>". Any other tag that the page never ends
// holds the rest of the page, as in browsers: reading ends there.
// The caption is the anchor's text without its markup, character references decoded and
// surrounding spaces trimmed; when that is empty or white space only, the alt text of the
// anchor's first image,
// else the anchor's title attribute, decoded and trimmed the same way.
// A repeated address (exact comparison) keeps the caption of its first occurrence.
// urlArray and captionArray are cleared and receive exactly the collected links;
// the result is their number.
int Parse(QString& page, const QString& pageUrl, QStringList& urlArray, QStringList& captionArray);
// The same over the page's bytes, so that a big page is never held as text as well: the
// markup is read byte by byte, and each address and caption in charset (UTF-8 when empty or
// unknown). Only for an encoding that writes ASCII as ASCII; the page is cleaned in place.
int Parse(QByteArray& page, QByteArrayView charset, const QString& pageUrl, QStringList& urlArray,
          QStringList& captionArray);

// Searches st in buf, ignoring case, from the 0-based position loc; if found at p,
// searches en, ignoring case, from p + 1. When both are found, sets loc to p and returns
// buf from p through the last character of en. Otherwise returns "" and leaves loc as it
// was, as it does for a negative loc.
QString ExtractFromTo(const QString& buf, const QString& st, const QString& en, qsizetype& loc);

// Removes every occurrence of e from s (exact case) until none is left, with the result of
// removing the leftmost one and searching again from the start each time: a removal that
// joins a new occurrence removes that one too ("aabb" less "ab" is ""). An empty e changes
// nothing.
void Eliminate(QString& s, const QString& e);
