#include "pagecheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "fetchhandoff.h"
#include "hashedoutput.h"
#include "jobcontrol.h"
#include "linkpass.h"
#include "outputfolder.h"
#include "pageload.h"
#include "pageparts.h"
#include "pagerender.h"
#include "pagestore.h"
#include "recordsink.h"
#include "storednames.h"
#include "storedpage.h"
#include "storedreplysink.h"
#include "webaddress.h"

const QString PageCheck::kUnchanged = QStringLiteral("unchanged");
const QString PageCheck::kChanged = QStringLiteral("changed");
const QString PageCheck::kGone = QStringLiteral("gone");

namespace {

// The size of the regular file name in folder, not followed through a link; -1 for none.
qint64 storedSize(const OutputFolder& folder, const QString& name)
{
    OutputFolder::Status status;
    QString error;
    return folder.status(name, &status, &error) && status.isFile && !status.isLink ? status.size : -1;
}

// Hands what is written to it to a piece writer, so that a page is written the same
// way into a new file and into the replacement of a file.
class PieceDevice : public QIODevice
{
public:
    explicit PieceDevice(const OutputFile::PieceWriter& write)
        : m_write(write)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override { return m_write(QByteArrayView(data, size)) ? size : -1; }

private:
    const OutputFile::PieceWriter& m_write;
};

} // namespace

PageCheck::PageCheck(JobControl* control, RecordSink* record, PageLoad* load, PageStore* store, PageParts* parts,
                     LinkPass* linkPass)
    : m_control(control)
    , m_record(record)
    , m_load(load)
    , m_store(store)
    , m_parts(parts)
    , m_linkPass(linkPass)
{
}

void PageCheck::setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, qint64 originalPagePosition,
                      bool requisites)
{
    m_folder = std::move(folder);
    m_directory = directory;
    m_originalPagePosition = originalPagePosition;
    m_requisites = requisites;
}

bool PageCheck::indexIsOurs(const QString& indexPath)
{
    QByteArray start;
    QString error;
    QFile probe;
    const QString indexName = m_record->record().indexFileName();
    if (!m_folder->openForReading(probe, indexName, &error)) {
        // None yet is made as a job makes it; anything else in its place is refused.
        OutputFolder::Status status;
        QString statusError;
        if (!m_folder->status(indexName, &status, &statusError) || !status.exists)
            return true;
    } else {
        start = probe.read(256);
        probe.close();
        // Its job's heading comes first, or from a job given none, its first entry.
        if (FetchHandoff::BeginsAsIndex(start) || StoredPage::beginsAsEntry(start))
            return true;
        error = QStringLiteral("it is not an index the fetcher wrote");
    }
    m_control->tell(QStringLiteral("Not updated: the record's index '%1' cannot be used - %2").arg(indexPath, error));
    m_record->markFailed();
    return false;
}

void PageCheck::completePage(qsizetype k)
{
    const JobRecord::Page entry = m_record->record().page(k);
    const bool owesParts = !entry.partsStored && m_requisites;
    // Only HTML pages are linked or have parts; they alone are stored as .htm.
    if ((entry.linked && !owesParts) || !entry.file.endsWith(QLatin1String(".htm")))
        return;
    QByteArray bytes;
    OutputFile::Identity identity;
    const QString fault = recordedFileFault(entry, &bytes, &identity);
    if (!fault.isEmpty()) {
        m_control->log(QStringLiteral("Not completed, '%1' %2").arg(entry.file, fault));
        return;
    }
    const QString pageUrl = entry.finalAddress.isEmpty() ? entry.address : entry.finalAddress;
    // A linked page names stored files where its addresses were: its parts are not read
    // from it again.
    if (owesParts && !entry.linked) {
        const StoredPage::Parts split = StoredPage::split(bytes, entry.address, m_originalPagePosition);
        m_parts->storeRequisites(split.body.toByteArray(), pageUrl, entry.charset, k);
        if (m_control->shouldStop())
            return;
        setEntriesOfFile(m_record->record().page(k));
        m_record->write();
    }
    if (!entry.linked) {
        m_linkPass->addPage({entry.address, pageUrl, m_directory + entry.file, entry.file, qint64(bytes.size()),
                              entry.charset, identity, true});
    }
}

