#pragma once

#include <utility>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class OutputFolder;
class QJsonObject;
struct FetchJob;

// The job's record, quorvel-job.json beside its index (docs/job-record.md): what the job
// was and every page it stored, with each file's size and SHA-256, as JSON. Built in
// memory page by page; each page's text is made once, so that writing the whole record
// again after every page costs little more than its bytes. A page is kept as that text
// alone and read back from it when asked for: a record of many pages takes little more
// memory than its file.
class JobRecord
{
public:
    // The record's file name in the download folder.
    static const QString kFileName;
    // The format's version; files beside pages (parts) come without changing it.
    static constexpr int kVersion = 1;
    // ETag and Last-Modified values longer than this are not kept.
    static constexpr qsizetype kMaxValidatorLength = 256;

    // An earlier copy of a page kept when a later check found it changed.
    struct Version {
        QString file; // relative to the folder
        QDateTime stored;
        qint64 size = 0;
        QByteArray sha256; // 32 bytes
    };

    // Where a web archive of the folder holds the latest response record of a page or
    // part: its record id ("<urn:uuid:...>"), date, WARC file and payload digest.
    struct WarcRecord {
        QByteArray id;          // "" when no archive holds one
        QDateTime date;
        QString file;           // a plain name in the folder
        QByteArray payloadDigest; // "sha256:<base32>"
    };

    struct Page {
        QString address;        // as the job listed it
        QString finalAddress;   // where it came from after redirects
        QString file;           // relative to the folder
        QByteArray mediaType;   // as the server named it, "" without
        qint64 size = 0;
        QByteArray sha256;      // 32 bytes
        QDateTime stored;
        QByteArray etag;        // "" when the server sent none (or none worth keeping)
        QByteArray lastModified;
        QStringList parts;      // files of quorvel_files/ the page needs
        QByteArray receivedSha256; // of the bytes as they came, before anything was added or linked
        // What the last update found: "changed", "unchanged" or "gone"; "" before any.
        QString state;
        QDateTime checked;      // when the last update asked for it
        QDateTime goneSince;    // when an update first found it gone
        QList<Version> versions; // earlier copies, oldest first
        QByteArray charset;     // the character set an HTML page declares, "" for none
        // False while the job still owes the page its links to the job's files, or its
        // parts: a job stopped early, and completed by the next update.
        bool linked = true;
        bool partsStored = true;
        bool cut = false;       // stored cut at the job's size limit
        WarcRecord warc;        // its latest response record, when the job keeps an archive
        // How an HTML page's scripts were stored: "run" (the page as they left it),
        // "keep" or "drop"; "" for other replies and in records from before.
        QString scripts;
    };

    // How the job fetched its pages, so that an update fetches them the same way. The
    // defaults are the delivered settings: the command line's, and those of a record
    // written before settings were kept.
    struct Settings {
        qint64 timeoutSeconds = 30;
        qint64 maxDownloadBytes = 1000000;
        qint64 originalPagePosition = 1; // 0 top, 1 bottom, 2 none
        bool adjustImageLinks = true;
        bool linkPages = true;
        bool storeRequisites = true;
        // A job from before these kept its pages' scripts as they came, and no archive.
        QString scripts = QStringLiteral("keep"); // "run", "keep" or "drop"
        bool warc = false;
        // Sets these on job; its folder, proxy and addresses stay.
        void applyTo(FetchJob* job) const;
        static Settings of(const FetchJob& job);
    };

