#include "recordfile.h"

#include <QCryptographicHash>

#include "jobrecord.h"
#include "outputfile.h"
#include "outputfolder.h"

RecordFile::RecordFile(std::shared_ptr<const OutputFolder> folder)
    : m_folder(std::move(folder))
{
}

RecordFile::~RecordFile()
{
    // A job that did not end keeps its journal: its changes are the record's.
    m_journal.close();
}

bool RecordFile::write(JobRecord* record, Write how, QString* error)
{
    if (!m_folder) {
        *error = QStringLiteral("the folder is not open");
        m_failedName = JobRecord::kFileName;
        return false;
    }
    // A journal past twice the record's size says each entry over and over: the record is
    // written whole instead, at most every few seconds, so that the journal stays short
    // and what is written stays a small multiple of the record. A job that only adds
    // entries journals each a few times and never gets there.
    const bool grown = m_journalBytes >= qMax(kMinJournalBytes, 2 * record->writtenSize())
                       && m_sinceWhole.hasExpired(kWholeIntervalMs);
    if (how == Write::Whole || !m_journal.isOpen() || m_journalFailed || record->wholeNeeded() || grown)
        return writeWhole(record, how == Write::Whole, error);
    const QByteArray changes = record->takeChanges();
    if (m_journalBytes + changes.size() > JobRecord::kMaxJournalBytes)
        return writeWhole(record, false, error);
    if (!changes.isEmpty()) {
        if (!OutputFile::write(m_journal, changes, error)) {
            m_journalFailed = true;
            m_failedName = JobRecord::kJournalName;
            return false;
        }
        // Out of the program's buffer at once: a job killed now keeps the line.
        if (!m_journal.flush()) {
            *error = OutputFile::failureReason(m_journal);
            m_journalFailed = true;
            m_failedName = JobRecord::kJournalName;
            return false;
        }
        m_journalBytes += changes.size();
        m_bytesWritten += changes.size();
    }
    if (how == Write::Durable && !OutputFile::sync(m_journal, error)) {
        m_journalFailed = true;
        m_failedName = JobRecord::kJournalName;
        return false;
    }
    return true;
}

bool RecordFile::writeWhole(JobRecord* record, bool last, QString* error)
{
    const QByteArray json = record->toJson();
    if (!m_folder->replace(JobRecord::kFileName, json, nullptr, error)) {
        // The journal no longer follows what the record holds in memory: the next write is
        // whole again, and until then a reader has the record and journal as they were.
        m_journalFailed = true;
        m_failedName = JobRecord::kFileName;
        return false;
    }
    m_bytesWritten += json.size();
    m_sinceWhole.start();
    record->clearChanges();
    m_journalFailed = false;
    if (last) {
        dropJournal();
        return true;
    }
    // A new journal, naming the record it follows: one left by a write that stopped half
    // way names the record before and is not applied to this one.
    m_journal.close();
    const QByteArray heading
        = JobRecord::journalHeading(QCryptographicHash::hash(json, QCryptographicHash::Sha256), record->failedCount());
    if (!m_folder->replace(JobRecord::kJournalName, heading, nullptr, error)
        || !m_folder->openForAppending(m_journal, JobRecord::kJournalName, error)) {
        // The record is whole; the next write tries again to start the journal.
        m_journal.close();
        m_journalFailed = true;
        dropJournal();
        return true;
    }
    m_journalBytes = heading.size();
    m_bytesWritten += heading.size();
    return true;
}

void RecordFile::dropJournal()
{
    m_journal.close();
    m_journalBytes = 0;
    OutputFolder::Status status;
    QString error;
    if (m_folder->status(JobRecord::kJournalName, &status, &error) && status.exists && status.isFile)
        m_folder->discardNew(JobRecord::kJournalName, status.identity);
}
