#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "scriptimports.h"
#include "webaddress.h"

// A script stored among a page's parts, for a copy that keeps its scripts: the modules it
// imports, read once as it was stored, and the new imports once they are stored
// beside it.
struct StoredScript {
    WebAddress base;                            // its final address
    QList<ScriptImports::Import> imports; // as read from its stored bytes
    QList<WebAddress> addresses;                // each import resolved; invalid for a bare name
    bool rewritten = false;

    // The mediaType (small letters, no parameters) is one of a script.
    static bool isScript(const QByteArray& mediaType);

    // js as stored, which came from base: at most cap imports, each resolved as a
    // browser resolves a module's: a bare name ("lodash") names no address without the
    // page's import map, and stays invalid.
    static StoredScript read(QByteArrayView js, const WebAddress& base, qsizetype cap);

    // The new value of each import to change, by its index: a stored module becomes
    // "./" and its file's name beside the script (files holds "folder/name" by address in
    // normal form, folderLength is the length of "folder/"), a relative import of
    // anything else its absolute address. An absolute one not stored stays as written.
    QMap<qsizetype, QByteArray> newValues(QByteArrayView js, const QHash<QString, QString>& files,
                                          qsizetype folderLength) const;
};
