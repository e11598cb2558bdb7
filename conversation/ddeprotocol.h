#pragma once

#include <QByteArray>

// The conversation between the main program and the fetcher, over a Unix domain
// stream socket. Every message, in both directions, is a header line
// "VERB ITEM LENGTH" ended by a line feed, then exactly LENGTH bytes of UTF-8 body.
namespace DdeProtocol {

// The one item of the conversation.
inline constexpr char kItem[] = "txtDDE";
// The environment variable that tells a fetcher where the main program listens.
inline constexpr char kSocketVariable[] = "QUORVEL_DDE_SOCKET";
// And where the window that asked for the job is ("x,y,width,height" of its frame), so that
// the fetcher's window opens beside it rather than over it.
inline constexpr char kBesideVariable[] = "QUORVEL_FETCHER_BESIDE";

// Client to server.
inline constexpr char kAdvise[] = "ADVISE";
inline constexpr char kUnadvise[] = "UNADVISE";
inline constexpr char kPoke[] = "POKE";
inline constexpr char kRequest[] = "REQUEST";
// Server to client.
inline constexpr char kAck[] = "ACK";
inline constexpr char kNack[] = "NACK";
inline constexpr char kData[] = "DATA";
inline constexpr char kNotify[] = "NOTIFY";

// Longest header line we read before giving up on a peer; a header is far shorter.
inline constexpr qsizetype kMaxHeaderLength = 64;
// Largest body, and so the longest item text, in UTF-8 bytes. A fetch request of more
// than 100,000 addresses of 150 characters fits; a longer one is refused before it is
// sent, never cut. It also bounds what either side buffers for one message.
inline constexpr qsizetype kMaxBodyLength = 16 * 1024 * 1024;
// The largest message on the wire.
inline constexpr qsizetype kMaxMessageLength = kMaxHeaderLength + 1 + kMaxBodyLength;

struct Message {
    QByteArray verb;
    QByteArray item;
    QByteArray body;
};

// The bytes of one message on the item txtDDE.
QByteArray encode(const QByteArray& verb, const QByteArray& body = QByteArray());

// True for the eight verbs of the conversation.
bool isKnownVerb(const QByteArray& verb);

// True when the process at the other end of the connected socket descriptor runs as uid.
bool peerIsUser(qintptr socketDescriptor, uint uid);

} // namespace DdeProtocol
