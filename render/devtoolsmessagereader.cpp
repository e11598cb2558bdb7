#include "devtoolsmessagereader.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonParseError>

DevToolsMessageReader::DevToolsMessageReader(qint64 maxMessageBytes)
    : m_max(maxMessageBytes)
{
}

void DevToolsMessageReader::append(const QByteArray& bytes)
{
    if (m_state != State::Reading)
        return;
    // Drop what has been read once it is the larger part, so the buffer stays bounded.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer += bytes;
}

DevToolsMessageReader::Status DevToolsMessageReader::next(QJsonObject* message)
{
    if (m_state == State::Malformed)
        return Status::Malformed;
    if (m_state == State::TooLong)
        return Status::TooLong;
    const qsizetype unread = m_buffer.size() - m_pos;
    // Only the bytes within the limit (and its NUL) are searched, each of them once.
    const qsizetype searchable = qsizetype(qMin<qint64>(unread, m_max + 1));
    const qsizetype found = searchable > m_scanned
        ? QByteArrayView(m_buffer).sliced(m_pos + m_scanned, searchable - m_scanned).indexOf('\0')
        : -1;
    if (found < 0) {
        m_scanned = searchable;
        return unread > m_max ? fail(State::TooLong) : Status::NeedMore;
    }
    const qsizetype length = m_scanned + found;
    m_scanned = 0;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(m_buffer.constData() + m_pos, length), &error);
    m_pos += length + 1;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(State::Malformed);
    *message = document.object();
    return Status::Message;
}

DevToolsMessageReader::Status DevToolsMessageReader::fail(State state)
{
    m_state = state;
    m_buffer.clear();
    m_pos = 0;
    m_scanned = 0;
    return state == State::TooLong ? Status::TooLong : Status::Malformed;
}
