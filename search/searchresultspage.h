#pragma once

#include <QString>

// The component page Webster://search?q=QUERY: the search box's results, best first, each
// its title linked to the stored copy, a snippet with the query's words in bold, where
// the page came from, when it was stored and by which job.
namespace SearchResultsPage {

// Results shown on the page.
constexpr int kLimit = 20;

// The page's address for what was typed into the search box.
QString address(const QString& typed);
// What was typed, from the page's address ("" when it has none).
QString queryOf(const QString& address);

// The page's body (HTML) for its address, searched in the database at databasePath (""
// for the user's); title receives its title. A query that makes no sense, or an index
// that cannot be read, gives a plain message on the page.
QString body(const QString& address, QString* title, const QString& databasePath = QString());

} // namespace SearchResultsPage
