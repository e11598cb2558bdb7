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

QString topLink(const QString& address)
{
    return QStringLiteral("<A HREF=\"") + CharacterReferences::escape(address) + QStringLiteral("\"><b>Original Page</b></A><br><br>");
}

QString bottomLink(const QString& address)
{
    return QStringLiteral("<br><br><A HREF=\"") + CharacterReferences::escape(address) + QStringLiteral("\"><b>Original Page</b></A>");
}

QString indexDate(const QDate& date)
{
    return date.toString(QStringLiteral("MM-dd-yyyy"));
}

QString indexAddress(const QString& path)
{
    // Encoded, so that a "#", "?", "%" or space in a folder's name is part of the path.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString indexEntry(const QString& path, const QString& title, const QString& address, const QDate& date)
{
    return QStringLiteral("<A HREF=\"") + CharacterReferences::escape(indexAddress(path)) + QStringLiteral("\">") + CharacterReferences::escape(title)
           + QStringLiteral("</A> ") + CharacterReferences::escape(address) + QStringLiteral(" | ") + indexDate(date)
           + QStringLiteral("<BR>");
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
        if ((held == Held::OpenBracket && allWhite(data, n))
            || (held == Held::OpenImage && !QByteArrayView(data, n).contains('>'))) {
            carry += QLatin1String(data, n); // the tail stays unfinished
            continue;
        }
        QString piece = carry + QLatin1String(data, n);
        AdjustImageLinks(piece, carry, url);
        held = classify(carry);
        const QByteArray bytes = piece.toLatin1();
        if (!put(bytes.constData(), bytes.size()))
            return -1;
    }
    if (!carry.isEmpty()) {
        const QByteArray bytes = carry.toLatin1();
        if (!put(bytes.constData(), bytes.size()))
            return -1;
    }
    return written;
}

} // namespace StoredPage
