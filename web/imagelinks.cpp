#include "imagelinks.h"

#include <utility>

#include "htmltokenizer.h"
#include "writtenaddress.h"

namespace {

bool isWhite(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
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

// The start of the value of the tag's first attribute named src (any case), read by
// HtmlTokenizer; -1 when it has none, it has no value or a quote in the tag never closes.
// tag runs from "<" to its first ">", with white space allowed before the name.
qsizetype srcValueStart(QStringView tag)
{
    const qsizetype end = tag.size();
    qsizetype k = 1;
    while (k < end && isWhite(tag.at(k)))
        ++k;
    // The tag's name ends at white space as HTML has it, form feed included.
    while (k < end && !isWhite(tag.at(k)) && tag.at(k) != QLatin1Char('\f') && tag.at(k) != QLatin1Char('>')
           && tag.at(k) != QLatin1Char('/'))
        ++k;
    HtmlTokenizer<char16_t> tokens(tag.utf16(), tag.size());
    if (tokens.readAttributesAt(k) < 0)
        return -1;
    const HtmlAttribute* src = tokens.attribute("src");
    if (!src || src->quoting == HtmlQuoting::None)
        return -1;
    return src->valueStart;
}

// What goes in front of a relative value, worked out once per piece. Each is safe to
// put inside an attribute value: it holds no quote, no "<" or ">" and no white space.
struct Prefixes {
    QString base;        // for a relative value
    QString origin;      // for a value starting with "/"
    QString schemeColon; // for a value starting with "//"
    bool web = true;     // in http and https a "\\" counts as "/", as in browsers
};

// The page address may hold anything the links list held. Characters that would end the
// value or the tag are percent-encoded, which leaves the address's meaning as it is.
QString attributeSafe(const QString& text)
{
    static const QLatin1String hex("0123456789ABCDEF");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\'' || u == u'<' || u == u'>' || u == u'`' || u <= u' ' || u == 0x7F) {
            out += QLatin1Char('%');
            out += hex.at((u >> 4) & 0xF);
            out += hex.at(u & 0xF);
        } else {
            out += c;
        }
    }
    return out;
}

// The page's address is read once: an address without "scheme://" counts as http, with
// no host.
Prefixes prefixesFor(const QString& url)
{
    const WrittenAddress page(url);
    const QString scheme = page.hasAuthority() ? page.scheme().toString() : QStringLiteral("http");
    const QString origin = page.hasAuthority() ? page.origin().toString() : QStringLiteral("http://");
    return {attributeSafe(page.folder()), attributeSafe(origin), attributeSafe(scheme + QLatin1Char(':')),
            WrittenAddress::isWebScheme(scheme)};
}

// Appends the tag to out with its src value made absolute; false (nothing appended) when
// it needs no change.
bool appendRewrittenTag(QStringView tag, const Prefixes& prefixes, QString& out)
{
    const qsizetype s = srcValueStart(tag);
    if (s < 0 || s >= tag.size())
        return false;
    const QStringView value = tag.mid(s);
    if (WrittenAddress::schemeLength(value) > 0)
        return false; // already absolute: http:, HTTPS:, data: and the like
    const auto slashAt = [&](qsizetype k) {
        return k < value.size() && (value[k] == u'/' || (prefixes.web && value[k] == u'\\'));
    };
    const QString* insert = &prefixes.base;
    qsizetype drop = 0;
    if (slashAt(0) && slashAt(1)) {
        insert = &prefixes.schemeColon;
    } else if (slashAt(0)) {
        insert = &prefixes.origin;
    } else if (value.startsWith(QLatin1Char('.')) && slashAt(1)) {
        drop = 2;
    }
    out += tag.left(s);
    out += *insert;
    out += tag.mid(s + drop);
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

void AdjustImageLinks(QString& buffer2, QString& leftovers, const QString& url)
{
    const Prefixes prefixes = prefixesFor(url);
    leftovers.clear();
    // One pass forward over the piece: the result is built on the side and what has been
    // put in is never looked at again, so every page and every address costs time in
    // proportion to its length.
    const QString in = std::move(buffer2);
    QString out;
    qsizetype done = 0; // in[0, done) has been dealt with
    qsizetype i = 0;
    qsizetype cut = -1;
    bool changed = false;
    for (;;) {
        i = in.indexOf(QLatin1Char('<'), i);
        if (i < 0)
            break;
        const qsizetype p = SkipWhite(in, i + 1);
        if (p < 0 || in.size() - p < 4) {
            cut = i;
            break;
        }
        if (!isImgAt(in, p)) {
            i = p + 1;
            continue;
        }
        const qsizetype q = in.indexOf(QLatin1Char('>'), p);
        if (q < 0) {
            cut = i;
            break;
        }
        out += QStringView(in).mid(done, i - done);
        done = i;
        if (appendRewrittenTag(QStringView(in).mid(i, q - i + 1), prefixes, out)) {
            done = q + 1;
            changed = true;
        }
        i = q + 1; // the scan goes on after the tag's own ">"
    }
    const qsizetype end = cut < 0 ? in.size() : cut;
    if (!changed && end == in.size()) {
        buffer2 = in; // nothing changed: no copy
        return;
    }
    out += QStringView(in).mid(done, end - done);
    if (cut >= 0)
        leftovers = in.mid(cut);
    buffer2 = std::move(out);
}
