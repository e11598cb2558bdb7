#include "htmlmarkup.h"

#include "characterreferences.h"

namespace HtmlMarkup {
namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

// The name at pos equals name (lower-case ASCII letters) in any letter case, and white
// space, "/" or ">" follows it. Called for many tags of a page: it stops at the first
// letter that differs.
bool nameAt(QStringView text, qsizetype pos, QStringView name)
{
    const qsizetype after = pos + name.size();
    if (after >= text.size())
        return false;
    for (qsizetype k = 0; k < name.size(); ++k) {
        if (char16_t(text[pos + k].unicode() | 0x20) != name[k].unicode())
            return false;
    }
    const QChar c = text[after];
    return isAsciiSpace(c) || c == u'/' || c == u'>';
}

// Elements whose contents are text that never holds a link.
constexpr QStringView kUnshown[] = {u"script", u"style", u"textarea", u"title", u"template", u"xmp"};

qsizetype skipComment(QStringView text, qsizetype lt)
{
    const qsizetype body = lt + 4;
    if (body < text.size() && text[body] == u'>')
        return body + 1; // "<!-->"
    if (body + 1 < text.size() && text[body] == u'-' && text[body + 1] == u'>')
        return body + 2; // "<!--->"
    // Searching for the single character is many times faster than for the whole "-->".
    for (qsizetype close = text.indexOf(QChar(u'>'), body + 2); close >= 0; close = text.indexOf(QChar(u'>'), close + 1)) {
        if (text[close - 1] == u'-' && text[close - 2] == u'-')
            return close + 1;
    }
    return text.size();
}

qsizetype skipElement(QStringView text, qsizetype lt, QStringView name)
{
    StartTag tag;
    qsizetype from = lt + 1 + name.size();
    if (readStartTag(text, lt, name.size(), text.size(), tag))
        from = tag.end + 1;
    for (qsizetype i = text.indexOf(QChar(u'<'), from); i >= 0; i = text.indexOf(QChar(u'<'), i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == u'/' && nameAt(text, i + 2, name)) {
            const qsizetype close = text.indexOf(QChar(u'>'), i + 2 + name.size());
            return close < 0 ? text.size() : close + 1;
        }
    }
    return text.size();
}

} // namespace

bool isStartTag(QStringView text, qsizetype lt, QStringView name)
{
    return nameAt(text, lt + 1, name);
}

qsizetype skipUnshown(QStringView text, qsizetype lt)
{
    if (!mayBeUnshown(text, lt))
        return -1;
    const char16_t first = text[lt + 1].unicode();
    if (first == u'!')
        return text.mid(lt).startsWith(u"<!--") ? skipComment(text, lt) : -1;
    for (const QStringView name : kUnshown) {
        if (char16_t(first | 0x20) == name.front().unicode() && isStartTag(text, lt, name))
            return skipElement(text, lt, name);
    }
    return -1;
}

bool readStartTag(QStringView text, qsizetype lt, qsizetype nameLength, qsizetype limit, StartTag& tag)
{
    const qsizetype n = qMin(limit, text.size());
    qsizetype i = lt + 1 + nameLength;
    for (;;) {
        while (i < n && isAsciiSpace(text[i]))
            ++i;
        if (i >= n)
            return false;
        if (text[i] == u'>') {
            tag.end = i;
            return true;
        }
        if (text[i] == u'/') {
            ++i;
            continue;
        }
        // The name takes at least one character, so that a stray "=" or quote moves on.
        const qsizetype nameStart = i++;
        while (i < n && !isAsciiSpace(text[i]) && text[i] != u'=' && text[i] != u'>' && text[i] != u'/')
            ++i;
        const QStringView name = text.mid(nameStart, i - nameStart);
        while (i < n && isAsciiSpace(text[i]))
            ++i;
        QStringView value;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && isAsciiSpace(text[i]))
                ++i;
            if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
                const qsizetype close = text.left(n).indexOf(text[i], i + 1);
                if (close < 0)
                    return false;
                value = text.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !isAsciiSpace(text[i]) && text[i] != u'>')
                    ++i;
                value = text.mid(valueStart, i - valueStart);
            }
        }
        // As in browsers, a repeated attribute does not override the first.
        if (!tag.hasHref && name.compare(u"href", Qt::CaseInsensitive) == 0) {
            tag.hasHref = true;
            tag.href = value;
        }
    }
}

QString declaredBase(QStringView html)
{
    // Most pages declare no base: one light pass finds whether any tag could be one.
    bool anyBaseTag = false;
    for (qsizetype i = html.indexOf(QChar(u'<')); i >= 0 && !anyBaseTag; i = html.indexOf(QChar(u'<'), i + 1))
        anyBaseTag = isStartTag(html, i, u"base");
    if (!anyBaseTag)
        return QString();
    for (qsizetype i = html.indexOf(QChar(u'<')); i >= 0; i = html.indexOf(QChar(u'<'), i + 1)) {
        const qsizetype skip = skipUnshown(html, i);
        if (skip >= 0) {
            if (skip >= html.size())
                break;
            i = skip - 1;
            continue;
        }
        if (!isStartTag(html, i, u"base"))
            continue;
        StartTag tag;
        // A quote that never closes holds the rest of the page: no later base counts.
        if (!readStartTag(html, i, 4, html.size(), tag))
            break;
        if (tag.hasHref)
            return CharacterReferences::decode(tag.href);
        i = tag.end;
    }
    return QString();
}

} // namespace HtmlMarkup
