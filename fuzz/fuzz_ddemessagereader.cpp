// The conversation's message reader on any byte stream, arriving in any pieces: the
// messages it gives, and whether the stream breaks, do not depend on how the bytes were
// cut, and every message it gives follows the form.
// Input: one byte that picks the piece lengths, then the stream.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "ddemessagereader.h"
#include "ddeprotocol.h"
#include "fuzzinput.h"

namespace {

struct Outcome {
    QList<DdeProtocol::Message> messages;
    bool broken = false;
};

void drain(DdeMessageReader& reader, Outcome& outcome)
{
    for (;;) {
        DdeProtocol::Message message;
        const DdeMessageReader::Status status = reader.next(&message);
        if (status == DdeMessageReader::Status::NeedMore)
            return;
        if (status == DdeMessageReader::Status::Malformed) {
            FUZZ_CHECK(reader.isBroken());
            // Once broken it stays broken, whatever comes after.
            reader.append("ADVISE txtDDE 0\n");
            FUZZ_CHECK(reader.next(&message) == DdeMessageReader::Status::Malformed);
            outcome.broken = true;
            return;
        }
        FUZZ_CHECK(DdeProtocol::isKnownVerb(message.verb));
        FUZZ_CHECK(message.item == DdeProtocol::kItem);
        FUZZ_CHECK(message.body.size() <= DdeProtocol::kMaxBodyLength);
        // What the reader gives, encoded again, reads back as the same message.
        DdeMessageReader again;
        again.append(DdeProtocol::encode(message.verb, message.body));
        DdeProtocol::Message copy;
        FUZZ_CHECK(again.next(&copy) == DdeMessageReader::Status::Message);
        FUZZ_CHECK(copy.verb == message.verb && copy.item == message.item && copy.body == message.body);
        FUZZ_CHECK(again.next(&copy) == DdeMessageReader::Status::NeedMore);
        outcome.messages.append(message);
    }
}

bool sameMessages(const QList<DdeProtocol::Message>& a, const QList<DdeProtocol::Message>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (a.at(k).verb != b.at(k).verb || a.at(k).item != b.at(k).item || a.at(k).body != b.at(k).body)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned seed = input.byte();
    const QByteArray stream = input.rest();

    Outcome whole;
    {
        DdeMessageReader reader;
        reader.append(stream);
        drain(reader, whole);
    }

    // Piece lengths from 1 to 16 bytes, varying along the stream.
    Outcome pieces;
    {
        DdeMessageReader reader;
        unsigned step = seed;
        for (qsizetype offset = 0; offset < stream.size() && !pieces.broken;) {
            const qsizetype length = 1 + (step % 16);
            step = step * 5 + 1;
            reader.append(stream.mid(offset, length));
            offset += length;
            drain(reader, pieces);
        }
    }
    FUZZ_CHECK(pieces.broken == whole.broken);
    FUZZ_CHECK(sameMessages(pieces.messages, whole.messages));
    return 0;
}
