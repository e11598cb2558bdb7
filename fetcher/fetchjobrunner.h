#pragma once

#include <functional>
#include <memory>

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "folderlock.h"
#include "jobrecord.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "partloader.h"
#include "recordfile.h"
#include "repeatedlines.h"
#include "stylesheetreader.h"
#include "webaddress.h"

class HashedOutput;
class LoadWait;
class PageLinker;
class Webster;
struct FetchJob;

// The page loop of one fetch job, shared by the fetcher's window and its command line:
// loads every address of the job through the browser component it is given, stores each
// page that arrived in its own numbered file with an entry in the index file, pauses
// between pages, and reports what it does through its signals. It owns no window.
class FetchJobRunner : public QObject
{
    Q_OBJECT

public:
    // Asked when a file cannot be opened for output; true ends the job.
    using TerminateQuestion = std::function<bool(const QString& text)>;

    explicit FetchJobRunner(Webster* webster, QObject* parent = nullptr);

    // Runs the job; returns when it is done, skipped to its end or quit.
    void RunJob(const FetchJob& job);
    // Fetches again each page of record, the folder's job (job gives the folder and the
    // settings), asking for it only if it changed since (its ETag and Last-Modified). A
    // 304 or the same bytes leave the file alone ("unchanged"); changed bytes replace it
    // atomically, the earlier copy kept beside it under a dated name ("changed", with its
    // requisites loaded the same way); a 404 or 410 keeps the copy ("gone"). Then the
    // addresses the job did not store are fetched as a job fetches them ("new"). The
    // record and an index section say what each page was found to be; the log ends with
    // the counts. Returns as RunJob does; at Quit the record keeps what was found so far.
    void RunUpdate(const FetchJob& job, const JobRecord& record);
    bool LoadWebPage(const QString& p);
    // Waits that many real seconds on the event loop; Skip and Quit cut it short.
    void Delay(qint64 seconds);
    void WriteStatus(const QString& s, qint64 d);
    bool ServerError(const QString& httpHeader);
    // True when the page file and its index entry were both written whole.
    bool StorePage(const QString& address, const QString& directory, qint64 length, bool adjust,
                   const QString& indexName);
    // A free name "quorvel" + number + "." + extension in direct: the number is one no
    // file of the folder uses with any extension, so that numbers stay unique there.
    QString CreateFilename(const QString& direct, const QString& extension = QStringLiteral("htm"));
    bool AppToFile(const QString& fname, const QString& s);

    void setPagePause(qint64 seconds) { m_pagePause = seconds; }
    // New tries of a page the server answered 429 or 503 (2; 0 for none, kMaxRetries at
    // most); set before RunJob.
    static constexpr int kMaxRetries = 10;
    void setRetries(int retries) { m_retries = qBound(0, retries, kMaxRetries); }
    // The longest wait before a new try, in seconds, whatever the server asks.
    static constexpr qint64 kMaxServerWait = 300;
    // The wait before the first new try of a page answered 429 or 503 without a readable
    // Retry-After, in seconds (30); each later one waits twice the one before, up to
    // kMaxServerWait. Tests shorten it.
    void setBusyWait(qint64 seconds) { m_busyWait = qBound<qint64>(0, seconds, kMaxServerWait); }
    // The bounds of each page's parts, in bytes and addresses (PartLoader's defaults
    // unless set); set before RunJob.
    void setPartBounds(qint64 pageBudget, int maxParts)
    {
        m_partBudget = pageBudget;
        m_maxParts = maxParts;
    }
    // The bytes all the job's parts may take (PartLoader::kDefaultJobBudget) and the
    // seconds each page's parts may take (PartLoader::kDefaultPartsSeconds); set before RunJob.
    void setPartsBudget(qint64 bytes) { m_partsBudget = bytes; }
    void setPartsSeconds(int seconds) { m_partsSeconds = seconds; }
    // True when some part could not be written to the job's folder (logged); the job then
    // did not store all it loaded.
    bool partsNotWritten() const { return m_partsNotWritten; }
    // The title and source the job's record gives it (the index heading's); set before RunJob.
    void setJobHeading(const QString& title, const QString& source)
    {
        m_jobTitle = title;
        m_jobSource = source;
    }
    // The job's record once it has been written, else "".
    QString recordPath() const { return m_recordWritten ? m_recordPath : QString(); }
    void setTerminateQuestion(TerminateQuestion question) { m_terminateQuestion = std::move(question); }
    // Skip: the page under way is given up (what arrived of it is stored) and the pause
    // after it is cut short.
    void skip();
    // Quit: the job ends at once, nothing more is written.
    void quit();

