#pragma once

#include <QString>

#include "siteaddress.h" // GetAddress and ImageBase, by the same rules

// Making the image links of a saved page absolute, piece by piece. Positions are 0-based.

// The first position at or after ind whose character is not white space (space, tab,
// CR, LF); -1 when there is none before the end of s.
qsizetype SkipWhite(const QString& s, qsizetype ind);

// Rewrites the src value of every IMG tag in buffer2 that is not yet absolute into an
// address built from url, the address of the page. A tag (or the start of one) that is
// not complete at the end of buffer2 is cut off into leftovers, to be put in front of
// the next piece; leftovers is "" when nothing was cut.
void AdjustImageLinks(QString& buffer2, QString& leftovers, const QString& url);
