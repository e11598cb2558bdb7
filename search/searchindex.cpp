#include "searchindex.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include "htmlmarkup.h"
#include "htmlreply.h"
#include "htmltext.h"
#include "jobrecord.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "paths.h"
#include "savedlinksreader.h"
#include "searchquery.h"
#include "searchsnippet.h"
#include "webaddress.h"

namespace {

// How long a writer waits for another (a job's pages go in as one transaction).
constexpr int kBusyMilliseconds = 10000;

// The table of entries names each; the FTS5 table holds only their words (content=''), so
// the database stays a fraction of the text's size.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS entries(
    id INTEGER PRIMARY KEY AUTOINCREMENT, -- never reused: a dropped entry's words stay under its id
    kind INTEGER NOT NULL,
    folder TEXT NOT NULL,
    file TEXT NOT NULL,
    address TEXT NOT NULL,
    host TEXT NOT NULL,
    title TEXT NOT NULL,
    job TEXT NOT NULL,
    stored TEXT NOT NULL,
    hash INTEGER NOT NULL,
    UNIQUE(folder, file));
CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(
    title, body, address, job,
    content='', detail=full, tokenize='unicode61 remove_diacritics 2');
)";

// Matches in the title weigh most, then in the address, the text and the job's title.
const char* const kRank = "INSERT INTO words(words, rank) VALUES('rank', 'bm25(8.0, 1.0, 2.0, 1.0)')";

qint64 textHash(std::initializer_list<const QString*> texts, const QByteArray& body)
{
    // FNV-1a: says whether what would be indexed changed since the entry was made.
    quint64 h = 1469598103934665603ULL;
    for (const QString* text : texts) {
        for (QChar c : *text)
            h = (h ^ c.unicode()) * 1099511628211ULL;
        h = (h ^ 0xFFFFu) * 1099511628211ULL;
    }
    for (char c : body)
        h = (h ^ uchar(c)) * 1099511628211ULL;
    return qint64(h);
}

// The host as site: names it: a name in its own letters (not xn--), an IPv6 literal
// without its brackets; "" for no absolute address.
QString hostOf(const QString& address)
{
    const QString host = WebAddress::parse(address).host();
    if (host.startsWith(QLatin1Char('[')))
        return host.mid(1, host.size() - 2);
    return QUrl::fromAce(host.toLatin1());
}

void bind(sqlite3_stmt* s, int at, const QString& text)
{
    static const char16_t empty[] = u"";
    sqlite3_bind_text16(s, at, text.isNull() ? static_cast<const void*>(empty) : text.utf16(), int(text.size() * 2),
                        SQLITE_TRANSIENT);
}

QString column(sqlite3_stmt* s, int at)
{
    const void* text = sqlite3_column_text16(s, at);
    return text ? QString(reinterpret_cast<const QChar*>(text), sqlite3_column_bytes16(s, at) / 2) : QString();
}

