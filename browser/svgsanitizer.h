#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Rebuilds an SVG picture so that Qt's SVG reader, given the result, reads nothing but
// those bytes. Qt opens any name an SVG gives (an <image>, an entity, a style sheet...)
// as a local file on the thread that reads, a FIFO or a device included. Rather than
// looking for dangerous tags, the picture is read once and written again with only the
// elements and attributes Qt draws, and only references within the picture (#id) or to
// inline raster pictures (data:image/png, jpeg, gif, webp). Needs no window.
namespace SvgSanitizer {

// Bounds of one picture, besides the output's size given to rebuild.
constexpr int kMaxElements = 100000;        // elements read, kept or not
constexpr int kMaxDrawnElements = 200000;   // elements drawn, each <use> counting what it repeats
constexpr int kMaxDepth = 256;              // elements nested
constexpr int kMaxAttributeChars = 1 << 20; // one attribute value (an inline picture: the output's size)

struct Result {
    QByteArray svg;             // the rebuilt picture (UTF-8); empty when it is not shown
    qint64 embeddedPixels = 0;  // pixels of the inline pictures it holds, which Qt decodes with it
    QString refusal;            // why it is not shown, when svg is empty
};

// Whether the bytes are compressed SVG as Qt takes them: any gzip stream.
bool isCompressed(const QByteArray& data);

// The bytes of a gzip stream, unpacked as they come and counted: empty (with *ok false)
// when the stream is broken or would unpack past maxBytes.
QByteArray gunzip(const QByteArray& data, qint64 maxBytes, bool* ok);

// Reads data as an SVG document (unpacked first when compressed) and writes it again
// with only what is safe to draw. A document type declaration or entity reference, an
// XML error, a root other than <svg>, or a picture past the bounds gives an empty svg.
// Other references, unknown elements, comments and processing instructions are dropped.
// The output is at most maxBytes; the inline pictures together hold at most
// ImageBudget::kMaxImagePixels pixels.
Result rebuild(const QByteArray& data, qint64 maxBytes);

} // namespace SvgSanitizer
