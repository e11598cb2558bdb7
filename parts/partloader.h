#pragma once

#include <map>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "htmlreply.h"
#include "outputfolder.h"
#include "transfer.h"

class WebAddress;

// Loads what stored pages need to be shown offline (pictures, style sheets, fonts: their
// parts) into the job's folder "quorvel_files" (or the folder Settings::partsName), as a browser loads a page's parts: all at
// once on the libcurl multi handle, at most six at a time per host and sixteen in all,
// each written to disk as it arrives. An address is stored once per job however many
// pages use it, and so is a final address: a part whose redirects lead to an address
// asked or reached already shares that one's file, and the server is not asked again.
// A part on another site than its page (Site::same) goes without cookies.
class PartLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kDefaultPageBudget = 50 * 1024 * 1024;
    static constexpr int kDefaultMaxParts = 1000;
    static constexpr int kPerHost = 6;
    // Across all hosts: a page of pictures on a thousand hosts holds no more sockets.
    static constexpr int kAtOnce = 16;
    static constexpr qint64 kDefaultJobBudget = qint64(1024) * 1024 * 1024;
    static constexpr int kDefaultPartsSeconds = 120;

    struct Settings {
        QString folder; // the job's folder; the parts go into its partsName
        QString partsName = QStringLiteral("quorvel_files"); // a folder's name, never a path
        // The job's folder as its job opened it, when it did: "quorvel_files" is then made
        // and opened in that one, whatever became of folder's name since.
        std::shared_ptr<const OutputFolder> jobFolder;
        QString proxy;  // "host:port" or "host"; "" for a direct connection
        int timeoutSeconds = 30;
        qint64 maxFileBytes = Transfer::kMaxPageBytes; // per part, decoded
        qint64 pageBudget = kDefaultPageBudget;        // bytes of all of a page's parts
        int maxParts = kDefaultMaxParts;               // addresses per page
        qint64 jobBudget = kDefaultJobBudget;          // bytes of every part this loader writes
        int partsSeconds = kDefaultPartsSeconds;       // a page's parts are settled within this
    };

    enum class Outcome {
        Stored,
        Refused,        // not an http or https address: never read
        ServerError,    // the server answered with a status other than 2xx
        Unreachable,    // the server could not be reached, or the reply broke off
        TimedOut,       // no answer, or a stalled one, within the time-out
        Failed,         // any other failure of the load
        NotWritten,     // the file could not be written
        PastFileLimit,  // larger than the size limit per file
        PastPageBudget, // would take the page past its budget of bytes
        PastCountLimit, // past the page's count limit
        PastJobBudget,  // would take the job past its budget of bytes
    };

    struct Result {
        QString address;      // as asked, in normal form
        QString finalAddress; // after redirects; "" when never loaded
        QString fileName;     // relative to the job's folder, "quorvel_files/logo.png"; "" when not stored
        QByteArray mediaType; // small letters, no parameters
        qint64 size = 0;
        QByteArray sha256; // in hex
        QByteArray etag;   // as sent; "" when not sent
        QByteArray lastModified;
        int status = 0; // the final reply's status; 0 without one
        Outcome outcome = Outcome::Failed;
        QString reason; // why it was not stored, in words; "" when stored
        bool unchanged = false; // stored earlier (see Known) and not changed since: fileName is that file
        QList<Transfer::Hop> hops; // the requests sent and replies received, redirects first
        bool decoded = false;      // the file holds the body decoded of its content coding
        bool cut = false;          // the body stopped at the size limit
        bool isStored() const { return outcome == Outcome::Stored; }
    };

    // A part an earlier job stored, which an update asks for only if it changed since.
    struct Known {
        QString fileName;          // relative to the job's folder
        QByteArray etag;           // validators as the record has them
        QByteArray lastModified;
        QByteArray receivedSha256; // of the bytes as they came, 32 bytes
        qint64 size = 0;
        QByteArray mediaType;
    };
    // Before loadPage: address (in normal form) was stored as known says. Its request then
    // carries the validators, and a 304 reply or the same bytes as before leave the file
    // as it is, the result naming it with unchanged set; changed bytes go to a new file.
    // A known file that is no longer in the folder, or no longer a regular file of the
    // size known, is loaded as any part: without validators, into a new file.
    void addKnown(const QString& address, const Known& known) { m_known.insert(address, known); }

    // A reply received already for address, as a renderer loaded it for the page: the
    // next loadPage that asks for the address stores status, header and body as it
    // stores a loaded part (under the same bounds and names) and asks no server for it.
    // Taken once; clearReceived() drops those no page asked for. hop, what crossed the
    // wire for it as far as it is known, becomes the result's one hop.
    void addReceived(const WebAddress& address, int status, const QByteArray& header, const QByteArray& body,
                     const Transfer::Hop& hop = {});
    void clearReceived() { m_received.clear(); }

    // TimeLimit: the page's parts still loading at its deadline were stopped. JobBudget is
    // told once for the loader, for the page that first met it.
    enum class Bound { FileSize, PageBudget, PartCount, TimeLimit, JobBudget };

    explicit PartLoader(const Settings& settings, QObject* parent = nullptr);
    // Stops every load and removes every file not yet whole.
    ~PartLoader() override;

    // Starts loading the parts of the page at page (sent as Referer) and returns the page's
    // number for pageFinished. Each distinct address gets one result, in the order asked;
    // those already stored for the job are not loaded again. pageFinished never comes
    // before this returns. spent is what the page's earlier calls stored (the parts its
    // style sheets use come in later calls): it counts against the page's budget, as
    // counted earlier parts count against its count limit, and elapsedMs, the time those
    // calls took, against its Settings::partsSeconds. Parts not settled by then are stopped,
    // their files not yet whole removed, and come back as TimedOut.
    int loadPage(const WebAddress& page, const QList<WebAddress>& parts, qint64 spent = 0, int counted = 0,
                 qint64 elapsedMs = 0);

    // The job's "quorvel_files", made when missing and opened once, before the first load
    // starts: every part's file is made, named and removed through it, and the parts'
    // files are to be read and replaced through it too, whatever becomes of the folder's
    // name meanwhile. Null with the reason when it could not be opened.
    const OutputFolder* partsFolder(QString* error);

    // The most body bytes this loader held in memory at once for one part: the piece being
    // written and what the file still buffers. For tests that a reply is never held whole.
    qint64 mostBytesHeld() const { return m_mostHeld; }
    // The most transfers this loader had under way at once, for tests of kAtOnce.
    int mostAtOnce() const { return m_mostAtOnce; }
    // How many loads this loader has asked of servers so far (redirects count again).
    int loadsStarted() const { return m_loadsStarted; }

    static constexpr qsizetype kMaxValidatorLength = HtmlReply::kMaxValidatorLength;
    // HtmlReply::validator: a part's validators are read as a page's are.
    static QByteArray validator(QByteArrayView header, QByteArrayView name);

    // "1.4 MB", "12 KB", "900 bytes": sizes as the summaries give them.
    static QString sizeText(qint64 bytes);
    // Why a part was not stored, in a word or two for a summary: the status number of a
    // server's error, "time-out", "unreachable", "not written", "too large" and the like.
    static QString shortReason(const Result& result);
    // "2 not stored: 404 (1), time-out (1)"... for the parts of results not stored: their
    // count, then each short reason once with its count, in the order met, the first eight
    // at most; "" when every one was stored.
    static QString notStoredText(const QList<Result>& results);