// Reads at most maxBytes of file, opened for reading.
bool readOpened(QFile& file, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    // Read to its size: asking for the whole limit would reserve that much first.
    const qint64 size = file.size();
    *bytes = size > 0 ? file.read(qMin(size, maxBytes)) : file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Reads name in folder, a job's: only a regular file of its own, never through a link
// nor from a FIFO or a device, which a record may name as well as a page.
bool readFile(const OutputFolder& folder, const QString& name, qint64 maxBytes, QByteArray* bytes, QString* error)
{
    QFile file;
    return folder.openForReading(file, name, error) && readOpened(file, maxBytes, bytes, error);
}

// A page the fetcher stored as HTML: by its media type, or without one by the name the
// fetcher gave it once it found the reply looked like HTML.
bool isHtml(const QString& mediaType, const QString& file)
{
    if (!mediaType.isEmpty())
        return HtmlReply::isHtmlType(mediaType.toLatin1());
    return file.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) || file.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

bool isPlainText(const QString& mediaType, const QString& file)
{
    return mediaType == QLatin1String("text/plain") || (mediaType.isEmpty() && file.endsWith(QLatin1String(".txt")));
}

// The page's title and visible text (UTF-8), read from its file as the browser would read
// it. Each copy is let go as soon as the next is made, so that a big page is held about
// twice at most.
bool readPage(const OutputFolder& folder, const QString& file, bool html, QString* title, QByteArray* body,
              QString* error)
{
    QByteArray bytes;
    if (!readFile(folder, file, SearchIndex::kMaxPageBytes, &bytes, error))
        return false;
    QString text = HtmlText::decodePage(bytes, QByteArray());
    bytes = QByteArray();
    if (html) {
        *title = HtmlText::pageTitle(text);
        text = HtmlMarkup::visibleText(text);
    } else {
        title->clear();
    }
    *body = text.toUtf8();
    return true;
}

// The snippet of a stored page: its text is made from a growing first part of the page
// until the query's words are found there, so that a long page is seldom read whole.
QString pageSnippet(const OutputFolder& folder, const QString& file, bool html, const QList<SearchQuery::Term>& terms,
                    QString* error)
{
    QByteArray bytes;
    if (!readFile(folder, file, SearchIndex::kMaxPageBytes, &bytes, error))
        return QString();
    const QString page = HtmlText::decodePage(bytes, QByteArray());
    bytes.clear();
    if (!html)
        return SearchSnippet::html(page, terms);
    for (qsizetype part = 64 * 1024;; part *= 4) {
        const bool last = part >= page.size();
        bool found = false;
        const QString snippet = SearchSnippet::html(HtmlMarkup::visibleText(QStringView(page).first(qMin(part, page.size()))),
                                                    terms, 240, &found);
        if (found || last)
            return snippet;
    }
}

QString linksBody(const SavedLinksReader::Block& block)
{
    return block.comments + QLatin1Char('\n') + block.captions.join(QLatin1Char('\n'));
}

QString linksTitle(const SavedLinksReader::Block& block)
{
    const QString first = block.comments.section(QLatin1Char('\n'), 0, 0).trimmed();
    return QStringLiteral("Links saved %1").arg(block.heading) + (first.isEmpty() ? QString() : QStringLiteral(": ") + first);
}

} // namespace

struct SearchIndex::Entry {
    Kind kind = Kind::Page;
    QString folder;
    QString file;
    QString address;
    QString title;
    QByteArray body; // UTF-8
    QString addresses; // the address column: every address of a links block
    QString job;
    QString stored;
};

SearchIndex::SearchIndex() = default;

SearchIndex::~SearchIndex()
{
    close();
}

QString SearchIndex::defaultPath()
{
    return Paths::dataDir() + QStringLiteral("search.db");
}

void SearchIndex::close()
{
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

QString SearchIndex::failure(const QString& what) const
{
    return what + QStringLiteral(": ") + (m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open"));
}

bool SearchIndex::exec(const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "unknown error");
    sqlite3_free(message);
    return false;
}

sqlite3_stmt* SearchIndex::prepare(const char* sql, QString* error)
{
    if (sqlite3_stmt* cached = m_statements.value(sql)) {
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        if (error)
            *error = failure(QStringLiteral("The search index cannot be read"));
        sqlite3_finalize(s);
        return nullptr;
    }
    m_statements.insert(sql, s);
    return s;
}

bool SearchIndex::open(const QString& path, QString* error)
{
    close();
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    // Owner only: the index says which pages the user kept.
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("The folder %1 cannot be made").arg(folder);
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::close(fd);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        *error = failure(QStringLiteral("%1 cannot be opened").arg(path));
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyMilliseconds);
    QString reason;
    // WAL lets a search read while a job's pages go in.
    // A small page cache: the index is written in one pass and read a little at a time.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-512;", &reason)
        || !exec(kSchema, &reason)) {
        *error = QStringLiteral("%1 cannot be set up: %2").arg(path, reason);
        close();
        return false;
    }
    sqlite3_stmt* ranked = prepare("SELECT count(*) FROM words_config WHERE k = 'rank'", &reason);
    const bool unranked = ranked && sqlite3_step(ranked) == SQLITE_ROW && sqlite3_column_int(ranked, 0) == 0;
    // A statement left part way would hold this connection to an old snapshot.
    if (ranked)
        sqlite3_reset(ranked);
    if (unranked)
        exec(kRank, nullptr);
    return true;
}

bool SearchIndex::begin(QString* error)
{
    if (exec("BEGIN IMMEDIATE", error))
        return true;
    *error = failure(QStringLiteral("The search index cannot be written"));
    return false;
}

bool SearchIndex::commit(QString* error)
{
    if (exec("COMMIT", nullptr))
        return true;
    *error = failure(QStringLiteral("The search index cannot be written"));
    rollback();
    return false;
}

void SearchIndex::rollback()
{
    exec("ROLLBACK", nullptr);
}

