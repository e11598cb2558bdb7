#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "transfer.h"

class Webster;

// One reply as the page load received it, read from the browser component once and
// handed to each stage after it: none of them reads the component back.
struct FetchedReply {
    QString address;          // as asked
    QString finalAddress;     // where it came from after redirects
    int status = 0;           // the HTTP status, 0 without one
    QString header;           // the status line and fields, as the component gives them
    QByteArray headerBytes;   // the same in Latin-1, as the field readers take it
    QByteArray bytes;         // the body as received (decoded of its transfer coding)
    bool html = false;        // an HTML page, which alone is added to and linked
    QByteArray mediaType;     // as the server named it, "" without
    QByteArray charset;       // the character set an HTML page declares, else ""
    QString title;            // an HTML page's title, else ""
    QString base;             // an HTML page's base address, when it was asked for
    QByteArray receivedSha256; // of bytes
    QByteArray etag;          // the validators the server sent, "" without
    QByteArray lastModified;
    bool cut = false;         // stopped at the job's size limit: bytes are its start
    QList<Transfer::Hop> hops; // the requests sent and replies received, redirects first
    bool decoded = false;     // bytes were decoded of the reply's content coding
    QString scripts;          // how an HTML page's scripts are stored ("run", "keep", "drop"), else ""
    // When a stage changed bytes (scripts run or dropped): the body as it came, which the
    // web archive keeps; null while bytes are still that. rendered: the page as it stood
    // after its scripts ran in Chromium, before they were taken out; else null.
    QByteArray received;
    QByteArray rendered;
    const QByteArray& asReceived() const { return received.isNull() ? bytes : received; }

    qint64 size() const { return bytes.size(); }

    // The reply on view in webster, loaded for address; cut when the load stopped at the
    // size limit. The base address is read only with withBase, it costs a parse.
    static FetchedReply onView(const Webster& webster, const QString& address, bool cut, bool withBase);
};
