#pragma once

// What PartLoader keeps of each part and each page while it loads them, shared by its
// files: the loads and results (partloader.cpp), the parts' files (partfiles.cpp).
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include "outputfile.h"
#include "partloader.h"
#include "webaddress.h"

struct PartLoader::Entry {
    // Following: waits for the entry whose address a redirect of its own led to.
    enum class State { Idle, Queued, Loading, Following, Done };

    QString key;
    WebAddress address;
    WebAddress current; // what is asked next: address, or where its redirects led
    int hops = 0;       // redirects followed so far
    QList<Transfer::Hop> redirectHops; // what crossed the wire for them, for the web archive
    QString host;       // of current
    Entry* leader = nullptr;  // while Following
    QList<Entry*> followers;  // the entries that share this one's result
    State state = State::Idle;
    QList<int> pages; // waiting for it, the owner first
    int owner = 0;    // whose budget the arriving bytes count against
    Result result;    // once Done
    Transfer* transfer = nullptr;
    QFile file;
    QString temporary; // its name in the parts' folder
    OutputFile::Identity identity;
    bool asKnown = false; // asked with the validators of a known file that is still intact
    QCryptographicHash hash {QCryptographicHash::Sha256};
    qint64 written = 0;
    qint64 counted = 0;             // of written, what still counts against the owner's budget
    Outcome stop = Outcome::Stored; // why takePiece stopped the transfer; Stored while it did not
    QString stopReason;
};

struct PartLoader::Page {
    int id = 0;
    WebAddress address;
    QString referer;
    QList<QString> order;
    QHash<QString, Result> results;
    int open = 0;        // entries still to settle
    qint64 used = 0;     // bytes of the parts stored for it
    qint64 arriving = 0; // bytes arriving in loads it owns
    bool told[5] = {};
    QTimer deadline;
};
