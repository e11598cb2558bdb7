#include "svgsanitizer.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QList>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include "imagebudget.h"

namespace SvgSanitizer {
namespace {

const QString kSvgNs = QStringLiteral("http://www.w3.org/2000/svg");
const QString kXlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");
const QString kXmlNs = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString kXlinkHref = QStringLiteral("xlink:href");

// References (use, gradients) within the picture may chain through this many elements.
constexpr int kMaxReferenceDepth = 4096;

// What Qt's SVG renderer draws; anything else is dropped with all it holds. Left out on
// purpose: <animation>, <font-face> and the like (they name other files), <foreignObject>,
// <title>, <desc> and <metadata> (never drawn).
const QSet<QString>& drawnElements()
{
    static const QSet<QString> names{
        QStringLiteral("svg"), QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("defs"),
        QStringLiteral("symbol"), QStringLiteral("switch"), QStringLiteral("use"),
        QStringLiteral("path"), QStringLiteral("rect"), QStringLiteral("circle"), QStringLiteral("ellipse"),
        QStringLiteral("line"), QStringLiteral("polyline"), QStringLiteral("polygon"),
        QStringLiteral("text"), QStringLiteral("tspan"), QStringLiteral("textArea"), QStringLiteral("tbreak"),
        QStringLiteral("linearGradient"), QStringLiteral("radialGradient"), QStringLiteral("stop"),
        QStringLiteral("solidColor"), QStringLiteral("style"), QStringLiteral("image"),
    };
    return names;
}

// Attributes (without a namespace) that change how something is drawn. href, xlink:href
// and xml:space are looked at on their own.
const QSet<QString>& drawnAttributes()
{
    static const QSet<QString> names{
        QStringLiteral("id"), QStringLiteral("class"), QStringLiteral("style"), QStringLiteral("transform"),
        QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("dx"), QStringLiteral("dy"),
        QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("viewBox"),
        QStringLiteral("preserveAspectRatio"), QStringLiteral("version"), QStringLiteral("baseProfile"),
        QStringLiteral("d"), QStringLiteral("points"), QStringLiteral("cx"), QStringLiteral("cy"),
        QStringLiteral("r"), QStringLiteral("rx"), QStringLiteral("ry"), QStringLiteral("x1"),
        QStringLiteral("y1"), QStringLiteral("x2"), QStringLiteral("y2"), QStringLiteral("fx"),
        QStringLiteral("fy"), QStringLiteral("gradientUnits"), QStringLiteral("gradientTransform"),
        QStringLiteral("spreadMethod"), QStringLiteral("offset"), QStringLiteral("stop-color"),
        QStringLiteral("stop-opacity"), QStringLiteral("solid-color"), QStringLiteral("solid-opacity"),
        QStringLiteral("color"), QStringLiteral("fill"), QStringLiteral("fill-opacity"),
        QStringLiteral("fill-rule"), QStringLiteral("stroke"), QStringLiteral("stroke-width"),
        QStringLiteral("stroke-opacity"), QStringLiteral("stroke-linecap"), QStringLiteral("stroke-linejoin"),
        QStringLiteral("stroke-miterlimit"), QStringLiteral("stroke-dasharray"),
        QStringLiteral("stroke-dashoffset"), QStringLiteral("vector-effect"), QStringLiteral("opacity"),
        QStringLiteral("display"), QStringLiteral("visibility"), QStringLiteral("font-family"),
        QStringLiteral("font-size"), QStringLiteral("font-style"), QStringLiteral("font-weight"),
        QStringLiteral("font-variant"), QStringLiteral("text-anchor"), QStringLiteral("requiredFeatures"),
        QStringLiteral("requiredExtensions"), QStringLiteral("systemLanguage"),
        QStringLiteral("viewport-fill"), QStringLiteral("viewport-fill-opacity"), QStringLiteral("type"),
    };
    return names;
}

bool keepsText(const QString& element)
{
    return element == QLatin1String("text") || element == QLatin1String("tspan")
           || element == QLatin1String("textArea") || element == QLatin1String("style");
}

bool followsReference(const QString& element)
{
    return element == QLatin1String("use") || element == QLatin1String("linearGradient")
           || element == QLatin1String("radialGradient");
}

// Every url( in the value (any letter case, spaces before the bracket or in it) names a
// fragment of this picture.
bool urlsAreFragments(QStringView value)
{
    for (qsizetype i = value.indexOf(u"url", 0, Qt::CaseInsensitive); i >= 0;
         i = value.indexOf(u"url", i + 3, Qt::CaseInsensitive)) {
        qsizetype p = i + 3;
        while (p < value.size() && value[p].isSpace())
            ++p;
        if (p >= value.size() || value[p] != u'(')
            continue;
        ++p;
        while (p < value.size() && value[p].isSpace())
            ++p;
        if (p < value.size() && (value[p] == u'"' || value[p] == u'\''))
            ++p;
        if (p >= value.size() || value[p] != u'#')
            return false;
    }
    return true;
}

// Style text (a style attribute or element) without its comments, so that none can hide a
// url( from the look above; null when it is not safe: an at-rule (@import, @font-face...)
// or an escape could reach outside the picture.
QString safeStyle(QStringView style)
{
    QString text;
    text.reserve(style.size());
    for (qsizetype i = 0; i < style.size();) {
        if (style.mid(i, 2) == u"/*") {
            const qsizetype end = style.indexOf(u"*/", i + 2);
            if (end < 0)
                break;
            text += u' ';
            i = end + 2;
        } else {
            text += style[i++];
        }
    }
    if (text.contains(u'@') || text.contains(u'\\') || !urlsAreFragments(text))
        return QString();
    return text.isNull() ? QStringLiteral("") : text;
}

// The id a reference names, "#id" and nothing else; empty when it names anything else.
QString fragmentOf(QStringView href)
{
    const QStringView ref = href.trimmed();
    if (ref.size() < 2 || ref.front() != u'#')
        return QString();
    for (const QChar c : ref.mid(1)) {
        if (c.isSpace() || c == u'#' || c.category() == QChar::Other_Control)
            return QString();
    }
    return ref.mid(1).toString();
}

// The raster format the picture's first bytes show; empty for anything else (an SVG
// above all, which could name files of its own).
QByteArray rasterFormatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return QByteArray();
}

// An inline picture (data:image/png, jpeg, gif or webp, in base64) written again the one
// way Qt reads it, its kind taken from its bytes; null when it is anything else or does
// not fit the pixels left (which it then takes).
QString inlinePicture(QStringView href, qint64* pixelsLeft)
{
    const QStringView value = href.trimmed();
    if (!value.startsWith(u"data:", Qt::CaseInsensitive))
        return QString();
    const qsizetype comma = value.indexOf(u',');
    if (comma < 0)
        return QString();
    const QStringList parts = value.mid(5, comma - 5).toString().toLower().remove(u' ').split(u';');
    static const QStringList kinds{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/jpg"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp")};
    if (parts.size() < 2 || parts.last() != QLatin1String("base64") || !kinds.contains(parts.first()))
        return QString();
    QByteArray base64;
    base64.reserve(value.size() - comma);
    for (const QChar c : value.mid(comma + 1)) {
        if (c.isSpace())
            continue;
        if (c.unicode() > 127)
            return QString();
        base64 += char(c.unicode());
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const QByteArray format = rasterFormatOf(decoded.decoded);
    if (format.isEmpty())
        return QString();
    // Qt decodes every inline picture when it reads the SVG: its size counts as well.
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0 || qint64(size.width()) * size.height() > *pixelsLeft)
        return QString();
    *pixelsLeft -= qint64(size.width()) * size.height();
    return QStringLiteral("data:image/") + QLatin1String(format) + QStringLiteral(";base64,")
           + QLatin1String(decoded.decoded.toBase64());
}

