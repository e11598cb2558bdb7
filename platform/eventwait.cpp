#include "eventwait.h"

#include <QCoreApplication>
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
