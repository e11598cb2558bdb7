/*
 * Writes one outgoing message in its wire form, and supplies two checks on a peer: whether a verb
 * belongs to the conversation, and which user the process at the other end runs as.
 */
#include "ddeprotocol.h"

#include <sys/socket.h>
#include <sys/types.h>

namespace DdeProtocol {

QByteArray encode(const QByteArray& verb, const QByteArray& body)
{
    QByteArray bytes;
    // The 32 covers the header around verb and body: 9 fixed bytes and up to 23 digits.
    bytes.reserve(verb.size() + body.size() + 32);
    bytes += verb;
    bytes += ' ';
    bytes += kItem;
    bytes += ' ';
    bytes += QByteArray::number(body.size());
    bytes += '\n';
    bytes += body;
    return bytes;
}

bool isKnownVerb(const QByteArray& verb)
{
    for (const char* known : {kAdvise, kUnadvise, kPoke, kRequest, kAck, kNack, kData, kNotify}) {
        if (verb == known)
            return true;
    }
    return false;
}

bool peerIsUser(qintptr socketDescriptor, uint uid)
{
    struct ucred credentials;
    socklen_t length = sizeof(credentials);
    const int fd = int(socketDescriptor);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    return uint(credentials.uid) == uid;
}

} // namespace DdeProtocol
