#pragma once

#include <QByteArray>
#include <QJsonObject>

// Cuts what Chromium writes on its DevTools pipe into messages: each one JSON object,
// ended by a NUL byte. Bytes may arrive in any pieces; once the stream breaks the form it
// stays broken. Besides the piece last appended it holds at most one message's worth of
// unread bytes: a message longer than the limit is an error, never a growing buffer.
class DevToolsMessageReader
{
public:
    enum class Status {
        NeedMore,  // no whole message yet
        Message,   // *message holds the next one
        Malformed, // a message that is no JSON object
        TooLong,   // more than the limit before its NUL
    };

    explicit DevToolsMessageReader(qint64 maxMessageBytes);

    void append(const QByteArray& bytes);
    // The next whole message, if one has arrived. After Malformed or TooLong every call
    // gives that again.
    Status next(QJsonObject* message);
    bool isBroken() const { return m_state != State::Reading; }
    qint64 maxMessageBytes() const { return m_max; }

private:
    enum class State {
        Reading,   // looking for the NUL that ends the message begun at m_pos
        Malformed, // a message was no JSON object; nothing more is read
        TooLong,   // a message passed the limit; nothing more is read
    };

    Status fail(State state);

    qint64 m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;     // start of the unread part of m_buffer
    qsizetype m_scanned = 0; // bytes past m_pos already searched for the NUL
    State m_state = State::Reading;
};
