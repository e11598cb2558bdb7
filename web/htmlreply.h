#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Whether a reply is an HTML page, the only kind whose links may be rewritten: by its
// Content-Type, or, when it has none, by its first bytes as a browser sniffs them.
namespace HtmlReply {

// The media type of the last Content-Type field of header (an HTTP reply header, status
// line first): in small letters, without parameters or surrounding blanks; "" when there
// is no such field or it is empty.
QByteArray mediaType(QByteArrayView header);

// The value of the last field called name (without its colon, any letter case) in header,
// blanks around it trimmed; null when there is none. A folded line belongs to no field.
QByteArray fieldValue(QByteArrayView header, QByteArrayView name);

// Validators (ETag, Last-Modified) longer than this are not kept.
constexpr qsizetype kMaxValidatorLength = 256;
// The value of the last field called name (any letter case) of header: trimmed, and only
// when it is 1 to kMaxValidatorLength printable ASCII characters; "" otherwise. For ETag
// and Last-Modified, which say nothing secret.
QByteArray validator(QByteArrayView header, QByteArrayView name);

// The charset parameter of the last Content-Type field of header, as written, without
// quotes: the name after the field's last "charset=" (any letter case, blanks allowed
// around "=") that names one, up to the first character that is no letter, digit, "_",
// ".", ":" or "-"; "" when the field names none or there is no such field.
QByteArray charset(QByteArrayView header);

// The three-digit status of header's status line ("HTTP/1.1 404 Not Found" gives 404);
// 0 when header starts with no such line.
int statusCode(QByteArrayView header);

// True when body begins like an HTML page: after an optional UTF-8 byte order mark and
// white space, "<!DOCTYPE html", "<html", "<head", "<body", "<script", "<iframe", "<h1",
// "<div", "<font", "<table", "<a", "<style", "<title", "<b", "<br", "<p" or "<!--" in any
// letter case, followed by white space or ">". Looks at no more than the first 1024 bytes.
bool looksLikeHtml(QByteArrayView body);

// True for the media types of HTML pages, text/html and application/xhtml+xml, given as
// mediaType() writes them (small letters, no parameters).
bool isHtmlType(QByteArrayView mediaType);

// True for a reply whose media type is text/html or application/xhtml+xml, and for a reply
// without one (a local file, a server that names none) whose body looks like HTML.
bool isHtml(QByteArrayView header, QByteArrayView body);

} // namespace HtmlReply
