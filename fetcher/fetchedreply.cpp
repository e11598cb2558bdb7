/*
 * Builds the record of one page load: the raw header and body are copied first, then status, type,
 * character set, digest and validators are worked out from those copies.
 */
#include "fetchedreply.h"

#include <QCryptographicHash>

#include "htmlreply.h"
#include "htmltext.h"
#include "jobrecord.h"
#include "webster.h"

FetchedReply FetchedReply::onView(const Webster& webster, const QString& address, bool cut, bool withBase)
{
    FetchedReply reply;
    reply.address = address;
    // When this is empty, FetchJobRunner passes the address asked for to the parts loader instead.
    reply.finalAddress = webster.PageURL();
    reply.header = webster.GetHeader();
    reply.headerBytes = reply.header.toLatin1();
    reply.status = HtmlReply::statusCode(reply.headerBytes);
    reply.bytes = webster.GetRawContent();
    reply.html = HtmlReply::isHtml(reply.headerBytes, reply.bytes);
    reply.mediaType = HtmlReply::mediaType(reply.headerBytes);
    if (reply.html) {
        reply.charset = HtmlText::declaredCharset(reply.bytes, reply.headerBytes);
        reply.title = webster.GetTitle();
        if (withBase)
            reply.base = webster.PageBase();
    }
    // Hashed here, before a later stage can replace bytes, so the digest covers the body as it
    // came.
    reply.receivedSha256 = QCryptographicHash::hash(reply.bytes, QCryptographicHash::Sha256);
    reply.etag = JobRecord::validator(reply.headerBytes, "etag");
    reply.lastModified = JobRecord::validator(reply.headerBytes, "last-modified");
    reply.cut = cut;
    reply.hops = webster.GetHops();
    reply.decoded = webster.PageWasDecoded();
    return reply;
}
