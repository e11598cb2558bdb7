#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "fetchedreply.h"
#include "jobrecord.h"
#include "partloader.h"
#include "storedreplysink.h"
#include "warcwriter.h"

class JobControl;
class OutputFolder;
class RecordSink;
struct FetchJob;

// The job's web archive: when the job keeps one, every request it sent and what came back
// go into a WARC of its own (quorvel-DATE.warc.gz, a new file for each job and update),
// pages and parts alike, and at the end every WARC the record names is packed into the
// folder's quorvel-job.wacz. A failure to write the archive is logged and ends nothing:
// the pages are stored as before.
class WarcSink : public StoredReplySink
{
public:
    WarcSink(JobControl* control, RecordSink* record);
    ~WarcSink() override;

    // The WACZ's name in the job's folder.
    static const QString kWaczName;
    // "quorvel-20270104171500.warc.gz": the WARC of a job or update that began at when (UTC).
    static QString warcName(const QDateTime& when);

    // For the job about to run in folder, whose record has its heading already: when it
    // keeps an archive (job.warc), opens a new WARC there with its warcinfo (the program,
    // the job's title and source, its settings) and names it in the record; else the
    // sink stays off. A WARC that cannot be made is logged, and the job goes on without.
    void setUp(const std::shared_ptr<OutputFolder>& folder, const FetchJob& job);
    bool isOn() const;

    // A page stored: a request and a response record for each hop, then a metadata
    // record of how it was stored; its record entries get the response's id.
    void replyStored(const StoredReply& stored) override;
    // A page the server answered with an error, which the job does not store: its records
    // all the same, since they say what the server sent.
    void errorReceived(const FetchedReply& reply);
    // Packs the WACZ (see finish).
    void jobEnded() override { finish(); }

    // What an update found of the page whose entry (as it stood before) is *entry:
    // "unchanged" gives a revisit record (a 304: server-not-modified; the same bytes:
    // identical-payload-digest, referring to the entry's earlier response), "gone" the
    // reply's records; "changed" was written as the reply was stored. *entry gets its
    // latest response record.
    void pageChecked(const QString& found, const FetchedReply& reply, JobRecord::Page* entry);

    // A part the job asked of a server, as the part loader settled it: its records, the
    // body read from its file through partsFolder (before anything rewrites it) when it
    // was stored, a revisit when an update found it unchanged. Its record entries get the
    // response's id. Parts never asked of a server leave nothing, nor one told again for
    // another page.
    void partSettled(const PartLoader::Result& result, const OutputFolder* partsFolder);

    // Closes the WARC (flushed to disk) and writes the WACZ of every WARC the record
    // names, with the pages of record; at the end of a job and at Quit, also after the
    // WARC failed half way. True when the WACZ was written; a failure is logged. Once:
    // later calls return what the first did; false for a job that keeps no archive.
    bool finish();

private:
    // A request and response record per hop, the last hop's body read through payload.
    // Returns the last response's ids; empty ones when nothing was written.
    JobRecord::WarcRecord writeHops(const QList<Transfer::Hop>& hops, const WarcPayload& payload, qint64 size,
                                    bool decoded, bool cut);
    // A revisit of the last hop's reply, referring to earlier.
    void writeRevisit(const QList<Transfer::Hop>& hops, const char* profile, const JobRecord::WarcRecord& earlier,
                      const QString& earlierAddress);
    // Logs the writer's first failure, once, and turns the sink off.
    void checkWriter();

    JobControl* m_control;
    RecordSink* m_record;
    std::shared_ptr<OutputFolder> m_folder;
    std::unique_ptr<WarcWriter> m_writer;
    QString m_scripts;
    QHash<QString, QString> m_titles; // of this job's pages, by address
    QSet<QString> m_partsWritten;     // parts archived, by address: each page using one is told of it
    JobRecord::WarcRecord m_lastResponse; // of the page replyStored wrote last
    bool m_started = false; // this job's WARC was made: finish packs it
    bool m_finished = false;
    bool m_waczWritten = false;
};
