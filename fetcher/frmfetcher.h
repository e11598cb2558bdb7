#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "fetchrequest.h"

class DdeClient;
class FetchJobRunner;
class QLabel;
class QLockFile;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class Webster;
struct FetchJob;

// The fetcher's window. It joins the main program's conversation, takes one fetch
// request, hands it to its FetchJobRunner (which loads and stores the pages through the
// window's browser component), and shows what the job does in its status bar, log box
// and progress bar. It shows "Done" at the end and stays until Quit.
class frmFetcher : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kCaption = QStringLiteral("Fetch pages");
    // The log keeps this many of the job's last lines, and a note that earlier ones were let go.
    static constexpr int kLogLines = 10000;
    static inline const QString kLogNote =
        QStringLiteral("Earlier lines are not kept: the log keeps the last %1 lines.").arg(kLogLines);
    // A longer line is cut to this many characters in the log.
    static constexpr int kLogLineLength = 4096;

    explicit frmFetcher(QWidget* parent = nullptr);
    ~frmFetcher() override;

    // The load step: joins the conversation at socketPath and announces itself with
    // "started". False when the program must end (the reason has been shown).
    bool Load(const QString& socketPath);

    // One request, once decoded: the page loop. Returns when the job is done.
    void RunJob(const FetchJob& job);
    void WriteStatus(const QString& s);
    // Adds a line to the log, below the rest, and shows it; past kLogLines lines the
    // oldest is let go and the first line notes it.
    void WriteToTextbox(const QString& s);
    // One page done: the bar and the caption show it.
    void ShowProgress();
    void DisplayError(const QString& s);

    // The pause between two pages, in clock seconds (1); tests shorten it.
    void setPagePause(qint64 seconds);
    // The first wait before a new try of a page the server answered 429 or 503 without
    // Retry-After, in seconds (30); tests shorten it.
    void setBusyWait(qint64 seconds);
    // The Chromium Quorvel named with --chromium, for every job's runner ("" looks on PATH).
    void setChromium(const QString& program);

    Webster* webster() const { return m_webster; }
    DdeClient* client() const { return m_client; }
    QString statusText() const;
    QString logText() const;
    qint64 progressPercent() const;
    // "N of M": pages done of pages in the job, as on the progress bar.
    QString progressText() const;
    // The job's title (its index heading's), which the caption shows; "" when it has none.
    QString jobTitle() const { return m_jobTitle; }
    bool isWorking() const;
    bool isFinished() const;

Q_SIGNALS:
    // Each text WriteStatus puts in the status bar, and each ShowProgress.
    void statusWritten(const QString& text);
    void progressShown(qint64 percent);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void onNotified();
    void onSkip();
    void onQuit();
    // Fetch Again: the job just done is updated (FetchJobRunner::RunUpdate) by a new runner.
    void onFetchAgain();
    void makeRunner();
    bool ending() const;
    void finishJob();
    // The caption: "Fetch pages" before the job, "N of M - Fetch pages" while it runs,
    // "Done - Fetch pages" after it; with the job's title before "Fetch pages" when it has one.
    void showCaption();
    // The folder or the index of the job done, opened with the desktop's program.
    void onOpenFolder();
    void onOpenIndex();

    QWidget* m_pctProgress = nullptr;
    QPushButton* m_cmdSkip = nullptr;
    QPushButton* m_cmdQuit = nullptr;
    QPushButton* m_cmdAgain = nullptr; // shown once a job that wrote its record is done
    QPushButton* m_cmdOpenFolder = nullptr; // shown once a job is done
    QPushButton* m_cmdOpenIndex = nullptr;  // shown once a job that wrote its index is done
    QPlainTextEdit* m_text1 = nullptr;
    QLineEdit* m_txtDDE = nullptr;
    Webster* m_webster = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusText = nullptr;
    DdeClient* m_client = nullptr;
    FetchJobRunner* m_runner = nullptr;

    bool m_logStarted = false;
    bool m_logCut = false;
    bool m_jobDone = false;
    qint64 m_pagesDone = 0;
    qint64 m_pagesInJob = 0;
    bool m_loaded = false;
    bool m_notifiedWhileLoading = false;
    // A request has been taken: one job per fetcher.
    bool m_jobTaken = false;
    bool m_quitting = false;
    // This window's place among the fetcher windows on view, held while it is open.
    std::unique_ptr<QLockFile> m_place;
    std::unique_ptr<FetchJob> m_job; // the job taken, for Fetch Again
    QString m_jobTitle;
    qint64 m_pagePause = FetchRequest::kPagePauseSeconds;
    qint64 m_busyWait = 30;
    QString m_chromium;
};
