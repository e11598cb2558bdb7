#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

class QIODevice;

// What the fetcher writes for a page: the page file's contents and its index entry.
namespace StoredPage {

// Pages are read and written in pieces of this many bytes.
inline constexpr qsizetype kPieceSize = 4000;

// The "Original Page" link line at the top of a page file (without its CR LF).
QString topLink(const QString& address);
// The one at the bottom.
QString bottomLink(const QString& address);
// The address of a stored page in the index: a file: address, encoded.
QString indexAddress(const QString& path);
// The page's line in the index file (without its CR LF).
QString indexEntry(const QString& path, const QString& title, const QString& address, const QDate& date);
// mm-dd-yyyy.
QString indexDate(const QDate& date);

// Writes page to file in pieces, with its image links made absolute when adjust is set:
// against address, or against the page's declared base (see ImageBase) when it has one
// (declaredBase not null); a tag cut at the end of one piece goes in front of the next, and what is
// still held back at the end is written last. The page's bytes are kept as they are,
// apart from the adjusted values. Returns the number of bytes written, or -1 as soon as
// a write fails (the device's error says why).
qint64 writePageBody(QIODevice* file, const QByteArray& page, bool adjust, const QString& address,
                     const QString& declaredBase = QString());

} // namespace StoredPage
