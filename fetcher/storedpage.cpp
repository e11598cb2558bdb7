/*
 * Builds the bytes of a stored page file and the HTML lines of the index that point to it. The
 * functions share no state, and writePageBody alone does output, to the device it is given. split
 * finds the Original Page line by generating it again with originalPageLine, so it needs the
 * address and position the file was stored with. When image links are adjusted, an unfinished tag
 * is carried from one piece to the next.
 */
#include "storedpage.h"

#include <QIODevice>
#include <QUrl>

#include "characterreferences.h"
#include "imagelinks.h"

namespace StoredPage {
namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allWhite(const char* data, qsizetype n)
{
    for (qsizetype k = 0; k < n; ++k) {
        if (!isWhite(data[k]))
            return false;
    }
    return true;
}

// What a held-back tail is, so that a piece that cannot finish it is added to it
// without scanning the whole tail again.
enum class Held {
    Nothing,
    OpenBracket,   // "<" and white space only: stays so while only white space follows
    OpenImage,     // an IMG tag without its ">": stays so until a ">" arrives
    Other,
};

// Sorts the tail by what could still finish it. Four characters are needed from the name on,
// because a bare "<IMG" could yet turn out to be a longer name: it counts as Other and is scanned
// again with the next piece.
Held classify(const QString& carry)
{
    if (carry.isEmpty())
        return Held::Nothing;
    const qsizetype p = SkipWhite(carry, 1);
    if (p < 0)
        return Held::OpenBracket;
    if (carry.size() - p >= 4 && carry.mid(p, 3).compare(QLatin1String("IMG"), Qt::CaseInsensitive) == 0)
        return Held::OpenImage;
    return Held::Other;
}

} // namespace

// split looks for exactly these bytes, so a change to the wording or escaping here would leave the
// line unrecognised in files stored earlier.
QByteArray originalPageLine(const QString& address, qint64 position)
{
    const QString link = QStringLiteral("<A HREF=\"") + CharacterReferences::escape(address)
                         + QStringLiteral("\"><b>Original Page</b></A>");
    const QString breaks = QStringLiteral("<br><br>");
    const QString lineEnd = QStringLiteral("\r\n");
    if (position == kOriginalAtTop)
        return (link + breaks + lineEnd).toUtf8();
    if (position == kOriginalAtBottom)
        return (breaks + link + lineEnd).toUtf8();
    return QByteArray();
}

Parts split(QByteArrayView bytes, const QString& address, qint64 position)
{
    const QByteArray line = originalPageLine(address, position);
    Parts parts;
    if (position == kOriginalAtTop && bytes.startsWith(line))
        parts.head = bytes.first(line.size());
    if (position == kOriginalAtBottom && bytes.endsWith(line))
        parts.tail = bytes.last(line.size());
    // At most one of head and tail is set; for a position without a line both are empty and body
    // is all of bytes.
    parts.body = bytes.sliced(parts.head.size(), bytes.size() - parts.head.size() - parts.tail.size());
    return parts;
}

QString indexDate(const QDate& date)
{
    return date.toString(QStringLiteral("MM-dd-yyyy"));
}

QString byteCount(qint64 bytes)
{
    QString digits = QString::number(bytes);
    const qsizetype sign = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Working from the right keeps the places still to come unshifted: 1234567 becomes 1234,567
    // and then 1,234,567. Stopping at sign keeps -123 from becoming -,123.
    for (qsizetype k = digits.size() - 3; k > sign; k -= 3)
        digits.insert(k, QLatin1Char(','));
    return digits;
}

QString cutNote(qint64 limit)
{
    return QStringLiteral(" (cut at %1 bytes)").arg(byteCount(limit));
}

