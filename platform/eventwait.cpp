#include "eventwait.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace EventWait {
namespace {
bool g_ending = false;
// The nested loops of the waits under way, innermost last: the program's end wakes them all.
std::vector<QEventLoop*> g_loops;
} // namespace

Waiter::~Waiter()
{
    for (const auto& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

void Waiter::wake()
{
    m_woken = true;
    if (m_loop)
        m_loop->quit();
}

bool Waiter::runOnce(qint64 timeoutMs)
{
    if (m_woken || g_ending) {
        m_woken = false;
        return true;
    }
    QEventLoop loop;
    QTimer deadline;
    if (timeoutMs >= 0) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(int(qMin<qint64>(timeoutMs, std::numeric_limits<int>::max())));
    }
    QEventLoop* outer = m_loop;
    m_loop = &loop;
    g_loops.push_back(&loop);
    if (loop.exec() == -1) {
        // A loop does not run once the application was told to exit outside its own loop
        // (a test that unloads one window and loads another): the same sleep by hand.
        while (!m_woken && !g_ending && (timeoutMs < 0 || deadline.isActive()))
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    g_loops.erase(std::find(g_loops.begin(), g_loops.end(), &loop));
    m_loop = outer;
    const bool woken = m_woken;
    m_woken = false;
    return woken;
}

bool Waiter::waitUntil(const std::function<bool()>& done, qint64 timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(timeoutMs, Qt::PreciseTimer);
    while (!done() && !g_ending) {
        const qint64 left = deadline.isForever() ? -1 : deadline.remainingTime();
        if (left == 0)
            break;
        runOnce(left);
    }
    return done();
}

bool Waiter::sleep(qint64 ms)
{
    const QDeadlineTimer deadline(qMax<qint64>(0, ms), Qt::PreciseTimer);
    while (!g_ending) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return true;
        if (runOnce(left))
            return false;
    }
    return false;
}

void endProgram(int exitCode)
{
    g_ending = true;
    for (QEventLoop* loop : g_loops)
        loop->quit();
    QCoreApplication::exit(exitCode);
}

bool programEnding()
{
    return g_ending;
}

void resetProgramEnding()
{
    g_ending = false;
}

} // namespace EventWait
