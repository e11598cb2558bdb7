#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include "fetchedreply.h"

class JobControl;
class LoadWait;
class Webster;

// The load of one page of a job through the browser component: the load itself, its
// new tries while the server asks to wait or after a broken connection, and those
// waits; what arrived is handed on as a FetchedReply. Skip and Quit cancel the load.
class PageLoad : public QObject
{
    Q_OBJECT

public:
    PageLoad(Webster* webster, JobControl* control, QObject* parent = nullptr);

    // New tries of a page the server answered 429 or 503 (2; 0 for none, kMaxRetries at most).
    static constexpr int kMaxRetries = 10;
    void setRetries(int retries) { m_retries = qBound(0, retries, kMaxRetries); }
    // The longest wait before a new try, in seconds, whatever the server asks.
    static constexpr qint64 kMaxServerWait = 300;
    // The wait before the first new try without a readable Retry-After, in seconds (30);
    // each later one waits twice the one before, up to kMaxServerWait.
    void setBusyWait(qint64 seconds) { m_busyWait = qBound<qint64>(0, seconds, kMaxServerWait); }
    // The job's time-out and size limit (held by the component as the bytes arrive), and
    // whether replies need their base address (image links made absolute); set before loads.
    void setUp(qint64 timeoutSeconds, qint64 maxBytes, bool withBase);
    qint64 maxBytes() const { return m_maxBytes; }

    // Loads address, sending the validators etag and lastModified when not "", and tries
    // it again while the server asks to wait (a 429 or 503: the retries, each after the
    // wait it asks or the busy wait) and once after a broken connection or a time-out
    // before any byte (after the pause between pages). True when a reply is on hand:
    // *reply is then what the last load brought. False when it failed or Skip or Quit cut
    // a wait short.
    bool load(const QString& address, const QByteArray& etag, const QByteArray& lastModified, FetchedReply* reply);
    // True, said in the status and the log, when the reply's header reports a server error.
    bool serverError(const FetchedReply& reply);

private:
    // One load of address; true when a page of its own is on view (whole, cut or skipped
    // with some bytes), each outcome logged.
    bool loadOnce(const QString& address);
    // The milliseconds to wait before new try number retry of address, which the server
    // answered with status and header: what Retry-After asks, else the busy wait doubled
    // for each try before, never past kMaxServerWait. Logs the wait.
    qint64 logServerWait(const QString& address, QByteArrayView header, int status, int retry);
    // Sleeps ms on the event loop, the status line counting the seconds left down; Skip
    // and Quit cut it short.
    void waitForServer(qint64 ms);
    // The status line of a page that is arriving; past the job's size limit the load is cut.
    void showReceivedOrCut(qint64 bytes);
    // Logs that the page under way was cut at the size limit; true when some of it arrived.
    bool logCut();

    Webster* m_webster;
    JobControl* m_control;
    LoadWait* m_loadWait;
    QString m_loadingAddress;
    qint64 m_timeoutSeconds = 0;
    qint64 m_maxBytes = 0;
    bool m_withBase = false;
    int m_retries = 2;
    qint64 m_busyWait = 30;
    bool m_lastLoadTransient = false; // the last load lost its connection or timed out
    bool m_lastLoadCut = false;       // the last load stopped at the size limit
};
