#include "htmlmarkup.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "addressattributes.h"
#include "characterreferences.h"
#include "htmltokenizer.h"

namespace HtmlMarkup {

namespace {

// Where the href of the first <base> that has one lies: [from, to), or from -1 for none.
template <typename Char>
std::pair<qsizetype, qsizetype> baseHref(const Char* html, qsizetype size)
{
    HtmlTokenizer<Char> tokens(html, size);
    HtmlToken t;
    while (tokens.next(t)) {
        if (t.kind != HtmlTokenKind::StartTag || t.element != HtmlElement::Base)
            continue;
        if (const HtmlAttribute* href = tokens.attribute(AddressAttributes::kBase))
            return {href->valueStart, href->valueEnd};
    }
    return {-1, -1};
}

// Elements that sit inside a line of text: their tags do not separate words.
bool isInline(const HtmlTokenizer<char16_t>& tokens, const char16_t* html, const HtmlToken& tag)
{
    (void)tokens;
    // The name in small ASCII letters, when it is short enough to be one of them.
    const qsizetype length = tag.innerEnd - tag.innerStart;
    if (length < 1 || length > 6)
        return false;
    char name[8] = {};
    for (qsizetype k = 0; k < length; ++k) {
        char16_t c = html[tag.innerStart + k];
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (c < u'a' || c > u'z')
            return false;
        name[k] = char(c);
    }
    static constexpr std::string_view kInline[] = {"a", "abbr", "b", "bdi", "bdo", "big", "cite", "code", "data",
                                                   "dfn", "em", "font", "i", "kbd", "mark", "q", "s", "samp",
                                                   "small", "span", "strong", "sub", "sup", "time", "tt", "u",
                                                   "var", "wbr"};
    const std::string_view wanted(name, size_t(length));
    return std::binary_search(std::begin(kInline), std::end(kInline), wanted);
}

// Appends text at out with white space folded into single spaces; pendingSpace carries a
// space not yet written, so that none ends up at either end. Nothing is written at or
// past outEnd.
QChar* appendFolded(QChar* out, const QChar* outStart, const QChar* outEnd, QStringView text, bool& pendingSpace)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\n' || u == u'\t' || u == u'\r' || u == u'\f' || (u > 127 && c.isSpace())) {
            pendingSpace = true;
            continue;
        }
        const bool space = pendingSpace && out != outStart;
        // Room for the character, and for the space before it when one is owed.
        if (outEnd - out < (space ? 2 : 1))
            break;
        if (space)
            *out++ = QLatin1Char(' ');
        pendingSpace = false;
        *out++ = c;
    }
    return out;
}

} // namespace

QString visibleText(QStringView html)
{
    // The text is never longer than the page, references decoded or not (each is written
    // longer than what it stands for, but for "&nbsp" and the few of two characters,
    // which are at least 4 long), spaces folded.
    QString out(html.size(), Qt::Uninitialized);
    QChar* const start = out.data();
    const QChar* const end = start + out.size();
    QChar* at = start;
    bool pendingSpace = false;
    HtmlTokenizer<char16_t> tokens(html.utf16(), html.size());
    HtmlToken t;
    HtmlElement opened = HtmlElement::Other; // the last start tag's, which says whose RCDATA a text is
    while (tokens.next(t)) {
        switch (t.kind) {
        case HtmlTokenKind::Text: {
            const QStringView text = html.mid(t.innerStart, t.innerEnd - t.innerStart);
            const bool shown = t.textKind == HtmlTextKind::Data
                || (t.textKind == HtmlTextKind::RcData && opened != HtmlElement::Title);
            if (!shown)
                break;
            if (text.contains(QLatin1Char('&')))
                at = appendFolded(at, start, end, CharacterReferences::decode(text), pendingSpace);
            else
                at = appendFolded(at, start, end, text, pendingSpace);
            break;
        }
        case HtmlTokenKind::StartTag:
            opened = t.element;
            if (!isInline(tokens, html.utf16(), t))
                pendingSpace = true;
            break;
        case HtmlTokenKind::EndTag:
            if (!isInline(tokens, html.utf16(), t))
                pendingSpace = true;
            break;
        default:
            break;
        }
    }
    out.truncate(at - start);
    return out;
}

QString declaredBase(QStringView html)
{
    // Most pages declare no base: one light look says so.
    if (html.indexOf(QStringView(u"<base"), 0, Qt::CaseInsensitive) < 0)
        return QString();
    const auto [from, to] = baseHref(html.utf16(), html.size());
    if (from < 0)
        return QString();
    return CharacterReferences::decode(html.mid(from, to - from), CharacterReferences::Where::Attribute);
}

QByteArray declaredBaseBytes(QByteArrayView html)
{
    if (QLatin1String(html.data(), html.size()).indexOf(QLatin1String("<base"), 0, Qt::CaseInsensitive) < 0)
        return QByteArray();
    const auto [from, to] = baseHref(html.data(), html.size());
    if (from < 0)
        return QByteArray();
    QByteArray value = html.sliced(from, to - from).toByteArray();
    if (value.isNull())
        value = QByteArray("", 0); // an empty href is still a base
    return value;
}

namespace {

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':'
           || c == '-';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The charset name at the start of text, after white space and one quote.
QByteArray nameAt(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\''))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return text.sliced(start, i - start).toByteArray();
}

// The name after "charset" and "=" in a content attribute's value, any letter case.
QByteArray charsetInContent(QByteArrayView content)
{
    const QByteArray lower = content.toByteArray().toLower();
    for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 7)) {
        qsizetype i = at + 7;
        while (i < lower.size() && isSpace(lower[i]))
            ++i;
        if (i < lower.size() && lower[i] == '=')
            return nameAt(content.sliced(i + 1));
    }
    return QByteArray();
}

} // namespace

QByteArray metaCharset(QByteArrayView head)
{
    HtmlTokenizer<char> tokens(head.data(), head.size());
    HtmlToken t;
    while (tokens.next(t)) {
        if (t.kind != HtmlTokenKind::StartTag || !tokens.equalsName(t.innerStart, t.innerEnd, "meta"))
            continue;
        const auto value = [&](const HtmlAttribute& a) { return head.sliced(a.valueStart, a.valueEnd - a.valueStart); };
        if (const HtmlAttribute* charset = tokens.attribute("charset")) {
            const QByteArray name = nameAt(value(*charset));
            if (!name.isEmpty())
                return name;
        }
        if (const HtmlAttribute* content = tokens.attribute("content")) {
            const QByteArray name = charsetInContent(value(*content));
            if (!name.isEmpty())
                return name;
        }
    }
    return QByteArray();
}

} // namespace HtmlMarkup
