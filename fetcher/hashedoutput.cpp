#include "hashedoutput.h"

HashedOutput::HashedOutput(QIODevice* target)
    : m_target(target)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 HashedOutput::readData(char*, qint64)
{
    return -1;
}

qint64 HashedOutput::writeData(const char* data, qint64 size)
{
    const qint64 taken = m_target->write(data, size);
    // Only what the target took is in the file.
    if (taken > 0)
        m_hash.addData(QByteArrayView(data, taken));
    return taken;
}
