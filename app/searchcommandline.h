#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "scancommandline.h"
#include "searchindex.h"

// quorvel --search QUERY and quorvel --reindex PATH... run from a shell, without a window.
namespace SearchCommandLine {

// The results as printed. rows: for each, its title, then indented lines with the
// stored file, the address, the date and job, and the snippet as plain text, and an empty
// line; tsv: title, file, address, date, job and snippet, tab-separated, one result a
// line; json: an array of objects {"title", "file", "address", "stored", "job",
// "snippet"} (snippet as HTML). No control character is printed as it is.
QByteArray format(const QList<SearchIndex::Result>& results, ScanCommandLine::Format format);

// Searches the user's index and prints at most limit results; the exit code: 0 with
// results, 1 with none (or no index yet), 2 when the query makes no sense, with one plain
// line on standard error.
int search(const QString& query, ScanCommandLine::Format format, int limit);

// Adds each path, a job folder or a saved-links file, to the user's index and says what
// was added; the exit code: 0 when every path was indexed, else 1.
int reindex(const QStringList& paths);

} // namespace SearchCommandLine