QString indexAddress(const QString& path)
{
    // Encoded, so that a "#", "?", "%" or space in a folder's name is part of the path.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString indexEntry(const QString& path, const QString& title, const QString& address, const QDate& date,
                   const QString& fragment)
{
    QString target = indexAddress(path);
    // Added after the path is encoded, so this "#" stays a separator while one in the path is
    // already %23.
    if (!fragment.isEmpty())
        target += QLatin1Char('#') + fragment;
    return QStringLiteral("<A HREF=\"") + CharacterReferences::escape(target) + QStringLiteral("\">") + CharacterReferences::escape(title)
           + QStringLiteral("</A> ") + CharacterReferences::escape(address) + QStringLiteral(" | ") + indexDate(date)
           + QStringLiteral("<BR>");
}

bool beginsAsEntry(QByteArrayView start)
{
    // Lines from checkedEntry and archiveEntry begin the same way, so they pass too.
    return start.startsWith("<A HREF=\"file:");
}

QString checkedEntry(const QString& path, const QString& address, const QString& found, const QDateTime& checked,
                     const QString& earlierPath)
{
    QString line = QStringLiteral("<A HREF=\"") + CharacterReferences::escape(indexAddress(path)) + QStringLiteral("\">")
                   + CharacterReferences::escape(address) + QStringLiteral("</A> ") + CharacterReferences::escape(found)
                   + QStringLiteral(" | checked ") + indexDate(checked.date()) + QLatin1Char(' ')
                   + checked.time().toString(QStringLiteral("hh:mm"));
    if (!earlierPath.isEmpty())
        line += QStringLiteral(" | <A HREF=\"") + CharacterReferences::escape(indexAddress(earlierPath))
                + QStringLiteral("\">earlier copy</A>");
    return line + QStringLiteral("<BR>");
}

QString archiveEntry(const QString& path)
{
    return QStringLiteral("<A HREF=\"") + CharacterReferences::escape(indexAddress(path)) + QStringLiteral("\">Web archive</A><BR>");
}

qint64 writePageBody(QIODevice* file, const QByteArray& page, bool adjust, const QString& address,
                     const QString& declaredBase)
{
    const qsizetype length = page.size();
    qint64 written = 0;
    // Stops at the first write that does not take all its bytes.
    auto put = [&](const char* data, qsizetype n) {
        if (file->write(data, n) != n)
            return false;
        written += n;
        return true;
    };
    if (!adjust) {
        for (qsizetype offset = 0; offset < length; offset += kPieceSize) {
            if (!put(page.constData() + offset, qMin(kPieceSize, length - offset)))
                return -1;
        }
        return written;
    }
    // The adjustment works on the bytes read one character per byte (Latin-1), which
    // keeps every byte as it is whatever the page's own character set; the address put
    // in goes in as its UTF-8 bytes.
    const QString url = QString::fromLatin1(ImageBase(declaredBase, address).toUtf8());
    QString carry;
    Held held = Held::Nothing;
    for (qsizetype offset = 0; offset < length; offset += kPieceSize) {
        const qsizetype n = qMin(kPieceSize, length - offset);
        const char* data = page.constData() + offset;
        // Appending without a scan keeps a long unfinished tag from being searched again for each
        // piece. With "<IMG " opened at byte 3990 and its ">" at byte 9000, the second piece is
        // only appended and the third completes the tag. held stays valid, since what was added
        // cannot change the tail's kind.
        if ((held == Held::OpenBracket && allWhite(data, n))
            || (held == Held::OpenImage && !QByteArrayView(data, n).contains('>'))) {
            carry += QLatin1String(data, n); // the tail stays unfinished
            continue;
        }
        // The old carry must be taken in before the call, which leaves the new unfinished tail in
        // carry.
        QString piece = carry + QLatin1String(data, n);
        AdjustImageLinks(piece, carry, url);
        held = classify(carry);
        const QByteArray bytes = piece.toLatin1();
        if (!put(bytes.constData(), bytes.size()))
            return -1;
    }
    // A tag the page never finishes is written as it was read, so its bytes are not lost.
    if (!carry.isEmpty()) {
        const QByteArray bytes = carry.toLatin1();
        if (!put(bytes.constData(), bytes.size()))
            return -1;
    }
    return written;
}

} // namespace StoredPage
