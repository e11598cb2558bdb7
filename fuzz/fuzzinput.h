#pragma once

#include <cstdio>
#include <cstdlib>

#include <QByteArray>

// Shared by the fuzz targets: cutting one input into the parts a target needs, and
// checks that stop the run (so libFuzzer keeps the input) when a promise is broken.

// Stops the run with the broken condition named; libFuzzer saves the input as a crash.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Reads an input as lines from the front: each call to line() gives the text up to the
// next line feed (without it), rest() what is left. Seed files stay readable that way.
class FuzzInput
{
public:
    FuzzInput(const unsigned char* data, size_t size)
        : m_bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))
    {
    }

    QByteArray line()
    {
        const qsizetype end = m_bytes.indexOf('\n', m_pos);
        const qsizetype stop = end < 0 ? m_bytes.size() : end;
        const QByteArray text(m_bytes.constData() + m_pos, stop - m_pos);
        m_pos = end < 0 ? m_bytes.size() : end + 1;
        return text;
    }

    // The next byte as a number, 0 at the end.
    unsigned char byte()
    {
        return m_pos < m_bytes.size() ? static_cast<unsigned char>(m_bytes.at(m_pos++)) : 0;
    }

    QByteArray rest() const { return QByteArray(m_bytes.constData() + m_pos, m_bytes.size() - m_pos); }

private:
    QByteArray m_bytes; // a view of libFuzzer's bytes; every part handed out is a copy
    qsizetype m_pos = 0;
};
