#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class OutputFolder;

// Packs a job's WARCs for replay in a browser: WACZ 1.1.1, a ZIP whose files are stored
// (the WARCs are compressed already), written through the folder's safe writer in place
// of the one before, atomically.
namespace WaczWriter {

struct Page {
    QString address;
    QString title;
    QDateTime date; // when it was loaded, UTC
};

// Writes fileName ("quorvel-job.wacz") in folder from the WARCs warcNames of that folder
// (archive/...), a CDXJ index of every response, revisit and resource record they hold
// (indexes/index.cdxj), pages (pages/pages.jsonl), datapackage.json with each file's size
// and sha256, and datapackage-digest.json. A WARC that is damaged is indexed as far as it
// reads. title names the package. False with the reason; the earlier file then stays.
bool write(const OutputFolder& folder, const QString& fileName, const QStringList& warcNames,
           const QList<Page>& pages, const QString& title, QString* error);

} // namespace WaczWriter
