#pragma once

#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

class JobRecord;
class OutputFolder;

// Keeps a running job's record in its folder as a journal: the record, quorvel-job.json,
// written whole now and then, and what changed since appended to quorvel-job.journal
// beside it, so that a job of many pages writes each entry a few times rather than the
// whole record after every page. A reader applies the journal (JobRecord::readFolder);
// the record is made whole again, and the journal dropped, when the job ends.
class RecordFile
{
public:
    // How write goes to disk.
    enum class Write {
        Changes, // appended, as the system takes it: a job stopped (even kill -9) keeps it
        Durable, // appended and synced to the disk, before a file the record names is renamed
        Whole,   // the record whole and the journal dropped: at the job's end
    };
    // The record is written whole at most this often while the job goes on (and only when
    // the journal has grown past twice the record's size), so that the journal stays short.
    static constexpr qint64 kWholeIntervalMs = 5000;
    // A journal shorter than this is not made whole for its size.
    static constexpr qint64 kMinJournalBytes = 256 * 1024;

    // The record of folder, which stays open while the job runs.
    explicit RecordFile(std::shared_ptr<const OutputFolder> folder);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Writes what record changed since the last write: the record whole for the first
    // write, for Whole, when the record needs it (JobRecord::wholeNeeded) and when the
    // journal has grown (see kWholeIntervalMs); else its changes appended to the journal.
    // False with the reason in error; what was not written then goes out with the next.
    bool write(JobRecord* record, Write how, QString* error);
    // The last write was whole, or none was made: no journal is kept beside the record.
    bool isWhole() const { return !m_journal.isOpen() && !m_journalFailed; }
    // The name in the folder of the file the last failed write could not write:
    // JobRecord::kFileName or kJournalName.
    const QString& failedName() const { return m_failedName; }
    // The folder it writes in.
    const OutputFolder* folder() const { return m_folder.get(); }
    // Bytes written to the record and the journal so far, syncs and writes counted.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    bool writeWhole(JobRecord* record, bool last, QString* error);
    // Closes the journal and removes it, when it is still the one this made.
    void dropJournal();

    std::shared_ptr<const OutputFolder> m_folder;
    QFile m_journal;           // open for appending after a whole write, until the next
    qint64 m_journalBytes = 0; // in m_journal
    QElapsedTimer m_sinceWhole;
    bool m_journalFailed = false; // the last append failed: the next write is whole
    qint64 m_bytesWritten = 0;
    QString m_failedName;
};