    // The job: its title and source as the index's heading has them, its index file's
    // name in the folder, and its start.
    void setJob(const QString& title, const QString& source, const QString& indexFileName, const QDateTime& started);
    void setSettings(const Settings& settings)
    {
        m_settings = settings;
        m_headBytes = -1;
        m_headingChanged = true;
    }
    const Settings& settings() const { return m_settings; }
    // When the job's pages were last checked again; not valid before.
    void setUpdated(const QDateTime& when)
    {
        m_updated = when;
        m_headBytes = -1;
        m_headingChanged = true;
    }
    // The web archives of the folder's jobs and updates (plain names in the folder), oldest
    // first, and its WACZ; a name is added once.
    void addWarcFile(const QString& name);
    const QStringList& warcFiles() const { return m_warcFiles; }
    // The web archives the earlier jobs kept (see keepEarlierJobs) and this one's, each once,
    // oldest first: what the folder's WACZ packs.
    QStringList allWarcFiles() const;
    void setWacz(const QString& name);
    const QString& wacz() const { return m_wacz; }
    const QString& title() const { return m_title; }
    const QString& source() const { return m_source; }
    const QString& indexFileName() const { return m_index; }
    // Adds the page's entry; false, adding nothing and the record then full, when it
    // would take the record past what a reader takes (see isFull).
    bool addPage(const Page& page);
    // Replaces the k-th page's entry; false, the entry as it was, when the new one would
    // not fit.
    bool setPage(qsizetype k, const Page& page);
    // A file of quorvel_files/ stored for the job (a picture, a style sheet), added once
    // however many pages need it; its parts are not written. False as addPage.
    bool addPart(const Page& part);
    qsizetype partCount() const { return m_parts.size(); }
    const Page& part(qsizetype k) const { return m_parts.at(k); }
    // Every page or part stored in file (relative to the folder) now has that size and
    // hash; an entry that would no longer fit keeps its old ones.
    void updateFile(const QString& file, qint64 size, const QByteArray& sha256);
    // Every page and part stored in file has its latest response record in warc now; an
    // entry that would no longer fit keeps what it had.
    void setWarc(const QString& file, const WarcRecord& warc);
    // The parts stored in file (relative to the folder), as entriesOf the pages.
    QList<qsizetype> partEntriesOf(const QString& file) const { return m_partsByFile.value(file); }
    // The k-th page needs these files of quorvel_files/ (relative to the folder), unless
    // they would not fit; its parts are then stored.
    void setParts(qsizetype k, const QStringList& parts);
    // Every page stored in file is linked to the job's files now.
    void markLinked(const QString& file);
    qsizetype pageCount() const { return m_pageJson.size(); }
    // The k-th page's entry, read back from its text: times to the second, in UTC.
    Page page(qsizetype k) const;
    // The pages stored in file (relative to the folder), in the record's order; none for
    // a file no page is stored in. Kept as pages are added and replaced.
    QList<qsizetype> entriesOf(const QString& file) const { return m_pagesByFile.value(file); }

    // The addresses of the job still to come, in its order: none stored yet. Those past
    // what fits in the record are left out of it (the record is then full).
    void setAddresses(const QStringList& addresses);
    // The first address to come is under way: the record no longer lists it, so a record
    // written once it is stored is exact. One that was not stored is given back with
    // addFailed, and listed after those that failed before it, unless it would not fit.
    void takeAddress();
    void addFailed(const QString& address);
    // What the job has not stored: the addresses that failed, then those it has not come
    // to (a job stopped half way). An update asks for them as new pages.
    QStringList notStored() const;

    // The whole record as UTF-8 JSON, one page a line.
    QByteArray toJson() const;
    // The size of toJson(), counted as the record grows rather than made.
    qint64 writtenSize() const;

    // A record file larger than this is not read as the folder's earlier jobs, nor by an
    // update; the record never grows past it.
    static constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
    // Of kMaxRecordBytes, what entries leave for the heading to grow by (an update's time).
    static constexpr qint64 kHeadingRoom = 64 * 1024;
    // The bound this record keeps to and reads within: kMaxRecordBytes, or (for tests) less.
    void setMaxBytes(qint64 bytes) { m_maxBytes = qBound<qint64>(2 * kHeadingRoom, bytes, kMaxRecordBytes); }
    qint64 maxBytes() const { return m_maxBytes; }
    // An entry (page, part, earlier copy, address) was refused since it would have taken
    // the record past maxBytes(): the record no longer lists all the job did.
    bool isFull() const { return m_full; }
    // Keeps the jobs of existing, the text of the record the folder had before this job
    // (that job and the earlier ones it kept), so that the record says what every job of
    // the folder stored, as the index does. False, keeping nothing, when existing is no
    // record of this format.
    bool keepEarlierJobs(const QByteArray& existing);
    qsizetype earlierJobCount() const { return m_earlierJobs.size(); }

    // Takes existing, the folder's record, as the job to update: its heading, settings,
    // pages and requisites become this record's, its earlier jobs stay earlier jobs. A page
    // or part whose file is no plain name in the folder (or in quorvel_files/ for a part), or
    // whose fields are not of their types, is refused with the whole record. False with a
    // reason in error, keeping nothing.
    bool readJob(const QByteArray& existing, QString* error);
    // For a reader of the pages alone (the search): a record that names no index file, or
    // none an update would take, is read all the same, its index then "".
    void setPagesOnly(bool pagesOnly) { m_pagesOnly = pagesOnly; }
    // readJob on the record in folder (a path ending in "/"), read without following a link,
    // with the journal a stopped job left beside it applied (see applyJournal).
    bool readFolder(const QString& folder, QString* error);
    // The same in folder, opened already.
    bool readFolder(const OutputFolder& folder, QString* error);
    // Applies the journal beside the record in folder, when there is one, to this record
    // as readJob read it from record, the record file's bytes.
    void applyFolderJournal(const OutputFolder& folder, const QByteArray& record);
    // Why the journal beside the record last read was not applied, or not to its end; ""
    // when it was, or there was none.
    const QString& journalNote() const { return m_journalNote; }
    // The pages of the k-th earlier job (oldest first) and its title: each entry that
    // names a file as readJob takes it, the others left out.
    QList<Page> earlierPages(qsizetype k, QString* title) const;

