#include "viewlimit.h"

#include <QSet>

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
        QStringLiteral("th"), QStringLiteral("option"), QStringLiteral("!doctype")};
    return names.contains(name.toString().toLower());
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'!' || c == u'-' || c == u':';
}

} // namespace

namespace ViewLimit {

qsizetype shownLength(const QString& html, qsizetype maxCharacters, int maxNesting, int maxTableNesting)
{
    const qsizetype end = qMin(html.size(), maxCharacters);
    int depth = 0;
    int tables = 0;
    qsizetype lastTag = -1;
    // The next ">" is looked for again only once the scan has passed it, so that a page of
    // tags that never close costs one pass, not one search to the end per tag.
    qsizetype nextClose = -1;
    bool closeLeft = true;
    qsizetype pos = 0;
    while ((pos = html.indexOf(u'<', pos)) >= 0 && pos < end) {
        lastTag = pos;
        qsizetype i = pos + 1;
        const bool closing = i < html.size() && html.at(i) == u'/';
        if (closing)
            ++i;
        const qsizetype nameStart = i;
        while (i < html.size() && i - nameStart < 16 && isNameChar(html.at(i)))
            ++i;
        const QStringView name = QStringView(html).mid(nameStart, i - nameStart);
        if (name.isEmpty() || !html.at(nameStart).isLetter()) {
            pos = i;
            continue;
        }
        const bool table = name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0;
        if (closing) {
            if (!opensNoLevel(name)) {
                depth = qMax(0, depth - 1);
                if (table)
                    tables = qMax(0, tables - 1);
            }
        } else if (!opensNoLevel(name)) {
            if (closeLeft && nextClose < i) {
                nextClose = html.indexOf(u'>', i);
                closeLeft = nextClose >= 0;
            }
            const qsizetype close = nextClose;
            const bool empty = close > 0 && html.at(close - 1) == u'/';
            if (!empty) {
                if (++depth > maxNesting || (table && ++tables > maxTableNesting))
                    return pos;
            }
        }
        pos = i;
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
