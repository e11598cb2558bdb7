#include "imagelinks.h"

namespace {

bool isWhite(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QChar asciiUpper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

// The three characters at p spell IMG in any letter case.
bool isImgAt(const QString& s, qsizetype p)
{
    return p + 3 <= s.size() && asciiUpper(s.at(p)) == QLatin1Char('I') && asciiUpper(s.at(p + 1)) == QLatin1Char('M')
           && asciiUpper(s.at(p + 2)) == QLatin1Char('G');
}

// Length of the scheme at the start of text ("http" in "http://x"), 0 when it has none:
// a letter, then letters, digits, "+", "-" or ".", then ":".
qsizetype schemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.at(0)))
        return 0;
    for (qsizetype k = 1; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == QLatin1Char(':'))
            return k;
        if (!isAsciiLetter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+')
            && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return 0;
    }
    return 0;
}

// Where the "//" after an address's scheme ends (the start of its host), -1 without one.
qsizetype hostStart(const QString& url)
{
    const qsizetype length = schemeLength(url);
    if (length == 0 || !QStringView(url).mid(length).startsWith(QLatin1String("://")))
        return -1;
    return length + 3;
}

// Where the host (and port) of an address end: at the first "/", "?" or "#" after them.
qsizetype hostEnd(const QString& url, qsizetype start)
{
    qsizetype k = start;
    while (k < url.size() && url.at(k) != QLatin1Char('/') && url.at(k) != QLatin1Char('?') && url.at(k) != QLatin1Char('#'))
        ++k;
    return k;
}

// The page's scheme, "http" for an address without one.
QString schemeOf(const QString& url)
{
    return hostStart(url) < 0 ? QStringLiteral("http") : url.left(hostStart(url) - 3);
}

// "scheme://host:port" of the page; "http://" and its host (none) for an address without a scheme.
QString originOf(const QString& url)
{
    const qsizetype start = hostStart(url);
    if (start < 0)
        return QStringLiteral("http://") + GetAddress(url);
    return url.left(hostEnd(url, start));
}

// The start of the value of the tag's attribute named src, -1 when it has none or it
// has no value. tag runs from "<" to ">".
qsizetype srcValueStart(const QString& tag)
{
    const qsizetype end = tag.size();
    qsizetype k = 1;
    while (k < end && isWhite(tag.at(k)))
        ++k;
    while (k < end && !isWhite(tag.at(k)) && tag.at(k) != QLatin1Char('>') && tag.at(k) != QLatin1Char('/'))
        ++k; // the tag's name
    for (;;) {
        while (k < end && (isWhite(tag.at(k)) || tag.at(k) == QLatin1Char('/')))
            ++k;
        if (k >= end || tag.at(k) == QLatin1Char('>'))
            return -1;
        const qsizetype nameStart = k;
        while (k < end && !isWhite(tag.at(k)) && tag.at(k) != QLatin1Char('=') && tag.at(k) != QLatin1Char('>')
               && tag.at(k) != QLatin1Char('/'))
            ++k;
        if (k == nameStart)
            ++k; // a stray "=": step over it
        const bool isSrc = k - nameStart == 3 && QStringView(tag).mid(nameStart, 3).compare(QLatin1String("src"), Qt::CaseInsensitive) == 0;
        qsizetype v = k;
        while (v < end && isWhite(tag.at(v)))
            ++v;
        if (v >= end || tag.at(v) != QLatin1Char('=')) {
            if (isSrc)
                return -1; // src without a value
            continue;
        }
        ++v;
        while (v < end && isWhite(tag.at(v)))
            ++v;
        if (v >= end)
            return -1;
        const QChar quote = tag.at(v);
        const bool quoted = quote == QLatin1Char('"') || quote == QLatin1Char('\'');
        if (isSrc)
            return quoted ? v + 1 : v;
        // Step over this attribute's value.
        if (quoted) {
            k = tag.indexOf(quote, v + 1);
            if (k < 0)
                return -1;
            ++k;
        } else {
            k = v;
            while (k < end && !isWhite(tag.at(k)) && tag.at(k) != QLatin1Char('>'))
                ++k;
        }
    }
}

// The tag with its src value made absolute into newTag; false when it needs no change.
bool rewriteTag(const QString& tag, const QString& url, const QString& base, QString* newTag)
{
    const qsizetype s = srcValueStart(tag);
    if (s < 0 || s >= tag.size())
        return false;
    const QStringView value = QStringView(tag).mid(s);
    if (schemeLength(value) > 0)
        return false; // already absolute: http:, HTTPS:, data: and the like
    QString insert;
    qsizetype drop = 0;
    if (value.startsWith(QLatin1String("//"))) {
        insert = schemeOf(url) + QLatin1Char(':');
    } else if (value.startsWith(QLatin1Char('/'))) {
        insert = originOf(url);
    } else if (value.startsWith(QLatin1String("./"))) {
        insert = base;
        drop = 2;
    } else {
        insert = base;
    }
    *newTag = tag.left(s) + insert + tag.mid(s + drop);
    return true;
}

} // namespace

qsizetype SkipWhite(const QString& s, qsizetype ind)
{
    qsizetype k = qMax<qsizetype>(ind, 0);
    while (k < s.size() && isWhite(s.at(k)))
        ++k;
    return k < s.size() ? k : -1;
}

QString GetAddress(const QString& url)
{
    const qsizetype start = hostStart(url);
    if (start < 0)
        return QString();
    QString host = url.mid(start, hostEnd(url, start) - start);
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host.remove(0, at + 1);
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

QString BaseAddress(const QString& url)
{
    const qsizetype start = hostStart(url);
    if (start >= 0 && url.indexOf(QLatin1Char('/'), start) < 0)
        return url.left(hostEnd(url, start)) + QLatin1Char('/');
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : url.left(slash + 1);
}

void AdjustImageLinks(QString& buffer2, QString& leftovers, const QString& url)
{
    const QString base = BaseAddress(url);
    leftovers.clear();
    // The result is built as we go (out, then in from done on), so that each tag costs
    // its own length and not the length of everything after it.
    QString in = buffer2;
    QString out;
    qsizetype done = 0;
    qsizetype i = 0;
    auto cutTail = [&](qsizetype at) {
        leftovers = in.mid(at);
        out += QStringView(in).mid(done, at - done);
        buffer2 = out;
    };
    for (;;) {
        i = in.indexOf(QLatin1Char('<'), i);
        if (i < 0)
            break;
        const qsizetype p = SkipWhite(in, i + 1);
        if (p < 0 || in.size() - p < 4) {
            cutTail(i);
            return;
        }
        if (!isImgAt(in, p)) {
            i = p + 1;
            continue;
        }
        const qsizetype q = in.indexOf(QLatin1Char('>'), i);
        if (q < 0) {
            cutTail(i);
            return;
        }
        QString newTag;
        if (!rewriteTag(in.mid(i, q - i + 1), url, base, &newTag)) {
            i = q + 1;
            continue;
        }
        const qsizetype close = newTag.indexOf(QLatin1Char('>'));
        out += QStringView(in).mid(done, i - done);
        if (close == newTag.size() - 1) {
            out += newTag;
            done = q + 1;
            i = q + 1;
            continue;
        }
        // The inserted address holds a ">": the scan goes on inside the rewritten tag.
        const qsizetype restart = out.size() + close + 1;
        in = out + newTag + in.mid(q + 1);
        out.clear();
        done = 0;
        i = restart;
    }
    out += QStringView(in).mid(done);
    buffer2 = out;
}
