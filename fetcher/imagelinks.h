#pragma once

#include <QString>

// Making the image links of a saved page absolute, piece by piece. Positions are 0-based.

// The first position at or after ind whose character is not white space (space, tab,
// CR, LF); -1 when there is none before the end of s.
qsizetype SkipWhite(const QString& s, qsizetype ind);

// The host of an address with a "scheme://": user name and port dropped, an IPv6
// literal kept in its brackets; "" when the address has no "scheme://".
QString GetAddress(const QString& url);

// The base against which relative values resolve: the address up to and including its
// last "/"; an address with nothing after its host gets "/" added; "" without any "/".
QString BaseAddress(const QString& url);

// What a page's relative image values resolve against: url, the page's address, when the
// page declares no base (declaredBase null); else the declared base made absolute against
// url by the rules of an image value below (white space around it dropped).
QString ImageBase(const QString& declaredBase, const QString& url);

// Rewrites the src value of every IMG tag in buffer2 that is not yet absolute into an
// address built from url, the address of the page. A tag (or the start of one) that is
// not complete at the end of buffer2 is cut off into leftovers, to be put in front of
// the next piece; leftovers is "" when nothing was cut.
void AdjustImageLinks(QString& buffer2, QString& leftovers, const QString& url);