QString PageCheck::check(JobRecord::Page* entry, QString* version, FetchedReply* reply)
{
    // The record is a file in a folder like any other: it never makes the fetcher read
    // a local file.
    if (!WebAddress::parse(entry->address).isWeb()) {
        m_control->log(QStringLiteral("Not asked for again, not a web address: ") + entry->address);
        return QString();
    }
    // A copy no longer on disk as the job stored it is asked for whole.
    const bool onDisk = storedSize(*m_folder, entry->file) == entry->size;
    const bool ok = m_load->load(entry->address, onDisk ? entry->etag : QByteArray(),
                                 onDisk ? entry->lastModified : QByteArray(), reply);
    // A page skipped half way is no new copy of it.
    if (!ok || m_control->shouldStop() || m_control->skipRequested())
        return QString();
    const QDateTime checked = QDateTime::currentDateTimeUtc();
    const int status = reply->status;
    QString found;
    if (status == 304) {
        found = onDisk ? kUnchanged : QString();
        // A server may send new validators with its 304.
        if (!reply->etag.isEmpty())
            entry->etag = reply->etag;
        if (!reply->lastModified.isEmpty())
            entry->lastModified = reply->lastModified;
    } else if (status == 404 || status == 410) {
        found = kGone;
        if (entry->state != kGone || !entry->goneSince.isValid())
            entry->goneSince = checked;
    } else if (!m_load->serverError(*reply)) {
        // Records of older fetchers have only the stored file's hash.
        const QByteArray before = entry->receivedSha256.isEmpty() ? entry->sha256 : entry->receivedSha256;
        if (onDisk && reply->receivedSha256 == before) {
            found = kUnchanged;
            entry->cut = reply->cut;
        }
        else if (treat(reply) && storeChangedPage(entry, *reply, version))
            found = kChanged;
    }
    if (found.isEmpty())
        return found;
    if (found != kGone)
        entry->goneSince = QDateTime();
    entry->state = found;
    entry->checked = checked;
    return found;
}

bool PageCheck::treat(FetchedReply* reply)
{
    if (m_render)
        m_rendered = m_render->treat(reply);
    return !m_control->quitting();
}

void PageCheck::reportChecked(const JobRecord::Page& entry, const QString& version, const QString& indexPath)
{
    QString line;
    QString mark = entry.state;
    if (entry.state == kUnchanged) {
        ++m_pagesUnchanged;
        line = QStringLiteral("Unchanged: ");
    } else if (entry.state == kGone) {
        ++m_pagesGone;
        mark = QStringLiteral("gone since ") + StoredPage::indexDate(entry.goneSince.toLocalTime().date());
        line = QStringLiteral("Gone since %1: ").arg(StoredPage::indexDate(entry.goneSince.toLocalTime().date()));
    } else {
        ++m_pagesChanged;
        line = version.isEmpty() ? QStringLiteral("Changed: ") : QStringLiteral("Changed, the earlier copy kept as '%1': ").arg(version);
    }
    if (entry.cut)
        mark += StoredPage::cutNote(m_load->maxBytes());
    m_control->log(line + entry.address);
    m_store->appendLine(indexPath, StoredPage::checkedEntry(m_directory + entry.file, entry.address, mark, entry.checked.toLocalTime(),
                                                  version.isEmpty() ? QString() : m_directory + version));
}

void PageCheck::setEntriesOfFile(const JobRecord::Page& entry)
{
    setEntries(m_record->record().entriesOf(entry.file), entry);
}

void PageCheck::setEntries(const QList<qsizetype>& entries, const JobRecord::Page& entry)
{
    for (const qsizetype k : entries) {
        JobRecord::Page other = m_record->record().page(k);
        // The address is each entry's own (another fragment, another spelling).
        const QString address = other.address;
        other = entry;
        other.address = address;
        m_record->record().setPage(k, other);
    }
}

