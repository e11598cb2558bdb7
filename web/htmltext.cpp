#include "htmltext.h"

#include <algorithm>

#include <QStringDecoder>
#include <QStringEncoder>

#include "characterreferences.h"
#include "htmlmarkup.h"
#include "htmlreply.h"
#include "htmltokenizer.h"

namespace HtmlText {
namespace {

QByteArray charsetFromMeta(const QByteArray& bytes)
{
    // Declarations belong near the top; looking further would cost time on big pages.
    return HtmlMarkup::metaCharset(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), 8192)));
}

bool knownCharset(const QByteArray& charset)
{
    return !charset.isEmpty() && QStringDecoder(charset.constData()).isValid();
}

// The first of the header's and the meta's charsets that can be read; empty for none.
QByteArray usableDeclaredCharset(const QByteArray& bytes, const QByteArray& header)
{
    const QByteArray fromHeader = HtmlReply::charset(header);
    if (knownCharset(fromHeader))
        return fromHeader;
    const QByteArray fromMeta = charsetFromMeta(bytes);
    return knownCharset(fromMeta) ? fromMeta : QByteArray();
}

bool isUtf8(const QByteArray& bytes)
{
    // In pieces, so that checking a big page takes no memory of its size.
    // Each piece ends before a byte that begins a character, so no character is cut and
    // the pieces are as valid as the whole, a sequence cut off at the very end included.
    constexpr qsizetype kPiece = 64 * 1024;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (qsizetype at = 0; at < bytes.size() && !utf8.hasError();) {
        qsizetype end = qMin(at + kPiece, bytes.size());
        for (int back = 0; back < 3 && end < bytes.size() && end > at + 1 && (uchar(bytes[end]) & 0xC0) == 0x80; ++back)
            --end;
        (void)QString(utf8.decode(QByteArrayView(bytes).sliced(at, end - at)));
        at = end;
    }
    return !utf8.hasError();
}

} // namespace

QString decodePage(const QByteArray& bytes, const QByteArray& header, QByteArray* charsetUsed)
{
    QString text;
    QByteArray used = usableDeclaredCharset(bytes, header);
    if (!used.isEmpty()) {
        text = QStringDecoder(used.constData()).decode(bytes);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        used = "UTF-8";
        if (utf8.hasError()) {
            text = QString::fromLatin1(bytes);
            used = "ISO-8859-1";
        }
    }
    if (charsetUsed)
        *charsetUsed = used;
    return text;
}

QByteArray pageCharset(const QByteArray& bytes, const QByteArray& header)
{
    const QByteArray declared = usableDeclaredCharset(bytes, header);
    if (!declared.isEmpty())
        return declared;
    return isUtf8(bytes) ? QByteArray("UTF-8") : QByteArray("ISO-8859-1");
}

bool readsBytewise(const QByteArray& charset)
{
    if (charset.isEmpty())
        return true;
    if (charset.toLower().startsWith("iso-2022"))
        return false;
    QStringEncoder encoder(charset.constData());
    static const QString probe = QStringLiteral("<a href=\"&#;\"></a>\r\n\t");
    return encoder.isValid() && QByteArray(encoder.encode(probe)) == probe.toLatin1();
}

QByteArray declaredCharset(const QByteArray& bytes, const QByteArray& header)
{
    const QByteArray fromHeader = HtmlReply::charset(header);
    return fromHeader.isEmpty() ? charsetFromMeta(bytes) : fromHeader;
}

QString declaredBase(const QByteArray& bytes, const QByteArray& header)
{
    // Markup reads the same from the bytes when the encoding writes ASCII as ASCII (not
    // UTF-16, UTF-32, or ISO-2022's shifted bytes); then only a base with other bytes in
    // it needs the page decoded.
    if (readsBytewise(usableDeclaredCharset(bytes, header))) {
        const QByteArray href = HtmlMarkup::declaredBaseBytes(bytes);
        if (href.isNull())
            return QString();
        if (std::all_of(href.cbegin(), href.cend(), [](char c) { return uchar(c) < 0x80; }))
            return CharacterReferences::decode(QString::fromLatin1(href), CharacterReferences::Where::Attribute);
    }
    return HtmlMarkup::declaredBase(decodePage(bytes, header));
}

QString pageTitle(const QString& html)
{
    // Most pages say "<title" once near the top; one without it is not read through.
    if (!html.contains(QLatin1String("<title"), Qt::CaseInsensitive))
        return QString();
    HtmlTokenizer<char16_t> tokens(reinterpret_cast<const char16_t*>(html.constData()), html.size());
    HtmlToken t;
    while (tokens.next(t)) {
        // An svg's title is a picture's, not the page's.
        if (t.kind != HtmlTokenKind::StartTag || t.element != HtmlElement::Title || t.inForeign)
            continue;
        if (!tokens.next(t))
            return QString();
        if (t.kind == HtmlTokenKind::EndTag)
            return QStringLiteral("");
        const QStringView text = QStringView(html).mid(t.innerStart, t.innerEnd - t.innerStart);
        // A title never closed is none.
        if (t.end >= html.size())
            return QString();
        return CharacterReferences::decode(text).simplified();
    }
    return QString();
}

} // namespace HtmlText
