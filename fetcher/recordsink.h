#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QString>

#include "jobrecord.h"
#include "recordfile.h"
#include "storedreplysink.h"

class JobControl;
class OutputFolder;

// The job's record (quorvel-job.json): what it holds and its one writer. Each new page
// stored adds its entry and the record is written; the stages that change entries
// (parts, the linking pass, an update's check) do so here and call write().
class RecordSink : public StoredReplySink
{
public:
    explicit RecordSink(JobControl* control);

    // The job's folder, opened once, and what the job owes each HTML page it stores
    // (links, parts); set before the job.
    void setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, bool linkPages, bool requisites);

    JobRecord& record() { return m_record; }
    const JobRecord& record() const { return m_record; }

    // Writes what the job's record holds now (RecordFile: its changes, or whole when the
    // job is stopping); false when it could not. A failure is logged once until a write
    // succeeds again and marks the job failed; it goes on.
    bool write(RecordFile::Write how = RecordFile::Write::Changes);
    // Makes the record whole and drops its journal, when a journal is kept: however the
    // job ends, it leaves its record whole.
    void writeWhole();
    // True when the record was last written long enough ago (a second) that a pass with
    // no pause between its pages writes it again.
    bool writeDue() const;
    // Takes in the folder's record from earlier jobs; one it cannot read is set aside.
    // False when it could be neither: this job then writes no record.
    bool keepEarlier(const QString& directory);
    // The job is no success for its record (it could not be used as it is).
    void markFailed() { m_failed = true; }
    bool failed() const { return m_failed; }
    // The record's path, and whether it has been written.
    QString path() const { return m_path; }
    bool written() const { return m_written; }

    // Gives entry the fields of reply, written to its file as written bytes with sha256,
    // and what the job owes such a file: its links and parts (none yet).
    void fillEntryFromReply(JobRecord::Page* entry, const FetchedReply& reply, qint64 written, const QByteArray& sha256) const;
    // The record entry of the page replyStored added last; -1 for none (the record full).
    qsizetype lastEntry() const { return m_lastEntry; }

    // A new page gets its entry (a full record takes none), and the record is written.
    void replyStored(const StoredReply& stored) override;
    void jobEnded() override {}

private:
    // Logs once that the record is full, when it is.
    void tellFull();

    JobControl* m_control;
    std::shared_ptr<OutputFolder> m_folder;
    JobRecord m_record;
    std::unique_ptr<RecordFile> m_file; // m_record in m_folder
    QString m_path;
    QElapsedTimer m_clock; // since the record was last written
    bool m_linkPages = false;
    bool m_requisites = false;
    bool m_written = false;
    bool m_failing = false;
    bool m_off = false; // the folder's record could not be read nor set aside
    bool m_failed = false;
    bool m_fullTold = false;
    qsizetype m_lastEntry = -1;
};
