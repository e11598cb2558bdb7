#include "htmlmarkup.h"

#include "characterreferences.h"
#include "htmltokenizer.h"

namespace HtmlMarkup {

QString declaredBase(QStringView html)
{
    // Most pages declare no base: one light look says so.
    if (html.indexOf(QStringView(u"<base"), 0, Qt::CaseInsensitive) < 0)
        return QString();
    HtmlTokenizer<char16_t> tokens(html.utf16(), html.size());
    HtmlToken t;
    while (tokens.next(t)) {
        if (t.kind != HtmlTokenKind::StartTag || t.element != HtmlElement::Base)
            continue;
        if (const HtmlAttribute* href = tokens.attribute("href"))
            return CharacterReferences::decode(html.mid(href->valueStart, href->valueEnd - href->valueStart),
                                               CharacterReferences::Where::Attribute);
    }
    return QString();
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
