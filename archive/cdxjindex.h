#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class OutputFolder;
struct WarcRecord;

// The CDXJ index replay tools look addresses up in: one line per response, revisit and
// resource record, "<SURT key> <14-digit timestamp> {json}", the lines sorted by their bytes.
namespace CdxjIndex {

// The line of record, read from the WARC warcName, without its line feed: the JSON gives
// url, mime, status, digest, length, offset and filename. "" for a record of another type
// or without a target URI.
QByteArray lineOf(const WarcRecord& record, const QString& warcName);

// Appends the lines of every record of warcName in folder to lines. A damaged WARC gives
// the lines of the records before the damage and false with the reason.
bool addWarc(const OutputFolder& folder, const QString& warcName, QList<QByteArray>* lines, QString* error);

// lines sorted by their bytes, each ending in a line feed.
QByteArray sorted(QList<QByteArray> lines);

} // namespace CdxjIndex
