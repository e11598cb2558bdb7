// The search box's query language on any text: a query is either read (an FTS5 expression
// that FTS5 itself accepts and runs without error, words to mark that are never empty) or
// refused with a plain sentence; the snippet of the text with those words marked is
// escaped HTML with nothing but <b> and </b> in pairs as markup, within its length.
// The same text read as a page gives visible text no longer than the page, with no space
// at either end and never two in a row.
// Input: the query (UTF-8); it is also the snippet's text and the page.

#include <cstddef>
#include <cstdint>

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include "fuzzinput.h"
#include "htmlmarkup.h"
#include "searchquery.h"
#include "searchsnippet.h"

namespace {

// A contentless table as the index has, with a row to match against.
sqlite3_stmt* matchStatement()
{
    static sqlite3_stmt* statement = [] {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE words USING fts5(title, body, content='', detail=full,"
                     " tokenize='unicode61 remove_diacritics 2');"
                     "INSERT INTO words(rowid, title, body) VALUES(1, 'alpha caf\xc3\xa9', 'beta gamma and or not');",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM words WHERE words MATCH ? ORDER BY rank", -1, &s, nullptr);
        return s;
    }();
    return statement;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString visible = HtmlMarkup::visibleText(text);
    FUZZ_CHECK(visible.size() <= text.size());
    FUZZ_CHECK(!visible.startsWith(QLatin1Char(' ')) && !visible.endsWith(QLatin1Char(' ')));
    FUZZ_CHECK(!visible.contains(QLatin1String("  ")));

    const SearchQuery query = SearchQuery::parse(text);
    FUZZ_CHECK(query.isValid() == query.error().isEmpty());
    if (!query.isValid()) {
        FUZZ_CHECK(query.ftsExpression().isEmpty());
        return 0;
    }
    FUZZ_CHECK(!query.ftsExpression().isEmpty());
    for (const SearchQuery::Term& term : query.markedTerms())
        FUZZ_CHECK(!term.word.isEmpty());
    for (const QString& site : query.sites())
        FUZZ_CHECK(!site.isEmpty() && site == site.toLower());

    sqlite3_stmt* s = matchStatement();
    FUZZ_CHECK(s != nullptr);
    const QString expression = query.ftsExpression();
    sqlite3_bind_text16(s, 1, expression.utf16(), int(expression.size() * 2), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        std::fprintf(stderr, "FTS5 refused %s\n", qPrintable(expression));
    FUZZ_CHECK(rc == SQLITE_DONE);

    const QString snippet = SearchSnippet::html(text, query.markedTerms(), 240);
    QString bare = snippet;
    FUZZ_CHECK(bare.count(QLatin1String("<b>")) == bare.count(QLatin1String("</b>")));
    bare.remove(QLatin1String("<b>"));
    bare.remove(QLatin1String("</b>"));
    FUZZ_CHECK(!bare.contains(QLatin1Char('<')) && !bare.contains(QLatin1Char('>')));
    return 0;
}
