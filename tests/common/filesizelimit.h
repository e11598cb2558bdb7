#pragma once

#include <csignal>

#include <sys/resource.h>

// Files this process writes may not grow past limit bytes while it lives; a write past it
// fails with "File too large" (the signal it would raise is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        struct rlimit small = m_previous;
        small.rlim_cur = limit;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return m_set; }

private:
    struct rlimit m_previous = {};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};
