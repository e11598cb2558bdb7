/*
 * The descriptor does not block, so opened() takes what the kernel has queued, adds it to the
 * names from earlier calls and returns at once.
 */
#include "openwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>

OpenWatch::OpenWatch(const QString& folder)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
}

OpenWatch::~OpenWatch()
{
    ::close(m_fd);
}

QStringList OpenWatch::opened()
{
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Opening the folder itself gives an event without a name.
            if (event->len > 0)
                m_opened.append(QFile::decodeName(event->name));
            p += sizeof(inotify_event) + event->len;
        }
    }
    return m_opened;
}
