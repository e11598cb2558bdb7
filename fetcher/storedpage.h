#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

class QIODevice;

// What the fetcher writes for a page: the page file's contents and its index entry.
namespace StoredPage {

// Pages are read and written in pieces of this many bytes.
inline constexpr qsizetype kPieceSize = 4000;

// Where a page file has its "Original Page" line: the request's position.
inline constexpr qint64 kOriginalAtTop = 0;
inline constexpr qint64 kOriginalAtBottom = 1;

// The "Original Page" line's bytes as a page file holds them at position: at the top the
// link and two line breaks, at the bottom two line breaks and the link, each ended by
// CR LF, in UTF-8; empty for any other position (no line).
QByteArray originalPageLine(const QString& address, qint64 position);

// A stored page file cut into its Original Page line and the page itself.
// Views into the bytes split was given, which must outlive them.
struct Parts {
    QByteArrayView head; // the line, when it is at the top
    QByteArrayView body; // the page as it was written
    QByteArrayView tail; // the line, when it is at the bottom
};
// Cuts bytes, as stored for address with the line at position, into head, body and tail,
// without copying them; a line that is not where the position puts it (the file was
// changed) is left in body.
Parts split(QByteArrayView bytes, const QString& address, qint64 position);
// The address of a stored page in the index: a file: address, encoded.
QString indexAddress(const QString& path);
// The page's line in the index file (without its CR LF); a fragment (as encoded in an
// address, without its "#") makes the entry point at that place of the file.
QString indexEntry(const QString& path, const QString& title, const QString& address, const QDate& date,
                   const QString& fragment = QString());
// True when start, the first bytes of a file, are those of an entry indexEntry made.
bool beginsAsEntry(QByteArrayView start);
// An update's line for a page in the index (without its CR LF): its file, named by its
// address, what the check found ("changed", "unchanged", "gone since 12-14-2026") and when,
// and its earlier copy when one was kept ("" for none).
QString checkedEntry(const QString& path, const QString& address, const QString& found, const QDateTime& checked,
                     const QString& earlierPath);
// The index's line (without its CR LF) linking the job's web archive at path.
QString archiveEntry(const QString& path);
// mm-dd-yyyy.
QString indexDate(const QDate& date);
// bytes in digits grouped by "," in threes (1,000,000), whatever the locale.
QString byteCount(qint64 bytes);
// What follows the title of a page cut at the size limit of limit bytes in the index:
// " (cut at 1,000,000 bytes)".
QString cutNote(qint64 limit);

// Writes page to file in pieces, with its image links made absolute when adjust is set:
// against address, or against the page's declared base (see ImageBase) when it has one
// (declaredBase not null); a tag cut at the end of one piece goes in front of the next, and what is
// still held back at the end is written last. The page's bytes are kept as they are,
// apart from the adjusted values. Returns the number of bytes written, or -1 as soon as
// a write fails (the device's error says why).
qint64 writePageBody(QIODevice* file, const QByteArray& page, bool adjust, const QString& address,
                     const QString& declaredBase = QString());

} // namespace StoredPage
