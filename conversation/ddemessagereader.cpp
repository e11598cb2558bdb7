#include "ddemessagereader.h"

#include <QByteArrayView>
#include <QList>

namespace {

// LENGTH: plain decimal digits, no sign, no more than the largest body we take.
bool parseLength(const QByteArray& text, qsizetype* length)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > DdeProtocol::kMaxBodyLength)
        return false;
    *length = qsizetype(value);
    return true;
}

} // namespace

void DdeMessageReader::append(const QByteArray& bytes)
{
    if (m_state == State::Broken)
        return;
    // Drop what has been read once it is the larger part, so the buffer stays bounded.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer += bytes;
}

DdeMessageReader::Status DdeMessageReader::next(DdeProtocol::Message* message)
{
    if (m_state == State::Broken)
        return Status::Malformed;
    if (m_state == State::Header) {
        const Status header = readHeader();
        if (header != Status::Message)
            return header;
    }
    if (m_buffer.size() - m_pos < m_bodyLength)
        return Status::NeedMore;
    m_current.body = m_buffer.mid(m_pos, m_bodyLength);
    m_pos += m_bodyLength;
    m_state = State::Header;
    *message = std::move(m_current);
    m_current = DdeProtocol::Message();
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Status::Message;
}

// Takes the header line off the buffer and enters State::Body; Message when it did.
DdeMessageReader::Status DdeMessageReader::readHeader()
{
    // The line feed must come within the longest header; nothing past that is searched.
    const qsizetype searched = qMin(m_buffer.size() - m_pos, DdeProtocol::kMaxHeaderLength + 1);
    const qsizetype found = QByteArrayView(m_buffer).sliced(m_pos, searched).indexOf('\n');
    if (found < 0)
        return m_buffer.size() - m_pos > DdeProtocol::kMaxHeaderLength ? fail() : Status::NeedMore;
    const qsizetype lineEnd = m_pos + found;
    const QList<QByteArray> parts = m_buffer.mid(m_pos, lineEnd - m_pos).split(' ');
    if (parts.size() != 3 || !DdeProtocol::isKnownVerb(parts.at(0)) || parts.at(1) != DdeProtocol::kItem
        || !parseLength(parts.at(2), &m_bodyLength))
        return fail();
    m_current.verb = parts.at(0);
    m_current.item = parts.at(1);
    m_pos = lineEnd + 1;
    m_state = State::Body;
    return Status::Message;
}

DdeMessageReader::Status DdeMessageReader::fail()
{
    m_state = State::Broken;
    m_buffer.clear();
    m_pos = 0;
    return Status::Malformed;
}
