/*
 * Reads an HTTP reply's header as byte views and decides whether the reply is an HTML page.
 * fieldValue does the field lookup that charset, mediaType and validator build on, while
 * statusCode reads the status line by itself. isHtml goes by mediaType's answer and turns to
 * looksLikeHtml only when that answer is empty. The functions share no state and can be called in
 * any order.
 */
#include "htmlreply.h"

namespace HtmlReply {
namespace {

// White space as HTML and HTTP know it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && qstrnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

QByteArray fieldValue(QByteArrayView header, QByteArrayView name)
{
    QByteArrayView found;
    bool any = false;
    // Field by field; a line that folds onto the next belongs to no field we read.
    while (!header.isEmpty()) {
        const qsizetype end = header.indexOf('\n');
        const QByteArrayView line = end < 0 ? header : header.first(end);
        header = end < 0 ? QByteArrayView() : header.sliced(end + 1);
        // The size test comes first so that line[name.size()] lies inside the line. The colon must
        // follow the name directly, so "content-type" does not match "Content-Type-X: a".
        if (line.size() > name.size() && line[name.size()] == ':' && startsWithNoCase(line, name)) {
            found = line.sliced(name.size() + 1);
            any = true;
        }
    }
    if (!any)
        return QByteArray();
    QByteArray value = trimmed(found).toByteArray();
    // A field without a value must not come back null, since null tells the caller that there is
    // no such field.
    if (value.isNull())
        value = QByteArray("");
    return value;
}

QByteArray charset(QByteArrayView header)
{
    const QByteArray value = fieldValue(header, "content-type");
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
            || c == ':' || c == '-';
    };
    // The last "charset" that is followed by a name counts, as a greedy match would take it.
    for (qsizetype at = value.size() - 7; at >= 0; --at) {
        if (qstrnicmp(value.constData() + at, "charset", 7) != 0)
            continue;
        qsizetype p = at + 7;
        while (p < value.size() && isBlank(value[p]))
            ++p;
        if (p >= value.size() || value[p] != '=')
            continue;
        ++p;
        while (p < value.size() && isBlank(value[p]))
            ++p;
        if (p < value.size() && (value[p] == '"' || value[p] == '\''))
            ++p;
        qsizetype end = p;
        while (end < value.size() && isNameChar(value[end]))
            ++end;
        // A "charset=" without a name does not end the search: in "a; charset=utf-8; charset=" the
        // last one leaves end equal to p, and the loop moves left to find utf-8.
        if (end > p)
            return value.sliced(p, end - p);
    }
    return QByteArray();
}

int statusCode(QByteArrayView header)
{
    if (!header.startsWith("HTTP/"))
        return 0;
    const qsizetype space = header.indexOf(' ');
    if (space < 0 || header.size() < space + 4)
        return 0;
    const QByteArrayView digits = header.sliced(space + 1, 3);
    int code = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    // In "HTTP/1.1 404 Not Found" the space is at 8, the digits at 9 to 11 and a blank at 12. A
    // fourth digit, as in "HTTP/1.1 2000", gives 0.
    if (header.size() > space + 4 && !isBlank(header[space + 4]))
        return 0;
    return code;
}

QByteArray mediaType(QByteArrayView header)
{
    const QByteArray value = fieldValue(header, "content-type");
    if (value.isNull())
        return QByteArray();
    QByteArrayView found = value;
    // Parameters are cut off before trimming, so "Text/HTML ; charset=x" also loses the blank
    // before the semicolon and gives "text/html".
    const qsizetype semicolon = found.indexOf(';');
    if (semicolon >= 0)
        found = found.first(semicolon);
    return trimmed(found).toByteArray().toLower();
}

bool looksLikeHtml(QByteArrayView body)
{
    static constexpr QByteArrayView kStarts[] = {"<!doctype html", "<html", "<head", "<body", "<script", "<iframe",
                                                 "<h1", "<div", "<font", "<table", "<a", "<style", "<title", "<b",
                                                 "<br", "<p", "<!--"};
    body = body.first(qMin<qsizetype>(body.size(), 1024));
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    while (!body.isEmpty() && isBlank(body.front()))
        body = body.sliced(1);
    for (const QByteArrayView start : kStarts) {
        // The body must be longer than the start, so that there is a next character to read.
        // "<body>" fails against "<b" because "o" follows, and matches "<body" instead.
        if (body.size() > start.size() && startsWithNoCase(body, start)) {
            const char next = body[start.size()];
            if (next == '>' || isBlank(next))
                return true;
        }
    }
    return false;
}

bool isHtmlType(QByteArrayView mediaType)
{
    return mediaType == "text/html" || mediaType == "application/xhtml+xml";
}

bool isHtml(QByteArrayView header, QByteArrayView body)
{
    const QByteArray type = mediaType(header);
    // Empty covers a missing field, an empty one and one with parameters only, such as
    // ";charset=x".
    if (type.isEmpty())
        return looksLikeHtml(body);
    return isHtmlType(type);
}

QByteArray validator(QByteArrayView header, QByteArrayView name)
{
    const QByteArray value = fieldValue(header, name);
    if (value.isEmpty() || value.size() > kMaxValidatorLength)
        return QByteArray();
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7e)
            return QByteArray();
    }
    return value;
}

} // namespace HtmlReply