    qint64 progressPercent() const { return m_progressPercent; }
    qint64 pagesStored() const { return m_pagesStored; }
    qint64 pagesTried() const { return m_pagesTried; }
    // Of the pages the linking pass took up: those linked (or with nothing to link), and
    // those that could not be (each logged with its reason) and stay as stored.
    qint64 pagesLinked() const { return m_pagesLinked; }
    qint64 pagesNotLinked() const { return m_pagesNotLinked; }
    // Of the pages an update checked: what it found.
    qint64 pagesUnchanged() const { return m_pagesUnchanged; }
    qint64 pagesChanged() const { return m_pagesChanged; }
    qint64 pagesGone() const { return m_pagesGone; }
    // Of the addresses the job had not stored: those the update stored.
    qint64 pagesNew() const { return m_pagesNew; }
    // The job did not start: another job holds its folder (logged).
    bool folderRefused() const { return m_folderRefused; }
    // The job's record could not be written at some point (logged): it may not say
    // everything the job did, and the job is no success.
    bool recordFailed() const { return m_recordFailed; }
    // The job's record refused an entry, being at JobRecord::kMaxRecordBytes: it no longer
    // lists all the job stored.
    bool recordFull() const { return m_record.isFull(); }
    bool isWorking() const { return m_working; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void statusWritten(const QString& text);
    // One line of the job's log.
    void logWritten(const QString& line);
    void progressShown(qint64 percent);
    // The last page is done ("Done" has been written to the status).
    void finished();

private:
    // A reply stored by this job, for linking the job's pages to each other at its end:
    // HTML pages are rewritten, the others only linked to.
    struct StoredFile {
        QString address;     // as requested
        QString pageUrl;     // where it came from after redirects
        QString path;        // the file
        QString fileName;    // the file's name in the download folder
        qint64 size = 0;     // the bytes written to it
        QByteArray charset;  // the character set the page declares, for reading its addresses
        OutputFile::Identity identity; // the file this job made, which alone is rewritten
        bool html = false;
    };

    // A document this job stored, by the normal form of its address: later addresses of
    // the same document (another fragment, another spelling) share its file.
    struct StoredDocument {
        QString path;
        QString fileName;
        QString title;
        qsizetype recordPage = -1; // its first entry in the record
    };
    // Writes the index entry of address for the file of a document stored already, with
    // the address's own fragment; true when it was written.
    bool indexStoredAgain(const QString& address, const WebAddress& parsed, const StoredDocument& document,
                          const QString& indexPath);

    // Stores the page at address as a job does: loaded (*loaded then true), in its own file
    // with its index and record entries and its requisites; or, for the document of a page
    // stored already, an entry for that file. True when stored.
    bool storeNewPage(const QString& address, const FetchJob& job, bool* loaded);
    // What RunJob and RunUpdate set up alike: the job's folder taken for this job alone,
    // its limits and part loader. False, logged and finished, when another job holds the
    // folder: nothing is written then.
    bool prepare(const FetchJob& job);
    // How a job that wrote nothing ends: finished, with no linking, no "Done" of its own.
    void endUnstarted();
    // How both end: the stored pages linked, lastLine logged (when not ""), "Done", the
    // folder indexed for search; returns early at Quit.
    void endJob(bool linkPages, const QString& lastLine);
    // Writes the page as the job stores it to output: the Original Page line where the job
    // puts it and the body, image links made absolute when adjust is set. The bytes
    // written, or -1 as soon as a write fails.
    qint64 writeStoredPage(HashedOutput* output, const QString& address, const QByteArray& page, bool html, bool adjust);
    // Replaces the file of entry (a page of the record) with the reply just loaded, whose
    // SHA-256 is received, atomically; the earlier file stays under a dated name beside it, which
    // *version gets, and entry gets the new file's fields. The record says so before the
    // file is replaced. A file that is not as the record has it (gone, changed, another
    // in its place) is left alone: the reply then goes to a new numbered file, and entry
    // names that. False, the file untouched and the reason logged, when nothing could be
    // written.
    bool storeChangedPage(JobRecord::Page* entry, const QByteArray& received, bool adjust, QString* version);
    // Writes the reply on view for address to a new numbered file with the extension of
    // its kind; on success *file is its path, *identity the file made, *written and
    // *sha256 what it holds. False, logged, when it could not be written whole.
    bool writeNewFile(const QString& address, const QByteArray& page, bool html, bool adjust, QString* file,
                      OutputFile::Identity* identity, qint64* written, QByteArray* sha256);
    // "" when the file of entry is still what the record says it is (a regular file of its
    // size and SHA-256), with *bytes (when given) holding it and *identity naming it; else
    // why not, in words.
    // Sets what the job owes entry, a new reply's file, html or not: its links and parts.
    void markOwed(JobRecord::Page* entry, bool html) const;
    QString recordedFileFault(const JobRecord::Page& entry, QByteArray* bytes, OutputFile::Identity* identity);
    // What an update owes the unchanged page of record entry k that a stopped job left
    // incomplete: its parts loaded, and a place in the linking pass.
    void completePage(qsizetype k);
    // Whether the update's index may get its section: it is an index the fetcher wrote,
    // or none yet. Logged when not.
    bool indexIsOurs(const QString& indexPath);
    // Gives entry the fields of the reply on view, written to its file as written bytes
    // with sha256; received is the SHA-256 of the reply as it came.
    void takeReply(JobRecord::Page* entry, const QByteArray& header, qint64 written, const QByteArray& sha256,
                   const QByteArray& received);
    // "Wrote N bytes to file 'PATH'" in the status and the log.
    void reportWritten(const QString& path, qint64 bytes);
    // One page of total is done: the progress shows it, then (with pause) the pause
    // between pages, which Skip cuts short.
    void pageDone(qint64 done, qint64 total, bool pause);
    // Asks for the page of entry again and settles what it is now: "unchanged" (a 304, or
    // the same bytes), "changed" (its file replaced, *version naming the earlier copy when
    // one was kept), "gone" (404, 410), or "" when it could not be checked (logged). entry
    // gets what was found.
    QString checkPage(JobRecord::Page* entry, bool adjust, QString* version);
    // The log line and the index line of a page an update checked; counts it.
    void reportChecked(const JobRecord::Page& entry, const QString& version, const QString& indexPath);
    // Gives every record entry of file the fields entry has for it.
    void setFileEntries(const JobRecord::Page& entry);
    // Gives the record entries (of one file) the fields entry has, each its own address.
    void setEntries(const QList<qsizetype>& entries, const JobRecord::Page& entry);

    // Rewrites every HTML page this job stored so that its references to the job's other
    // pages name their files and every other relative reference is absolute. Each page is
    // replaced whole or left untouched; Skip ends the pass, Quit stops it at once.
    void linkStoredPages();
    // True when the page is linked or had nothing to link; else it is left as stored and
    // the reason is logged.
    bool linkStoredPage(const PageLinker& linker, const StoredFile& page);
    bool notLinked(const StoredFile& page, const QString& reason);

    // Loads what the HTML page just stored (page, at pageUrl, in charset) needs to be shown offline
    // into quorvel_files/: its requisites, then what its style sheets import and use, wave
    // by wave, each style sheet then pointing at the stored files. Returns once every part
    // is settled, or at Skip or Quit. The page's record entry recordPage gets the files.
    void storeRequisites(const QByteArray& page, const QString& pageUrl, const QByteArray& charset, qsizetype recordPage);
    // Loads parts for the page at pageAddress, which has stored counted parts of spent bytes
    // before, and waits for them; false at Skip or Quit.
    // elapsedMs is the time the page's earlier calls took, against its parts' deadline.
    bool loadParts(const WebAddress& pageAddress, const QList<WebAddress>& parts, qint64 spent, int counted,
                   qint64 elapsedMs, QList<PartLoader::Result>* results);
    // Adds to files the stored parts the stored (already rewritten) style sheet sheetFile
    // names, and theirs in turn, depth sheets deep.
    void addSheetParts(const QString& sheetFile, QStringList* files, int depth);
    // The stored part file (relative to the folder, in quorvel_files/), read from the
    // parts folder as opened, at most one byte past the page limit; "" with error set when
    // it cannot be read.
    QByteArray readPart(const QString& file, QString* error);
    // Points the stored style sheet's references at the stored files (by name: they are in
    // the same folder) and the others at their absolute addresses.
    void rewriteStyleSheet(const QString& file);

    // Loads address as LoadWebPage does, and tries it again while the server asks to wait
    // (a 429 or 503 reply: m_retries new tries, each after the wait serverWait gives) and
    // once after a broken connection or a time-out before any byte (after the pause
    // between pages). Returns what the last LoadWebPage returned; false when Skip or Quit
    // cut a wait short.
    bool loadWithRetries(const QString& address);
    // The milliseconds to wait before new try number retry of address, which the server
    // answered with status and header: what Retry-After asks, else m_busyWait doubled for
    // each try before, never past kMaxServerWait. The wait is logged.
    qint64 serverWait(const QString& address, QByteArrayView header, int status, int retry);
    // Sleeps ms on the event loop, the status line counting the seconds left down; Skip
    // and Quit cut it short.
    void waitForServer(qint64 ms);

    // The status line of a page that is arriving, and the job's size limit on it.
    void showReceived(qint64 bytes);
    bool ending() const;
    bool reachedMax();
    void writeFailed(const QString& path, const QString& error);
    // Logs line, one of kind (a fixed text: the line itself when it has no file in it)
    // that repeats for many parts, unless that kind went past its bound; endJob says how
    // many were left out.
    void logRepeated(const QString& kind, const QString& line);
    // Writes what the job's record holds now (RecordFile: its changes, or whole when the
    // job is ending); false when it could not. A failure
    // is logged once until a write succeeds again and marks the job failed; it goes on.
    bool writeRecord(RecordFile::Write how = RecordFile::Write::Changes);
    // Logs once that the record is full, when it is.
    void tellRecordFull();
    // Takes in the folder's record from earlier jobs; one it cannot read is set aside.
    // False when it could be neither: this job then writes no record.
    bool keepEarlierRecord(const QString& directory);
    // Adds the folder's pages to the search index on another thread; what goes wrong
    // there comes back as log lines and never changes how the job ends.
    void indexForSearch();
    // Reports a file that cannot be opened; true when the job is to end.
    bool cannotOpen(const QString& path, const QString& error);

    // A style sheet stored for the job: where it came from and what it references.
    struct StoredSheet {
        WebAddress base;                              // its final address
        QList<StyleSheetReader::Reference> references; // as read from its stored bytes
        QList<WebAddress> addresses;                  // each reference resolved; invalid for none
        bool rewritten = false;
    };

    Webster* m_webster;
    bool m_requisites = false; // the job stores each page's requisites
    bool m_linkPages = false;  // the job links its pages to each other
    PartLoader* m_partLoader = nullptr;
    QHash<int, QList<PartLoader::Result>> m_partsFinished; // by the loader's page number
    int m_partsAwaited = 0;
    qint64 m_partBudget = PartLoader::kDefaultPageBudget;
    qint64 m_partsBudget = PartLoader::kDefaultJobBudget;
    int m_partsSeconds = PartLoader::kDefaultPartsSeconds;
    bool m_partsNotWritten = false;
    int m_maxParts = PartLoader::kDefaultMaxParts;                               // the loader's page number waited for
    QSet<int> m_boundsTold;                               // bounds logged for the page under way
    QHash<QString, QString> m_partFiles;                  // file (relative to the folder) by address in normal form
    QSet<QString> m_recordedParts;                        // part files the record lists
    QHash<QString, StoredSheet> m_sheets;                 // by file, relative to the folder
    QString m_directory;
    LoadWait* m_loadWait;
    TerminateQuestion m_terminateQuestion;
    qint64 m_progressPercent = 0;
    qint64 m_timeoutSeconds = 0;
    qint64 m_maxDownloadBytes = 0;
    qint64 m_originalPagePosition = 0;
    qint64 m_fileCounter = 0;
    qint64 m_pagePause = 1;
    int m_retries = 2;
    qint64 m_busyWait = 30;
    bool m_lastLoadTransient = false; // the last LoadWebPage lost its connection or timed out
    bool m_lastLoadCut = false;       // the last LoadWebPage stopped at the size limit
    QByteArray m_askEtag;             // validators each load of the page under way sends
    QByteArray m_askLastModified;
    QHash<QString, QString> m_keptPages; // an update's pages by address: their files, for linking
    qint64 m_pagesUnchanged = 0;
    qint64 m_pagesChanged = 0;
    qint64 m_pagesGone = 0;
    qint64 m_pagesNew = 0;
    qint64 m_pagesStored = 0;
    qint64 m_pagesTried = 0;
    qint64 m_pagesLinked = 0;
    qint64 m_pagesNotLinked = 0;
    bool m_skipRequested = false;
    bool m_working = false;
    bool m_finished = false;
    bool m_quitting = false;
    QString m_loadingAddress;
    QList<StoredFile> m_storedFiles;
    QHash<QString, StoredDocument> m_storedDocuments;
    // Numbers of "quorvelN.*" names in the folder when the job began.
    QSet<qint64> m_numbersTaken;
    bool m_numbersRead = false;
    JobRecord m_record;
    std::unique_ptr<RecordFile> m_recordFile; // m_record in m_folder
    QString m_recordPath;
    QString m_jobTitle;
    QString m_jobSource;
    QElapsedTimer m_recordClock; // since the record was last written
    bool m_recordWritten = false;
    bool m_recordFailing = false;
    bool m_recordOff = false; // the folder's record could not be read nor set aside
    bool m_recordFailed = false;
    FolderLock m_folderLock;
    std::shared_ptr<OutputFolder> m_folder; // the job's folder, opened once

    bool m_folderRefused = false;
    bool m_recordFullTold = false;
    RepeatedLines m_repeated; // lines that repeat for many parts
    qsizetype m_storedEntry = -1; // the record entry of the page StorePage stored last; -1 for none
};
