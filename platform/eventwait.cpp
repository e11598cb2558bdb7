/*
 * Runs the event loop in short slices until a condition holds, the time is up or endProgram() has
 * set the shared flag, which then makes waits return at once until resetProgramEnding().
 */
#include "eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace EventWait {
namespace {
bool g_ending = false;
}

void processEventsFor(int maxMs)
{
    if (g_ending)
        return;
    // The timer bounds the sleep; WaitForMoreEvents sleeps until something happens.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs && !g_ending)
        processEventsFor(10);
    // Asked once more, because the last slice may have fulfilled it just as the time ran out;
    // done() must therefore bear repeated calls.
    return done();
}

void endProgram(int exitCode)
{
    g_ending = true;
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
