#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QObject;

// Adds job folders and saved-links files to the user's search index on a thread of its
// own, so that neither a fetch job's end nor the links window waits for it. Whatever
// happens there (a page that cannot be read, a database that cannot be written) only
// becomes log lines.
namespace BackgroundIndexer {

using Log = std::function<void(const QString& line)>;

// Indexes each path (a job folder, else a saved-links file) into the database at
// databasePath ("" for SearchIndex::defaultPath()). When it is done, log gets its lines
// (pages not read, or one line saying why nothing was indexed) on context's thread,
// unless context is gone by then. Returns at once.
void start(const QStringList& paths, QObject* context, Log log, const QString& databasePath = QString());

// Waits until every indexing started has ended: for a program about to exit.
void waitForAll();

// The lines one indexing run gives (what start() runs on its thread).
QStringList indexNow(const QStringList& paths, const QString& databasePath);

} // namespace BackgroundIndexer
