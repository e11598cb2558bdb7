/*
 * Turns a byte stream into messages of one header line and a body of the length it names. append
 * adds bytes behind the unread part, and next is called until it reports NeedMore. A header is
 * parsed once and remembered while its body is still arriving. A bad header sets m_broken, after
 * which append ignores input and next keeps answering Malformed.
 */
#include "ddemessagereader.h"

#include <QList>

namespace {

// LENGTH: plain decimal digits, no sign, no more than the largest body we take.
bool parseLength(const QByteArray& text, qsizetype* length)
{
    // Ten digits cannot overflow the qint64 below, so the sum needs no check of its own.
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
    if (m_broken)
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
    if (m_broken)
        return Status::Malformed;
    if (!m_haveHeader) {
        // One byte past the header limit is searched, since a header of exactly that length still
        // has its line feed to come.
        const qsizetype limit = qMin(m_buffer.size(), m_pos + DdeProtocol::kMaxHeaderLength + 1);
        qsizetype lineEnd = -1;
        for (qsizetype k = m_pos; k < limit; ++k) {
            if (m_buffer.at(k) == '\n') {
                lineEnd = k;
                break;
            }
        }
        if (lineEnd < 0) {
            if (m_buffer.size() - m_pos > DdeProtocol::kMaxHeaderLength) {
                m_broken = true;
                return Status::Malformed;
            }
            return Status::NeedMore;
        }
        if (parseHeader(lineEnd) == Status::Malformed) {
            m_broken = true;
            return Status::Malformed;
        }
    }
    if (m_buffer.size() - m_pos < m_bodyLength)
        return Status::NeedMore;
    // A body length of 0 gives an empty body at once, without waiting for more bytes.
    m_current.body = m_buffer.mid(m_pos, m_bodyLength);
    m_pos += m_bodyLength;
    m_haveHeader = false;
    *message = m_current;
    m_current = DdeProtocol::Message();
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Status::Message;
}

DdeMessageReader::Status DdeMessageReader::parseHeader(qsizetype lineEnd)
{
    const QByteArray line = m_buffer.mid(m_pos, lineEnd - m_pos);
    const QList<QByteArray> parts = line.split(' ');
    // split keeps empty parts, so a doubled space makes four parts and the header is refused.
    if (parts.size() != 3)
        return Status::Malformed;
    if (!DdeProtocol::isKnownVerb(parts.at(0)) || parts.at(1) != DdeProtocol::kItem)
        return Status::Malformed;
    if (!parseLength(parts.at(2), &m_bodyLength))
        return Status::Malformed;
    m_current.verb = parts.at(0);
    m_current.item = parts.at(1);
    m_pos = lineEnd + 1;
    m_haveHeader = true;
    return Status::Message;
}
