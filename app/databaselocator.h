#pragma once

#include <QString>

// Where the settings database is looked for.
namespace DatabaseLocator {

inline const QString kDatabaseName = QStringLiteral("quorvel.mdb");

// The per-user configuration folder, always ending in "/"; empty when it cannot be found.
QString GetWindowsDir();
// The path to try first: $QUORVDB when set, else the configuration folder's quorvel.mdb,
// else /etc/quorvel/quorvel.mdb.
QString LocateDatabase();
// The located path when a file is there, else quorvel.mdb in currentDir when that
// exists, else "".
QString FindDatabaseFile(const QString& located, const QString& currentDir);

} // namespace DatabaseLocator
