#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "repeatedlines.h"

// What every stage of a fetch job asks and tells: whether to stop (Quit, the program's
// end) or give up the page under way (Skip), the pauses Skip cuts short, and the status
// line and log the job reports through.
class JobControl : public QObject
{
    Q_OBJECT

public:
    // Asked when a file cannot be opened for output; true ends the job.
    using TerminateQuestion = std::function<bool(const QString& text)>;

    explicit JobControl(QObject* parent = nullptr);

    // Skip: what is under way (a load, a wait, a pause, the linking pass) is given up.
    void skip();
    // Quit: the job ends at once.
    void quit();
    // True once Quit was asked or the program is ending: every stage returns then.
    bool shouldStop() const;
    bool quitting() const { return m_quitting; }
    // True from Skip until clearSkip(): the page or pause it came in is being ended.
    bool skipRequested() const { return m_skipRequested; }
    void clearSkip() { m_skipRequested = false; }

    // The pause between pages, in seconds; it may change while the job runs.
    void setPagePause(qint64 seconds) { m_pagePause = seconds; }
    qint64 pagePause() const { return m_pagePause; }
    // Waits that many real seconds on the event loop; Skip and Quit cut it short.
    void pause(qint64 seconds);
    void pauseMs(qint64 ms);

    // The status line, held there that many seconds (a pause like pause()).
    void status(const QString& text, qint64 holdSeconds = 0);
    void log(const QString& line);
    // The status line and the log both say message.
    void tell(const QString& message);
    // Logs line, one of kind (a fixed text: the line itself when it has no file in it)
    // that repeats for many parts, unless that kind went past its bound;
    // repeatedEndings() says how many were left out.
    void logRepeated(const QString& kind, const QString& line);
    QStringList repeatedEndings() { return m_repeated.endings(); }
    // "Could not write 'PATH' - ERROR" in the status and the log.
    void writeFailed(const QString& path, const QString& error);
    // Reports a file that cannot be opened for output, asking whether to end the job
    // (then quit); true when the job is to end.
    bool unopenedEndsJob(const QString& path, const QString& error);
    void setTerminateQuestion(TerminateQuestion question) { m_terminateQuestion = std::move(question); }

Q_SIGNALS:
    void statusWritten(const QString& text);
    void logWritten(const QString& line);
    // Skip or Quit was asked: a wait under way wakes.
    void stopRequested();

private:
    TerminateQuestion m_terminateQuestion;
    RepeatedLines m_repeated; // lines that repeat for many parts
    qint64 m_pagePause = 1;
    bool m_skipRequested = false;
    bool m_quitting = false;
};
