#pragma once

#include <QByteArray>
#include <QString>

#include "fetchedreply.h"
#include "outputfile.h"

// A reply the job has just written to a file of its folder.
struct StoredReply {
    const FetchedReply& reply;
    QString path;     // the file
    QString fileName; // its name in the job's folder
    qint64 written = 0;            // the bytes written to it
    QByteArray sha256;             // of those bytes
    OutputFile::Identity identity; // the file this job made
    // An update's new copy of a page of record: the page check has given its record
    // entries the file already, before the file was replaced.
    bool update = false;
};

// What is told of every reply a job stores, and of the job's end: the record and the
// search index, and whatever else keeps an account of the pages.
class StoredReplySink
{
public:
    virtual ~StoredReplySink() = default;
    // The reply is in its file (and in the link pass); its index line follows.
    virtual void replyStored(const StoredReply& stored) = 0;
    // The job ended as it should (not at Quit): its pages are linked, "Done" is written.
    virtual void jobEnded() = 0;
};
