#pragma once

#include <QByteArray>

#include "ddeprotocol.h"

// Cuts the byte stream of one connection into messages. Bytes may arrive in any
// pieces; once the stream breaks the form it stays broken.
class DdeMessageReader
{
public:
    enum class Status { NeedMore, Message, Malformed };

    void append(const QByteArray& bytes);
    // The next whole message, if one has arrived.
    Status next(DdeProtocol::Message* message);
    bool isBroken() const { return m_broken; }

private:
    Status parseHeader(qsizetype lineEnd);

    QByteArray m_buffer;
    qsizetype m_pos = 0;          // start of the unread part of m_buffer
    bool m_haveHeader = false;
    DdeProtocol::Message m_current;
    qsizetype m_bodyLength = 0;
    bool m_broken = false;
};
