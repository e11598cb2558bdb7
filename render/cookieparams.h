#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>

class WebAddress;

// The jar's cookies as Chromium's Network.setCookies takes them.
namespace CookieParams {

// The cookies of lines (cookies.txt lines, CookieFile's form) whose domain is on page's
// site, as Network.CookieParam objects: a cookie its subdomains share gets a domain, a
// host-only one an address; a session cookie no expiry. Lines that are no cookie are
// left out.
QJsonArray forSite(const QList<QByteArray>& lines, const WebAddress& page);

} // namespace CookieParams
