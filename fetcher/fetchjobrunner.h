#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "folderlock.h"
#include "jobcontrol.h"
#include "jobrecord.h"
#include "pageload.h"

class LinkPass;
class OutputFolder;
class PageCheck;
class PageParts;
class PageRender;
class PageStore;
class RecordSink;
class SearchIndexSink;
class StoredReplySink;
class WarcSink;
class Webster;
struct FetchJob;

// The page loop of one fetch job, shared by the fetcher's window and its command line:
// loads every address of the job through the browser component it is given, stores each
// page that arrived in its own numbered file with an entry in the index file, pauses
// between pages, and reports what it does through its signals. It owns no window.
// It keeps the order of a job and of an update; each step is a stage of its own (the
// page load, the page scripts, the page store, the parts, the page check, the linking pass), each stored
// reply is told to the sinks (the record, the search index), and all of them ask the
// job control whether to stop.
class FetchJobRunner : public QObject
{
    Q_OBJECT

public:
    // Asked when a file cannot be opened for output; true ends the job.
    using TerminateQuestion = JobControl::TerminateQuestion;

    explicit FetchJobRunner(Webster* webster, QObject* parent = nullptr);
    ~FetchJobRunner() override;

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
    void RunUpdate(const FetchJob& job, const JobRecord& earlier);
    // The pause between pages, in seconds (1); it may change while the job runs.
    void setPagePause(qint64 seconds) { m_control->setPagePause(seconds); }
    // New tries of a page the server answered 429 or 503 (2; 0 for none, kMaxRetries at
    // most); set before RunJob.
    static constexpr int kMaxRetries = PageLoad::kMaxRetries;
    void setRetries(int retries) { m_load->setRetries(retries); }
    // The longest wait before a new try, in seconds, whatever the server asks.
    static constexpr qint64 kMaxServerWait = PageLoad::kMaxServerWait;
    // The wait before the first new try of a page answered 429 or 503 without a readable
    // Retry-After, in seconds (30); each later one waits twice the one before, up to
    // kMaxServerWait. Tests shorten it.
    void setBusyWait(qint64 seconds) { m_load->setBusyWait(seconds); }
    // The bounds of each page's parts, in bytes and addresses (PartLoader's defaults
    // unless set); set before RunJob.
    void setPartBounds(qint64 pageBudget, int maxParts);
    // The bytes all the job's parts may take (PartLoader::kDefaultJobBudget) and the
    // seconds each page's parts may take (PartLoader::kDefaultPartsSeconds); set before RunJob.
    void setPartsBudget(qint64 bytes);
    void setPartsSeconds(int seconds);
    // The Chromium that runs the pages' scripts ("" looks on PATH), as the command line or
    // Quorvel named it; set before RunJob.
    void setChromium(const QString& program);
    const QString& chromium() const { return m_chromium; }
    // True when some part could not be written to the job's folder (logged); the job then
    // did not store all it loaded.
    bool partsNotWritten() const;
    // The title and source the job's record gives it (the index heading's); set before RunJob.
    void setJobHeading(const QString& title, const QString& source)
    {
        m_jobTitle = title;
        m_jobSource = source;
    }
    // The job's record once it has been written, else "".
    QString recordPath() const;
    void setTerminateQuestion(TerminateQuestion question) { m_control->setTerminateQuestion(std::move(question)); }
    // Skip: the page under way is given up (what arrived of it is stored) and the pause
    // after it is cut short.
    void skip() { m_control->skip(); }
    // Quit: the job ends at once, nothing more is written.
    void quit() { m_control->quit(); }

    qint64 progressPercent() const { return m_progressPercent; }
    qint64 pagesStored() const { return m_pagesStored; }
    qint64 pagesTried() const { return m_pagesTried; }
    // Of the pages the linking pass took up: those linked (or with nothing to link), and
    // those that could not be (each logged with its reason) and stay as stored.
    qint64 pagesLinked() const;
    qint64 pagesNotLinked() const;
    // Of the pages an update checked: what it found.
    qint64 pagesUnchanged() const;
    qint64 pagesChanged() const;
    qint64 pagesGone() const;
    // Of the addresses the job had not stored: those the update stored.
    qint64 pagesNew() const { return m_pagesNew; }
    // The job did not start: another job holds its folder (logged).
    bool folderRefused() const { return m_folderRefused; }
    // The job's record could not be written at some point (logged): it may not say
    // everything the job did, and the job is no success.
    bool recordFailed() const;
    // The job's record refused an entry, being at JobRecord::kMaxRecordBytes: it no longer
    // lists all the job stored.
    bool recordFull() const;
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
    // Stores the page at address as a job does: loaded (*loaded then true), in its own file
    // with its index and record entries and its requisites; or, for the document of a page
    // stored already, an entry for that file. True when stored.
    bool storeNewPage(const QString& address, const QString& indexPath, bool* loaded);
    // What RunJob and RunUpdate set up alike: the job's folder taken for this job alone
    // and opened once, its limits, and the stages set up for it. False, logged and
    // finished, when another job holds the folder: nothing is written then.
    bool takeFolderAndSetUp(const FetchJob& job);
    // How a job that wrote nothing ends: finished, with no linking, no "Done" of its own.
    void endUnstarted();
    // How both end: the stored pages linked, lastLine logged (when not ""), the web
    // archive packed and linked from the index, "Done", the sinks told; returns early at Quit.
    void endJob(bool linkPages, const QString& lastLine);
    // One page of total is done: the progress shows it, then (with pause) the pause
    // between pages, which Skip cuts short.
    void showProgressAndPause(qint64 done, qint64 total, bool pause);
    // The pages of record an update asks for again: each file once, through its first
    // entry; the numbers of every file of record are kept from new files.
    QList<qsizetype> pagesToCheck();
    // Checks the page of record entry k as an update does, and what it found goes to
    // every entry of its file; false at Quit, the record written.
    bool checkPage(qsizetype k, const QString& indexPath);

    Webster* m_webster;
    JobControl* m_control;
    PageLoad* m_load;
    std::unique_ptr<PageRender> m_render;
    std::unique_ptr<RecordSink> m_record;
    std::unique_ptr<SearchIndexSink> m_searchIndex;
    std::unique_ptr<WarcSink> m_warc; // idle unless the job keeps a web archive
    // Told of every reply stored, in this order.
    QList<StoredReplySink*> m_sinks;
    std::unique_ptr<LinkPass> m_linkPass;
    std::unique_ptr<PageStore> m_store;
    PageParts* m_parts;
    std::unique_ptr<PageCheck> m_check;
    bool m_requisites = false; // the job stores each page's requisites
    qint64 m_progressPercent = 0;
    QString m_jobTitle;
    QString m_jobSource;
    QString m_chromium;
    qint64 m_quietMs = 0; // the last page's render ended with this long without a request
    qint64 m_pagesNew = 0;
    qint64 m_pagesStored = 0;
    qint64 m_pagesTried = 0;
    bool m_working = false;
    bool m_finished = false;
    bool m_folderRefused = false;
    FolderLock m_folderLock;
    std::shared_ptr<OutputFolder> m_folder; // the job's folder, opened once
    QString m_directory;
    QString m_indexPath; // the index the job or update writes to
};
