/*
 * Keeps a job's two stop flags and sends its reports out as signals: skip() and quit() set a flag
 * and wake the wait in pauseMs(), which tests both, and the text methods emit lines to whoever is
 * connected.
 */
#include "jobcontrol.h"

#include "eventwait.h"

JobControl::JobControl(QObject* parent)
    : QObject(parent)
{
}

void JobControl::skip()
{
    // The flag is set before the signal, since the wait that the signal wakes tests the flag and
    // would go on waiting if it were still false.
    m_skipRequested = true;
    Q_EMIT stopRequested();
}

void JobControl::quit()
{
    m_quitting = true;
    Q_EMIT stopRequested();
}

bool JobControl::shouldStop() const
{
    return m_quitting || EventWait::programEnding();
}

void JobControl::pause(qint64 seconds)
{
    pauseMs(qMax<qint64>(0, seconds) * 1000);
}

void JobControl::pauseMs(qint64 ms)
{
    if (ms <= 0)
        return;
    // Real time, as the load's time-out counts it.
    EventWait::Waiter waiter;
    waiter.wakeOn(this, &JobControl::stopRequested);
    waiter.waitUntil([this] { return m_skipRequested || shouldStop(); }, ms);
}

void JobControl::status(const QString& text, qint64 holdSeconds)
{
    Q_EMIT statusWritten(text);
    pause(holdSeconds);
}

void JobControl::log(const QString& line)
{
    Q_EMIT logWritten(line);
}

void JobControl::tell(const QString& message)
{
    status(message);
    log(message);
}

void JobControl::logRepeated(const QString& kind, const QString& line)
{
    if (m_repeated.admit(kind))
        log(line);
}

void JobControl::writeFailed(const QString& path, const QString& error)
{
    tell(QStringLiteral("Could not write '") + path + QStringLiteral("' - ") + error);
}

bool JobControl::unopenedEndsJob(const QString& path, const QString& error)
{
    const QString text = QStringLiteral("Cannot open '") + path + QStringLiteral("' for output - ") + error
                         + QStringLiteral("\r\rTerminate program?");
    // With no question set the answer counts as no: the failure is logged and the job goes on.
    if (m_terminateQuestion && m_terminateQuestion(text)) {
        quit();
        return true;
    }
    log(QStringLiteral("Could not open '") + path + QStringLiteral("' for output - ") + error);
    return false;
}
