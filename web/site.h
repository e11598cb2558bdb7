#pragma once

#include <QString>

class WebAddress;

// What browsers call an address's "site": the registrable domain of its host, by the
// public suffix list (libpsl), so that sub.example.com and cdn.example.com are one site
// and example.com and example.org are two. Cookies follow it: a part on another site
// than its page is asked for without them, as a browser's SameSite default has it.
namespace Site {

// The registrable domain of address's host in small letters ("example.co.uk" for
// "http://a.b.example.co.uk/"); the host itself for an IP address, for a name that is a
// public suffix itself or has none ("localhost"), and when the list cannot be read; ""
// for an address without a host.
QString of(const WebAddress& address);

// Both addresses have a host and the same site.
bool same(const WebAddress& a, const WebAddress& b);

} // namespace Site
