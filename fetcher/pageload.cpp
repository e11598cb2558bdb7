#include "pageload.h"

#include <QDateTime>
#include <QElapsedTimer>

#include "eventwait.h"
#include "htmlreply.h"
#include "jobcontrol.h"
#include "loadwait.h"
#include "retryafter.h"
#include "serverreply.h"
#include "storedpage.h"
#include "webster.h"

namespace {

// ": " and the reason a load failed, for the end of its log line; "" without one.
QString withReason(const QString& reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

} // namespace

PageLoad::PageLoad(Webster* webster, JobControl* control, QObject* parent)
    : QObject(parent)
    , m_webster(webster)
    , m_control(control)
    , m_loadWait(new LoadWait(webster, this))
{
    m_loadWait->setEnding([this] { return m_control->quitting(); });
    connect(m_loadWait, &LoadWait::connecting, this,
            [this] { m_control->status(QStringLiteral("Connecting to ") + m_loadingAddress); });
    connect(m_loadWait, &LoadWait::waiting, this,
            [this] { m_control->status(QStringLiteral("Waiting for ") + m_loadingAddress); });
    connect(m_loadWait, &LoadWait::received, this, &PageLoad::showReceivedOrCut);
    // Skip and Quit end the load under way as they end any wait.
    connect(m_control, &JobControl::stopRequested, this, [this] { m_webster->CancelLoad(); });
}

void PageLoad::setUp(qint64 timeoutSeconds, qint64 maxBytes, bool withBase)
{
    m_timeoutSeconds = timeoutSeconds;
    m_maxBytes = maxBytes;
    m_withBase = withBase;
    m_webster->setMaxPageBytes(m_maxBytes);
}

bool PageLoad::serverError(const FetchedReply& reply)
{
    const QString reason = ServerErrorReason(reply.header);
    if (reason.isEmpty())
        return false;
    m_control->tell(QStringLiteral("Server reports: \"") + reason + QLatin1Char('"'));
    return true;
}

bool PageLoad::loadOnce(const QString& p)
{
    m_control->status(QStringLiteral("Loading ") + p);
    m_loadingAddress = p;
    m_loadWait->setTimeoutSeconds(m_timeoutSeconds);
    const LoadWait::Outcome outcome = m_loadWait->load(p);
    m_lastLoadCut = outcome == LoadWait::Outcome::Cut;
    // A stall is the server's pace, not a passing fault: it is not tried again.
    m_lastLoadTransient = (outcome == LoadWait::Outcome::TimedOut && !m_loadWait->stalled())
                          || ((outcome == LoadWait::Outcome::Unreachable || outcome == LoadWait::Outcome::Failed)
                              && m_loadWait->connectionLost());
    switch (outcome) {
    case LoadWait::Outcome::Loaded:
        m_control->status(QStringLiteral("Loaded ") + p);
        m_control->log(QStringLiteral("Loaded ") + p);
        return true;
    case LoadWait::Outcome::Cut:
        return logCut();
    case LoadWait::Outcome::Unreachable:
        m_control->status(QStringLiteral("Load failed"));
        m_control->log(QStringLiteral("Load failed for ") + p + withReason(m_loadWait->reason()));
        return false;
    case LoadWait::Outcome::Failed:
        m_control->status(QStringLiteral("Unknown error - load failed"));
        m_control->log(QStringLiteral("Unknown error - load failed for ") + p + withReason(m_loadWait->reason()));
        return false;
    case LoadWait::Outcome::Cancelled:
        m_control->status(QStringLiteral("Load canceled"));
        m_control->log(QStringLiteral("Load canceled for ") + p);
        // The page on view is still the previous one unless this load brought content.
        return m_loadWait->pageArrived() && !m_webster->GetRawContent().isEmpty();
    case LoadWait::Outcome::TimedOut:
        m_control->status(p + QStringLiteral(" timed out"), 1);
        if (m_loadWait->stalled())
            m_control->log(p + QStringLiteral(" stalled: ") + m_loadWait->reason());
        else
            m_control->log(p + QStringLiteral(" did not respond"));
        return false;
    case LoadWait::Outcome::Ended:
        break;
    }
    return false;
}

bool PageLoad::load(const QString& address, const QByteArray& etag, const QByteArray& lastModified, FetchedReply* reply)
{
    const auto onView = [&](bool ok) {
        if (ok)
            *reply = FetchedReply::onView(*m_webster, address, m_lastLoadCut, m_withBase);
        return ok;
    };
    int requests = 0;
    int busyRetries = 0;
    bool transientRetried = false;
    for (;;) {
        m_webster->setRequestValidators(etag, lastModified);
        const bool ok = loadOnce(address);
        ++requests;
        // Skip and Quit end the page as they do any load.
        if (m_control->shouldStop() || m_control->skipRequested())
            return onView(ok);
        int of = requests + 1; // the most requests this page may now take
        if (ok) {
            const QByteArray header = m_webster->GetHeader().toLatin1();
            const int status = HtmlReply::statusCode(header);
            if ((status != 429 && status != 503) || busyRetries >= m_retries)
                return onView(true);
            ++busyRetries;
            of += m_retries - busyRetries;
            waitForServer(logServerWait(address, header, status, busyRetries));
        } else {
            // A dropped connection or a silent server is often gone a moment later; any
            // other failure would only fail again.
            if (!m_lastLoadTransient || transientRetried)
                return false;
            transientRetried = true;
            m_control->pause(m_control->pagePause());
        }
        if (m_control->shouldStop())
            return false;
        if (m_control->skipRequested()) {
            m_control->log(QStringLiteral("Wait canceled for ") + address);
            return false;
        }
        m_control->log(QStringLiteral("Trying again (%1 of %2): ").arg(requests + 1).arg(of) + address);
    }
}

qint64 PageLoad::logServerWait(const QString& address, QByteArrayView header, int status, int retry)
{
    const qint64 asked = RetryAfter::waitMs(HtmlReply::fieldValue(header, "retry-after"), QDateTime::currentDateTimeUtc());
    QString line;
    qint64 ms = 0;
    if (asked >= 0) {
        const qint64 askedSeconds = (asked + 999) / 1000;
        ms = qMin(asked, kMaxServerWait * 1000);
        line = askedSeconds > kMaxServerWait
                   ? QStringLiteral("Server asked to wait %1 s, waiting %2 s: ").arg(askedSeconds).arg(kMaxServerWait)
                   : QStringLiteral("Server asked to wait %1 s: ").arg(askedSeconds);
    } else {
        qint64 seconds = m_busyWait;
        for (int k = 1; k < retry && seconds < kMaxServerWait; ++k)
            seconds *= 2;
        seconds = qMin(seconds, kMaxServerWait);
        ms = seconds * 1000;
        line = QStringLiteral("Server answered %1, waiting %2 s: ").arg(status).arg(seconds);
    }
    m_control->log(line + address);
    return ms;
}

void PageLoad::waitForServer(qint64 ms)
{
    EventWait::Waiter waiter;
    waiter.wakeOn(m_control, &JobControl::stopRequested);
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        const qint64 seconds = (left + 999) / 1000;
        if (seconds != shown) {
            shown = seconds;
            m_control->status(QStringLiteral("Waiting %1 s: the server asked to slow down").arg(seconds));
        }
        // Asleep until the count's next second, or until Skip or Quit wake it.
        waiter.sleep(left - (seconds - 1) * 1000);
        if (m_control->skipRequested() || m_control->shouldStop())
            return;
    }
}

void PageLoad::showReceivedOrCut(qint64 bytes)
{
    m_control->status(QStringLiteral("Loaded ") + QString::number(bytes) + QStringLiteral(" bytes for ") + m_loadingAddress);
    // The component holds to the job's limit itself and knows whether more was coming:
    // a page of exactly the limit is whole. This only guards against one that does not.
    if (bytes > m_maxBytes)
        m_loadWait->cutShort();
}

bool PageLoad::logCut()
{
    m_control->status(QStringLiteral("Loaded max number of bytes"));
    // What is stored of it is marked as cut in the record and the index too.
    m_control->log(QStringLiteral("Cut at %1 bytes: ").arg(StoredPage::byteCount(m_maxBytes)) + m_loadingAddress);
    // What arrived is stored; with nothing at all there is no page of this address.
    return m_loadWait->pageArrived();
}
