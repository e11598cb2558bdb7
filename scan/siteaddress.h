#pragma once

#include <QString>
#include <QStringView>

// Address arithmetic for the link scanner and the site filters. Plain text work on the
// address as written: nothing is normalised beyond what each function states.

// The host of a web address: one that begins with "http://" or "https://", the scheme in
// any letter case. User name, port, path, query and fragment are dropped; the host keeps
// its letter case. Any other address gives "".
// "http://Host:8080/dir/page.html" gives "Host".
QString GetSiteKey(const QString& address);

// The folder of an address that relative links are appended to: the address up to and
// including its last "/", or "" when it has none. A web address with nothing but its host
// (and port) gets a "/" appended: "http://host" gives "http://host/".
QString GetBaseUrl(const QString& address);

// The absolute address of an href value found on the page at pageUrl. The value is first
// stripped of surrounding white space. Then:
//   ""        -> pageUrl itself
//   "x:..."   -> unchanged when it begins with a scheme (a letter, then letters, digits, "+", "-", ".", then ":")
//   "//x"     -> page scheme + ":" + value
//   "/x"      -> page scheme + "://" + its host and port + value ("file://" + value on a file page)
//   "#x"      -> pageUrl without its fragment + value
//   "?x"      -> pageUrl without its query and fragment + value
//   otherwise -> GetBaseUrl(pageUrl) + value ("../" is kept as written)
// On a page address without a scheme, "//x" and "/x" are base + value as well.
QString ResolveLink(QStringView value, const QString& pageUrl);
