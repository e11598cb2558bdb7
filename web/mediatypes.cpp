/*
 * Turns a media type into a file extension in two stages. An exact match in a fixed table answers
 * first, without touching the system's MIME database. Any other type is looked up in that
 * database, whose answer can differ between systems and so must pass a check before it is used.
 */
#include "mediatypes.h"

#include <QMimeDatabase>

namespace MediaTypes {
namespace {

// Both members point at string literals, so an entry owns nothing. Types are matched byte for byte
// and must be written in small letters.
struct Known {
    QByteArrayView type;
    const char* extension;
};

// The types a stored page and its parts come as, so their names never depend on what the
// system's MIME database happens to prefer.
constexpr Known kKnown[] = {
    {"text/html", "htm"},
    {"application/xhtml+xml", "htm"},
    {"text/css", "css"},
    {"text/plain", "txt"},
    {"text/csv", "csv"},
    {"text/xml", "xml"},
    {"application/xml", "xml"},
    {"application/json", "json"},
    {"text/javascript", "js"},
    {"application/javascript", "js"},
    {"application/x-javascript", "js"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"image/png", "png"},
    {"image/apng", "png"},
    {"image/jpeg", "jpg"},
    {"image/pjpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/svg+xml", "svg"},
    {"image/bmp", "bmp"},
    {"image/x-icon", "ico"},
    {"image/vnd.microsoft.icon", "ico"},
    {"font/woff", "woff"},
    {"font/woff2", "woff2"},
    {"application/font-woff", "woff"},
    {"application/font-woff2", "woff2"},
    {"font/ttf", "ttf"},
    {"font/otf", "otf"},
    {"font/sfnt", "ttf"},
    {"application/font-sfnt", "ttf"},
    {"application/x-font-ttf", "ttf"},
    {"application/x-font-otf", "otf"},
    {"application/vnd.ms-fontobject", "eot"},
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"audio/mpeg", "mp3"},
    {"audio/ogg", "ogg"},
};

// Holds back what could alter a file name: "7z" passes, "tar.gz" fails at its dot.
bool plainSuffix(const QString& suffix)
{
    // The loop below would accept an empty suffix, which is also what an unknown type yields.
    if (suffix.isEmpty() || suffix.size() > 8)
        return false;
    for (const QChar c : suffix) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

} // namespace

QString extension(QByteArrayView mediaType)
{
    for (const Known& known : kKnown) {
        if (known.type == mediaType)
            return QString::fromLatin1(known.extension);
    }
    // The generic binary type goes straight to "bin", whatever suffix the system prefers for it.
    if (!mediaType.isEmpty() && mediaType != "application/octet-stream") {
        const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(mediaType));
        const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
        if (plainSuffix(suffix))
            return suffix;
    }
    return QStringLiteral("bin");
}

} // namespace MediaTypes
