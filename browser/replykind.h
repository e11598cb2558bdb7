#pragma once

#include <QByteArray>
#include <QString>

// How the browser component shows a reply: as a page, as a picture on a page of its own,
// as text, or not at all (offered to be opened or saved instead).
namespace ReplyKind {

enum class Kind { Html, Picture, Text, Other };

// The kind of a reply from its Content-Type (HtmlReply::mediaType of header), else, for a
// file or a reply that names none (or names application/octet-stream), from its first bytes
// and the name its address ends in: a picture Qt's readers know (SVG included), text
// (.txt, .css, .json and the like, or bytes without NUL), else nothing to show. An HTML
// type, an HTML name or bytes that look like HTML are a page.
Kind of(const QByteArray& header, const QByteArray& body, const QString& address);

// The file name the address ends in, as its last segment decoded ("" when it ends in
// "/"); for a file: address, the file's own name. Not yet safe as a name to save under.
QString fileName(const QString& address);

// name made safe to save under in a folder: no "/", no control characters, no leading
// dot, at most 120 characters; "download" plus the media type's extension when nothing is
// left.
QString saveName(const QString& name, const QByteArray& mediaType);

// What a user reads for the media type: the header's, else a word for the kind.
QString typeText(const QByteArray& header, Kind kind);

} // namespace ReplyKind
