#pragma once

#include <QString>
#include <QWidget>

class DdeClient;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class Webster;
struct FetchJob;

// The fetcher's window. It joins the main program's conversation, takes one fetch
// request, loads every page of it through its own browser component, stores each page
// in its own file with an entry in the index file, and reports in its status bar, log
// box and progress bar. It shows "Done" at the end and stays until Quit.
class frmFetcher : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kCaption = QStringLiteral("Fetcher - 32 bit version 1.8");

    explicit frmFetcher(QWidget* parent = nullptr);
    ~frmFetcher() override;

    // The load step: joins the conversation at socketPath and announces itself with
    // "started". False when the program must end (the reason has been shown).
    bool Load(const QString& socketPath);

    // One request, once decoded: the page loop. Returns when the job is done.
    void RunJob(const FetchJob& job);
    bool LoadWebPage(const QString& p);
    void Delay(qint64 seconds);
    static qint64 HowLong(qint64 start, qint64 now);
    void WriteStatus(const QString& s, qint64 d);
    void WriteToTextbox(const QString& s);
    void ShowProgress();
    bool ServerError(const QString& httpHeader);
    void StorePage(const QString& address, const QString& directory, qint64 length, bool adjust,
                   const QString& indexName);
    QString CreateFilename(const QString& direct);
    void AppToFile(const QString& fname, const QString& s);
    void DisplayError(const QString& s);

    // The pause between two pages, in clock seconds (1); tests shorten it.
    void setPagePause(qint64 seconds) { m_pagePause = seconds; }

    Webster* webster() const { return m_webster; }
    DdeClient* client() const { return m_client; }
    QString statusText() const;
    QString logText() const;
    qint64 progressPercent() const { return m_progressPercent; }
    bool isWorking() const { return m_working; }
    bool isFinished() const { return m_finished; }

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
    bool ending() const;
    // "Cannot open ... Terminate program?"; true when the program is to end.
    bool fileOpenQuestion(const QString& path, const QString& error);
    void finishJob();
    // The page being loaded reached the job's maximum size: reports it; true when the
    // part that arrived is to be stored.
    bool reachedMax();
    // A file that was opened could not be written whole: reported with the system's reason.
    void writeFailed(const QString& path, const QString& error);

    QWidget* m_pctProgress = nullptr;
    QPushButton* m_cmdSkip = nullptr;
    QPushButton* m_cmdQuit = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    QLineEdit* m_txtDDE = nullptr;
    Webster* m_webster = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusText = nullptr;
    DdeClient* m_client = nullptr;

    // Form state.
    qint64 m_progressPercent = 0;
    bool m_skipRequested = false;
    qint64 m_timeoutSeconds = 0;
    qint64 m_maxDownloadBytes = 0;
    qint64 m_originalPagePosition = 0;
    bool m_logStarted = false;
    qint64 m_fileCounter = 0;

    qint64 m_pagePause = 1;
    bool m_loaded = false;
    bool m_notifiedWhileLoading = false;
    bool m_working = false;
    bool m_finished = false;
    bool m_quitting = false;
    // Whether the load under way has put a page of its own in the browser component.
    bool m_pageArrived = false;
    QString m_loadingAddress;
};
