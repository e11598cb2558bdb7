#include "viewlimit.h"

#include <QSet>

#include "htmltokenizer.h"

namespace {

// Tags that hold nothing, or that Qt's parser closes by itself at the next of their kind:
// they do not deepen the page however many there are.
bool opensNoLevel(QStringView name)
{
    static const QSet<QString> names{
        QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"), QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"), QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"), QStringLiteral("p"), QStringLiteral("li"),
        QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("tr"), QStringLiteral("td"),
        QStringLiteral("th"), QStringLiteral("option")};
    return names.contains(name.toString().toLower());
}

} // namespace

namespace ViewLimit {

qsizetype shownLength(const QString& html, qsizetype maxCharacters, int maxNesting, int maxTableNesting)
{
    const qsizetype end = qMin(html.size(), maxCharacters);
    int depth = 0;
    int tables = 0;
    qsizetype lastTag = -1; // the last markup: a tag, a comment, a doctype or a cut tag
    // Tags as HtmlTokenizer reads them: in one pass, comments and the contents of script
    // and style are no tags, and a tag that never closes holds the rest of the page.
    HtmlTokenizer<char16_t> tokens(reinterpret_cast<const char16_t*>(html.constData()), html.size());
    HtmlToken t;
    while (tokens.next(t) && t.begin < end) {
        if (t.kind == HtmlTokenKind::Text)
            continue;
        lastTag = t.begin;
        if (t.kind != HtmlTokenKind::StartTag && t.kind != HtmlTokenKind::EndTag)
            continue;
        const QStringView name = QStringView(html).sliced(t.innerStart, t.innerEnd - t.innerStart);
        if (opensNoLevel(name))
            continue;
        const bool table = name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0;
        if (t.kind == HtmlTokenKind::EndTag) {
            depth = qMax(0, depth - 1);
            if (table)
                tables = qMax(0, tables - 1);
        } else if (!t.selfClosing) {
            if (++depth > maxNesting || (table && ++tables > maxTableNesting))
                return t.begin;
        }
    }
    if (html.size() <= maxCharacters)
        return html.size();
    // Cut before the last tag, so that the note is not swallowed by a tag left open.
    return lastTag >= 0 && lastTag > maxCharacters - 4096 ? lastTag : maxCharacters;
}

QString shownPart(const QString& html, qsizetype maxCharacters)
{
    const qsizetype length = shownLength(html, maxCharacters);
    if (length >= html.size())
        return html;
    return html.left(length)
        + QStringLiteral("<hr><p><b>Quorvel shows only the first %1 characters of this page: the rest is too large "
                         "or too deeply nested to lay out. The whole page is kept: save it or use its source.</b></p>")
              .arg(length);
}

} // namespace ViewLimit
