#pragma once

#include <QByteArrayView>
#include <QString>

// What a stored reply's file is called after: the extension that names its media type.
namespace MediaTypes {

// The extension, without its dot, for a media type as HtmlReply::mediaType gives it (small
// letters, no parameters): "htm" for HTML, "css", "png", "jpg", "woff2", "pdf", "txt" and
// the like from a fixed table, else the system's preferred suffix for the type when it is
// made of 1 to 8 small letters and digits, else "bin". Never a path: no dot, no slash.
QString extension(QByteArrayView mediaType);

} // namespace MediaTypes
