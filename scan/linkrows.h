#pragma once

#include <QString>

// One line of the links list: the address, then a run of dashes (or " --- " for a long
// address) and the caption. With a fixed-pitch font the captions of all addresses shorter
// than 40 characters start in the same column.

// An address shorter than 40 characters: the address, a space, (40 - length) "-", a space,
// the caption. One of 40 characters or more: the address, " --- ", the caption.
// Spaces, tabs and line feeds inside the address are percent-encoded so that the row gives
// the whole address back; line breaks and tabs in the caption become spaces.
QString MakeLinkRow(const QString& address, const QString& caption);

// The address a row was made from, read back as the text before its first space; the
// whole row when it has no space.
QString LinkRowAddress(const QString& row);
