/*
 * Turns a page's bytes into text and finds its title. decodePage() tries the charset of the HTTP
 * header, then that of the page's meta declaration, then strict UTF-8, and last ISO-8859-1, which
 * accepts any byte. pageTitle() works on text already decoded and walks its tokens up to the first
 * title outside foreign content.
 */
#include "htmltext.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "characterreferences.h"
#include "htmlmarkup.h"
#include "htmltokenizer.h"

namespace HtmlText {
namespace {

// The header may be a whole block of lines, as ^ matches at each line's start. A later
// Content-Type without a charset does not match, so it leaves an earlier one's charset standing.
QByteArray charsetFromHeader(const QByteArray& header)
{
    static const QRegularExpression re(QStringLiteral("^content-type:[^\\r\\n]*charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QByteArray found;
    QRegularExpressionMatchIterator it = re.globalMatch(QString::fromLatin1(header));
    while (it.hasNext())
        found = it.next().captured(1).toLatin1(); // the last Content-Type wins
    return found;
}

QByteArray charsetFromMeta(const QByteArray& bytes)
{
    // Declarations belong near the top; looking further would cost time on big pages.
    return HtmlMarkup::metaCharset(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), 8192)));
}

// False means an empty name or one Qt has no decoder for, and *text is then untouched. Malformed
// bytes still give true, so a declared charset is kept even when the bytes do not fit it.
bool decodeWith(const QByteArray& charset, const QByteArray& bytes, QString* text)
{
    if (charset.isEmpty())
        return false;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return false;
    *text = decoder.decode(bytes);
    return true;
}

} // namespace

QString decodePage(const QByteArray& bytes, const QByteArray& header, QByteArray* charsetUsed)
{
    QString text;
    QByteArray used = charsetFromHeader(header);
    if (!decodeWith(used, bytes, &text)) {
        used = charsetFromMeta(bytes);
        if (!decodeWith(used, bytes, &text)) {
            // Stateless makes a sequence cut short at the end an error rather than bytes held for
            // a next call: a page ending in a lone 0xE9 becomes ISO-8859-1.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = utf8.decode(bytes);
            used = "UTF-8";
            if (utf8.hasError()) {
                text = QString::fromLatin1(bytes);
                used = "ISO-8859-1";
            }
        }
    }
    if (charsetUsed)
        *charsetUsed = used;
    return text;
}

// Unlike decodePage(), this does not ask whether a decoder exists, so the two can name different
// charsets; empty when nothing is declared.
QByteArray declaredCharset(const QByteArray& bytes, const QByteArray& header)
{
    const QByteArray fromHeader = charsetFromHeader(header);
    return fromHeader.isEmpty() ? charsetFromMeta(bytes) : fromHeader;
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
        // An empty title gives an empty string that is not null, which keeps it apart from the
        // null of a page without one.
        if (t.kind == HtmlTokenKind::EndTag)
            return QStringLiteral("");
        const QStringView text = QStringView(html).mid(t.innerStart, t.innerEnd - t.innerStart);
        // A title never closed is none.
        if (t.end >= html.size())
            return QString();
        // References are decoded first, so white space they stand for is collapsed too: "A&#10; B"
        // becomes "A B".
        return CharacterReferences::decode(text).simplified();
    }
    return QString();
}

} // namespace HtmlText
