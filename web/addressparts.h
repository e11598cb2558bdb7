#pragma once

#include <QStringView>

// The parts of an address as written (scheme, authority, host, where the path starts),
// read the same way by the link scan and the fetcher's image-link adjustment. Plain text
// work: nothing is decoded or normalised. Positions are 0-based indexes into the address.
namespace AddressParts {

// Length of the scheme the text begins with ("mailto" for "mailto:x"), 0 when it has
// none. A scheme is a letter, then letters, digits, "+", "-" or ".", then ":" (RFC 3986):
// "1ab:x" and ":x" have none.
qsizetype schemeLength(QStringView text);

// True for "http" and "https" in any letter case.
bool isWebScheme(QStringView scheme);

// Where the authority of a "scheme://" address begins (just after the "//"), -1 when the
// address has no scheme followed by "//".
qsizetype authorityStart(QStringView address);

// Where the authority that begins at start ends, which is where the path starts: the
// first "/", "?" or "#" at or after start, or the end of the address.
qsizetype authorityEnd(QStringView address, qsizetype start);

// The host of an authority: the user name and password (up to the last "@") and the
// port are dropped; an IPv6 literal keeps its brackets ("[::1]"). Letter case is kept.
QStringView host(QStringView authority);

} // namespace AddressParts
