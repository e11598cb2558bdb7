#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>

// Counts how often this thread's event loop wakes while the counter lives. A wait that
// sleeps until what it waits for happens wakes a few times; one that polls every 10 ms
// wakes a hundred times a second.
class WakeUps
{
public:
    WakeUps()
        : m_connection(QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                        [this] { ++m_count; }))
    {
    }
    ~WakeUps() { QObject::disconnect(m_connection); }
    WakeUps(const WakeUps&) = delete;
    WakeUps& operator=(const WakeUps&) = delete;

    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};
