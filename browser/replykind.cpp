/*
 * Sorts a reply into page, picture, text or other, and works out the names and words that go with
 * it. A specific page or text type is taken at its word, while a declared image must also prove
 * itself by its bytes. A missing or octet-stream type leads to sniffed(), which weighs the
 * address's suffix against the content. That suffix comes from fileName(), so a change there also
 * shifts how replies are classified.
 */
#include "replykind.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include "htmlreply.h"
#include "mediatypes.h"
#include "webaddress.h"

namespace {

// What is looked at to tell a reply without a type: enough for every picture header and
// for a NUL near the start of a binary file.
constexpr qsizetype kSniffBytes = 4096;
constexpr int kMaxSaveName = 120;

bool isFile(const QString& address)
{
    return address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// Lower case, so that "A.HTML" matches the lists in sniffed(); only the part after the last dot
// counts.
QString suffixOf(const QString& address)
{
    return QFileInfo(ReplyKind::fileName(address)).suffix().toLower();
}

bool isTextType(const QByteArray& type)
{
    return type.startsWith("text/") || type == "application/json" || type.endsWith("+json")
        || type == "application/javascript" || type == "application/ecmascript" || type == "application/xml"
        || (type.endsWith("+xml") && type != "image/svg+xml") || type == "application/x-sh";
}

bool looksLikeSvg(const QByteArray& head)
{
    // Qt's own readers do not tell an SVG by its bytes: an XML document, or one that
    // opens with <svg, that has an <svg element near its start.
    QByteArray start = head.trimmed();
    // A byte order mark is not white space to trimmed(), so it is cut by hand, and the text
    // trimmed again behind it.
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3).trimmed();
    const bool opens = start.startsWith("<?xml") || start.startsWith("<svg")
        || start.left(13).toLower() == "<!doctype svg";
    // An XML declaration opens any XML document, so the element itself must turn up too.
    return opens && head.contains("<svg") && !head.contains('\0');
}

// A picture Qt can read, told from its first bytes and nothing else.
bool isPicture(const QByteArray& body)
{
    const QByteArray head = body.left(kSniffBytes);
    if (looksLikeSvg(head))
        return true;
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    // SVG counts through looksLikeSvg alone, so a gzip-compressed one is no picture here.
    return !format.isEmpty() && format != "svg" && format != "svgz";
}

ReplyKind::Kind sniffed(const QByteArray& body, const QString& address, bool untyped)
{
    using ReplyKind::Kind;
    static const QStringList htmlNames = {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("xhtml"),
                                          QStringLiteral("xht"), QStringLiteral("shtml")};
    static const QStringList textNames = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("css"),
                                          QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("log"),
                                          QStringLiteral("md"), QStringLiteral("ini"), QStringLiteral("conf"),
                                          QStringLiteral("js"), QStringLiteral("xml")};
    const QString suffix = suffixOf(address);
    // Comes before the picture test because a page opening with <?xml and holding an inline <svg
    // would pass for an SVG. With octet-stream an .html name does not make a page.
    if (untyped && (htmlNames.contains(suffix) || HtmlReply::looksLikeHtml(body)))
        return Kind::Html;
    if (isPicture(body))
        return Kind::Picture;
    if (textNames.contains(suffix))
        return Kind::Text;
    // An empty body has no NUL and so passes as text.
    if (untyped && !body.left(kSniffBytes).contains('\0'))
        return Kind::Text;
    return Kind::Other;
}

} // namespace

namespace ReplyKind {

Kind of(const QByteArray& header, const QByteArray& body, const QString& address)
{
    const QByteArray type = HtmlReply::mediaType(header);
    if (type.isEmpty())
        return sniffed(body, address, true);
    // Must precede isTextType, which would accept both of these as plain text.
    if (type == "text/html" || type == "application/xhtml+xml")
        return Kind::Html;
    if (type == "application/octet-stream" || type == "binary/octet-stream")
        return sniffed(body, address, false);
    if (type.startsWith("image/"))
        return isPicture(body) ? Kind::Picture : Kind::Other;
    if (isTextType(type))
        return Kind::Text;
    return Kind::Other;
}

QString fileName(const QString& address)
{
    if (isFile(address)) {
        QString path = address.mid(5);
        const qsizetype cut = path.indexOf(QLatin1Char('#'));
        if (cut >= 0)
            path.truncate(cut);
        return QFileInfo(path).fileName();
    }
    return WebAddress::parse(address).lastSegment();
}

QString saveName(const QString& name, const QByteArray& mediaType)
{
    QString safe;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    safe = safe.trimmed();
    // Runs after the replacement above: "../a" has become ".._a" and ends as "_a", while ".." ends
    // empty and gets the fallback name.
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    if (safe.size() > kMaxSaveName) {
        // Keeps the ending when shortening: a 200-character name in ".html" keeps its first 115
        // characters, then the dot and 4 more, 120 in all.
        const QString suffix = QFileInfo(safe).suffix().left(16);
        safe = safe.left(kMaxSaveName - suffix.size() - 1) + QLatin1Char('.') + suffix;
    }
    if (safe.isEmpty()) {
        const QByteArrayView type = mediaType.isEmpty() ? QByteArrayView("application/octet-stream")
                                                        : QByteArrayView(mediaType);
        safe = QStringLiteral("download.") + MediaTypes::extension(type);
    }
    return safe;
}

QString typeText(const QByteArray& header, Kind kind)
{
    // The declared type wins even where the bytes decided the kind: a picture sent as
    // application/octet-stream still reads so.
    const QByteArray type = HtmlReply::mediaType(header);
    if (!type.isEmpty())
        return QString::fromLatin1(type);
    switch (kind) {
    case Kind::Html: return QStringLiteral("web page");
    case Kind::Picture: return QStringLiteral("picture");
    case Kind::Text: return QStringLiteral("text");
    case Kind::Other: break;
    }
    return QStringLiteral("unknown type");
}

} // namespace ReplyKind
