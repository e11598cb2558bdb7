/*
 * Turns the raw bytes of a web page into text and handles the HTML character references in it.
 * decodePage() picks the encoding by trying the header, then a meta tag, then UTF-8 and last
 * Latin-1, and can report which one it used. pageTitle() works on text that is already decoded and
 * passes the title through decodeEntities(); escape() goes the other way, for text to be put into
 * HTML. The functions keep no state between calls beyond constant tables and patterns.
 */
#include "htmltext.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace HtmlText {
namespace {

// Names are matched with their case, so "&AMP;" is not found here and decodeEntities() leaves it
// as written.
const QHash<QString, QChar>& namedEntities()
{
    static const QHash<QString, QChar> entities = {
        {QStringLiteral("amp"), QChar(u'&')},     {QStringLiteral("lt"), QChar(u'<')},
        {QStringLiteral("gt"), QChar(u'>')},      {QStringLiteral("quot"), QChar(u'"')},
        {QStringLiteral("apos"), QChar(u'\'')},   {QStringLiteral("nbsp"), QChar(u' ')},
        {QStringLiteral("copy"), QChar(0xA9)},    {QStringLiteral("reg"), QChar(0xAE)},
        {QStringLiteral("trade"), QChar(0x2122)}, {QStringLiteral("hellip"), QChar(0x2026)},
        {QStringLiteral("mdash"), QChar(0x2014)}, {QStringLiteral("ndash"), QChar(0x2013)},
        {QStringLiteral("laquo"), QChar(0xAB)},   {QStringLiteral("raquo"), QChar(0xBB)},
        {QStringLiteral("lsquo"), QChar(0x2018)}, {QStringLiteral("rsquo"), QChar(0x2019)},
        {QStringLiteral("ldquo"), QChar(0x201C)}, {QStringLiteral("rdquo"), QChar(0x201D)},
        {QStringLiteral("middot"), QChar(0xB7)},  {QStringLiteral("bull"), QChar(0x2022)},
        {QStringLiteral("euro"), QChar(0x20AC)},  {QStringLiteral("pound"), QChar(0xA3)},
        {QStringLiteral("sect"), QChar(0xA7)},    {QStringLiteral("deg"), QChar(0xB0)},
        {QStringLiteral("eacute"), QChar(0xE9)},  {QStringLiteral("auml"), QChar(0xE4)},
        {QStringLiteral("ouml"), QChar(0xF6)},    {QStringLiteral("uuml"), QChar(0xFC)},
        {QStringLiteral("szlig"), QChar(0xDF)},   {QStringLiteral("times"), QChar(0xD7)},
    };
    return entities;
}

QByteArray charsetFromHeader(const QByteArray& header)
{
    // Multiline mode lets ^ match at the start of each header line, and [^\r\n]* keeps the search
    // for charset on that same line. A Content-Type without a charset does not match, so it does
    // not displace an earlier one that has it.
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
    static const QRegularExpression re(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so this search works before the encoding is known,
    // as long as the tag itself is in ASCII-compatible bytes.
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(bytes.left(8192)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// False for an empty or unknown charset name, with text left untouched, so that decodePage() can
// go on to its next candidate. Bytes that are malformed in a known charset still count as success.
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

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source characters, so the "&" of an inserted "&lt;" is not escaped again.
    // Apostrophes pass unchanged: an attribute value built from the result needs double quotes
    // around it.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// Decodes one level in a single pass: "&amp;lt;" gives "&lt;", because the scan resumes after the
// first ";" and does not look at its own output. References that cannot be decoded stay as they
// were written.
QString decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        // A reference is short; give up on it after 32 characters without ";".
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
        // The distance includes the semicolon, so a name may have up to 31 characters.
        if (semi < 0 || semi - i > 32) {
            out += c;
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        bool decoded = false;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // "#x41" is read as hexadecimal 41 and "#65" as decimal 65, both giving "A". With no
            // digits, as in "&#;", toUInt() clears ok and the text stays literal.
            const uint code = (name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X')))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogate halves and values above the Unicode range are not characters that
            // may stand alone in a string, so such references remain literal.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                // fromUcs4() yields two QChars for a code above 0xFFFF, which a single QChar could
                // not hold.
                out += QString::fromUcs4(&cp, 1);
                decoded = true;
            }
        } else {
            const auto it = namedEntities().constFind(name);
            if (it != namedEntities().constEnd()) {
                out += it.value();
                decoded = true;
            }
        }
        // On success the scan jumps to the semicolon. Otherwise just the "&" is copied and
        // scanning goes on at the next character: in "a & b &lt; c" the first "&" finds the name "
        // b &lt", fails, and the later "&lt;" is still decoded.
        if (decoded)
            i = semi;
        else
            out += c;
    }
    return out;
}

QString decodePage(const QByteArray& bytes, const QByteArray& header, QByteArray* charsetUsed)
{
    QString text;
    QByteArray used = charsetFromHeader(header);
    if (!decodeWith(used, bytes, &text)) {
        used = charsetFromMeta(bytes);
        if (!decodeWith(used, bytes, &text)) {
            // Stateless makes a sequence cut off at the end of the bytes count as an error,
            // instead of being kept for a next call.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = utf8.decode(bytes);
            used = "UTF-8";
            // Must come after the assignment to text: decode() returns a lazy object, and the
            // conversion that sets the error flag runs when it becomes a QString. Latin-1 accepts
            // every byte, so this last step cannot fail.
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

QString pageTitle(const QString& html)
{
    static const QRegularExpression open(QStringLiteral("<title[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = open.match(html);
    if (!m.hasMatch())
        return QString();
    const qsizetype start = m.capturedEnd();
    const qsizetype end = html.indexOf(QLatin1String("</title"), start, Qt::CaseInsensitive);
    if (end < 0)
        return QString();
    // Entities are decoded after the end tag has been located, so an escaped "&lt;/title" inside
    // the title does not cut it short. simplified() then folds line breaks and runs of spaces into
    // single spaces.
    return decodeEntities(html.mid(start, end - start)).simplified();
}

} // namespace HtmlText
