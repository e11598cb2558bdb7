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

// A user's first start: when QUORVDB is unset and the configuration folder has no
// quorvel.mdb, copies delivered (the database as shipped) there, readable by the user
// only, with downloadDir as its download folder when that is a folder or can be made
// one. False when nothing was copied (not a first start, or the copy failed: the
// lookup then goes on as before).
bool CopyForFirstStart(const QString& delivered, const QString& downloadDir);

// True when the next start of the window is a user's first: QUORVDB is unset and the
// configuration folder can be found and has no quorvel.mdb.
bool FirstStartDue();

// The database to open: the first start's copy of the one in deliveredFolder made when
// due (deliveredFolder may be ""), then FindDatabaseFile(LocateDatabase(), currentDir).
QString OpenableDatabase(const QString& currentDir, const QString& deliveredFolder);

// The database a run that changes nothing reads, copying nothing: where a first start
// is due, the delivered one in deliveredFolder (the copy the window would make); else,
// as OpenableDatabase, FindDatabaseFile(LocateDatabase(), currentDir). "" when none.
QString ReadableDatabase(const QString& currentDir, const QString& deliveredFolder);

} // namespace DatabaseLocator
