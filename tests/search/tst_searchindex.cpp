/*
 * Checks the search feature from end to end: stored pages and a saved-links file go into an index,
 * queries come back as files, snippets and a results page. The first slot builds one small
 * collection in a temporary data folder, and the later tests search that same database, so entries
 * added by one test stay for those after it. Helpers in the unnamed namespace write job folders
 * and put links or FIFOs in place of files. Tests that change the collection keep an index of
 * their own open, while the class's search helper opens a second one on the same database for each
 * query. Words and folder names are therefore chosen so that tests do not find each other's pages.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "backgroundindexer.h"
#include "htmlmarkup.h"
#include "jobrecord.h"
#include "outputfolder.h"
#include "recordfile.h"
#include "searchindex.h"
#include "searchquery.h"
#include "searchresultspage.h"
#include "searchsnippet.h"
#include "unwritablefile.h"

namespace {

// One page of a made-up job: the name it has inside the job folder, the address it is recorded
// under, and its raw bytes, so that a test can choose the encoding itself.
struct StoredPage {
    QString file;
    QString address;
    QByteArray html;
};

// The file is flushed and closed when the QFile goes out of scope, so an indexer called next reads
// the whole content. QVERIFY2 returns from this helper alone: a failed open marks the test as
// failed, but the caller goes on with its next statement.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// A job folder as the fetcher leaves it: the pages and the record that lists them.
void writeJobFolder(const QString& folder, const QString& title, const QList<StoredPage>& pages)
{
    // mkpath also succeeds for a folder that is already there, which lets a test call this twice
    // on one folder to stand for a second fetch.
    QVERIFY(QDir().mkpath(folder));
    QJsonArray list;
    for (const StoredPage& page : pages) {
        writeFile(folder + QLatin1Char('/') + page.file, page.html);
        // The stored time is the same for each page and each call. Writing a folder again with the
        // same names, addresses and page sizes therefore gives an identical record.
        list.append(QJsonObject{{QStringLiteral("address"), page.address},
                                {QStringLiteral("finalAddress"), page.address},
                                {QStringLiteral("file"), page.file},
                                {QStringLiteral("mediaType"), QStringLiteral("text/html")},
                                {QStringLiteral("size"), page.html.size()},
                                {QStringLiteral("stored"), QStringLiteral("2026-12-14T18:05:00Z")}});
    }
    const QJsonObject record{{QStringLiteral("format"), QStringLiteral("quorvel-job")},
                             {QStringLiteral("version"), 1},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("pages"), list}};
    writeFile(folder + QStringLiteral("/quorvel-job.json"), QJsonDocument(record).toJson());
}

// Puts a symbolic link to target, or a FIFO, in place of path.
bool plant(const QString& what, const QString& path, const QString& target)
{
    // Both mkfifo and link fail when the name is taken, so whatever is there goes first. The
    // result of remove is not looked at, because the path may not exist yet, as in the record
    // tests.
    QFile::remove(path);
    if (what == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    // QFile::link takes the existing file first and the name of the new link second. The target
    // plays no part for a FIFO.
    return QFile::link(target, path);
}

// Reduces results to sorted file names, so comparisons do not depend on ranking. Expected lists
// must be in sorted order too: links.txt comes before quorvel0.htm. Duplicates are kept, so a page
// found twice fails the comparison. The folder is lost, so pages called quorvel0.htm in two jobs
// look alike here, and a test must use words of its own or filter by path first.
QStringList fileNames(const QList<SearchIndex::Result>& results)
{
    QStringList names;
    for (const SearchIndex::Result& r : results)
        names.append(QFileInfo(r.path).fileName());
    names.sort();
    return names;
}

} // namespace

// Qt Test runs initTestCase before the other slots and the rest in the order they are declared.
// That order matters: queries() compares against the whole database, so it has to come before the
// tests that add folders. A slot whose name ends in _data fills the table for the slot of the same
// name without that ending, which then runs once for each row.
class TestSearchIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void visibleTextLeavesOutWhatIsNotShown();
    void visibleTextKeepsTheLastCharacter_data();
    void visibleTextKeepsTheLastCharacter();
    void queries_data();
    void queries();
    void snippetMarksTheWordsAndEscapesTheRest();
    void resultsPageSaysWhatIsWrongInPlainWords();
    void changedPageReplacesItsEntry();
    void entriesOfADeletedFolderAreDroppedOnSearch();
    void unwritableDatabaseFolderGivesOneLine();
    void onlyRegularFilesOfTheJobAreRead_data();
    void onlyRegularFilesOfTheJobAreRead();
    void recordThatIsNoFileOfItsOwnIsRefused_data();
    void recordThatIsNoFileOfItsOwnIsRefused();
    void stoppedJobsJournalIsRead();

private:
    // The two inputs indexed by initTestCase. Tests that need other pages make sibling folders
    // under m_dir and leave these as they are, since later tests read them again.
    QString jobFolder() const { return m_dir.filePath(QStringLiteral("job")); }
    QString linksFile() const { return m_dir.filePath(QStringLiteral("links.txt")); }
    // Returns an empty list both when nothing matches and when something went wrong; pass error to
    // tell the two apart.
    QList<SearchIndex::Result> search(const QString& text, QString* error = nullptr);

    // Holds the database and all job folders, and is removed with its content when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    // Set in initTestCase from the default path, so tests that open it directly and code that
    // works out the default path for itself use the same file.
    QString m_database;
};

void TestSearchIndex::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Must come before the default path is asked for: it moves the user's data folder into the
    // temporary one, so the tests do not touch a real index. The comparison below would fail if
    // the variable were ignored.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    m_database = SearchIndex::defaultPath();
    QCOMPARE(m_database, m_dir.filePath(QStringLiteral("data/quorvel/search.db")));
    // Between them the pages cover named references, raw UTF-8 with and without a declared
    // charset, Greek and Cyrillic letters, and words placed in script, style and a comment that
    // must not be found. The first page declares no charset, yet its bytes c3 a9 are later
    // expected as an accented e.
    writeJobFolder(jobFolder(), QStringLiteral("Reading for the trip"), {
        {QStringLiteral("quorvel0.htm"), QStringLiteral("https://www.example.org/cafe"),
         "<html><head><title>Caf&eacute; culture</title></head><body><p>The best caf\xc3\xa9 in town serves "
         "strong coffee to na&iuml;ve visitors &lt;and&gt; regulars.</p></body></html>"},
        {QStringLiteral("quorvel1.htm"), QStringLiteral("https://ru.example.net/hello"),
         "<meta charset=\"utf-8\"><title>Greetings</title><p>\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 "
         "\xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5 and \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80</p>"},
        {QStringLiteral("quorvel2.htm"), QStringLiteral("https://docs.python.org/3/tutorial/"),
         "<title>Tutorial</title><script>var scriptword = 1;</script><style>.stylename{}</style>"
         "<p>The quick brown fox</p><p>jumps over the lazy dog</p><!-- commentword -->"},
    });
    // A saved-links file as the links window writes it.
    writeFile(linksFile(), "---------------------------------------\r\n12-14-2026\r\n18:30:00\r\n\r\n"
                           "Reading list about gardening\r\n---------------------------------------\r\n"
                           "https://garden.example.com/roses ----------- Growing roses\r\n\r\n\r\n");
    SearchIndex index;
    QString error;
    QVERIFY2(index.open(m_database, &error), qPrintable(error));
    SearchIndex::Counts counts;
    QStringList log;
    QVERIFY2(index.addJobFolder(jobFolder(), [&log](const QString& l) { log << l; }, &counts, &error), qPrintable(error));
    QCOMPARE(counts.added, 3);
    // Counts add up over calls that share the object: three pages, then one entry for the single
    // saved link, makes 4. The second indexing below uses a fresh object so that its numbers stand
    // alone.
    QVERIFY2(index.addLinksFile(linksFile(), {}, &counts, &error), qPrintable(error));
    QCOMPARE(counts.added, 4);
    QCOMPARE(log, QStringList());
    // Owner only: it says which pages the user kept.
    QCOMPARE(QFile::permissions(m_database) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(QFileInfo(m_database).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    // Indexing again finds nothing new.
    SearchIndex::Counts again;
    // The unchanged count covers the three pages of the job. The total stays 4 because the saved
    // link's entry is still there as well.
    QVERIFY(index.addJobFolder(jobFolder(), {}, &again, &error));
    QCOMPARE(again.added, 0);
    QCOMPARE(again.unchanged, 3);
    QCOMPARE(index.entryCount(), 4);
}

// Runs one query as a user would, on a newly opened index, so it sees what other open indexes have
// already stored. A search can also write: entries whose pages have gone are removed by it.
QList<SearchIndex::Result> TestSearchIndex::search(const QString& text, QString* error)
{
    SearchIndex index;
    QString reason;
    QList<SearchIndex::Result> results;
    const SearchQuery query = SearchQuery::parse(text);
    // A malformed query ends here, before the database is opened, so its message comes from the
    // parser. Without an error pointer it simply gives no results.
    if (!query.isValid()) {
        if (error)
            *error = query.error();
        return results;
    }
    // Both steps put their message in the same string, and the second does not run if the first
    // fails.
    if (!index.open(m_database, &reason) || !index.search(query, 20, &results, &reason)) {
        if (error)
            *error = reason;
        else
            qWarning() << reason;
    }
    return results;
}

// Block tags separate words and inline tags do not: the two paragraphs give "One&two threefour"
// with one space between them, while the bold tag inside the second adds none. The title is left
// out because it is not part of the page's body text, and what was typed in a textarea is kept.
void TestSearchIndex::visibleTextLeavesOutWhatIsNotShown()
{
    const QString html = QStringLiteral("<title>Title</title><style>p{}</style><p>One&amp;two</p><p>three<b>four</b>"
                                        "</p><script>x()</script><!-- no --><textarea>typed</textarea>");
    QCOMPARE(HtmlMarkup::visibleText(html), QStringLiteral("One&two threefour typed"));
}

// Text that runs to the page's end, with no tag after it, keeps its last character.
void TestSearchIndex::visibleTextKeepsTheLastCharacter_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("text alone") << QStringLiteral("ab") << QStringLiteral("ab");
    QTest::newRow("one character") << QStringLiteral("a") << QStringLiteral("a");
    QTest::newRow("after a tag") << QStringLiteral("<p>x") << QStringLiteral("x");
    QTest::newRow("a space before the last") << QStringLiteral("a b") << QStringLiteral("a b");
    // There is no space in the source here; the paragraph tag alone must give one, and the single
    // character after it must still come out.
    QTest::newRow("a tag before the last") << QStringLiteral("a<p>b") << QStringLiteral("a b");
    QTest::newRow("a reference last") << QStringLiteral("x&amp;") << QStringLiteral("x&");
}

void TestSearchIndex::visibleTextKeepsTheLastCharacter()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(HtmlMarkup::visibleText(html), text);
}

// Each row is a query, the files it must find among the four entries made by initTestCase, and
// whether the parser must refuse it. An empty list with false means a valid query that matches
// nothing, which is different from a refused one.
void TestSearchIndex::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("files"); // of the results, sorted
    QTest::addColumn<bool>("malformed");
    const QString cafe = QStringLiteral("quorvel0.htm");
    const QString greek = QStringLiteral("quorvel1.htm");
    const QString fox = QStringLiteral("quorvel2.htm");
    const QString links = QStringLiteral("links.txt");
    QTest::newRow("word") << "coffee" << QStringList{cafe} << false;
    QTest::newRow("word in the title") << "tutorial" << QStringList{fox} << false;
    QTest::newRow("word of the address") << "python" << QStringList{fox} << false;
    // The job's title is searched along with each of its pages, so all three match although none
    // has the word in its own text.
    QTest::newRow("word of the job's title") << "trip" << QStringList{cafe, greek, fox} << false;
    QTest::newRow("script, style and comment are not text") << "scriptword OR stylename OR commentword" << QStringList{} << false;
    QTest::newRow("phrase") << "\"brown fox\"" << QStringList{fox} << false;
    QTest::newRow("phrase in another order") << "\"fox brown\"" << QStringList{} << false;
    // The paragraphs end in "fox" and start with "jumps"; the phrase matches because the visible
    // text runs on from one to the other.
    QTest::newRow("phrase across paragraphs") << "\"fox jumps\"" << QStringList{fox} << false;
    QTest::newRow("prefix") << "jum*" << QStringList{fox} << false;
    // Words side by side must all be in one entry. Coffee is only in the first page and fox only
    // in the third, so nothing matches.
    QTest::newRow("all words") << "coffee fox" << QStringList{} << false;
    QTest::newRow("AND") << "quick AND lazy" << QStringList{fox} << false;
    QTest::newRow("OR") << "coffee OR fox" << QStringList{cafe, fox} << false;
    // The word trip finds all three pages, and taking away the one with coffee leaves the second
    // and third.
    QTest::newRow("NOT") << "trip NOT coffee" << QStringList{greek, fox} << false;
    // The brackets give the first and third pages, and the third goes because it contains lazy.
    // The grouping is applied before NOT.
    QTest::newRow("brackets") << "(coffee OR fox) NOT lazy" << QStringList{cafe} << false;
    // As an operator this would find two pages, as in the OR row above; as a plain word it has to
    // be in the text, and no page has all three.
    QTest::newRow("lower-case or is a word") << "coffee or fox" << QStringList{} << false;
    QTest::newRow("site") << "site:example.org trip" << QStringList{cafe} << false;
    QTest::newRow("site keeps subdomains") << "site:python.org fox" << QStringList{fox} << false;
    QTest::newRow("site of another host") << "site:python.org coffee" << QStringList{} << false;
    QTest::newRow("site is no substring") << "site:ple.org trip" << QStringList{} << false;
    QTest::newRow("accent typed, none in the text") << "caf\u00e9" << QStringList{cafe} << false;
    QTest::newRow("no accent typed") << "cafe" << QStringList{cafe} << false;
    QTest::newRow("diaeresis") << "naive" << QStringList{cafe} << false;
    QTest::newRow("Greek") << "\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1" << QStringList{greek} << false;
    QTest::newRow("Cyrillic in capitals") << "\u041f\u0420\u0418\u0412\u0415\u0422" << QStringList{greek} << false;
    QTest::newRow("saved links: comment") << "gardening" << QStringList{links} << false;
    QTest::newRow("saved links: caption") << "roses" << QStringList{links} << false;
    // Quotes, semicolons and operators of the database's own language must reach it as words at
    // most. The query is valid and finds nothing, and the tests after it still find their pages in
    // the same table.
    QTest::newRow("SQL is only words") << "x'; DROP TABLE entries; --" << QStringList{} << false;
    QTest::newRow("FTS5 syntax is only words") << "fox: NEAR(a b) ^col -x +y {c}" << QStringList{} << false;
    QTest::newRow("quotation mark inside a word") << "fo\"x\" coffee" << QStringList{} << false;
    QTest::newRow("open quotation mark") << "\"brown fox" << QStringList{} << true;
    QTest::newRow("AND first") << "AND fox" << QStringList{} << true;
    QTest::newRow("OR last") << "fox OR" << QStringList{} << true;
    QTest::newRow("NOT alone") << "NOT" << QStringList{} << true;
    QTest::newRow("two operators") << "fox OR AND dog" << QStringList{} << true;
    QTest::newRow("open bracket") << "(fox" << QStringList{} << true;
    QTest::newRow("closing bracket") << "fox)" << QStringList{} << true;
    QTest::newRow("empty brackets") << "fox ()" << QStringList{} << true;
    QTest::newRow("site without host") << "site: fox" << QStringList{} << true;
    // A site narrows a search but is not one by itself: at least one word is needed.
    QTest::newRow("only a site") << "site:example.org" << QStringList{} << true;
    QTest::newRow("punctuation only") << "-- ??" << QStringList{} << true;
    // The 40 brackets on each side are balanced, so it is the depth alone that makes this query
    // malformed.
    QTest::newRow("too deep") << QString(40, QLatin1Char('(')) + "fox" + QString(40, QLatin1Char(')')) << QStringList{} << true;
}

void TestSearchIndex::queries()
{
    QFETCH(QString, query);
    QFETCH(QStringList, files);
    QFETCH(bool, malformed);
    QString error;
    const QList<SearchIndex::Result> results = search(query, &error);
    // Parsed once more here because an empty result does not say whether the query was refused.
    QCOMPARE(SearchQuery::parse(query).isValid(), !malformed);
    if (malformed) {
        QVERIFY(!error.isEmpty());
        // A plain sentence of our own, never SQLite's.
        QVERIFY2(!error.contains(QLatin1String("fts5")) && !error.contains(QLatin1String("syntax")), qPrintable(error));
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(fileNames(results), files);
}

// The query uses a word without its diaeresis and a prefix. The snippet must mark the whole word
// as the page spells it, so "coff*" marks all of coffee. The page's &lt;and&gt; is decoded for the
// index and has to be escaped again for the snippet.
void TestSearchIndex::snippetMarksTheWordsAndEscapesTheRest()
{
    const QList<SearchIndex::Result> results = search(QStringLiteral("naive coff*"));
    QCOMPARE(results.size(), 1);
    const SearchIndex::Result& r = results.first();
    QCOMPARE(r.title, QStringLiteral("Caf\u00e9 culture"));
    QCOMPARE(r.address, QStringLiteral("https://www.example.org/cafe"));
    QCOMPARE(r.jobTitle, QStringLiteral("Reading for the trip"));
    // This is the stored time that writeJobFolder puts in every record, read back as UTC.
    QCOMPARE(r.stored, QDateTime(QDate(2026, 12, 14), QTime(18, 5), Qt::UTC));
    QCOMPARE(r.snippet, QStringLiteral("The best caf\u00e9 in town serves strong <b>coffee</b> to <b>na\u00efve</b> visitors "
                                       "&lt;and&gt; regulars."));
    // Far into a long text: the snippet starts near the word, and says it was cut.
    const QString longText = QString(QStringLiteral("filler ")).repeated(200) + QStringLiteral("needle here");
    // The word stands behind 200 times 7, that is 1400, characters. The text ends just after it,
    // so there is an ellipsis in front but none behind.
    const QString snippet = SearchSnippet::html(longText, {{QStringLiteral("needle"), false}});
    QVERIFY(snippet.startsWith(QStringLiteral("\u2026 filler")));
    QVERIFY(snippet.endsWith(QStringLiteral("<b>needle</b> here")));
    // A word is not marked inside another.
    QCOMPARE(SearchSnippet::html(QStringLiteral("foxes fox"), {{QStringLiteral("fox"), false}}),
             QStringLiteral("foxes <b>fox</b>"));
}

// The page's address carries the query, so it must survive the way there and back with a quotation
// mark and angle brackets in it. The body then shows the same text escaped; unescaped, a query
// could add tags to the page.
void TestSearchIndex::resultsPageSaysWhatIsWrongInPlainWords()
{
    QString title;
    const QString address = SearchResultsPage::address(QStringLiteral("\"brown <fox>"));
    QCOMPARE(SearchResultsPage::queryOf(address), QStringLiteral("\"brown <fox>"));
    const QString body = SearchResultsPage::body(address, &title);
    QVERIFY2(body.contains(QStringLiteral("A quotation mark is not closed.")), qPrintable(body));
    QVERIFY(body.contains(QStringLiteral("&lt;fox&gt;")));
    QVERIFY(!body.contains(QStringLiteral("<fox>")));

    // No database is passed in: the page finds the shared one through the default path, which
    // works because initTestCase moved the data folder.
    const QString found = SearchResultsPage::body(SearchResultsPage::address(QStringLiteral("coffee")), &title);
    QCOMPARE(title, QStringLiteral("Search: coffee"));
    QVERIFY2(found.contains(QStringLiteral("<a href=\"file://") + jobFolder() + QStringLiteral("/quorvel0.htm\">Caf\u00e9 culture</a>")),
             qPrintable(found));
    QVERIFY(found.contains(QStringLiteral("<b>coffee</b>")));
}

void TestSearchIndex::changedPageReplacesItsEntry()
{
    const QString folder = m_dir.filePath(QStringLiteral("changing"));
    writeJobFolder(folder, QStringLiteral("Changing"), {{QStringLiteral("quorvel0.htm"), QStringLiteral("https://a.example/"),
                                                         "<p>zebra stripes</p>"}});
    SearchIndex index;
    QString error;
    SearchIndex::Counts counts;
    QVERIFY(index.open(m_database, &error));
    QVERIFY(index.addJobFolder(folder, {}, &counts, &error));
    // The helper reads through its own connection while index is still open, so this also shows
    // that a finished addJobFolder can be seen from outside.
    QCOMPARE(fileNames(search(QStringLiteral("zebra"))), QStringList{QStringLiteral("quorvel0.htm")});
    const qint64 entries = index.entryCount();

    // Fetched again: the same file, other words.
    writeJobFolder(folder, QStringLiteral("Changing"), {{QStringLiteral("quorvel0.htm"), QStringLiteral("https://a.example/"),
                                                         "<p>giraffe spots</p>"}});
    QVERIFY(index.addJobFolder(folder, {}, &counts, &error));
    // The same count means the old entry was replaced and not joined by a second one; the two
    // searches below show that its old words went with it.
    QCOMPARE(index.entryCount(), entries);
    QCOMPARE(fileNames(search(QStringLiteral("zebra"))), QStringList());
    QCOMPARE(fileNames(search(QStringLiteral("giraffe"))), QStringList{QStringLiteral("quorvel0.htm")});
}

void TestSearchIndex::entriesOfADeletedFolderAreDroppedOnSearch()
{
    const QString folder = m_dir.filePath(QStringLiteral("gone"));
    writeJobFolder(folder, QStringLiteral("Gone"), {{QStringLiteral("quorvel0.htm"), QStringLiteral("https://b.example/"),
                                                     "<p>walrus tusks</p>"},
                                                    {QStringLiteral("quorvel1.htm"), QStringLiteral("https://b.example/2"),
                                                     "<p>walrus whiskers</p>"}});
    SearchIndex index;
    QString error;
    SearchIndex::Counts counts;
    QVERIFY(index.open(m_database, &error));
    QVERIFY(index.addJobFolder(folder, {}, &counts, &error));
    // Taken after adding, so the two pages of this folder are included and the last comparison can
    // expect exactly two fewer.
    const qint64 entries = index.entryCount();
    QCOMPARE(search(QStringLiteral("walrus")).size(), 2);
    QVERIFY(QDir(folder).removeRecursively());
    // This search does the cleaning up: it finds two entries whose files are gone, leaves them out
    // of the results and removes them. The count below is read through the other open index, which
    // shows that the removal was stored.
    QCOMPARE(search(QStringLiteral("walrus")).size(), 0);
    QCOMPARE(index.entryCount(), entries - 2);
}

void TestSearchIndex::unwritableDatabaseFolderGivesOneLine()
{
    // The folder takes no new file: the database's log cannot be made.
    UnwritableFile unwritable(m_database, UnwritableFile::Refused::Folder);
    // Declared before context so that it is destroyed after it: the callback writes to this list
    // by reference, and it is tied to context.
    QStringList lines;
    QObject context;
    // Two inputs are given but one line is expected, since the failure concerns the database and
    // not either input.
    BackgroundIndexer::start({jobFolder(), linksFile()}, &context, [&lines](const QString& line) { lines << line; });
    // The indexer works in the background, so this keeps processing events until the line arrives
    // or the wait runs out.
    QTRY_COMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("Search index not updated: ")), qPrintable(lines.first()));
    // Shows that the refusal in the folder really took place, so the line above is not there for
    // some other reason.
    QVERIFY(unwritable.refusals() > 0);
    // The background work must be over before unwritable goes out of scope and the folder takes
    // files again.
    BackgroundIndexer::waitForAll();
}

void TestSearchIndex::onlyRegularFilesOfTheJobAreRead_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to a file outside") << "link";
    QTest::newRow("a FIFO") << "fifo";
}

// A record entry may name anything in the folder: only a regular file of its own is read,
// when indexing and for a snippet, never a link's target nor a FIFO (which would hold the
// indexer for good); the rest of the job is indexed.
void TestSearchIndex::onlyRegularFilesOfTheJobAreRead()
{
    QFETCH(QString, planted);
    const QString folder = m_dir.filePath(QStringLiteral("planted-") + planted);
    const QString outside = m_dir.filePath(QStringLiteral("private-") + planted + QStringLiteral(".htm"));
    // Has the words of both pages that will be replaced, and "private" besides. If a link were
    // followed, a search for pelican or a snippet for heron would give it away.
    writeFile(outside, "<p>heron pelican private words</p>");
    writeJobFolder(folder, QStringLiteral("Planted"),
                   {{QStringLiteral("quorvel0.htm"), QStringLiteral("https://c.example/"), "<p>heron nests</p>"},
                    {QStringLiteral("quorvel1.htm"), QStringLiteral("https://c.example/1"), "<p>pelican beaks</p>"},
                    {QStringLiteral("quorvel2.htm"), QStringLiteral("https://c.example/2"), "<p>heron legs</p>"}});
    QVERIFY(plant(planted, folder + QStringLiteral("/quorvel1.htm"), outside));
    SearchIndex index;
    QString error;
    SearchIndex::Counts counts;
    QStringList log;
    QVERIFY(index.open(m_database, &error));
    QVERIFY2(index.addJobFolder(folder, [&log](const QString& l) { log << l; }, &counts, &error), qPrintable(error));
    // One bad page does not fail the folder: the call succeeds, the two others are added, and the
    // third is counted as skipped and logged with one line. The check stops before the reason,
    // which differs between a link and a FIFO.
    QCOMPARE(counts.added, 2);
    QCOMPARE(counts.skipped, 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().startsWith(QStringLiteral("Not indexed: ") + folder + QStringLiteral("/quorvel1.htm: ")),
             qPrintable(log.first()));
    // Only this folder's results: the other rows left their own.
    const auto here = [this, &folder](const QString& text) {
        QList<SearchIndex::Result> found;
        for (const SearchIndex::Result& r : search(text)) {
            if (r.path.startsWith(folder + QLatin1Char('/')))
                found.append(r);
        }
        return found;
    };
    QCOMPARE(fileNames(here(QStringLiteral("pelican"))), QStringList());
    QList<SearchIndex::Result> results = here(QStringLiteral("heron"));
    QCOMPARE(fileNames(results), (QStringList{QStringLiteral("quorvel0.htm"), QStringLiteral("quorvel2.htm")}));

    // A page indexed before and replaced since: its snippet is never read from what took
    // its place, and its entry goes as a page that has gone.
    const qint64 entries = index.entryCount();
    // Here the entry is already in the index, so the search still matches heron by the stored
    // words. What is in the file's place is noticed when the results are put together.
    QVERIFY(plant(planted, folder + QStringLiteral("/quorvel2.htm"), outside));
    results = here(QStringLiteral("heron"));
    QCOMPARE(fileNames(results), QStringList{QStringLiteral("quorvel0.htm")});
    QVERIFY2(!results.first().snippet.contains(QLatin1String("private")), qPrintable(results.first().snippet));
    QCOMPARE(index.entryCount(), entries - 1);
}

// The first reason is the system's text for ELOOP, the error that open gives for a link when told
// not to follow one. A change in how the record is opened would show up in these words.
void TestSearchIndex::recordThatIsNoFileOfItsOwnIsRefused_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to another job's record") << "link" << "Too many levels of symbolic links";
    QTest::newRow("a FIFO") << "fifo" << "Not a regular file";
}

void TestSearchIndex::recordThatIsNoFileOfItsOwnIsRefused()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    const QString folder = m_dir.filePath(QStringLiteral("record-") + planted);
    QVERIFY(QDir().mkpath(folder));
    const QString record = folder + QStringLiteral("/quorvel-job.json");
    // The link leads to a valid record, so its content cannot be the cause of a refusal. Nothing
    // was at this path before, as the folder is new.
    QVERIFY(plant(planted, record, jobFolder() + QStringLiteral("/quorvel-job.json")));
    SearchIndex index;
    QString error;
    SearchIndex::Counts counts;
    QVERIFY(index.open(m_database, &error));
    // Unlike a single bad page, which is skipped, a record that cannot be read fails the whole
    // folder, and the message goes to error.
    QVERIFY(!index.addJobFolder(folder, {}, &counts, &error));
    // Giving both arguments in one call fills the two places in one pass, so a percent sign
    // followed by a digit in the path would not be taken for a place.
    QCOMPARE(error, QStringLiteral("%1 cannot be read: %2").arg(record, reason));
    QCOMPARE(counts.added, 0);
}

// A job killed half way left its last pages in the journal beside its record: they are
// found as the record's own.
void TestSearchIndex::stoppedJobsJournalIsRead()
{
    const QString folder = m_dir.filePath(QStringLiteral("stopped"));
    QVERIFY(QDir().mkpath(folder));
    // Written by hand and not with writeJobFolder, which would also write a complete record. Here
    // the record and journal must come from the classes that a running job uses.
    writeFile(folder + QStringLiteral("/quorvel0.htm"), "<p>walrus tusks</p>");
    writeFile(folder + QStringLiteral("/quorvel1.htm"), "<p>narwhal horns</p>");
    auto opened = std::make_shared<OutputFolder>();
    QString error;
    QVERIFY2(opened->open(folder, &error), qPrintable(error));
    JobRecord job;
    job.setJob(QStringLiteral("Stopped"), QString(), QStringLiteral("index.htm"), QDateTime::currentDateTimeUtc());
    RecordFile file(opened);
    // Writing changes after each page, as a job does while it runs, leaves pages in the journal;
    // the check below the loop makes sure that there is one, as the test would otherwise prove
    // nothing.
    for (int k = 0; k < 2; ++k) {
        JobRecord::Page page;
        page.address = QStringLiteral("https://sea.example/%1").arg(k);
        page.file = QStringLiteral("quorvel%1.htm").arg(k);
        page.mediaType = "text/html";
        // Has the 32 bytes of a SHA-256 digest but is not the digest of the page. Both pages are
        // still added without a word in the log.
        page.sha256 = QByteArray(32, 'h');
        page.stored = QDateTime::currentDateTimeUtc();
        job.addPage(page);
        QVERIFY2(file.write(&job, RecordFile::Write::Changes, &error), qPrintable(error));
    }
    QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + JobRecord::kJournalName));
    SearchIndex index;
    SearchIndex::Counts counts;
    QStringList log;
    QVERIFY(index.open(m_database, &error));
    QVERIFY2(index.addJobFolder(folder, [&log](const QString& l) { log << l; }, &counts, &error), qPrintable(error));
    QCOMPARE(log, QStringList());
    QCOMPARE(counts.added, 2);
    QCOMPARE(fileNames(search(QStringLiteral("narwhal"))), QStringList{QStringLiteral("quorvel1.htm")});
    // A torn last line is left out, and the search says nothing of it.
    QFile journal(folder + QLatin1Char('/') + JobRecord::kJournalName);
    // Append keeps the entries already in the journal, and the text added stops inside a key with
    // no line end, as a write cut short would.
    QVERIFY(journal.open(QIODevice::Append));
    journal.write("{\"page\":2,\"entry\":{\"addr");
    journal.close();
    // The call must still succeed, with the log as empty as before. The counts are not compared
    // again, because they would go on from the first call.
    QVERIFY2(index.addJobFolder(folder, [&log](const QString& l) { log << l; }, &counts, &error), qPrintable(error));
    QCOMPARE(log, QStringList());
}

// Makes a main with a QCoreApplication and no GUI, which is enough for the event loop that the
// background test waits on. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
