#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Stored copies that run nothing and contact no one: a page's scripts are taken out of its
// markup and a Content-Security-Policy put first in its head lets it load only stored files.
// Reads through HtmlTokenizer, in time linear in the page's length.
namespace ScriptRemover {

// The policy put in every page: no script; pictures, style sheets, fonts, media, frames
// and objects only from the page's own place (its folder opened as a file, or the origin
// it is served from), data: and blob: addresses beside for what is not a document; no
// other request, no base address, no form sent.
QByteArray policy();

// The <meta http-equiv="Content-Security-Policy"> element that carries policy().
QByteArray policyMeta();

// The page (its bytes, of an ASCII-compatible character set, one character per byte)
// without what would run: <script> elements of JavaScript or module or no type (data
// blocks such as application/ld+json stay), <link rel=modulepreload> and
// <link rel=preload as=script>, every on... attribute, javascript: addresses in address
// attributes, and <meta http-equiv=refresh>, which would leave the copy for its address.
// <noscript> content is shown (its tags dropped), and policyMeta() comes first in
// <head>, which is written when the page has none. A policy of the page's own
// stays after ours: both apply. A tag, comment or doctype cut off by the end of the page
// is dropped, and CDATA sections of svg and math are written as the text they hold.
QByteArray removeScripts(QByteArrayView page);

} // namespace ScriptRemover