Q_SIGNALS:
    // A part of page did not fit bound and was left out; once per page and bound.
    void boundReached(int page, PartLoader::Bound bound, const QString& message);
    // Every part of page is stored or has failed. summary reads "Stored 23 parts, 1.4 MB".
    // A handler must not delete the loader but for deleteLater().
    void pageFinished(int page, const QList<PartLoader::Result>& results, const QString& summary);

private:
    struct Entry;
    struct Page;
    struct Received {
        int status = 0;
        QByteArray header;
        QByteArray body;
        Transfer::Hop hop;
    };

    Entry* entryFor(const QString& key, const WebAddress& address);
    // Sets where entry is asked next, and the host it counts against.
    static void aim(Entry* entry, const WebAddress& address);
    // entry's load ended in a redirect to target: shares what an entry of target has or
    // will have, else asks target itself. False when the redirect is not followed.
    bool redirect(Entry* entry, const QString& target, Result* refused);
    // entry waits for leader's result, or takes it now when leader has one.
    void follow(Entry* entry, Entry* leader);
    // Gives entry the result of leader for its own address and settles its pages.
    void takeShared(Entry* entry, const Entry* leader);
    // Every follower of leader takes its result (leader Done), or loads on its own.
    void settleFollowers(Entry* leader);
    void queue(Entry* entry);
    // Starts what the hosts' free places allow.
    void startQueued();
    void start(Entry* entry);
    // Stores the reply received already for entry, in place of a load, and settles it.
    void storeReceived(Entry* entry, const Received& reply);
    // From inside libcurl: writes a piece of entry's body; false stops its transfer.
    bool takePiece(Entry* entry, QByteArrayView piece);
    bool openTemporary(Entry* entry);
    void onFinished(Entry* entry);
    // Gives the finished file its name in the folder; false with the reason.
    bool nameFile(Entry* entry, const QString& extension, QString* reason);
    void dropTemporary(Entry* entry);
    // Whether the file known names is still in the folder as the record has it.
    bool isIntact(const Known& known);
    // Gives page the result of entry's load, counting a stored part against its budget.
    void settle(Page* page, Entry* entry);
    void setResult(Page* page, const QString& key, const Result& result);
    void refuseForBudget(Page* page, const QString& key);
    void tellBound(Page* page, Bound bound);
    // The deadline of page: whatever it still waits for is settled as TimedOut; a load
    // only it waits for is stopped, one others wait for goes on for them.
    void onDeadline(int page);
    // Ends entry's transfer under way and removes its file not yet whole.
    void stopLoad(Entry* entry);
    // Settles every page waiting for entry with a refusal for the job's budget.
    void refuseForJobBudget(Entry* entry);
    void scheduleFinish();
    // Reports every page with nothing left to settle.
    void finishPages();

    Settings m_settings;
    QString m_partsFolder;
    QString m_folderError;
    OutputFolder m_parts;
    bool m_partsOpened = false; // tried already: it is opened once, whatever the outcome
    std::map<QString, std::unique_ptr<Entry>> m_entries;
    std::map<int, std::unique_ptr<Page>> m_pages;
    QList<Entry*> m_queue;
    QHash<QString, int> m_running;    // transfers under way per host
    int m_runningAll = 0;             // and on all hosts
    int m_mostAtOnce = 0;
    int m_loadsStarted = 0;
    qint64 m_jobUsed = 0;     // bytes of the parts this loader stored
    qint64 m_jobArriving = 0; // bytes arriving in loads under way
    bool m_jobBudgetTold = false;
    QHash<QString, int> m_nextNumber; // the next number to try for a name taken before
    QHash<QString, Known> m_known;    // by address in normal form
    QHash<QString, Entry*> m_byFinal; // the entry that loads or loaded an address reached by redirects
    QHash<QString, Received> m_received; // by address in normal form
    int m_lastPage = 0;
    qint64 m_mostHeld = 0;
    bool m_finishQueued = false;
};

Q_DECLARE_METATYPE(PartLoader::Result)
Q_DECLARE_METATYPE(PartLoader::Bound)