struct Node {
    QString name; // empty for text
    QList<std::pair<QString, QString>> attributes; // qualified name as written, value
    QString text;
    QString reference; // the id a use or gradient names
    std::vector<int> children;
    bool dropped = false;
};

class Rebuilder
{
public:
    explicit Rebuilder(qint64 maxBytes)
        : m_maxBytes(maxBytes)
    {
    }

    Result run(const QByteArray& text)
    {
        Result result;
        if (read(text) && weigh() && write())
            result.svg = m_output;
        else
            result.refusal = m_refusal;
        result.embeddedPixels = result.svg.isEmpty() ? 0 : ImageBudget::kMaxImagePixels - m_pixelsLeft;
        return result;
    }

private:
    bool refuse(const QString& why)
    {
        m_refusal = why;
        return false;
    }

    bool read(const QByteArray& text)
    {
        QXmlStreamReader xml(text);
        std::vector<int> open; // kept elements, innermost last
        int depth = 0;
        int skipFrom = 0; // the depth of a dropped element whose contents are dropped with it
        int elements = 0;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities would bring in text (or files) past this look.
                return refuse(QStringLiteral("it has a document type declaration"));
            case QXmlStreamReader::EntityReference:
                return refuse(QStringLiteral("it refers to an entity"));
            case QXmlStreamReader::StartElement: {
                if (++elements > kMaxElements)
                    return refuse(QStringLiteral("it has too many elements"));
                if (++depth > kMaxDepth)
                    return refuse(QStringLiteral("its elements are nested too deep"));
                if (skipFrom > 0)
                    break;
                const bool root = m_nodes.empty();
                if (root && xml.name() != QLatin1String("svg"))
                    return refuse(QStringLiteral("it is not an SVG picture"));
                const int index = (root || m_nodes[open.back()].name != QLatin1String("style")) ? addElement(xml) : -1;
                if (index < 0) {
                    if (root)
                        return refuse(QStringLiteral("it is not an SVG picture"));
                    skipFrom = depth;
                    break;
                }
                if (!root)
                    m_nodes[open.back()].children.push_back(index);
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (skipFrom == depth) {
                    skipFrom = 0;
                } else if (skipFrom == 0) {
                    const int closed = open.back();
                    open.pop_back();
                    if (m_nodes[closed].name == QLatin1String("style") && !keepStyle(closed))
                        m_nodes[open.back()].children.pop_back();
                }
                --depth;
                break;
            case QXmlStreamReader::Characters:
                if (skipFrom == 0 && !open.empty() && keepsText(m_nodes[open.back()].name)) {
                    if (!count(xml.text().size()))
                        return false;
                    const std::vector<int>& siblings = m_nodes[open.back()].children;
                    if (!siblings.empty() && m_nodes[siblings.back()].name.isEmpty()) {
                        m_nodes[siblings.back()].text += xml.text();
                    } else {
                        Node node;
                        node.text = xml.text().toString();
                        m_nodes.push_back(std::move(node)); // moves the nodes: no reference into them is held
                        m_nodes[open.back()].children.push_back(int(m_nodes.size() - 1));
                    }
                }
                break;
            case QXmlStreamReader::Invalid:
                return refuse(QStringLiteral("it is not well-formed XML: %1").arg(xml.errorString()));
            default:
                break; // the XML declaration, comments and processing instructions are left out
            }
        }
        if (xml.hasError())
            return refuse(QStringLiteral("it is not well-formed XML: %1").arg(xml.errorString()));
        if (m_nodes.empty())
            return refuse(QStringLiteral("it is not an SVG picture"));
        return true;
    }

    // Adds the element with what may stay of its attributes; -1 when it is dropped.
    int addElement(const QXmlStreamReader& xml)
    {
        const QStringView ns = xml.namespaceUri();
        Node node;
        node.name = xml.name().toString();
        // Qt draws elements of no namespace as SVG too.
        if ((!ns.isEmpty() && ns != kSvgNs) || !drawnElements().contains(node.name))
            return -1;
        const bool image = node.name == QLatin1String("image");
        bool hasHref = false;
        QString id;
        const QXmlStreamAttributes attributes = xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QStringView attributeNs = attribute.namespaceUri();
            const QString name = attribute.name().toString();
            const QStringView value = attribute.value();
            if (name == QLatin1String("href") && (attributeNs.isEmpty() || attributeNs == kXlinkNs)) {
                if (hasHref)
                    continue; // the first one counts; Qt reads xlink:href only
                QString target;
                if (image) {
                    target = inlinePicture(value, &m_pixelsLeft);
                } else if (followsReference(node.name)) {
                    node.reference = fragmentOf(value);
                    if (!node.reference.isEmpty())
                        target = QLatin1Char('#') + node.reference;
                }
                // A link's target is never followed in a picture; any other name is left out.
                if (target.isEmpty())
                    continue;
                hasHref = true;
                if (!count(target.size()))
                    return -1;
                node.attributes.append({kXlinkHref, target});
                continue;
            }
            if (value.size() > kMaxAttributeChars)
                continue;
            if (attributeNs == kXmlNs && name == QLatin1String("space")) {
                // Its only two values; anything else means nothing to Qt and is dropped.
                if (value == QLatin1String("preserve") || value == QLatin1String("default"))
                    node.attributes.append({QStringLiteral("xml:space"), value.toString()});
                continue;
            }
            if (!attributeNs.isEmpty() || !drawnAttributes().contains(name) || !urlsAreFragments(value))
                continue;
            QString kept = value.toString();
            if (name == QLatin1String("style")) {
                kept = safeStyle(value);
                if (kept.isNull())
                    continue;
            } else if (name == QLatin1String("id")) {
                // One element per id, so that a reference means the element it was checked with.
                if (m_ids.contains(kept) || !id.isNull())
                    continue;
                id = kept;
            } else if (name == QLatin1String("type")) {
                if (node.name != QLatin1String("style"))
                    continue;
                // A style sheet in another language is not understood here, so not kept.
                if (value.trimmed().compare(QLatin1String("text/css"), Qt::CaseInsensitive) != 0)
                    return -1;
            }
            if (!count(name.size() + kept.size()))
                return -1;
            node.attributes.append({name, kept});
        }
        // An image that names no inline picture would be read from a file; a use of nothing
        // draws nothing.
        if ((image || node.name == QLatin1String("use")) && !hasHref)
            return -1;
        if (!id.isNull())
            m_ids.insert(id, int(m_nodes.size()));
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size() - 1);
    }

    bool keepStyle(int index)
    {
        QString text;
        for (const int child : m_nodes[index].children)
            text += m_nodes[child].text;
        const QString safe = safeStyle(text);
        if (safe.isNull()) {
            m_nodes[index].dropped = true;
            return false;
        }
        m_nodes[index].children.clear();
        if (!safe.isEmpty()) {
            Node node;
            node.text = safe;
            m_nodes.push_back(std::move(node));
            m_nodes[index].children.push_back(int(m_nodes.size() - 1));
        }
        return true;
    }

    // Counts bytes of the picture as it is read; false past the output's size.
    bool count(qint64 chars)
    {
        m_size += chars;
        if (m_size <= m_maxBytes)
            return true;
        m_refusal = QStringLiteral("it is larger than %1 bytes").arg(m_maxBytes);
        return false;
    }

    // Elements drawn, counting what each reference repeats; a reference that loops, names
    // nothing kept or chains too deep is left out. False past kMaxDrawnElements.
    bool weigh()
    {
        m_weights.assign(m_nodes.size(), -1);
        m_visiting.assign(m_nodes.size(), false);
        const qint64 drawn = weightOf(0, 0);
        if (drawn < 0)
            return false;
        if (drawn > kMaxDrawnElements)
            return refuse(QStringLiteral("it draws too many elements"));
        return true;
    }

    qint64 weightOf(int index, int depth)
    {
        if (m_weights[index] >= 0)
            return m_weights[index];
        if (depth > kMaxReferenceDepth) {
            refuse(QStringLiteral("its references are nested too deep"));
            return -1;
        }
        m_visiting[index] = true;
        qint64 weight = 1;
        Node& node = m_nodes[index];
        for (const int child : node.children) {
            const qint64 w = weightOf(child, depth + 1);
            if (w < 0)
                return -1;
            weight = std::min<qint64>(weight + w, qint64(kMaxDrawnElements) + 1);
        }
        if (!node.reference.isEmpty()) {
            const int target = m_ids.value(node.reference, -1);
            if (target < 0 || m_nodes[target].dropped || m_visiting[target]) {
                dropReference(index);
            } else {
                const qint64 w = weightOf(target, depth + 1);
                if (w < 0)
                    return -1;
                weight = std::min<qint64>(weight + w, qint64(kMaxDrawnElements) + 1);
            }
        }
        m_visiting[index] = false;
        m_weights[index] = weight;
        return weight;
    }

    void dropReference(int index)
    {
        Node& node = m_nodes[index];
        node.reference.clear();
        node.attributes.removeIf([](const std::pair<QString, QString>& a) { return a.first == kXlinkHref; });
        // A <use> of nothing is left out whole.
        if (node.name == QLatin1String("use"))
            node.dropped = true;
    }

    bool write()
    {
        QXmlStreamWriter writer(&m_output);
        writer.writeDefaultNamespace(kSvgNs);
        writer.writeNamespace(kXlinkNs, QStringLiteral("xlink"));
        if (!writeNode(writer, 0))
            return false;
        writer.writeEndDocument();
        if (m_output.size() > m_maxBytes)
            return refuse(QStringLiteral("it is larger than %1 bytes").arg(m_maxBytes));
        return true;
    }

    bool writeNode(QXmlStreamWriter& writer, int index)
    {
        const Node& node = m_nodes[index];
        if (node.dropped)
            return true;
        if (node.name.isEmpty()) {
            writer.writeCharacters(node.text);
            return true;
        }
        writer.writeStartElement(kSvgNs, node.name);
        for (const auto& [name, value] : node.attributes) {
            if (name == kXlinkHref)
                writer.writeAttribute(kXlinkNs, QStringLiteral("href"), value);
            else
                writer.writeAttribute(name, value);
        }
        for (const int child : node.children) {
            if (!writeNode(writer, child))
                return false;
        }
        writer.writeEndElement();
        if (m_output.size() > m_maxBytes)
            return refuse(QStringLiteral("it is larger than %1 bytes").arg(m_maxBytes));
        return true;
    }

    const qint64 m_maxBytes;
    std::vector<Node> m_nodes; // the root first
    QHash<QString, int> m_ids;
    std::vector<qint64> m_weights;
    std::vector<bool> m_visiting;
    qint64 m_pixelsLeft = ImageBudget::kMaxImagePixels;
    qint64 m_size = 0;
    QByteArray m_output;
    QString m_refusal;
};

} // namespace

bool isCompressed(const QByteArray& data)
{
    return data.startsWith("\x1f\x8b");
}

QByteArray gunzip(const QByteArray& data, qint64 maxBytes, bool* ok)
{
    *ok = false;
    if (data.size() > qsizetype(UINT_MAX))
        return QByteArray();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return QByteArray();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break; // broken, or cut short (no progress possible)
        const qsizetype got = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + got > maxBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, got);
    } while (rc != Z_STREAM_END);
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return QByteArray();
    *ok = true;
    return out;
}

Result rebuild(const QByteArray& data, qint64 maxBytes)
{
    if (isCompressed(data)) {
        bool ok = false;
        const QByteArray text = gunzip(data, maxBytes, &ok);
        if (!ok) {
            Result result;
            result.refusal = QStringLiteral("its compressed data is broken or unpacks to more than %1 bytes").arg(maxBytes);
            return result;
        }
        return Rebuilder(maxBytes).run(text);
    }
    return Rebuilder(maxBytes).run(data);
}

} // namespace SvgSanitizer