QString PageCheck::recordedFileFault(const JobRecord::Page& entry, QByteArray* bytes, OutputFile::Identity* identity)
{
    const qint64 size = storedSize(*m_folder, entry.file);
    if (size < 0)
        return QStringLiteral("is gone");
    if (size != entry.size)
        return QStringLiteral("changed since the job stored it");
    QByteArray read;
    QString error;
    if (!m_folder->readRegular(entry.file, entry.size, &read, identity, &error))
        return QStringLiteral("cannot be read: ") + error;
    if (QCryptographicHash::hash(read, QCryptographicHash::Sha256) != entry.sha256)
        return QStringLiteral("changed since the job stored it");
    if (bytes)
        *bytes = std::move(read);
    return QString();
}

bool PageCheck::storeChangedPage(JobRecord::Page* entry, const FetchedReply& reply, QString* version)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    version->clear();
    // Only the file the record describes is replaced, and only as the job left it: one
    // gone, changed or put in its place since keeps what it holds, and the reply gets a
    // new file of its own.
    OutputFile::Identity earlier;
    const QString fault = recordedFileFault(*entry, nullptr, &earlier);
    if (!fault.isEmpty()) {
        QString path;
        OutputFile::Identity made;
        qint64 written = 0;
        QByteArray sha256;
        if (!m_store->writeNewFile(reply, &path, &made, &written, &sha256))
            return false;
        const QString fileName = QFileInfo(path).fileName();
        m_control->log(QStringLiteral("'%1' %2: the page is stored as '%3'").arg(entry->file, fault, fileName));
        entry->file = fileName;
        m_record->fillEntryFromReply(entry, reply, written, sha256);
        m_store->tellStored({reply, path, fileName, written, sha256, made, true});
        return true;
    }
    const QString path = m_directory + entry->file;
    QString error;
    // The copy on disk stays under a dated name in the same folder, so that what it names
    // (its parts, the other pages) still resolves from it.
    bool taken = true;
    for (int n = 1; n <= 100 && taken; ++n) {
        const QString name = StoredNames::datedCopy(entry->file, now, n);
        OutputFile::Identity kept;
        if (!m_folder->keepCopy(entry->file, name, &kept, &taken, &error))
            continue;
        if (kept == earlier) {
            *version = name;
            break;
        }
        // Another file came in its place since it was checked: the copy is not of it.
        m_folder->discardNew(name, kept);
        error = QStringLiteral("another file is in its place");
        taken = false;
    }
    if (version->isEmpty()) {
        m_control->tell(QStringLiteral("Could not keep the earlier copy of '") + path + QStringLiteral("' - ") + error);
        return false;
    }
    // The entries of the file as they were, should the record have to say so again.
    QList<JobRecord::Page> before;
    const QList<qsizetype> entries = m_record->record().entriesOf(entry->file);
    for (const qsizetype k : entries)
        before.append(m_record->record().page(k));
    JobRecord::Page next = *entry;
    OutputFile::Identity made;
    qint64 written = -1;
    QByteArray sha256;
    bool recordFailed = false;
    const bool replaced = m_folder->replaceWith(
        entry->file,
        [&](const OutputFile::PieceWriter& write) {
            PieceDevice device(write);
            HashedOutput output(&device);
            written = m_store->writeStoredPage(&output, reply);
            sha256 = output.sha256();
            return written >= 0;
        },
        &earlier, &error, -1, &made,
        [&] {
            // The record names the new file and its earlier copy before either is so on
            // disk: whatever stops the job after, it holds what the folder holds.
            next.versions.append({*version, entry->stored, entry->size, entry->sha256});
            // A reply's file starts owing what the job owes a new page.
            m_record->fillEntryFromReply(&next, reply, written, sha256);
            setEntriesOfFile(next);
            if (m_record->write(RecordFile::Write::Durable))
                return true;
            recordFailed = true;
            return false;
        });
    if (!replaced) {
        m_folder->discardNew(*version, earlier);
        version->clear();
        for (qsizetype k = 0; k < entries.size(); ++k)
            m_record->record().setPage(entries.at(k), before.at(k));
        if (recordFailed) {
            m_control->log(QStringLiteral("Not replaced, the record could not say so: ") + path);
        } else {
            m_control->writeFailed(path, error);
            // The record may already name the new file: it says again what is there.
            m_record->write();
        }
        return false;
    }
    m_store->reportWritten(path, written);
    *entry = next;
    m_store->tellStored({reply, path, entry->file, written, sha256, made, true});
    return true;
}

