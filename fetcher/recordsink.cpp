#include "recordsink.h"

#include <QDateTime>
#include <QFile>

#include "jobcontrol.h"
#include "outputfile.h"
#include "outputfolder.h"

namespace {

// How often, at most, a pass with no pause between pages writes the record, in milliseconds.
constexpr qint64 kRecordInterval = 1000;

} // namespace

RecordSink::RecordSink(JobControl* control)
    : m_control(control)
{
}

void RecordSink::setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, bool linkPages, bool requisites)
{
    m_folder = std::move(folder);
    m_path = directory + JobRecord::kFileName;
    m_linkPages = linkPages;
    m_requisites = requisites;
}

bool RecordSink::writeDue() const
{
    return m_clock.hasExpired(kRecordInterval);
}

void RecordSink::fillEntryFromReply(JobRecord::Page* entry, const FetchedReply& reply, qint64 written,
                           const QByteArray& sha256) const
{
    entry->finalAddress = reply.finalAddress;
    entry->mediaType = reply.mediaType;
    entry->size = written;
    entry->sha256 = sha256;
    entry->receivedSha256 = reply.receivedSha256;
    entry->stored = QDateTime::currentDateTimeUtc();
    entry->etag = reply.etag;
    entry->lastModified = reply.lastModified;
    entry->cut = reply.cut;
    entry->parts.clear();
    entry->charset = reply.charset;
    entry->scripts = reply.scripts;
    // Owed until the job's end links it and its parts are in.
    entry->linked = !reply.html || !(m_linkPages || m_requisites);
    entry->partsStored = !reply.html || !m_requisites;
}

void RecordSink::replyStored(const StoredReply& stored)
{
    if (stored.update)
        return;
    JobRecord::Page entry;
    entry.address = stored.reply.address;
    entry.file = stored.fileName;
    fillEntryFromReply(&entry, stored.reply, stored.written, stored.sha256);
    // A full record takes no more pages; the page is stored and indexed all the same.
    m_lastEntry = m_record.addPage(entry) ? m_record.pageCount() - 1 : -1;
    write();
}

bool RecordSink::keepEarlier(const QString& directory)
{
    QFile file;
    QString error;
    OutputFolder::Status status;
    QString statusError;
    // A name already taken, also by a link that points nowhere.
    if (!m_folder->status(JobRecord::kFileName, &status, &statusError) || !status.exists)
        return true;
    // A job stopped before it ended left its last changes in the journal beside it.
    OutputFolder::Status journal;
    JobRecord stopped;
    QString unread;
    if (m_folder->status(JobRecord::kJournalName, &journal, &statusError) && journal.exists
        && stopped.readFolder(*m_folder, &unread) && m_record.keepEarlierJobs(stopped.toJson()))
        return true;
    if (m_folder->openForReading(file, JobRecord::kFileName, &error)
        && m_record.keepEarlierJobs(OutputFile::readAtMost(file, JobRecord::kMaxRecordBytes)))
        return true;
    file.close();
    // A record this fetcher cannot read is never replaced: it is set aside, or else this
    // job keeps no record.
    const QString asideName = QStringLiteral("quorvel-job-unread-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmss")) + QStringLiteral(".json");
    const QString aside = directory + asideName;
    bool taken = false;
    QString message;
    const bool setAside = m_folder->renameNew(JobRecord::kFileName, asideName, &taken, &error);
    if (setAside)
        message = QStringLiteral("The folder's record could not be read; it is kept as '") + aside + QLatin1Char('\'');
    else
        message = QStringLiteral("The folder's record could not be read nor set aside (") + error
                  + QStringLiteral("); this job keeps none");
    m_control->tell(message);
    m_off = !setAside;
    return setAside;
}

void RecordSink::tellFull()
{
    if (m_fullTold || !m_record.isFull())
        return;
    m_fullTold = true;
    m_control->tell(QStringLiteral("The job's record is full at %1 MiB: later pages are stored but not recorded")
                        .arg(JobRecord::kMaxRecordBytes / (1024 * 1024)));
}

void RecordSink::writeWhole()
{
    if (m_file && !m_file->isWhole())
        write(RecordFile::Write::Whole);
}

bool RecordSink::write(RecordFile::Write how)
{
    tellFull();
    if (m_off)
        return false;
    QString error;
    m_clock.start();
    if (!m_file || m_file->folder() != m_folder.get())
        m_file = std::make_unique<RecordFile>(m_folder);
    // A job that stops leaves its record whole, as one that ends does.
    if (m_control->shouldStop())
        how = RecordFile::Write::Whole;
    if (m_file->write(&m_record, how, &error)) {
        m_written = true;
        m_failing = false;
        return true;
    }
    if (!m_failing) // the record or its journal beside it
        m_control->writeFailed(m_path.chopped(JobRecord::kFileName.size()) + m_file->failedName(), error);
    m_failing = true;
    m_failed = true;
    return false;
}
