#pragma once

#include <QByteArray>
#include <QStringView>

// The key web archives sort their indexes by (SURT, as pywb and ReplayWeb.page write it),
// so that the records of one site, and of one address, lie together.
namespace SurtKey {

// "com,example)/path?a=1&b=2" for "http://www.Example.com:80/path?b=2&a=1#top": the host's
// labels reversed and joined by ",", "www." (and "www2." ...) dropped, a port only when it
// is not the scheme's default, scheme, user info and fragment left out, everything in
// small letters and the query's arguments sorted. An IPv4 address is reversed like a name
// ("1,0,0,127)/"), as the Webrecorder tools that replay a WACZ do; an IPv6 one is kept.
// An address that does not read is given in small letters as it came, so that it still sorts.
QByteArray of(QStringView address);

} // namespace SurtKey
