#pragma once

#include <functional>

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>

#include "fetchrequest.h"

class DdeServer;

// Fetch Pages without its window: writes the job's header into the index file, finds
// and starts the fetcher, and hands it the fetch request over the conversation with
// the "started" / "done" handshake. Every failure is reported in a message box.
class FetchHandoff
{
public:
    enum class Result {
        NoLinks,          // "No links to fetch": the caller puts the focus on the list
        FieldHasBar,      // a text field holds "|"; nothing written, nothing started
        TooLong,          // the request is longer than a message carries; nothing written
        NoFetcher,
        FolderInUse,      // another job writes into the folder; nothing written, nothing started
        IndexFileFailed,
        StartFailed,
        NoStart,          // no "started" in time; the request was not sent
        NoDone,           // no "done" in time; the request stays in the item
        Done,
    };

    struct Job {
        QString directory;        // as the directory list shows it
        FetchOptions options;
        QStringList rows;         // every row of the links list, top to bottom
        QString fetcherProgram;   // the stored FetcherProgram
        QString chromium;         // the settings' Chromium, handed on as --chromium; "" for none
        QString programDir;       // where "/fetcher" is looked for otherwise: beside the main program
        QString currentDir;       // and then here
        QString pageTitle;        // of the page on view
        QString pageUrl;
        QDateTime when;           // the time in the header; now when not valid
        QRect asking;             // the frame of the window that asks, which the fetcher's opens beside
    };

    static constexpr int kReplySeconds = 10;

    // server must outlive the hand-off; it is made to listen if it does not yet.
    explicit FetchHandoff(DdeServer* server);

    // Told the path actually used when it differs from the stored one.
    std::function<void(const QString& path)> storeFetcherProgram;
    // False while the handshake runs (Fetch Pages and Done), true after it on every path.
    std::function<void(bool enabled)> setCommandsEnabled;
    // How long each of the two waits lasts.
    int replySeconds = kReplySeconds;

    Result run(const Job& job);
    // The request of the last run.
    QString request() const { return m_request; }
    // The fetcher started by the last run.
    QString fetcherPath() const { return m_fetcher; }

    // True as soon as the item's text is exactly word; false after limitSeconds whole
    // clock seconds (also across midnight). Window events are processed meanwhile.
    bool WaitForReply(const QString& word, int limitSeconds = kReplySeconds);

    // fetcherProgram when it names a file that is not empty, else programDir + "/fetcher"
    // when that is such a file (a moved or installed copy finds its own), else
    // currentDir + "/fetcher" when that is one, else "".
    static QString FindFetcher(const QString& fetcherProgram, const QString& programDir, const QString& currentDir);
    // The job's header block for the index file (CR LF between lines, no final line end).
    static QString IndexHeader(const QString& title, const QString& url, const QDateTime& when);
    // The title and address of the last header block IndexHeader wrote into text (the end
    // of an index file), decoded; false, leaving both alone, when text holds none whole.
    static bool ReadIndexHeader(const QString& text, QString* title, QString* url);
    // True when start, the first bytes of a file, are those IndexHeader writes first: the
    // file began as an index of the fetcher's.
    static bool BeginsAsIndex(QByteArrayView start);
    // Date and time in the system's short date form, then the time with seconds.
    static QString GeneralDate(const QDateTime& when);
    static QString IndexFilePath(const QString& directory, const QString& indexFileName);
    // Starts program on its own, with QUORVEL_DDE_SOCKET = socketPath in its environment,
    // and QUORVEL_FETCHER_BESIDE = the frame asking (when valid); with "--chromium chromium"
    // as its arguments when chromium is not "", else none.
    static bool StartFetcher(const QString& program, const QString& socketPath, const QRect& asking = QRect(),
                             const QString& chromium = QString());

private:
    void enableCommands(bool enabled);

    DdeServer* m_server;
    QString m_request;
    QString m_fetcher;
};
