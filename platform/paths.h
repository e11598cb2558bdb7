#pragma once

#include <QString>

// Where Quorvel keeps its files on this machine.
namespace Paths {

// The per-user configuration folder ($XDG_CONFIG_HOME/quorvel/, else ~/.config/quorvel/),
// always ending in "/"; empty when neither variable gives a folder.
QString configDir();
// The per-user data folder ($XDG_DATA_HOME/quorvel/, else ~/.local/share/quorvel/), ending in "/".
QString dataDir();
// "file://" followed by an absolute path.
QString fileUrl(const QString& absolutePath);

} // namespace Paths
