#pragma once

#include <QString>

// The files delivered with the program: the settings database as shipped and the
// start-up, databases and help pages.
namespace DeliveredFiles {

// The folder that holds them, ending in "/": programDir itself when quorvel.mdb is there
// (the build's ready-to-run folder, or a copy of it), else programDir/../share/quorvel/
// when it is there (an installed tree); "" when neither holds it.
QString folder(const QString& programDir);
// The same for the running program's own folder.
QString folder();

} // namespace DeliveredFiles
