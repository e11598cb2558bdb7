#pragma once

#include <functional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class SearchQuery;
struct sqlite3;
struct sqlite3_stmt;

// The full-text index of every stored page of the fetch jobs and every block of the
// saved-links files: one SQLite database a user ($XDG_DATA_HOME/quorvel/search.db, owner
// only), an FTS5 table without content of its own (unicode61, accents removed, word
// positions kept for phrases) ranked by bm25, and a table of what each entry is. The text
// itself stays in the stored files: a result's snippet is made by reading its file again.
// An entry is keyed by its folder and file; one whose file has gone is dropped when a
// search comes upon it. Each object is one connection, for one thread.
class SearchIndex
{
public:
    // Of a page file only this much is read, for its words and for its snippet: a page
    // at the fetcher's own limit (64 MiB) would take several times that in memory, beside
    // the job that just stored it. Nearly all real pages are smaller (of Python's
    // documentation, two of 530 pages are larger: the table of contents and the index).
    static constexpr qint64 kMaxPageBytes = 1024 * 1024;
    // A job record or saved-links file larger than this is not read.
    static constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;
    // A search gives at most this many results.
    static constexpr int kMaxResults = 1000;

    enum class Kind { Page = 0, Links = 1 };

    struct Result {
        Kind kind = Kind::Page;
        QString title;     // the page's title, else its address; a links block's heading
        QString path;      // the stored file (a links block: the links file)
        QString address;   // where the page came from; a links block's first link
        QString jobTitle;  // the job's title; "" for a links block
        QDateTime stored;  // UTC for a page; a links block's local time
        QString snippet;   // HTML: escaped text with the query's words in <b>
    };

    // What one call of indexing did.
    struct Counts {
        int added = 0;     // new or changed entries
        int unchanged = 0; // already there as they are
        int skipped = 0;   // could not be read (each logged), or no text to index
    };
    using Log = std::function<void(const QString& line)>;

    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // $XDG_DATA_HOME/quorvel/search.db (else ~/.local/share/quorvel/search.db).
    static QString defaultPath();

    // Opens (creating when absent, in a folder made owner-only) the database at path;
    // false with a plain reason when it cannot be opened or set up.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Adds every HTML or text page that folder's job record (quorvel-job.json) lists, of
    // its last job and its earlier ones, replacing the entries of those files. One
    // transaction. A page that cannot be read is logged and skipped; false with the reason
    // when the record cannot be read or the database not written.
    bool addJobFolder(const QString& folder, const Log& log, Counts* counts, QString* error);
    // Adds every block of a saved-links file, replacing what the index had of it.
    bool addLinksFile(const QString& path, const Log& log, Counts* counts, QString* error);

    // The best results first, at most limit (and kMaxResults), with their snippets.
    // Entries whose file has gone are dropped on the way (unless another connection is
    // writing just then).
    // False with a plain reason when the search cannot be done; the query must be valid.
    bool search(const SearchQuery& query, int limit, QList<Result>* results, QString* error);

    // Merges the index's pieces into one, after a big reindex: smaller and faster.
    bool optimize(QString* error);
    // Entries in the index.
    qint64 entryCount() const;

private:
    struct Entry;
    bool exec(const char* sql, QString* error);
    bool put(const Entry& entry, Counts* counts, QString* error);
    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();
    bool drop(qint64 id);
    QString failure(const QString& what) const;
    sqlite3_stmt* prepare(const char* sql, QString* error);

    sqlite3* m_db = nullptr;
    QHash<const char*, sqlite3_stmt*> m_statements; // prepared once, by their SQL
};
