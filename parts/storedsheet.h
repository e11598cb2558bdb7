#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "stylesheetreader.h"
#include "webaddress.h"

// A style sheet stored among a page's parts: what it references, read once as it was
// stored, and the new values of those references once the parts they name are stored
// beside it. Shared by the fetcher and the browser's complete save.
struct StoredSheet {
    WebAddress base;                               // its final address
    QList<StyleSheetReader::Reference> references; // as read from its stored bytes
    QList<WebAddress> addresses;                   // each reference resolved; invalid for none
    bool rewritten = false;

    // css as stored, which came from base: at most cap references, each resolved.
    static StoredSheet read(QByteArrayView css, const WebAddress& base, qsizetype cap);

    // The new value of each reference to change, by its index: a stored part becomes its
    // file's name beside the sheet (files holds "folder/name" by address in normal form,
    // folderLength is the length of "folder/"), a relative reference to anything else its
    // absolute address; the reference's fragment is kept. An absolute reference to
    // something not stored stays as written, and is not among them.
    QMap<qsizetype, QByteArray> newValues(const QHash<QString, QString>& files, qsizetype folderLength) const;
};
