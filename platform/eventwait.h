#pragma once

// Waits that keep the windows live: they sleep on the event loop between events
// and never spin a core.
#include <functional>

namespace EventWait {

// Processes pending events, sleeping until the next one arrives or maxMs pass.
void processEventsFor(int maxMs = 10);

// Processes events until done() holds, timeoutMs pass or the program is ending;
// returns done() at the end.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Ends the program promptly, also from inside a wait or a modal window: the main
// loop is told to quit and every wait returns at once from then on.
void endProgram(int exitCode = 0);
bool programEnding();
// For tests that run the unload step more than once in one process.
void resetProgramEnding();

} // namespace EventWait
