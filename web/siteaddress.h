#pragma once

#include <QString>
#include <QStringView>

// Address arithmetic by the link scan's and the image adjustment's own rules, on the
// address as written (WrittenAddress): letter case and "../" are kept. On top of that, as
// browsers do, tabs and line breaks in a value are dropped, a "\" counts as "/" in http
// and https, and the path and query of a result with an authority are percent-encoded
// from UTF-8 (non-ASCII characters, spaces and control characters). For the one form in
// which addresses are compared or fetched, see WebAddress::normalForm.

// The host of a web address: one that begins with "http://" or "https://", the scheme in
// any letter case. User name, port, path, query and fragment are dropped; the host keeps
// its letter case. Any other address gives "".
// "http://Host:8080/dir/page.html" gives "Host".
QString GetSiteKey(const QString& address);

// The folder of an address that relative links are appended to: the address up to and
// including the last "/" before its query, or "" when it has none. An address with nothing
// but its host (and port) after "scheme://" gets a "/" appended: "http://host" gives
// "http://host/".
QString GetBaseUrl(const QString& address);

// The absolute address of an href value found on the page at pageUrl. The value is first
// stripped of surrounding white space. Then:
//   ""        -> pageUrl itself
//   "x:..."   -> unchanged when it begins with a scheme (a letter, then letters, digits, "+", "-", ".", then ":")
//   "//x"     -> page scheme + ":" + value
//   "/x"      -> page scheme + "://" + its host and port + value ("file://" + value on a file page)
//   "#x"      -> pageUrl without its fragment + value
//   "?x"      -> pageUrl without its query and fragment + value
//   "./x"     -> GetBaseUrl(pageUrl) + "x"
//   otherwise -> GetBaseUrl(pageUrl) + value ("../" is kept as written)
// On a page address without a scheme, "//x" and "/x" are base + value as well.
QString ResolveLink(QStringView value, const QString& pageUrl);

// The address a page's relative values resolve against, given the href of its first
// <base> (declaredHref; null when it has none): that href resolved by ResolveLink, or
// pageUrl itself when the href is null, empty, a data: or javascript: address, or leads
// to an address nothing relative can resolve against (mailto:x, "http://" without a host),
// as browsers ignore such a base.
QString UsableBase(const QString& declaredHref, const QString& pageUrl);

// The host of an address with a "scheme://": user name and port dropped, an IPv6
// literal kept in its brackets; "" when the address has no "scheme://".
QString GetAddress(const QString& url);

// What a page's relative image values resolve against: UsableBase(declaredBase, url).
QString ImageBase(const QString& declaredBase, const QString& url);
