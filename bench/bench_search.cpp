// Times the search index on real pages: Python's documentation (about 500 pages) laid out
// COPIES times as job folders with their records, as the fetcher leaves them (the files
// hard-linked where the file system allows, else copied). Prints the indexing speed in
// megabytes (10^6 bytes) of HTML a second, the times of 50 fixed queries (each as the
// results page runs it: the database opened, the search, the snippets of its first 10
// results), and the database's size against the pages' visible text (UTF-8). Times are
// given as elapsed and as this thread's CPU time (which other programs on a shared
// machine do not inflate); each query's is the best of three runs.
//   bench_search [HTML_FOLDER [COPIES]]   (/usr/share/doc/python3.11/html, 20)

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "htmlmarkup.h"
#include "htmltext.h"
#include "searchindex.h"
#include "searchquery.h"

namespace {

// Single words, phrases, prefixes, boolean operators, a group and a site limit, so that different
// kinds of search are timed. The order matters: main keeps its times in the same order and uses
// the position of the slowest to find its text here.
const char* const kQueries[] = {
    "python", "dictionary", "socket", "asyncio", "\"regular expression\"", "thread*", "lambda", "decorator",
    "\"context manager\"", "unicode", "json", "datetime", "subprocess", "os.path", "generator", "iterator",
    "exception", "\"keyword argument\"", "coroutine", "tuple OR list", "file NOT directory", "import AND module",
    "sqlite3", "pickle", "logging", "argparse", "\"standard library\"", "typing", "dataclass*", "bytes AND str",
    "site:docs.python.org socket", "encod*", "class", "the", "unittest", "\"data model\"", "zip*", "heapq",
    "collections deque", "memoryview", "(socket OR ssl) NOT http", "environ*", "getattr", "metaclass", "await",
    "\"global interpreter lock\"", "hash", "xml", "tkinter", "zzzunfound",
};

// Writes the record of one job folder. The caller passes only pages whose files are already in the
// folder, and the fixed dates keep the record the same from run to run.
void writeRecord(const QString& folder, const QString& title, const QJsonArray& pages)
{
    const QJsonObject record{{QStringLiteral("format"), QStringLiteral("quorvel-job")},
                             {QStringLiteral("version"), 1},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("source"), QString()},
                             {QStringLiteral("index"), QStringLiteral("index.htm")},
                             {QStringLiteral("started"), QStringLiteral("2026-12-14T18:05:00Z")},
                             {QStringLiteral("pages"), pages}};
    QFile file(folder + QStringLiteral("/quorvel-job.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(record).toJson());
}

// Milliseconds of CPU time used by the calling thread. Time spent asleep or waiting for the disk
// does not count, nor does work done on other threads. Only the difference of two readings is
// used: from 2 s and 500,000,000 ns, a reading is 2500.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Takes the list by value because sorting must not disturb the caller's, whose order still has to
// match kQueries. An even count gives the mean of the middle two, places 24 and 25 of 50. The list
// must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// A missing file counts as 0, so the size of a "-wal" file can be added whether or not there is
// one.
qint64 fileSize(const QString& path)
{
    return QFileInfo::exists(path) ? QFileInfo(path).size() : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/doc/python3.11/html");
    // atoi gives 0 for text that is no number, and max turns that or a negative count into one
    // copy.
    const int copies = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    QStringList files;
    QDirIterator it(source, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order. Sorting gives each page the same number, and so the same
    // stored name, in every run over the same folder.
    files.sort();
    if (files.isEmpty()) {
        std::fprintf(stderr, "bench_search: no .html files in %s\n", qPrintable(source));
        return 1;
    }

    QTemporaryDir dir;
    qint64 htmlBytes = 0;
    qint64 textBytes = 0;
    // The visible text of one copy, as the index reads it.
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        htmlBytes += bytes.size();
        const QString html = HtmlText::decodePage(bytes, QByteArray());
        // Measured in UTF-8 bytes, since QString::size would count UTF-16 units. The title is
        // added to the visible text.
        textBytes += HtmlMarkup::visibleText(html).toUtf8().size() + HtmlText::pageTitle(html).toUtf8().size();
    }
    // All copies are made from the same files, so one pass over them is enough and its totals are
    // multiplied.
    htmlBytes *= copies;
    textBytes *= copies;

    QStringList folders;
    for (int copy = 0; copy < copies; ++copy) {
        const QString folder = dir.filePath(QStringLiteral("job%1").arg(copy));
        QDir().mkpath(folder);
        QJsonArray pages;
        for (qsizetype k = 0; k < files.size(); ++k) {
            const QString name = QStringLiteral("quorvel%1.htm").arg(k);
            // A link avoids writing the page's bytes again for each copy. A page that can be
            // neither linked nor copied is left out of the record, and its number stays unused in
            // that folder.
            if (!QFile::link(files.at(k), folder + QLatin1Char('/') + name) && !QFile::copy(files.at(k), folder + QLatin1Char('/') + name))
                continue;
            const QString address = QStringLiteral("https://docs.python.org/3.%1/").arg(copy) + QDir(source).relativeFilePath(files.at(k));
            pages.append(QJsonObject{{QStringLiteral("address"), address},
                                     {QStringLiteral("finalAddress"), address},
                                     {QStringLiteral("file"), name},
                                     {QStringLiteral("mediaType"), QStringLiteral("text/html")},
                                     {QStringLiteral("stored"), QStringLiteral("2026-12-14T18:05:00Z")}});
        }
        // Comes after the loop because the record lists the pages that really reached the folder.
        writeRecord(folder, QStringLiteral("Python documentation, copy %1").arg(copy), pages);
        folders.append(folder);
    }

    const QString database = dir.filePath(QStringLiteral("search.db"));
    SearchIndex index;
    QString error;
    if (!index.open(database, &error)) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer clock;
    // Started once the index is open, so the indexing figure covers adding the folders and not
    // creating the database.
    clock.start();
    const double indexCpuStart = cpuMs();
    int added = 0;
    for (const QString& folder : std::as_const(folders)) {
        SearchIndex::Counts counts;
        if (!index.addJobFolder(folder, {}, &counts, &error)) {
            std::fprintf(stderr, "bench_search: %s\n", qPrintable(error));
            return 1;
        }
        // The total printed as "pages" is what the index reports as added, not the number of files
        // times the copies.
        added += counts.added;
    }
    const qint64 indexMs = clock.elapsed();
    const double indexCpuMs = cpuMs() - indexCpuStart;
    // Restarted so that optimizing gets a figure of its own and does not lower the indexing speed.
    clock.restart();
    index.optimize(&error);
    const qint64 optimizeMs = clock.elapsed();
    // Closed before the size is taken, because SQLite normally moves the write-ahead log into the
    // database when the last connection closes. Whatever log remains is counted as well.
    index.close();
    const qint64 dbBytes = fileSize(database) + fileSize(database + QStringLiteral("-wal"));

    std::printf("pages: %d in %d job folders, %.1f MB of HTML, %.1f MB of visible text\n", added, copies,
                htmlBytes / 1e6, textBytes / 1e6);
    // Bytes / 1000 / milliseconds is megabytes a second: 50,000,000 bytes in 5,000 ms give 50,000
    // / 5,000 = 10. The lower bound of 1 keeps a very short run from dividing by zero.
    std::printf("indexing: %.1f s, %.1f MB of HTML a second; CPU %.1f s, %.1f MB a second (optimize afterwards: %.1f s)\n",
                indexMs / 1000.0, htmlBytes / 1e3 / std::max<qint64>(1, indexMs), indexCpuMs / 1000.0,
                htmlBytes / 1e3 / std::max(1.0, indexCpuMs), optimizeMs / 1000.0);
    std::printf("database: %.1f MB, %.2f times the visible text\n", dbBytes / 1e6, double(dbBytes) / textBytes);

    // Each query as the results page runs it: open, search, snippets of the first 10.
    QList<double> times;
    QList<double> cpuTimes;
    for (const char* text : kQueries) {
        // Larger than any time expected in milliseconds, so the first run replaces it.
        double best = 1e9;
        double bestCpu = 1e9;
        qsizetype found = 0;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer q;
            q.start();
            const double cpuStart = cpuMs();
            // A new reader for each run, so that opening the database is part of every time. It is
            // destroyed at the end of the run, after both times are read, so closing is not
            // counted.
            SearchIndex reader;
            QList<SearchIndex::Result> results;
            const SearchQuery query = SearchQuery::parse(QString::fromUtf8(text));
            if (!reader.open(database, &error) || !reader.search(query, 10, &results, &error)) {
                std::fprintf(stderr, "bench_search: %s: %s\n", text, qPrintable(error));
                return 1;
            }
            best = std::min(best, q.nsecsElapsed() / 1e6);
            // Kept apart from the elapsed time; the two minima may come from different runs.
            bestCpu = std::min(bestCpu, cpuMs() - cpuStart);
            found = results.size();
        }
        times.append(best);
        cpuTimes.append(bestCpu);
        if (qEnvironmentVariableIsSet("BENCH_SEARCH_VERBOSE"))
            std::printf("  %7.2f ms (CPU %6.2f ms) %3lld results  %s\n", best, bestCpu, qlonglong(found), text);
    }
    // The distance from the start of the list is the query's index in kQueries. When times are
    // equal, the first is named. The slowest by CPU time is looked up separately and can be
    // another query.
    const qsizetype slowest = std::max_element(times.cbegin(), times.cend()) - times.cbegin();
    const qsizetype slowestCpu = std::max_element(cpuTimes.cbegin(), cpuTimes.cend()) - cpuTimes.cbegin();
    std::printf("queries: %lld with snippets of the first 10 results; elapsed: median %.2f ms, slowest %.2f ms (%s); "
                "CPU: median %.2f ms, slowest %.2f ms (%s)\n",
                qlonglong(times.size()), median(times), times.at(slowest), kQueries[slowest], median(cpuTimes),
                cpuTimes.at(slowestCpu), kQueries[slowestCpu]);
    return 0;
}
