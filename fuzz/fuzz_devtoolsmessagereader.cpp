// The DevTools message reader on any byte stream, arriving in any pieces: the messages it
// gives, and whether and how the stream breaks, do not depend on how the bytes were cut;
// every message it gives is a JSON object within the limit, and reads back the same.
// Input: one byte that picks the piece lengths, then the stream.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "devtoolsmessagereader.h"
#include "fuzzinput.h"

namespace {

// Small, so that inputs reach it.
constexpr qint64 kLimit = 4096;

struct Outcome {
    QList<QJsonObject> messages;
    DevToolsMessageReader::Status end = DevToolsMessageReader::Status::NeedMore;
};

void drain(DevToolsMessageReader& reader, Outcome& outcome)
{
    for (;;) {
        QJsonObject message;
        const DevToolsMessageReader::Status status = reader.next(&message);
        if (status == DevToolsMessageReader::Status::NeedMore)
            return;
        if (status != DevToolsMessageReader::Status::Message) {
            FUZZ_CHECK(reader.isBroken());
            // Once broken it stays broken, whatever comes after.
            reader.append(QByteArray("{}\0", 3));
            FUZZ_CHECK(reader.next(&message) == status);
            outcome.end = status;
            return;
        }
        // What the reader gives, written again, reads back as the same message.
        const QByteArray again = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        DevToolsMessageReader copy(qint64(again.size()));
        copy.append(again);
        QJsonObject read;
        FUZZ_CHECK(copy.next(&read) == DevToolsMessageReader::Status::Message);
        FUZZ_CHECK(read == message);
        outcome.messages.append(message);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned seed = input.byte();
    const QByteArray stream = input.rest();

    Outcome whole;
    {
        DevToolsMessageReader reader(kLimit);
        reader.append(stream);
        drain(reader, whole);
    }

    // Piece lengths from 1 to 64 bytes, varying along the stream.
    Outcome pieces;
    {
        DevToolsMessageReader reader(kLimit);
        unsigned step = seed;
        for (qsizetype offset = 0; offset < stream.size() && !reader.isBroken();) {
            const qsizetype length = 1 + (step % 64);
            step = step * 5 + 1;
            reader.append(stream.mid(offset, length));
            offset += length;
            drain(reader, pieces);
        }
    }
    FUZZ_CHECK(pieces.end == whole.end);
    FUZZ_CHECK(pieces.messages == whole.messages);
    return 0;
}
