#pragma once

#include <QByteArray>

#include "ddeprotocol.h"

// Cuts the byte stream of one connection into messages. Bytes may arrive in any
// pieces; once the stream breaks the form it stays broken. It holds at most one
// message's worth of unread bytes (a header line, then a body within the limits of
// ddeprotocol.h) besides the piece last appended.
class DdeMessageReader
{
public:
    enum class Status { NeedMore, Message, Malformed };

    void append(const QByteArray& bytes);
    // The next whole message, if one has arrived.
    Status next(DdeProtocol::Message* message);
    bool isBroken() const { return m_state == State::Broken; }

private:
    enum class State {
        Header,   // looking for the line feed that ends "VERB ITEM LENGTH"
        Body,     // waiting for m_bodyLength bytes
        Broken,   // the stream broke the form; nothing more is read
    };

    Status readHeader();
    Status fail();

    QByteArray m_buffer;
    qsizetype m_pos = 0;          // start of the unread part of m_buffer
    State m_state = State::Header;
    DdeProtocol::Message m_current;
    qsizetype m_bodyLength = 0;
};
