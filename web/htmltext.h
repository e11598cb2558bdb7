#pragma once

#include <QByteArray>
#include <QString>

// A page's bytes as text, and what the component reads from that text itself.
namespace HtmlText {

// The page's text in its declared character set: the charset of the reply's
// Content-Type, then a meta tag, else UTF-8 when the bytes are valid UTF-8, else Latin-1.
// charsetUsed receives the name of the set that was applied.
QString decodePage(const QByteArray& bytes, const QByteArray& header, QByteArray* charsetUsed = nullptr);

// The character set the page declares: the charset of the reply's Content-Type, else that
// of a meta tag near the top; empty when it declares none.
QByteArray declaredCharset(const QByteArray& bytes, const QByteArray& header);

// The character set decodePage reads the page in (the charsetUsed it gives), found without
// decoding the page into text.
QByteArray pageCharset(const QByteArray& bytes, const QByteArray& header);

// True when charset (a name decodePage may use; empty for none) writes the characters of
// markup as their ASCII bytes, so that tags and attributes can be read from the bytes and
// only the pieces wanted decoded: not UTF-16, UTF-32 or ISO-2022's shifted bytes.
bool readsBytewise(const QByteArray& charset);

// HtmlMarkup::declaredBase of the page decodePage would give, read from its bytes without
// decoding the whole page where its encoding lets the markup be read byte by byte.
QString declaredBase(const QByteArray& bytes, const QByteArray& header);

// The text of the page's first <title> outside comments, raw text and svg (read by
// HtmlTokenizer), references decoded and white space simplified; null when the page has
// none or its title never closes.
QString pageTitle(const QString& html);

} // namespace HtmlText