bool SearchIndex::drop(qint64 id)
{
    // The entry's words stay in the FTS5 table (without its text they cannot be taken out),
    // but nothing finds them any more: every search joins the entries.
    sqlite3_stmt* s = prepare("DELETE FROM entries WHERE id = ?", nullptr);
    if (!s)
        return false;
    sqlite3_bind_int64(s, 1, id);
    return sqlite3_step(s) == SQLITE_DONE;
}

bool SearchIndex::put(const Entry& entry, Counts* counts, QString* error)
{
    const qint64 hash = textHash({&entry.title, &entry.addresses, &entry.job}, entry.body);
    sqlite3_stmt* find = prepare("SELECT id, hash FROM entries WHERE folder = ? AND file = ?", error);
    if (!find)
        return false;
    bind(find, 1, entry.folder);
    bind(find, 2, entry.file);
    if (sqlite3_step(find) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(find, 0);
        if (sqlite3_column_int64(find, 1) == hash) {
            // The same words: only what the entry says of itself may have changed.
            sqlite3_reset(find);
            sqlite3_stmt* update = prepare("UPDATE entries SET address = ?, host = ?, stored = ? WHERE id = ?", error);
            if (!update)
                return false;
            bind(update, 1, entry.address);
            bind(update, 2, hostOf(entry.address));
            bind(update, 3, entry.stored);
            sqlite3_bind_int64(update, 4, id);
            if (sqlite3_step(update) != SQLITE_DONE) {
                *error = failure(QStringLiteral("The search index cannot be written"));
                return false;
            }
            ++counts->unchanged;
            return true;
        }
        sqlite3_reset(find);
        if (!drop(id)) {
            *error = failure(QStringLiteral("The search index cannot be written"));
            return false;
        }
    }
    sqlite3_reset(find);
    sqlite3_stmt* insert = prepare("INSERT INTO entries(kind, folder, file, address, host, title, job, stored, hash)"
                                   " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)", error);
    sqlite3_stmt* words = prepare("INSERT INTO words(rowid, title, body, address, job) VALUES(?, ?, ?, ?, ?)", error);
    if (!insert || !words)
        return false;
    sqlite3_bind_int(insert, 1, int(entry.kind));
    bind(insert, 2, entry.folder);
    bind(insert, 3, entry.file);
    bind(insert, 4, entry.address);
    bind(insert, 5, hostOf(entry.address));
    bind(insert, 6, entry.title);
    bind(insert, 7, entry.job);
    bind(insert, 8, entry.stored);
    sqlite3_bind_int64(insert, 9, hash);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        *error = failure(QStringLiteral("The search index cannot be written"));
        return false;
    }
    sqlite3_bind_int64(words, 1, sqlite3_last_insert_rowid(m_db));
    bind(words, 2, entry.title);
    // Bound as it is: FTS5 reads UTF-8, and a copy of a big page's text would only cost memory.
    sqlite3_bind_text(words, 3, entry.body.isNull() ? "" : entry.body.constData(), int(entry.body.size()), SQLITE_STATIC);
    bind(words, 4, entry.addresses);
    bind(words, 5, entry.job);
    const bool written = sqlite3_step(words) == SQLITE_DONE;
    if (!written)
        *error = failure(QStringLiteral("The search index cannot be written"));
    // The text was bound without a copy: nothing may point at it once this returns.
    sqlite3_reset(words);
    sqlite3_clear_bindings(words);
    if (!written)
        return false;
    ++counts->added;
    return true;
}

