#pragma once

// Waits that keep the windows live: they sleep on a nested event loop until what they
// wait for happens, and never spin a core or wake on a clock of their own.
#include <functional>

#include <QEventLoop>
#include <QList>
#include <QMetaObject>
#include <QObject>

namespace EventWait {

// One wait on a nested event loop. It wakes when a signal it was told of (wakeOn) is
// emitted, when wake() is called, at its deadline, or when the program ends; handlers of
// other events run inside it, as they do in any wait of the program.
class Waiter
{
public:
    Waiter() = default;
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // The wait wakes whenever sender emits signal (any signal, whatever its arguments).
    template <typename Sender, typename Signal>
    void wakeOn(const Sender* sender, Signal signal)
    {
        m_connections.append(QObject::connect(sender, signal, &m_context, [this] { wake(); }));
    }
    // Wakes the wait under way, or the next one when none is.
    void wake();

    // Runs the event loop until done() holds (checked at the start and at each wake),
    // timeoutMs pass (-1: no deadline) or the program is ending; returns done().
    bool waitUntil(const std::function<bool()>& done, qint64 timeoutMs = -1);
    // Sleeps ms on the event loop; returns false when woken before then, or when the
    // program is ending.
    bool sleep(qint64 ms);

private:
    bool runOnce(qint64 timeoutMs);

    QObject m_context; // owns the connections, which end with the waiter
    QList<QMetaObject::Connection> m_connections;
    QEventLoop* m_loop = nullptr;
    bool m_woken = false;
};

// Ends the program promptly, also from inside a wait or a modal window: the main
// loop is told to quit and every wait returns at once from then on.
void endProgram(int exitCode = 0);
bool programEnding();
// For tests that run the unload step more than once in one process.
void resetProgramEnding();

} // namespace EventWait