    // The journal's file name beside the record, and the bound it is read within.
    static const QString kJournalName;
    static constexpr qint64 kMaxJournalBytes = kMaxRecordBytes;
    // The journal's first line: it follows the record whose bytes have recordSha256, when
    // failedCount of its notStored are addresses that failed (the rest still to come).
    static QByteArray journalHeading(const QByteArray& recordSha256, qsizetype failedCount);
    // Applies journal, the lines takeChanges made after a journalHeading, to this record as
    // read from the file of recordSha256; a journal of another record is left out whole,
    // a torn last line is ignored, and so is every line from one that does not read
    // (journalNote says why). Applying only ever makes the record the journal's writer
    // had, so reading a folder twice gives the same.
    void applyJournal(QByteArrayView journal, const QByteArray& recordSha256);
    // What changed since the record was last written whole or its changes taken, as
    // journal lines (each a JSON object, ending in a line break); the changes are then
    // taken. Each entry changed is written once, as it is now.
    QByteArray takeChanges();
    // The record was written whole: what changed before is in it.
    void clearChanges();
    // Something changed that only a whole record can say (the job, its addresses or earlier
    // jobs set anew): the next write is to be whole.
    bool wholeNeeded() const { return m_wholeNeeded; }
    // Of notStored(), how many failed (the rest are still to come).
    qsizetype failedCount() const { return m_failed.size(); }
    // The files the pages are stored in, each once.
    qsizetype fileCount() const;
    // What an update asks for: each file once, and each address not stored.
    qsizetype updateCount() const { return fileCount() + notStored().size(); }

    // The value of the last field called name (any letter case) of header, an HTTP reply
    // header: trimmed, and only when it is 1 to kMaxValidatorLength printable ASCII
    // characters; "" otherwise. For ETag and Last-Modified, which say nothing secret.
    static QByteArray validator(QByteArrayView header, QByteArrayView name);

private:
    static QByteArray pageJson(const Page& page, bool withParts = true);
    // The entry pageJson made, as it was given to it.
    static Page pageOf(const QByteArray& json, bool withParts);
    // Entry k of a list now stored in file, no longer in before ("" for a new entry).
    static void moveEntry(QHash<QString, QList<qsizetype>>* byFile, qsizetype k, const QString& before, const QString& file);
    // The heading as toJson begins with it, without its closing brace.
    QByteArray headingJson() const;
    // True when the record may grow by bytes; else false, and the record is full.
    bool makeRoom(qint64 bytes);
    qint64 m_maxBytes = kMaxRecordBytes;
    // An address as notStored writes it, with the comma after it.
    static qint64 addressBytes(const QString& address);
    // The entry as pageJson writes it; false for one that is not.
    static bool readPage(const QJsonObject& object, bool part, Page* page);
    // Takes the heading's fields from job, a record's object; false with the reason when
    // its index is no name in the folder.
    bool readHeading(const QJsonObject& job, QString* error);
    // Replaces the k-th part's entry, as setPage a page's.
    bool setPart(qsizetype k, const Page& part);
    // Applies one journal line; false when it does not read or does not follow.
    bool applyLine(QByteArrayView line);

    QString m_title;
    QString m_source;
    QString m_index;
    QDateTime m_started;
    QDateTime m_updated;
    Settings m_settings;
    QStringList m_warcFiles;
    QString m_wacz;
    QList<QByteArray> m_pageJson; // pageJson of each page, kept as it was made
    QStringList m_pageFiles;      // each page's file, shared with m_pagesByFile's keys
    QHash<QString, QList<qsizetype>> m_pagesByFile; // the pages of each file, in order
    QList<Page> m_parts;
    QList<QByteArray> m_partJson;
    QHash<QString, QList<qsizetype>> m_partsByFile;
    QStringList m_failed;    // addresses done but not stored, in the job's order
    QStringList m_toCome;    // the job's addresses from m_nextAddress on are still to come
    qsizetype m_nextAddress = 0;
    QList<QByteArray> m_earlierJobs; // each earlier job's object, compact, oldest first
    mutable qint64 m_headBytes = -1; // headingJson's size; -1 until it is counted again
    qint64 m_entryBytes = 0;   // every entry and earlier job as toJson writes it, with ",\n"
    qint64 m_addressBytes = 0; // the addresses notStored lists, each with its comma
    bool m_full = false;
    // What changed since the record was written whole or its changes taken.
    QList<qsizetype> m_changedPages;
    QList<qsizetype> m_changedParts;
    QList<std::pair<bool, QString>> m_addressChanges; // true: taken, false: failed
    QStringList m_changedFiles; // files updateFile changed, in order, each once
    QHash<QString, std::pair<qint64, QByteArray>> m_fileChanges; // their last size and hash
    QStringList m_linkedFiles;  // files markLinked marked
    bool m_headingChanged = false;
    bool m_wholeNeeded = true;
    bool m_pagesOnly = false;
    QString m_journalNote;
};