bool SearchIndex::addJobFolder(const QString& folderGiven, const Log& log, Counts* counts, QString* error)
{
    const QString folder = QFileInfo(folderGiven).canonicalFilePath();
    if (folder.isEmpty()) {
        *error = QStringLiteral("%1 is no folder").arg(folderGiven);
        return false;
    }
    const QString recordPath = folder + QLatin1Char('/') + JobRecord::kFileName;
    QString reason;
    if (QFileInfo(recordPath).size() > kMaxListBytes) {
        *error = QStringLiteral("%1 is too large to read").arg(recordPath);
        return false;
    }
    // The record and its pages are read in the folder opened here, whatever its name
    // leads to later; a stopped job's journal beside it is applied.
    OutputFolder jobFolder;
    QByteArray bytes;
    if (!jobFolder.openChosen(folder, &reason) || !readFile(jobFolder, JobRecord::kFileName, kMaxListBytes, &bytes, &reason)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(recordPath, reason);
        return false;
    }
    JobRecord record;
    record.setMaxBytes(kMaxListBytes);
    record.setPagesOnly(true);
    if (!record.readJob(bytes, &reason)) {
        *error = QStringLiteral("%1 cannot be used: %2").arg(recordPath, reason);
        return false;
    }
    record.applyFolderJournal(jobFolder, bytes);
    bytes.clear();
    if (log && !record.journalNote().isEmpty())
        log(QStringLiteral("Not all of the journal beside %1 was read: %2").arg(recordPath, record.journalNote()));
    // The last job first, then the earlier ones from the newest: a file's newest entry counts.
    struct Job {
        QString title;
        QList<JobRecord::Page> pages;
    };
    QList<Job> jobs{{record.title(), {}}};
    for (qsizetype k = 0; k < record.pageCount(); ++k)
        jobs.first().pages.append(record.page(k));
    for (qsizetype k = record.earlierJobCount() - 1; k >= 0; --k) {
        Job job;
        job.pages = record.earlierPages(k, &job.title);
        jobs.append(job);
    }

    if (!begin(error))
        return false;
    QSet<QString> seen;
    for (const Job& job : std::as_const(jobs)) {
        const QString& jobTitle = job.title;
        for (const JobRecord::Page& page : job.pages) {
            const QString& file = page.file;
            const QString mediaType = QString::fromLatin1(page.mediaType);
            // A file name, never a way out of the folder.
            if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.')) || seen.contains(file))
                continue;
            seen.insert(file);
            const bool html = isHtml(mediaType, file);
            if (!html && !isPlainText(mediaType, file))
                continue;
            Entry entry;
            entry.kind = Kind::Page;
            entry.folder = folder;
            entry.file = file;
            entry.address = page.finalAddress.isEmpty() ? page.address : page.finalAddress;
            entry.addresses = entry.address;
            entry.job = jobTitle;
            entry.stored = page.stored.toUTC().toString(Qt::ISODate);
            const QString path = folder + QLatin1Char('/') + file;
            if (!readPage(jobFolder, file, html, &entry.title, &entry.body, &reason)) {
                if (log)
                    log(QStringLiteral("Not indexed: %1: %2").arg(path, reason));
                ++counts->skipped;
                continue;
            }
            if (!put(entry, counts, error)) {
                rollback();
                return false;
            }
        }
    }
    return commit(error);
}

bool SearchIndex::addLinksFile(const QString& given, const Log& log, Counts* counts, QString* error)
{
    (void)log;
    const QString path = QFileInfo(given).canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1 is neither a job folder nor a saved-links file").arg(given);
        return false;
    }
    if (QFileInfo(path).size() > kMaxListBytes) {
        *error = QStringLiteral("%1 is too large to read").arg(given);
        return false;
    }
    QByteArray bytes;
    QString reason;
    QFile file;
    if (!OutputFile::openForReading(file, path, &reason) || !readOpened(file, kMaxListBytes, &bytes, &reason)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(given, reason);
        return false;
    }
    const QList<SavedLinksReader::Block> blocks = SavedLinksReader::read(bytes);
    if (!begin(error))
        return false;
    for (const SavedLinksReader::Block& block : blocks) {
        Entry entry;
        entry.kind = Kind::Links;
        entry.folder = path;
        entry.file = QStringLiteral("#%1").arg(block.offset);
        entry.address = block.addresses.value(0);
        entry.addresses = block.addresses.join(QLatin1Char(' '));
        entry.title = linksTitle(block);
        entry.body = linksBody(block).toUtf8();
        entry.stored = block.written.toString(Qt::ISODate);
        if (!put(entry, counts, error)) {
            rollback();
            return false;
        }
    }
    return commit(error);
}

