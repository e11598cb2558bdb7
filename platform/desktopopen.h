#pragma once

#include <functional>

#include <QString>

// Opens a local file or folder with the desktop's program for it (xdg-open), on its own:
// never through a shell, the path handed over as a file: address. Tests put a recorder in
// its place, so that nothing opens.
namespace DesktopOpen {

using Opener = std::function<bool(const QString& path)>;

// False when the desktop's opener could not be started.
bool open(const QString& path);
// Replaces the opener; returns the one before, so that it can be put back.
Opener setOpener(Opener opener);

} // namespace DesktopOpen
