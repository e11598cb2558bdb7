#include "htmlmarkup.h"

#include <utility>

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
        if (const HtmlAttribute* href = tokens.attribute("href"))
            return {href->valueStart, href->valueEnd};
    }
    return {-1, -1};
}

} // namespace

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