bool SearchIndex::search(const SearchQuery& query, int limit, QList<Result>* results, QString* error)
{
    results->clear();
    if (!query.isValid()) {
        *error = query.error();
        return false;
    }
    limit = qBound(0, limit, kMaxResults);
    // site: keeps the host and its subdomains; the hosts are bound, only their number
    // shapes the statement.
    const QStringList sites = query.sites();
    // The best matches come from FTS5's own ranking with a limit (bm25 and the sort stay
    // inside it); the entries are joined only to those. Rows whose entry has gone or whose
    // host is not asked for are passed over, and when that leaves too few the window of
    // matches grows.
    QByteArray keep = "1";
    if (!sites.isEmpty()) {
        keep = "(";
        for (qsizetype k = 0; k < sites.size(); ++k) {
            keep += k ? " OR " : "";
            keep += QByteArray("e.host = ?%1 OR substr(e.host, -length(?%1) - 1) = '.' || ?%1")
                        .replace("%1", QByteArray::number(k + 3));
        }
        keep += ")";
    }
    const QByteArray sql = "SELECT m.id, e.id IS NOT NULL AND " + keep
        + ", e.kind, e.folder, e.file, e.address, e.title, e.job, e.stored"
          " FROM (SELECT rowid AS id, rank FROM words WHERE words MATCH ?1 ORDER BY rank LIMIT ?2) m"
          " LEFT JOIN entries e ON e.id = m.id ORDER BY m.rank";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
        *error = failure(QStringLiteral("The search index cannot be read"));
        sqlite3_finalize(s);
        return false;
    }
    QList<qint64> gone;
    for (qint64 window = limit + 16;; window *= 8) {
        results->clear();
        gone.clear();
        sqlite3_reset(s);
        bind(s, 1, query.ftsExpression());
        sqlite3_bind_int64(s, 2, window);
        for (qsizetype k = 0; k < sites.size(); ++k)
            bind(s, int(k + 3), sites.at(k));
        qint64 rows = 0;
        int rc = SQLITE_ROW;
        std::map<QString, OutputFolder> jobFolders;
        while (results->size() < limit && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++rows;
            if (!sqlite3_column_int(s, 1))
                continue;
            Result r;
            r.kind = Kind(sqlite3_column_int(s, 2));
            const QString folder = column(s, 3);
            const QString file = column(s, 4);
            r.address = column(s, 5);
            r.title = column(s, 6);
            r.jobTitle = column(s, 7);
            r.stored = QDateTime::fromString(column(s, 8), Qt::ISODate);
            QString reason;
            if (r.kind == Kind::Page) {
                r.path = folder + QLatin1Char('/') + file;
                const bool html = !file.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
                // Only a regular file of the folder's own is the page: a link or a FIFO
                // put in its place counts as gone.
                // Each job's folder is opened once a search, however many of its pages match.
                auto opened = jobFolders.find(folder);
                if (opened == jobFolders.end()) {
                    opened = jobFolders.emplace(folder, OutputFolder()).first;
                    opened->second.openChosen(folder, &reason);
                }
                const OutputFolder& jobFolder = opened->second;
                OutputFolder::Status status;
                if (!jobFolder.status(file, &status, &reason) || !status.isFile) {
                    gone.append(sqlite3_column_int64(s, 0));
                    continue;
                }
                r.snippet = pageSnippet(jobFolder, file, html, query.markedTerms(), &reason);
                if (r.title.isEmpty())
                    r.title = r.address;
            } else {
                r.path = folder;
                const qint64 offset = file.mid(1).toLongLong();
                QFile links;
                if (!OutputFile::openForReading(links, folder, &reason) || !links.seek(offset)) {
                    gone.append(sqlite3_column_int64(s, 0));
                    continue;
                }
                // A block is short; 1 MiB is room for any that a person saved.
                const QList<SavedLinksReader::Block> blocks = SavedLinksReader::read(links.read(1024 * 1024), 1);
                if (blocks.isEmpty() || blocks.first().offset != 0) {
                    gone.append(sqlite3_column_int64(s, 0));
                    continue;
                }
                QString text = linksBody(blocks.first());
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                r.snippet = SearchSnippet::html(text, query.markedTerms());
            }
            results->append(r);
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *error = QStringLiteral("The search could not be done: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_finalize(s);
            results->clear();
            return false;
        }
        // Enough results, or every match seen.
        if (results->size() >= limit || rows < window)
            break;
    }
    sqlite3_finalize(s);
    if (!gone.isEmpty()) {
        // Never waited for: while a job's pages go in, the entries are dropped next time.
        sqlite3_busy_timeout(m_db, 0);
        QString ignored;
        if (begin(&ignored)) {
            for (qint64 id : std::as_const(gone))
                drop(id);
            commit(&ignored);
        }
        sqlite3_busy_timeout(m_db, kBusyMilliseconds);
    }
    return true;
}

bool SearchIndex::optimize(QString* error)
{
    if (exec("INSERT INTO words(words) VALUES('optimize')", error))
        return true;
    return false;
}

qint64 SearchIndex::entryCount() const
{
    sqlite3_stmt* s = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM entries", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}
