/*
 * Searches the user's index, or adds to it, for a command run in a shell. search() parses the
 * query, opens the index and sends the results through format() to standard output, while
 * reindex() hands each path to the index and reports its counts. Messages go through say(), which
 * makes the whole line printable, whereas format() cleans its fields one by one because print()
 * writes its bytes as they are. Both functions return the exit code and open an index of their
 * own, so they share no state.
 */
#include "searchcommandline.h"

#include <cstdio>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "characterreferences.h"
#include "repeatedlines.h"
#include "searchquery.h"
#include "terminaltext.h"

namespace SearchCommandLine {

namespace {

void print(std::FILE* stream, const QByteArray& bytes)
{
    // The size is passed along, so a zero byte does not cut the output short. Flushing after each
    // write keeps lines on standard output and standard error in the order they were made.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void say(std::FILE* stream, const QString& line)
{
    // The line feed is added after printable() has run, so only the text itself is subject to that
    // conversion.
    print(stream, (TerminalText::printable(line) + QLatin1Char('\n')).toUtf8());
}

// The snippet without its marks, as text.
QString plain(const QString& snippet)
{
    QString text = snippet;
    // The marks go before the references are decoded: "&lt;b&gt;" in a page's own text becomes
    // "<b>" afterwards and must stay.
    text.remove(QLatin1String("<b>"));
    text.remove(QLatin1String("</b>"));
    return CharacterReferences::decode(text);
}

QString oneLine(QString text)
{
    // Tabs and line breaks become spaces first, so "a\tb" stays one column of the tsv output and
    // one line of the rows.
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return TerminalText::printable(std::move(text));
}

QString dateOf(const SearchIndex::Result& r)
{
    return r.stored.isValid() ? r.stored.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

} // namespace

QByteArray format(const QList<SearchIndex::Result>& results, ScanCommandLine::Format format)
{
    // The snippet keeps its marks and the time is not turned into local time here, unlike in the
    // two text formats.
    if (format == ScanCommandLine::Format::Json) {
        QJsonArray list;
        for (const SearchIndex::Result& r : results)
            list.append(QJsonObject{{QStringLiteral("title"), r.title},
                                    {QStringLiteral("file"), r.path},
                                    {QStringLiteral("address"), r.address},
                                    {QStringLiteral("stored"), r.stored.isValid() ? r.stored.toString(Qt::ISODate) : QString()},
                                    {QStringLiteral("job"), r.jobTitle},
                                    {QStringLiteral("snippet"), r.snippet}});
        return TerminalText::escapeJsonControls(QJsonDocument(list).toJson(QJsonDocument::Indented));
    }
    QString text;
    for (const SearchIndex::Result& r : results) {
        if (format == ScanCommandLine::Format::Tsv) {
            // Empty fields keep their place, so a line has six columns even without an address or
            // a date.
            text += QStringList{oneLine(r.title), oneLine(r.path), oneLine(r.address), dateOf(r), oneLine(r.jobTitle),
                                oneLine(plain(r.snippet))}
                        .join(QLatin1Char('\t'))
                + QLatin1Char('\n');
            continue;
        }
        text += oneLine(r.title) + QLatin1Char('\n');
        text += QStringLiteral("    ") + oneLine(r.path) + QLatin1Char('\n');
        if (!r.address.isEmpty())
            text += QStringLiteral("    ") + oneLine(r.address) + QLatin1Char('\n');
        // With only a date or only a job, trimmed() takes off the two joining spaces; with
        // neither, the line is left out.
        const QString when = QStringList{dateOf(r), oneLine(r.jobTitle)}.join(QStringLiteral("  ")).trimmed();
        if (!when.isEmpty())
            text += QStringLiteral("    ") + when + QLatin1Char('\n');
        text += QStringLiteral("    ") + oneLine(plain(r.snippet)) + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

int search(const QString& typed, ScanCommandLine::Format outputFormat, int limit)
{
    const SearchQuery query = SearchQuery::parse(typed);
    // Checked before the index is looked for, so a bad query gives 2 even when nothing is indexed.
    if (!query.isValid()) {
        say(stderr, QStringLiteral("quorvel: ") + query.error());
        return 2;
    }
    const QString database = SearchIndex::defaultPath();
    if (!QFileInfo::exists(database)) {
        say(stderr, QStringLiteral("quorvel: nothing has been indexed yet"));
        return 1;
    }
    SearchIndex index;
    QString error;
    QList<SearchIndex::Result> results;
    // search() runs only when open() succeeded, so error holds the reason of the step that failed.
    if (!index.open(database, &error) || !index.search(query, limit, &results, &error)) {
        say(stderr, QStringLiteral("quorvel: ") + error);
        return 1;
    }
    // JSON goes on to print an empty array, so a program reading it still gets a valid document;
    // the exit code is 1 either way.
    if (results.isEmpty() && outputFormat != ScanCommandLine::Format::Json)
        return 1;
    print(stdout, format(results, outputFormat));
    return results.isEmpty() ? 1 : 0;
}

int reindex(const QStringList& paths)
{
    SearchIndex index;
    QString error;
    if (!index.open(SearchIndex::defaultPath(), &error)) {
        say(stderr, QStringLiteral("quorvel: ") + error);
        return 1;
    }
    // A folder of many unreadable pages gives a few lines of them, then their count.
    RepeatedLines repeated;
    // The lines share one key, so repeated counts them together whatever page they name.
    const SearchIndex::Log log = [&repeated](const QString& line) {
        if (repeated.admit(QStringLiteral("not indexed")))
            say(stderr, QStringLiteral("quorvel: ") + line);
    };
    bool allDone = true;
    for (const QString& path : paths) {
        SearchIndex::Counts counts;
        const bool ok = QFileInfo(path).isDir() ? index.addJobFolder(path, log, &counts, &error)
                                                : index.addLinksFile(path, log, &counts, &error);
        for (const QString& line : repeated.endings())
            say(stderr, QStringLiteral("quorvel: ") + line);
        // A failed path is reported and the next one is still tried; only the exit code remembers
        // it. Pages counted as not read leave the exit code alone.
        if (!ok) {
            say(stderr, QStringLiteral("quorvel: ") + error);
            allDone = false;
            continue;
        }
        say(stdout, QStringLiteral("%1: %2 added, %3 unchanged, %4 not read").arg(path).arg(counts.added)
                        .arg(counts.unchanged).arg(counts.skipped));
    }
    // Many entries at once leave the index in pieces; one merge makes searches quicker.
    index.optimize(&error);
    return allDone ? 0 : 1;
}

} // namespace SearchCommandLine
