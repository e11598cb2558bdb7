#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Reads back the blocks of a saved-links file (the links window's "Write links", see
// links/savedlinks.h): a line of 39 "-", the date, the time, an empty line, the comments,
// a line of 39 "-", one row a link ("ADDRESS --- caption"), two empty lines. Anything
// else in the file is passed over.
namespace SavedLinksReader {

struct Block {
    qint64 offset = 0; // of its first dash line, in bytes
    qint64 length = 0; // in bytes, up to the next block or the file's end
    QDateTime written; // local time, as the heading gives it; invalid when unreadable
    QString heading;   // "MM-dd-yyyy hh:mm:ss" as written
    QString comments;  // lines joined by "\n"
    QStringList addresses;
    QStringList captions; // one a row, "" for a row without one
};

// Every block of text (the file's bytes, UTF-8), at most maxBlocks of them.
QList<Block> read(const QByteArray& text, qsizetype maxBlocks = 100000);

} // namespace SavedLinksReader
