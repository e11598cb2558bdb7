#pragma once

#include <QString>
#include <QStringList>

// Sees every file opened in one folder (inotify), so that a test can tell that nothing
// there was ever opened, a FIFO included.
class OpenWatch
{
public:
    explicit OpenWatch(const QString& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names of the files opened since the watch began, in order.
    QStringList opened();

private:
    int m_fd;
    QStringList m_opened;
};
