/*
 * Carries a typed query in a page address and builds the HTML list of results for it. address()
 * writes the q item that queryOf() reads back, and body() starts from there: it parses the query,
 * looks for the database, then opens and searches it. A stage that fails or finds nothing ends the
 * page with the heading and one plain sentence.
 */
#include "searchresultspage.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include "characterreferences.h"
#include "searchindex.h"
#include "searchquery.h"

namespace SearchResultsPage {

namespace {

const QString kAddress = QStringLiteral("Webster://search?q=");

QString paragraph(const QString& text)
{
    return QStringLiteral("<p>") + CharacterReferences::escape(text) + QStringLiteral("</p>");
}

} // namespace

QString address(const QString& typed)
{
    // Encoding covers ?, & and % too, so a&b travels as a%26b and comes back from queryOf() whole
    // instead of ending at the &.
    return kAddress + QString::fromLatin1(QUrl::toPercentEncoding(typed));
}

QString queryOf(const QString& address)
{
    const qsizetype mark = address.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return QString();
    const QUrlQuery query(address.mid(mark + 1));
    return query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

QString body(const QString& pageAddress, QString* title, const QString& databasePath)
{
    const QString typed = queryOf(pageAddress);
    *title = QStringLiteral("Search: ") + typed;
    QString html = QStringLiteral("<h2>Search: %1</h2>").arg(CharacterReferences::escape(typed));
    const SearchQuery query = SearchQuery::parse(typed);
    if (!query.isValid())
        return html + paragraph(query.error());
    const QString database = databasePath.isEmpty() ? SearchIndex::defaultPath() : databasePath;
    if (!QFileInfo::exists(database))
        return html + paragraph(QStringLiteral("Nothing has been indexed yet: pages are added when a fetch job ends."));
    SearchIndex index;
    QString error;
    QList<SearchIndex::Result> results;
    // search() runs only when open() succeeded; the text in error is dropped for a sentence of the
    // page's own.
    if (!index.open(database, &error) || !index.search(query, kLimit, &results, &error))
        return html + paragraph(QStringLiteral("The search index cannot be read."));
    if (results.isEmpty())
        return html + paragraph(QStringLiteral("No kept page or saved link matches."));
    html += QStringLiteral("<ol>");
    for (const SearchIndex::Result& r : std::as_const(results)) {
        const QString link = QUrl::fromLocalFile(r.path).toString(QUrl::FullyEncoded);
        QStringList about;
        if (!r.address.isEmpty())
            about.append(CharacterReferences::escape(r.address));
        if (r.stored.isValid())
            about.append(r.stored.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        if (!r.jobTitle.isEmpty())
            about.append(CharacterReferences::escape(r.jobTitle));
        // One arg() call fills all four places, so a %1 inside a title is not replaced in turn.
        // The snippet goes in unescaped because it brings its own bold tags; its page text must
        // already be escaped.
        html += QStringLiteral("<li><a href=\"%1\">%2</a><br>%3<br><small>%4</small></li>")
                    .arg(CharacterReferences::escape(link), CharacterReferences::escape(r.title), r.snippet,
                         about.join(QStringLiteral(" &middot; ")));
    }
    return html + QStringLiteral("</ol>");
}

} // namespace SearchResultsPage
