#include "fetchjobrunner.h"

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "backgroundindexer.h"
#include "eventwait.h"
#include "fetchhandoff.h"
#include "fetchrequest.h"
#include "hashedoutput.h"
#include "htmlreply.h"
#include "htmltext.h"
#include "loadwait.h"
#include "mediatypes.h"
#include "outputfile.h"
#include "pagelinker.h"
#include "pagerequisites.h"
#include "repeatedlines.h"
#include "retryafter.h"
#include "serverreply.h"
#include "storednames.h"
#include "storedpage.h"
#include "transfer.h"
#include "webaddress.h"
#include "webster.h"
#include "writtenaddress.h"

static_assert(FetchRequest::kMaxDownloadBytes == Transfer::kMaxPageBytes,
              "a job's size limit is the browser component's page limit");

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// How often, at most, the linking pass writes the record, in milliseconds.
constexpr qint64 kRecordInterval = 1000;

// What an update finds of a page, as the record and the index say it.
const QString kUnchanged = QStringLiteral("unchanged");
const QString kChanged = QStringLiteral("changed");
const QString kGone = QStringLiteral("gone");

// How deep style sheets importing style sheets are followed from a page.
constexpr int kMaxSheetDepth = 8;

// The folder of the parts, as a file name relative to the job's folder begins.
const QString kPartsPrefix = QStringLiteral("quorvel_files/");

// ": " and the reason a load failed, for the end of its log line; "" without one.
QString withReason(const QString& reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

// The fragment an index entry points into: the address's own, if any.
QString fragmentOf(const WebAddress& address)
{
    return address.isValid() && address.hasFragment() ? address.fragment() : QString();
}

// The size of the regular file name in folder, not followed through a link; -1 for none.
qint64 storedSize(const OutputFolder& folder, const QString& name)
{
    OutputFolder::Status status;
    QString error;
    return folder.status(name, &status, &error) && status.isFile && !status.isLink ? status.size : -1;
}

// A name already taken in folder, also by a link that points nowhere. A name that cannot
// be looked at is not: making the file there then fails and says why.
bool nameTaken(const OutputFolder& folder, const QString& name)
{
    OutputFolder::Status status;
    QString error;
    return folder.status(name, &status, &error) && status.exists;
}

// The title of a reply that is no HTML page: the last segment of its address, decoded
// for display (the host when the path ends in "/"); never used as a path.
QString replyTitle(const QString& address)
{
    const WebAddress parsed = WebAddress::parse(address);
    if (!parsed.isValid())
        return address;
    const QString& path = parsed.path();
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (segment.isEmpty())
        return parsed.host();
    QString title = QUrl::fromPercentEncoding(segment.toUtf8());
    // Decoded bytes may be control characters: they are no part of a title.
    for (QChar& c : title) {
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return title;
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

FetchJobRunner::FetchJobRunner(Webster* webster, QObject* parent)
    : QObject(parent)
    , m_webster(webster)
    , m_loadWait(new LoadWait(webster, this))
{
    m_loadWait->setEnding([this] { return m_quitting; });
    connect(m_loadWait, &LoadWait::connecting, this,
            [this] { WriteStatus(QStringLiteral("Connecting to ") + m_loadingAddress, 0); });
    connect(m_loadWait, &LoadWait::waiting, this,
            [this] { WriteStatus(QStringLiteral("Waiting for ") + m_loadingAddress, 0); });
    connect(m_loadWait, &LoadWait::received, this, &FetchJobRunner::showReceived);
}

bool FetchJobRunner::ending() const
{
    return m_quitting || EventWait::programEnding();
}

void FetchJobRunner::skip()
{
    m_skipRequested = true;
    m_webster->CancelLoad();
}

void FetchJobRunner::quit()
{
    m_quitting = true;
    m_webster->CancelLoad();
}

bool FetchJobRunner::prepare(const FetchJob& job)
{
    m_working = true;
    // Two jobs in one folder would each write a record without the other's pages.
    // A folder that is not there holds nothing to keep apart: the job fails on its files.
    QString lockError;
    if (QFileInfo::exists(job.directory) && !m_folderLock.acquire(job.directory, &lockError)) {
        m_folderRefused = true;
        const QString message = QStringLiteral("Cannot use the folder '%1': %2. Nothing was written.").arg(job.directory, lockError);
        WriteStatus(message, 0);
        Q_EMIT logWritten(message);
        endUnstarted();
        return false;
    }
    m_timeoutSeconds = job.timeoutSeconds;
    m_maxDownloadBytes = job.maxDownloadBytes;
    m_originalPagePosition = job.originalPagePosition;
    // The limit holds while the bytes arrive, so a page (however it is compressed, or an
    // endless one) never takes more memory or disk than the limit, whatever the polling
    // below sees of it. The request was range-checked when it was read; the browser
    // component holds to its own page limit whatever it is given.
    m_maxDownloadBytes = qBound<qint64>(1, m_maxDownloadBytes, FetchRequest::kMaxDownloadBytes);
    m_webster->setMaxPageBytes(m_maxDownloadBytes);
    m_recordPath = job.directory + JobRecord::kFileName;
    m_directory = job.directory;
    // Every file of the job is made, read and replaced in this folder, whatever becomes of
    // its name: one swapped for a link sends nothing elsewhere.
    auto folder = std::make_shared<OutputFolder>();
    QString folderError;
    folder->openChosen(job.directory, &folderError);
    m_folder = folder;
    m_requisites = job.storeRequisites;
    m_linkPages = job.linkPages;
    m_partsNotWritten = false;
    if (m_requisites && !m_partLoader) {
        PartLoader::Settings parts;
        parts.folder = job.directory;
        parts.jobFolder = m_folder;
        if (job.useProxy && !job.proxyName.isEmpty())
            parts.proxy = job.proxyName + QLatin1Char(':') + QString::number(job.proxyPort);
        parts.timeoutSeconds = int(qBound<qint64>(1, job.timeoutSeconds, FetchRequest::kMaxTimeoutSeconds));
        // A part is a reply like a page: the job's size limit holds for each.
        parts.maxFileBytes = m_maxDownloadBytes;
        parts.pageBudget = m_partBudget;
        parts.maxParts = m_maxParts;
        parts.jobBudget = m_partsBudget;
        parts.partsSeconds = m_partsSeconds;
        m_partLoader = new PartLoader(parts, this);
        connect(m_partLoader, &PartLoader::pageFinished, this,
                [this](int page, const QList<PartLoader::Result>& results, const QString&) {
                    if (page == m_partsAwaited)
                        m_partsFinished.insert(page, results);
                });
        connect(m_partLoader, &PartLoader::boundReached, this, [this](int, PartLoader::Bound bound, const QString& message) {
            // Once per page and bound, however many waves of parts the page takes.
            if (m_boundsTold.contains(int(bound)))
                return;
            m_boundsTold.insert(int(bound));
            logRepeated(message, message);
        });
    }
    return true;
}

void FetchJobRunner::endUnstarted()
{
    m_working = false;
    m_finished = true;
    Q_EMIT finished();
}

void FetchJobRunner::RunJob(const FetchJob& job)
{
    if (!prepare(job))
        return;
    // However it ends, the job leaves its record whole.
    const auto unlock = qScopeGuard([this] {
        if (m_recordFile && !m_recordFile->isWhole())
            writeRecord(RecordFile::Write::Whole);
        m_folderLock.release();
    });
    m_record.setJob(m_jobTitle, m_jobSource, job.indexFileName, QDateTime::currentDateTimeUtc());
    m_record.setSettings(JobRecord::Settings::of(job));
    // Each address is followed by "|"; what follows the last one is none.
    QStringList addresses = job.addresses.split(QLatin1Char('|'));
    addresses.removeLast();
    m_record.setAddresses(addresses);
    // There from the start, with every address still to come: a job stopped before its
    // first page is stored is completed by an update. A job of no addresses leaves the
    // folder as it was.
    if (!job.addresses.isEmpty() && keepEarlierRecord(job.directory))
        writeRecord();
    qint64 pagesDone = 0;
    for (const QString& address : std::as_const(addresses)) {
        ++m_pagesTried;
        bool loaded = false;
        m_record.takeAddress();
        const bool stored = storeNewPage(address, job, &loaded);
        if (stored)
            ++m_pagesStored;
        else
            m_record.addFailed(address);
        if (ending())
            return;
        pageDone(++pagesDone, job.linkCount, loaded);
        if (ending())
            return;
    }
    endJob(job.linkPages, QString());
}

bool FetchJobRunner::storeNewPage(const QString& address, const FetchJob& job, bool* loaded)
{
    const WebAddress parsed = WebAddress::parse(address);
    const auto same = parsed.isValid() ? m_storedDocuments.constFind(parsed.normalForm()) : m_storedDocuments.constEnd();
    if (same != m_storedDocuments.constEnd()) {
        // The same document as a page stored already (another fragment, another
        // spelling): no second load, its own entry for the one file.
        *loaded = false;
        return indexStoredAgain(address, parsed, *same, job.directory + job.indexFileName);
    }
    *loaded = true;
    if (!loadWithRetries(address) || ending() || ServerError(m_webster->GetHeader()))
        return false;
    const qint64 length = m_webster->GetRawContent().size();
    const qsizetype filesBefore = m_storedFiles.size();
    const bool stored = StorePage(address, job.directory, length, job.adjustImageLinks, job.indexFileName);
    if (ending())
        return stored;
    // The page's parts are loaded before the pause, which stays between pages.
    if (m_requisites && m_storedFiles.size() > filesBefore && m_storedFiles.last().html) {
        const StoredFile& page = m_storedFiles.last();
        storeRequisites(m_webster->GetRawContent().left(length), page.pageUrl.isEmpty() ? page.address : page.pageUrl,
                        page.charset, m_storedEntry);
    }
    return stored;
}

void FetchJobRunner::pageDone(qint64 done, qint64 total, bool pause)
{
    m_progressPercent = total > 0 ? done * 100 / total : 100;
    Q_EMIT progressShown(m_progressPercent);
    if (!pause)
        return;
    if (!m_skipRequested)
        Delay(m_pagePause);
    // Skip ends the page or the pause it came in, nothing after them.
    m_skipRequested = false;
}

void FetchJobRunner::endJob(bool linkPages, const QString& lastLine)
{
    // The last page is on disk: the linking pass reads every page from there.
    m_webster->releasePage();
    const bool anyHtml = std::any_of(m_storedFiles.cbegin(), m_storedFiles.cend(), [](const StoredFile& f) { return f.html; });
    // The stored parts are named in the pages by the same pass; without linking pages to
    // each other it links them only to their parts.
    m_linkPages = linkPages;
    if ((linkPages || !m_partFiles.isEmpty()) && anyHtml) {
        linkStoredPages();
        if (ending())
            return;
    }
    for (const QString& line : m_repeated.endings())
        Q_EMIT logWritten(line);
    if (!lastLine.isEmpty())
        Q_EMIT logWritten(lastLine);
    // Whole again, its journal dropped.
    if (m_recordWritten)
        writeRecord(RecordFile::Write::Whole);
    WriteStatus(QStringLiteral("Done"), 0);
    m_working = false;
    m_finished = true;
    indexForSearch();
    Q_EMIT finished();
}

void FetchJobRunner::RunUpdate(const FetchJob& job, const JobRecord& record)
{
    if (!prepare(job))
        return;
    // However it ends, the job leaves its record whole.
    const auto unlock = qScopeGuard([this] {
        if (m_recordFile && !m_recordFile->isWhole())
            writeRecord(RecordFile::Write::Whole);
        m_folderLock.release();
    });
    m_record = record;
    m_record.setUpdated(QDateTime::currentDateTimeUtc());
    m_record.setSettings(JobRecord::Settings::of(job));
    const QString indexPath = m_directory + m_record.indexFileName();
    if (!indexIsOurs(indexPath)) {
        WriteStatus(QStringLiteral("Done"), 0);
        endUnstarted();
        return;
    }
    // Each file is asked for once, through its first entry; the others share what it finds.
    QList<qsizetype> pages;
    for (qsizetype k = 0; k < m_record.pageCount(); ++k) {
        const JobRecord::Page page = m_record.page(k);
        if (m_record.entriesOf(page.file).constFirst() == k)
            pages.append(k);
        // A file gone from the folder keeps its number: a new one never takes its name.
        m_numbersTaken.insert(StoredNames::number(page.file));
        for (const JobRecord::Version& version : page.versions)
            m_numbersTaken.insert(StoredNames::number(version.file));
    }
    const qsizetype keptPages = m_record.pageCount();
    for (qsizetype k = 0; k < m_record.partCount(); ++k) {
        const JobRecord::Page& part = m_record.part(k);
        m_recordedParts.insert(part.file);
        // Pages a stopped job left unlinked name the parts it stored.
        m_partFiles.insert(WebAddress::normalForm(part.address), part.file);
        if (!part.finalAddress.isEmpty())
            m_partFiles.insert(WebAddress::normalForm(part.finalAddress), part.file);
        if (m_partLoader) {
            m_partLoader->addKnown(WebAddress::normalForm(part.address),
                                   {part.file, part.etag, part.lastModified, part.receivedSha256, part.size, part.mediaType});
        }
    }
    // Then what the job did not store (it failed there, or was stopped before), as a job
    // stores it, in the same index.
    const QStringList addresses = m_record.notStored();
    m_record.setAddresses(addresses);
    FetchJob newPages = job;
    newPages.indexFileName = m_record.indexFileName();
    const qint64 total = pages.size() + addresses.size();
    writeRecord();
    AppToFile(indexPath, FetchHandoff::IndexHeader(m_record.title() + QStringLiteral(" (checked again)"), m_record.source(),
                                                   QDateTime::currentDateTime()));
    qint64 pagesDone = 0;
    for (const qsizetype k : std::as_const(pages)) {
        ++m_pagesTried;
        JobRecord::Page entry = m_record.page(k);
        const QString fileBefore = entry.file;
        QString version;
        const QString found = checkPage(&entry, job.adjustImageLinks, &version);
        if (ending()) {
            // What was found so far is kept: the next update goes on from there.
            writeRecord();
            return;
        }
        if (!found.isEmpty()) {
            ++m_pagesStored;
            // Every entry of the file takes what was found, also when the reply went to a
            // new file of its own.
            const QList<qsizetype> sharing = m_record.entriesOf(fileBefore);
            m_record.setPage(k, entry);
            if (found == kChanged && m_requisites && m_storedFiles.last().html) {
                const StoredFile& stored = m_storedFiles.last();
                storeRequisites(m_webster->GetRawContent(), stored.pageUrl.isEmpty() ? stored.address : stored.pageUrl,
                                stored.charset, k);
                entry = m_record.page(k);
            }
            setEntries(sharing, entry);
            // A replaced file is in the record at once; marks of pages left alone, at most
            // once a second, so that an update where nothing changed costs little more
            // than its requests.
            if (found == kChanged || m_recordClock.hasExpired(kRecordInterval) || ending())
                writeRecord();
            if (ending())
                return;
            reportChecked(entry, version, indexPath);
        }
        if (found != kChanged)
            completePage(k);
        if (ending()) {
            writeRecord();
            return;
        }
        pageDone(++pagesDone, total, true);
        if (ending()) {
            writeRecord();
            return;
        }
    }
    for (const QString& address : addresses) {
        ++m_pagesTried;
        bool loaded = false;
        bool stored = false;
        m_record.takeAddress();
        // As with the pages: a record never makes the fetcher read a local file.
        if (WebAddress::parse(address).isWeb())
            stored = storeNewPage(address, newPages, &loaded);
        else
            Q_EMIT logWritten(QStringLiteral("Not asked for, not a web address: ") + address);
        if (stored) {
            ++m_pagesStored;
            ++m_pagesNew;
            Q_EMIT logWritten(QStringLiteral("New: ") + address);
        } else {
            m_record.addFailed(address);
        }
        if (!ending())
            pageDone(++pagesDone, total, loaded);
        if (ending()) {
            writeRecord();
            return;
        }
    }
    writeRecord();
    // Every page still answers to its file when the changed ones are linked; made only
    // for a pass that links pages, since a record may hold many.
    const bool anyHtml = std::any_of(m_storedFiles.cbegin(), m_storedFiles.cend(), [](const StoredFile& f) { return f.html; });
    for (qsizetype k = 0; job.linkPages && anyHtml && k < keptPages; ++k) {
        const JobRecord::Page page = m_record.page(k);
        m_keptPages.insert(page.address, page.file);
        if (!page.finalAddress.isEmpty())
            m_keptPages.insert(page.finalAddress, page.file);
    }
    QString counts = QStringLiteral("%1 unchanged, %2 changed, %3 gone").arg(m_pagesUnchanged).arg(m_pagesChanged).arg(m_pagesGone);
    if (m_pagesNew > 0)
        counts += QStringLiteral(", %1 new").arg(m_pagesNew);
    if (m_pagesStored < m_pagesTried)
        counts += QStringLiteral(", %1 not checked").arg(m_pagesTried - m_pagesStored);
    endJob(job.linkPages, counts);
}

bool FetchJobRunner::indexIsOurs(const QString& indexPath)
{
    QByteArray start;
    QString error;
    QFile probe;
    if (!m_folder->openForReading(probe, m_record.indexFileName(), &error)) {
        // None yet is made as a job makes it; anything else in its place is refused.
        if (!nameTaken(*m_folder, m_record.indexFileName()))
            return true;
    } else {
        start = probe.read(256);
        probe.close();
        // Its job's heading comes first, or from a job given none, its first entry.
        if (FetchHandoff::BeginsAsIndex(start) || StoredPage::beginsAsEntry(start))
            return true;
        error = QStringLiteral("it is not an index the fetcher wrote");
    }
    const QString message = QStringLiteral("Not updated: the record's index '%1' cannot be used - %2").arg(indexPath, error);
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
    m_recordFailed = true;
    return false;
}

void FetchJobRunner::completePage(qsizetype k)
{
    const JobRecord::Page entry = m_record.page(k);
    const bool owesParts = !entry.partsStored && m_requisites;
    // Only HTML pages are linked or have parts; they alone are stored as .htm.
    if ((entry.linked && !owesParts) || !entry.file.endsWith(QLatin1String(".htm")))
        return;
    QByteArray bytes;
    OutputFile::Identity identity;
    const QString fault = recordedFileFault(entry, &bytes, &identity);
    if (!fault.isEmpty()) {
        Q_EMIT logWritten(QStringLiteral("Not completed, '%1' %2").arg(entry.file, fault));
        return;
    }
    const QString pageUrl = entry.finalAddress.isEmpty() ? entry.address : entry.finalAddress;
    // A linked page names stored files where its addresses were: its parts are not read
    // from it again.
    if (owesParts && !entry.linked) {
        const StoredPage::Parts split = StoredPage::split(bytes, entry.address, m_originalPagePosition);
        storeRequisites(split.body.toByteArray(), pageUrl, entry.charset, k);
        if (ending())
            return;
        setFileEntries(m_record.page(k));
        writeRecord();
    }
    if (!entry.linked) {
        m_storedFiles.append({entry.address, pageUrl, m_directory + entry.file, entry.file, qint64(bytes.size()),
                              entry.charset, identity, true});
    }
}

QString FetchJobRunner::checkPage(JobRecord::Page* entry, bool adjust, QString* version)
{
    // The record is a file in a folder like any other: it never makes the fetcher read
    // a local file.
    if (!WebAddress::parse(entry->address).isWeb()) {
        Q_EMIT logWritten(QStringLiteral("Not asked for again, not a web address: ") + entry->address);
        return QString();
    }
    // A copy no longer on disk as the job stored it is asked for whole.
    const bool onDisk = storedSize(*m_folder, entry->file) == entry->size;
    m_askEtag = onDisk ? entry->etag : QByteArray();
    m_askLastModified = onDisk ? entry->lastModified : QByteArray();
    const bool ok = loadWithRetries(entry->address);
    m_askEtag.clear();
    m_askLastModified.clear();
    // A page skipped half way is no new copy of it.
    if (!ok || ending() || m_skipRequested)
        return QString();
    const QDateTime checked = QDateTime::currentDateTimeUtc();
    const QByteArray header = m_webster->GetHeader().toLatin1();
    const int status = HtmlReply::statusCode(header);
    QString found;
    if (status == 304) {
        found = onDisk ? kUnchanged : QString();
        // A server may send new validators with its 304.
        const QByteArray etag = JobRecord::validator(header, "etag");
        const QByteArray lastModified = JobRecord::validator(header, "last-modified");
        if (!etag.isEmpty())
            entry->etag = etag;
        if (!lastModified.isEmpty())
            entry->lastModified = lastModified;
    } else if (status == 404 || status == 410) {
        found = kGone;
        if (entry->state != kGone || !entry->goneSince.isValid())
            entry->goneSince = checked;
    } else if (!ServerError(m_webster->GetHeader())) {
        const QByteArray received = QCryptographicHash::hash(m_webster->GetRawContent(), QCryptographicHash::Sha256);
        // Records of older fetchers have only the stored file's hash.
        const QByteArray before = entry->receivedSha256.isEmpty() ? entry->sha256 : entry->receivedSha256;
        if (onDisk && received == before) {
            found = kUnchanged;
            entry->cut = m_lastLoadCut;
        }
        else if (storeChangedPage(entry, received, adjust, version))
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

void FetchJobRunner::reportChecked(const JobRecord::Page& entry, const QString& version, const QString& indexPath)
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
        mark += StoredPage::cutNote(m_maxDownloadBytes);
    Q_EMIT logWritten(line + entry.address);
    AppToFile(indexPath, StoredPage::checkedEntry(m_directory + entry.file, entry.address, mark, entry.checked.toLocalTime(),
                                                  version.isEmpty() ? QString() : m_directory + version));
}

void FetchJobRunner::setFileEntries(const JobRecord::Page& entry)
{
    setEntries(m_record.entriesOf(entry.file), entry);
}

void FetchJobRunner::setEntries(const QList<qsizetype>& entries, const JobRecord::Page& entry)
{
    for (const qsizetype k : entries) {
        JobRecord::Page other = m_record.page(k);
        // The address is each entry's own (another fragment, another spelling).
        const QString address = other.address;
        other = entry;
        other.address = address;
        m_record.setPage(k, other);
    }
}

void FetchJobRunner::markOwed(JobRecord::Page* entry, bool html) const
{
    // Owed until the job's end links it and its parts are in.
    entry->linked = !html || !(m_linkPages || m_requisites);
    entry->partsStored = !html || !m_requisites;
}

QString FetchJobRunner::recordedFileFault(const JobRecord::Page& entry, QByteArray* bytes, OutputFile::Identity* identity)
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

bool FetchJobRunner::storeChangedPage(JobRecord::Page* entry, const QByteArray& received, bool adjust, QString* version)
{
    const QByteArray header = m_webster->GetHeader().toLatin1();
    const QByteArray& page = m_webster->GetRawContent();
    const bool html = HtmlReply::isHtml(header, page);
    const QByteArray charset = html ? HtmlText::declaredCharset(page, header) : QByteArray();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    version->clear();
    // A reply's file starts owing what the job owes a new page.
    const auto takeNew = [&](JobRecord::Page* next, qint64 written, const QByteArray& sha256) {
        takeReply(next, header, written, sha256, received);
        next->parts.clear();
        next->charset = charset;
        markOwed(next, html);
    };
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
        if (!writeNewFile(entry->address, page, html, adjust, &path, &made, &written, &sha256))
            return false;
        const QString fileName = QFileInfo(path).fileName();
        Q_EMIT logWritten(QStringLiteral("'%1' %2: the page is stored as '%3'").arg(entry->file, fault, fileName));
        entry->file = fileName;
        takeNew(entry, written, sha256);
        m_storedFiles.append({entry->address, m_webster->PageURL(), path, fileName, written, charset, made, html});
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
        const QString message = QStringLiteral("Could not keep the earlier copy of '") + path + QStringLiteral("' - ") + error;
        WriteStatus(message, 0);
        Q_EMIT logWritten(message);
        return false;
    }
    // The entries of the file as they were, should the record have to say so again.
    QList<JobRecord::Page> before;
    const QList<qsizetype> entries = m_record.entriesOf(entry->file);
    for (const qsizetype k : entries)
        before.append(m_record.page(k));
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
            written = writeStoredPage(&output, entry->address, page, html, adjust);
            sha256 = output.sha256();
            return written >= 0;
        },
        &earlier, &error, -1, &made,
        [&] {
            // The record names the new file and its earlier copy before either is so on
            // disk: whatever stops the job after, it holds what the folder holds.
            next.versions.append({*version, entry->stored, entry->size, entry->sha256});
            takeNew(&next, written, sha256);
            setFileEntries(next);
            if (writeRecord(RecordFile::Write::Durable))
                return true;
            recordFailed = true;
            return false;
        });
    if (!replaced) {
        m_folder->discardNew(*version, earlier);
        version->clear();
        for (qsizetype k = 0; k < entries.size(); ++k)
            m_record.setPage(entries.at(k), before.at(k));
        if (recordFailed) {
            Q_EMIT logWritten(QStringLiteral("Not replaced, the record could not say so: ") + path);
        } else {
            writeFailed(path, error);
            // The record may already name the new file: it says again what is there.
            writeRecord();
        }
        return false;
    }
    reportWritten(path, written);
    *entry = next;
    m_storedFiles.append({entry->address, m_webster->PageURL(), path, entry->file, written, charset, made, html});
    return true;
}

void FetchJobRunner::indexForSearch()
{
    // The record lists the folder's pages; without one there is nothing to index by.
    if (!m_recordWritten)
        return;
    BackgroundIndexer::start({QFileInfo(m_recordPath).absolutePath()}, this,
                             [this](const QString& line) { Q_EMIT logWritten(line); });
}

bool FetchJobRunner::LoadWebPage(const QString& p)
{
    WriteStatus(QStringLiteral("Loading ") + p, 0);
    m_loadingAddress = p;
    m_loadWait->setTimeoutSeconds(m_timeoutSeconds);
    const LoadWait::Outcome outcome = m_loadWait->load(p);
    m_lastLoadCut = outcome == LoadWait::Outcome::Cut;
    // A stall is the server's pace, not a passing fault: it is not tried again.
    m_lastLoadTransient = (outcome == LoadWait::Outcome::TimedOut && !m_loadWait->stalled())
                          || ((outcome == LoadWait::Outcome::Unreachable || outcome == LoadWait::Outcome::Failed)
                              && m_loadWait->connectionLost());
    switch (outcome) {
    case LoadWait::Outcome::Loaded:
        WriteStatus(QStringLiteral("Loaded ") + p, 0);
        Q_EMIT logWritten(QStringLiteral("Loaded ") + p);
        return true;
    case LoadWait::Outcome::Cut:
        return reachedMax();
    case LoadWait::Outcome::Unreachable:
        WriteStatus(QStringLiteral("Load failed"), 0);
        Q_EMIT logWritten(QStringLiteral("Load failed for ") + p + withReason(m_loadWait->reason()));
        return false;
    case LoadWait::Outcome::Failed:
        WriteStatus(QStringLiteral("Unknown error - load failed"), 0);
        Q_EMIT logWritten(QStringLiteral("Unknown error - load failed for ") + p + withReason(m_loadWait->reason()));
        return false;
    case LoadWait::Outcome::Cancelled:
        WriteStatus(QStringLiteral("Load canceled"), 0);
        Q_EMIT logWritten(QStringLiteral("Load canceled for ") + p);
        // The page on view is still the previous one unless this load brought content.
        return m_loadWait->pageArrived() && !m_webster->GetRawContent().isEmpty();
    case LoadWait::Outcome::TimedOut:
        WriteStatus(p + QStringLiteral(" timed out"), 1);
        if (m_loadWait->stalled())
            Q_EMIT logWritten(p + QStringLiteral(" stalled: ") + m_loadWait->reason());
        else
            Q_EMIT logWritten(p + QStringLiteral(" did not respond"));
        return false;
    case LoadWait::Outcome::Ended:
        break;
    }
    return false;
}

bool FetchJobRunner::loadWithRetries(const QString& address)
{
    int requests = 0;
    int busyRetries = 0;
    bool transientRetried = false;
    for (;;) {
        m_webster->setRequestValidators(m_askEtag, m_askLastModified);
        const bool ok = LoadWebPage(address);
        ++requests;
        // Skip and Quit end the page as they do any load.
        if (ending() || m_skipRequested)
            return ok;
        int of = requests + 1; // the most requests this page may now take
        if (ok) {
            const QByteArray header = m_webster->GetHeader().toLatin1();
            const int status = HtmlReply::statusCode(header);
            if ((status != 429 && status != 503) || busyRetries >= m_retries)
                return true;
            ++busyRetries;
            of += m_retries - busyRetries;
            waitForServer(serverWait(address, header, status, busyRetries));
        } else {
            // A dropped connection or a silent server is often gone a moment later; any
            // other failure would only fail again.
            if (!m_lastLoadTransient || transientRetried)
                return false;
            transientRetried = true;
            Delay(m_pagePause);
        }
        if (ending())
            return false;
        if (m_skipRequested) {
            Q_EMIT logWritten(QStringLiteral("Wait canceled for ") + address);
            return false;
        }
        Q_EMIT logWritten(QStringLiteral("Trying again (%1 of %2): ").arg(requests + 1).arg(of) + address);
    }
}

qint64 FetchJobRunner::serverWait(const QString& address, QByteArrayView header, int status, int retry)
{
    const qint64 asked = RetryAfter::waitMs(HtmlReply::fieldValue(header, "retry-after"), QDateTime::currentDateTimeUtc());
    QString line;
    qint64 ms = 0;
    if (asked >= 0) {
        const qint64 askedSeconds = (asked + 999) / 1000;
        ms = qMin(asked, kMaxServerWait * 1000);
        line = askedSeconds > kMaxServerWait
                   ? QStringLiteral("Server asked to wait %1 s, waiting %2 s: ").arg(askedSeconds).arg(kMaxServerWait)
                   : QStringLiteral("Server asked to wait %1 s: ").arg(askedSeconds);
    } else {
        qint64 seconds = m_busyWait;
        for (int k = 1; k < retry && seconds < kMaxServerWait; ++k)
            seconds *= 2;
        seconds = qMin(seconds, kMaxServerWait);
        ms = seconds * 1000;
        line = QStringLiteral("Server answered %1, waiting %2 s: ").arg(status).arg(seconds);
    }
    Q_EMIT logWritten(line + address);
    return ms;
}

void FetchJobRunner::waitForServer(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        const qint64 seconds = (left + 999) / 1000;
        if (seconds != shown) {
            shown = seconds;
            WriteStatus(QStringLiteral("Waiting %1 s: the server asked to slow down").arg(seconds), 0);
        }
        // Asleep until the count's next second, or until Skip or Quit wake the loop.
        EventWait::processEventsFor(int(left - (seconds - 1) * 1000));
        if (m_skipRequested || ending())
            return;
    }
}

void FetchJobRunner::showReceived(qint64 bytes)
{
    WriteStatus(QStringLiteral("Loaded ") + QString::number(bytes) + QStringLiteral(" bytes for ") + m_loadingAddress, 0);
    // The component holds to the job's limit itself and knows whether more was coming:
    // a page of exactly the limit is whole. This only guards against one that does not.
    if (bytes > m_maxDownloadBytes)
        m_loadWait->cutShort();
}

bool FetchJobRunner::reachedMax()
{
    WriteStatus(QStringLiteral("Loaded max number of bytes"), 0);
    // What is stored of it is marked as cut in the record and the index too.
    Q_EMIT logWritten(QStringLiteral("Cut at %1 bytes: ").arg(StoredPage::byteCount(m_maxDownloadBytes)) + m_loadingAddress);
    // What arrived is stored; with nothing at all there is no page of this address.
    return m_loadWait->pageArrived();
}

void FetchJobRunner::Delay(qint64 seconds)
{
    if (seconds == 0)
        return;
    // Real seconds, as the load's time-out counts them.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        EventWait::processEventsFor(10);
        if (m_skipRequested || ending())
            return;
        if (clock.elapsed() / 1000 >= seconds)
            return;
    }
}

void FetchJobRunner::WriteStatus(const QString& s, qint64 d)
{
    Q_EMIT statusWritten(s);
    Delay(d);
}

bool FetchJobRunner::ServerError(const QString& httpHeader)
{
    const QString reason = ServerErrorReason(httpHeader);
    if (reason.isEmpty())
        return false;
    const QString message = QStringLiteral("Server reports: \"") + reason + QLatin1Char('"');
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
    return true;
}

QString FetchJobRunner::CreateFilename(const QString& direct, const QString& extension)
{
    if (!m_numbersRead) {
        m_numbersRead = true;
        const QStringList names = QDir(direct).entryList({QStringLiteral("quorvel*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
        for (const QString& name : names)
            m_numbersTaken.insert(StoredNames::takenNumber(name));
    }
    for (;;) {
        const QString name = StoredNames::pageFile(m_fileCounter, extension);
        if (!m_numbersTaken.contains(m_fileCounter) && !nameTaken(*m_folder, name))
            return direct + name;
        ++m_fileCounter;
    }
}

bool FetchJobRunner::cannotOpen(const QString& path, const QString& error)
{
    const QString text = QStringLiteral("Cannot open '") + path + QStringLiteral("' for output - ") + error
                         + QStringLiteral("\r\rTerminate program?");
    if (m_terminateQuestion && m_terminateQuestion(text)) {
        quit();
        return true;
    }
    Q_EMIT logWritten(QStringLiteral("Could not open '") + path + QStringLiteral("' for output - ") + error);
    return false;
}

bool FetchJobRunner::writeNewFile(const QString& address, const QByteArray& page, bool html, bool adjust, QString* file,
                                  OutputFile::Identity* identity, qint64* written, QByteArray* sha256)
{
    const QString extension = html ? QStringLiteral("htm") : MediaTypes::extension(HtmlReply::mediaType(m_webster->GetHeader().toLatin1()));
    QString name = CreateFilename(m_directory, extension);
    QFile out;
    QString error;
    bool taken = false;
    // Never over an existing file: a name taken since it was chosen makes us choose again.
    while (!m_folder->createNew(out, QFileInfo(name).fileName(), identity, &taken, &error)) {
        if (taken) {
            name = CreateFilename(m_directory, extension);
            continue;
        }
        cannotOpen(name, error);
        return false;
    }
    // The number is this reply's, whatever becomes of the file.
    m_numbersTaken.insert(m_fileCounter);
    HashedOutput output(&out);
    // Only a page that is wholly on disk is reported as written and gets its index entry.
    errno = 0;
    *written = writeStoredPage(&output, address, page, html, adjust);
    bool whole = *written >= 0;
    if (whole) {
        whole = OutputFile::finish(out, &error);
    } else {
        error = OutputFile::failureReason(out);
        out.close();
    }
    if (!whole) {
        writeFailed(name, error);
        return false;
    }
    reportWritten(name, *written);
    *sha256 = output.sha256();
    *file = QFileInfo(name).isRelative() ? QFileInfo(name).absoluteFilePath() : name;
    return true;
}

bool FetchJobRunner::StorePage(const QString& address, const QString& directory, qint64 length, bool adjust,
                               const QString& indexName)
{
    const QByteArray header = m_webster->GetHeader().toLatin1();
    const QByteArray page = m_webster->GetRawContent().left(length);
    // Only an HTML page is added to: any other reply (a picture, a PDF, JSON, text) is
    // stored byte for byte as it came, under the extension of its type.
    const bool html = HtmlReply::isHtml(header, page);
    QString path;
    OutputFile::Identity identity;
    qint64 written = 0;
    QByteArray sha256;
    if (!writeNewFile(address, page, html, adjust, &path, &identity, &written, &sha256))
        return false;
    const QString fileName = QFileInfo(path).fileName();
    const QByteArray charset = html ? HtmlText::declaredCharset(page, header) : QByteArray();
    m_storedFiles.append({address, m_webster->PageURL(), path, fileName, written, charset, identity, html});
    JobRecord::Page entry;
    entry.address = address;
    entry.file = fileName;
    takeReply(&entry, header, written, sha256, QCryptographicHash::hash(page, QCryptographicHash::Sha256));
    entry.charset = charset;
    markOwed(&entry, html);
    // A full record takes no more pages; the page is stored and indexed all the same.
    m_storedEntry = m_record.addPage(entry) ? m_record.pageCount() - 1 : -1;
    writeRecord();
    const WebAddress parsed = WebAddress::parse(address);
    QString title = html ? m_webster->GetTitle() : replyTitle(address);
    if (entry.cut)
        title += StoredPage::cutNote(m_maxDownloadBytes);
    const StoredDocument document{path, fileName, title, m_storedEntry};
    if (parsed.isValid())
        m_storedDocuments.insert(parsed.normalForm(), document);
    return AppToFile(directory + indexName,
                     StoredPage::indexEntry(path, document.title, address, QDate::currentDate(), fragmentOf(parsed)));
}

qint64 FetchJobRunner::writeStoredPage(HashedOutput* output, const QString& address, const QByteArray& page, bool html,
                                       bool adjust)
{
    const QByteArray line = html ? StoredPage::originalPageLine(address, m_originalPagePosition) : QByteArray();
    qint64 written = 0;
    const auto putLine = [&] {
        if (output->write(line) != line.size())
            return false;
        written += line.size();
        return true;
    };
    if (!line.isEmpty() && m_originalPagePosition == StoredPage::kOriginalAtTop && !putLine())
        return -1;
    const bool adjusted = adjust && html;
    const qint64 body = StoredPage::writePageBody(output, page, adjusted, address, adjusted ? m_webster->PageBase() : QString());
    if (body < 0)
        return -1;
    written += body;
    if (!line.isEmpty() && m_originalPagePosition == StoredPage::kOriginalAtBottom && !putLine())
        return -1;
    return written;
}

void FetchJobRunner::reportWritten(const QString& path, qint64 bytes)
{
    const QString message = QStringLiteral("Wrote ") + QString::number(bytes) + QStringLiteral(" bytes to file '") + path
                            + QLatin1Char('\'');
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
}

void FetchJobRunner::takeReply(JobRecord::Page* entry, const QByteArray& header, qint64 written, const QByteArray& sha256,
                               const QByteArray& received)
{
    entry->finalAddress = m_webster->PageURL();
    entry->mediaType = HtmlReply::mediaType(header);
    entry->size = written;
    entry->sha256 = sha256;
    entry->receivedSha256 = received;
    entry->stored = QDateTime::currentDateTimeUtc();
    entry->etag = JobRecord::validator(header, "etag");
    entry->lastModified = JobRecord::validator(header, "last-modified");
    entry->cut = m_lastLoadCut;
}

void FetchJobRunner::storeRequisites(const QByteArray& page, const QString& pageUrl, const QByteArray& charset,
                                     qsizetype recordPage)
{
    const WebAddress pageAddress = WebAddress::parse(pageUrl);
    const PageRequisites::Result found = PageRequisites::find(page, pageUrl, m_maxParts, charset);
    m_boundsTold.clear();
    if (!found.complete) {
        m_boundsTold.insert(int(PartLoader::Bound::PartCount));
        const QString line = QStringLiteral("Parts past the page's first %1 were not stored").arg(m_maxParts);
        logRepeated(line, line);
    }
    if (found.addresses.isEmpty()) {
        m_record.setParts(recordPage, {});
        return;
    }
    WriteStatus(QStringLiteral("Loading the parts of ") + pageUrl, 0);
    QStringList files;
    QStringList sheets; // this page's style sheets, in the order met
    QSet<QString> asked;
    qsizetype count = 0;
    qint64 bytes = 0;
    QList<PartLoader::Result> notStored;
    bool notWrittenTold = false;
    QElapsedTimer clock; // the page's parts have one deadline across their waves
    clock.start();
    QList<WebAddress> wave = found.addresses;
    for (const WebAddress& a : std::as_const(wave))
        asked.insert(a.normalForm());
    for (int depth = 0; !wave.isEmpty(); ++depth) {
        QList<PartLoader::Result> results;
        if (!loadParts(pageAddress, wave, bytes, int(count), clock.elapsed(), &results))
            return;
        wave.clear();
        for (const PartLoader::Result& r : std::as_const(results)) {
            if (!r.isStored()) {
                notStored.append(r);
                if (r.outcome == PartLoader::Outcome::NotWritten) {
                    m_partsNotWritten = true;
                    if (!notWrittenTold)
                        Q_EMIT logWritten(QStringLiteral("Parts could not be written: ") + r.reason);
                    notWrittenTold = true;
                }
                continue;
            }
            m_partFiles.insert(r.address, r.fileName);
            if (!m_recordedParts.contains(r.fileName)) {
                m_recordedParts.insert(r.fileName);
                JobRecord::Page part;
                part.address = r.address;
                part.finalAddress = r.finalAddress;
                part.file = r.fileName;
                part.mediaType = r.mediaType;
                part.size = r.size;
                part.sha256 = QByteArray::fromHex(r.sha256);
                part.stored = QDateTime::currentDateTimeUtc();
                part.etag = r.etag;
                part.lastModified = r.lastModified;
                part.receivedSha256 = part.sha256;
                m_record.addPart(part);
            }
            const QString finalKey = WebAddress::normalForm(r.finalAddress);
            if (!finalKey.isEmpty())
                m_partFiles.insert(finalKey, r.fileName);
            if (!files.contains(r.fileName)) {
                files.append(r.fileName);
                ++count;
                bytes += r.size;
            }
            // A part an update found unchanged is used as it is, already rewritten; what it
            // uses is still the page's.
            if (r.mediaType == "text/css" && r.unchanged)
                addSheetParts(r.fileName, &files, 0);
            if (r.mediaType != "text/css" || r.unchanged)
                continue;
            auto sheet = m_sheets.find(r.fileName);
            if (sheet == m_sheets.end()) {
                // Read once, as stored, before it is rewritten.
                StoredSheet read;
                read.base = WebAddress::parse(r.finalAddress.isEmpty() ? r.address : r.finalAddress);
                QString error;
                const QByteArray css = readPart(r.fileName, &error);
                const StyleSheetReader::Result refs = StyleSheetReader::read(css, m_maxParts);
                read.references = refs.references;
                for (const StyleSheetReader::Reference& ref : refs.references)
                    read.addresses.append(read.base.resolved(QString::fromUtf8(ref.value).trimmed()));
                sheet = m_sheets.insert(r.fileName, read);
            }
            if (!sheets.contains(r.fileName))
                sheets.append(r.fileName);
            // Deeper than this, a sheet's references stay absolute.
            if (depth + 1 >= kMaxSheetDepth)
                continue;
            for (const WebAddress& a : std::as_const(sheet->addresses)) {
                if (!a.isWeb() || asked.contains(a.normalForm()))
                    continue;
                if (asked.size() >= m_maxParts) {
                    if (!m_boundsTold.contains(int(PartLoader::Bound::PartCount))) {
                        m_boundsTold.insert(int(PartLoader::Bound::PartCount));
                        const QString line = QStringLiteral("Parts past the page's first %1 were not stored").arg(m_maxParts);
                        logRepeated(line, line);
                    }
                    break;
                }
                asked.insert(a.normalForm());
                wave.append(a);
            }
        }
        // The page's budget holds across its waves: what is left of it is the next wave's.
        if (!wave.isEmpty() && bytes >= m_partBudget) {
            if (!m_boundsTold.contains(int(PartLoader::Bound::PageBudget))) {
                m_boundsTold.insert(int(PartLoader::Bound::PageBudget));
                const QString line = QStringLiteral("Parts past the page's budget of %1 were not stored")
                                         .arg(PartLoader::sizeText(m_partBudget));
                logRepeated(line, line);
            }
            break;
        }
    }
    for (const QString& sheet : std::as_const(sheets))
        rewriteStyleSheet(sheet);
    QString summary = count == 1 ? QStringLiteral("Stored 1 part, %1").arg(PartLoader::sizeText(bytes))
                                 : QStringLiteral("Stored %1 parts, %2").arg(count).arg(PartLoader::sizeText(bytes));
    if (!notStored.isEmpty())
        summary += QStringLiteral("; ") + PartLoader::notStoredText(notStored);
    WriteStatus(summary, 0);
    Q_EMIT logWritten(summary);
    m_record.setParts(recordPage, files);
    writeRecord();
}

bool FetchJobRunner::loadParts(const WebAddress& pageAddress, const QList<WebAddress>& parts, qint64 spent,
                               int counted, qint64 elapsedMs, QList<PartLoader::Result>* results)
{
    if (!m_partLoader)
        return false;
    const int id = m_partLoader->loadPage(pageAddress, parts, spent, counted, elapsedMs);
    m_partsAwaited = id;
    for (;;) {
        const auto done = m_partsFinished.constFind(id);
        if (done != m_partsFinished.constEnd()) {
            *results = *done;
            m_partsFinished.erase(done);
            return true;
        }
        if (ending() || m_skipRequested)
            break;
        EventWait::processEventsFor(10);
    }
    m_partsAwaited = 0;
    if (ending()) {
        // Quit stops every part under way; their files not yet whole are removed.
        delete m_partLoader;
        m_partLoader = nullptr;
        return false;
    }
    // Skip gives up waiting: the parts under way are still stored for the job, by
    // address, but this page's style sheets are not rewritten nor its references.
    Q_EMIT logWritten(QStringLiteral("Parts skipped for ") + pageAddress.normalForm());
    return false;
}

QByteArray FetchJobRunner::readPart(const QString& file, QString* error)
{
    QFile in;
    const OutputFolder* parts = m_partLoader ? m_partLoader->partsFolder(error) : nullptr;
    if (!parts || !parts->openForReading(in, file.mid(kPartsPrefix.size()), error))
        return QByteArray();
    return in.read(Transfer::kMaxPageBytes + 1);
}

void FetchJobRunner::addSheetParts(const QString& sheetFile, QStringList* files, int depth)
{
    if (depth >= kMaxSheetDepth)
        return;
    QString error;
    const QByteArray css = readPart(sheetFile, &error);
    if (!error.isEmpty())
        return;
    // A stored sheet names the parts it uses by their names beside it.
    for (const StyleSheetReader::Reference& ref : StyleSheetReader::read(css, m_maxParts).references) {
        QString value = QString::fromUtf8(ref.value).trimmed();
        value.truncate(value.indexOf(QLatin1Char('#')) < 0 ? value.size() : value.indexOf(QLatin1Char('#')));
        const QString file = kPartsPrefix + value;
        if (value.contains(QLatin1Char('/')) || !m_recordedParts.contains(file) || files->contains(file))
            continue;
        files->append(file);
        if (file.endsWith(QLatin1String(".css")))
            addSheetParts(file, files, depth + 1);
    }
}

void FetchJobRunner::rewriteStyleSheet(const QString& file)
{
    StoredSheet& sheet = m_sheets[file];
    if (sheet.rewritten)
        return;
    sheet.rewritten = true;
    QMap<qsizetype, QByteArray> values;
    for (qsizetype k = 0; k < sheet.references.size(); ++k) {
        const WebAddress& a = sheet.addresses.at(k);
        if (!a.isValid())
            continue;
        const auto stored = m_partFiles.constFind(a.normalForm());
        QString value;
        if (stored != m_partFiles.constEnd())
            value = stored->mid(kPartsPrefix.size()); // beside the sheet
        else if (WrittenAddress::schemeLength(QString::fromUtf8(sheet.references.at(k).value).trimmed()) <= 0)
            value = a.normalForm(); // relative to a site the folder is not
        else
            continue;
        if (a.hasFragment())
            value += QLatin1Char('#') + a.fragment();
        values.insert(k, value.toUtf8());
    }
    if (values.isEmpty())
        return;
    QString error;
    const QByteArray css = readPart(file, &error);
    if (error.isEmpty() && StyleSheetReader::read(css, m_maxParts).references.size() != sheet.references.size())
        error = QStringLiteral("it changed since it was stored");
    if (error.isEmpty()) {
        const QByteArray rewritten = StyleSheetReader::rewritten(css, sheet.references, values);
        if (m_partLoader->partsFolder(&error)->replace(file.mid(kPartsPrefix.size()), rewritten, nullptr, &error)) {
            m_record.updateFile(file, rewritten.size(), QCryptographicHash::hash(rewritten, QCryptographicHash::Sha256));
            return;
        }
    }
    logRepeated(QStringLiteral("not rewritten"), QStringLiteral("Could not rewrite '") + file + QStringLiteral("' - ") + error);
}

bool FetchJobRunner::indexStoredAgain(const QString& address, const WebAddress& parsed, const StoredDocument& document,
                                      const QString& indexPath)
{
    const QString message = QStringLiteral("Stored already in file '") + document.fileName + QStringLiteral("': ") + address;
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
    if (document.recordPage >= 0) {
        JobRecord::Page entry = m_record.page(document.recordPage);
        entry.address = address;
        entry.stored = QDateTime::currentDateTimeUtc();
        m_record.addPage(entry);
        writeRecord();
    }
    return AppToFile(indexPath, StoredPage::indexEntry(document.path, document.title, address, QDate::currentDate(),
                                                       fragmentOf(parsed)));
}

void FetchJobRunner::linkStoredPages()
{
    qsizetype total = 0;
    for (const StoredFile& page : std::as_const(m_storedFiles))
        total += page.html ? 1 : 0;
    const QString linking = QStringLiteral("Linking %1 pages").arg(total);
    WriteStatus(linking, 0);
    Q_EMIT logWritten(linking);
    PageLinker linker;
    for (const StoredFile& page : std::as_const(m_storedFiles)) {
        if (!m_linkPages)
            break;
        linker.addPage(page.address, page.fileName);
        if (!page.pageUrl.isEmpty() && page.pageUrl != page.address)
            linker.addPage(page.pageUrl, page.fileName);
    }
    for (auto page = m_keptPages.cbegin(); page != m_keptPages.cend() && m_linkPages; ++page)
        linker.addPage(page.key(), page.value());
    for (auto part = m_partFiles.cbegin(); part != m_partFiles.cend(); ++part)
        linker.addPart(part.key(), part.value());
    bool skipped = false;
    for (const StoredFile& page : std::as_const(m_storedFiles)) {
        if (!page.html)
            continue;
        // Skip and Quit are seen between two pages; a page is never left half rewritten.
        QCoreApplication::processEvents();
        if (ending()) {
            // The pages rewritten so far are in the record before the job ends.
            writeRecord();
            return;
        }
        if (m_skipRequested) {
            m_skipRequested = false;
            skipped = true;
            break;
        }
        if (linkStoredPage(linker, page))
            ++m_pagesLinked;
        else
            ++m_pagesNotLinked;
    }
    writeRecord();
    QString done = QStringLiteral("Linked %1 of %2 pages").arg(m_pagesLinked).arg(total);
    if (skipped)
        done += QStringLiteral(", the rest skipped");
    WriteStatus(done, 0);
    Q_EMIT logWritten(done);
}

bool FetchJobRunner::notLinked(const StoredFile& page, const QString& reason)
{
    const QString message = QStringLiteral("Could not link '") + page.path + QStringLiteral("' - ") + reason;
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
    return false;
}

bool FetchJobRunner::linkStoredPage(const PageLinker& linker, const StoredFile& page)
{
    // Only the file this job made is read and replaced: a link, or another file put in
    // its place since, is left alone.
    QByteArray bytes;
    QString error;
    if (!m_folder->readExisting(page.fileName, page.identity, page.size, &bytes, &error))
        return notLinked(page, error);
    // Exactly what was stored: a file that changed since is left alone.
    if (bytes.size() != page.size)
        return notLinked(page, QStringLiteral("it changed since it was stored"));
    // The Original Page link points at the page's own site and stays as it is.
    const StoredPage::Parts parts = StoredPage::split(bytes, page.address, m_originalPagePosition);
    const QString base = page.pageUrl.isEmpty() ? page.address : page.pageUrl;
    PageLinker::Outcome outcome = PageLinker::Outcome::Unchanged;
    // Written beside it as it is made and renamed over it: the page is whole before or
    // after, never between, and its new text is never held whole. The record's size and
    // hash are taken on the way.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    const bool replaced = m_folder->replaceWith(
        page.fileName,
        [&](const OutputFile::PieceWriter& write) {
            const OutputFile::PieceWriter counted = [&](QByteArrayView piece) {
                hash.addData(piece);
                size += piece.size();
                return write(piece);
            };
            if (!counted(parts.head))
                return false;
            outcome = linker.link(parts.body, base, page.fileName, counted, page.charset);
            return outcome == PageLinker::Outcome::Rewritten && counted(parts.tail);
        },
        &page.identity, &error);
    if (outcome == PageLinker::Outcome::TooLarge)
        return notLinked(page, QStringLiteral("its links would make it grow past the limit of linking"));
    // Nothing to change leaves the file as it is, with no error.
    if (!replaced && !error.isEmpty())
        return notLinked(page, error);
    m_record.markLinked(page.fileName);
    if (!replaced)
        return true;
    m_record.updateFile(page.fileName, size, hash.result());
    // The pass has no pause between pages, and each write of the record costs about what
    // rewriting a page does: it follows at most once a second, and at the pass's end.
    if (m_recordClock.hasExpired(kRecordInterval))
        writeRecord();
    return true;
}

bool FetchJobRunner::AppToFile(const QString& fname, const QString& s)
{
    QFile file;
    QString error;
    // A link planted in a shared folder is not followed: it is refused like a file that
    // cannot be opened. The job's index is opened in the job's folder as it was opened.
    const QString name = m_folder && fname.startsWith(m_directory) ? fname.mid(m_directory.size()) : QString();
    const bool opened = !name.isEmpty() && !name.contains(QLatin1Char('/')) ? m_folder->openForAppending(file, name, &error)
                                                                             : OutputFile::openForAppending(file, fname, &error);
    if (!opened) {
        cannotOpen(fname, error);
        return false;
    }
    if (!OutputFile::write(file, (s + kCrLf).toUtf8(), &error) || !OutputFile::finish(file, &error)) {
        file.close();
        writeFailed(fname, error);
        return false;
    }
    return true;
}

bool FetchJobRunner::keepEarlierRecord(const QString& directory)
{
    QFile file;
    QString error;
    if (!nameTaken(*m_folder, JobRecord::kFileName))
        return true;
    // A job stopped before it ended left its last changes in the journal beside it.
    JobRecord stopped;
    QString unread;
    const bool journal = nameTaken(*m_folder, JobRecord::kJournalName) && stopped.readFolder(*m_folder, &unread);
    if (journal && m_record.keepEarlierJobs(stopped.toJson()))
        return true;
    if (m_folder->openForReading(file, JobRecord::kFileName, &error)
        && m_record.keepEarlierJobs(file.read(JobRecord::kMaxRecordBytes + 1)))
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
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
    m_recordOff = !setAside;
    return setAside;
}

void FetchJobRunner::tellRecordFull()
{
    if (m_recordFullTold || !m_record.isFull())
        return;
    m_recordFullTold = true;
    const QString message = QStringLiteral("The job's record is full at %1 MiB: later pages are stored but not recorded")
                                .arg(JobRecord::kMaxRecordBytes / (1024 * 1024));
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
}

bool FetchJobRunner::writeRecord(RecordFile::Write how)
{
    tellRecordFull();
    if (m_recordOff)
        return false;
    QString error;
    m_recordClock.start();
    if (!m_recordFile || m_recordFile->folder() != m_folder.get())
        m_recordFile = std::make_unique<RecordFile>(m_folder);
    // A job that stops leaves its record whole, as one that ends does.
    if (ending())
        how = RecordFile::Write::Whole;
    if (m_recordFile->write(&m_record, how, &error)) {
        m_recordWritten = true;
        m_recordFailing = false;
        return true;
    }
    if (!m_recordFailing)
        writeFailed(m_recordPath, error);
    m_recordFailing = true;
    m_recordFailed = true;
    return false;
}

void FetchJobRunner::logRepeated(const QString& kind, const QString& line)
{
    if (m_repeated.admit(kind))
        Q_EMIT logWritten(line);
}

void FetchJobRunner::writeFailed(const QString& path, const QString& error)
{
    const QString message = QStringLiteral("Could not write '") + path + QStringLiteral("' - ") + error;
    WriteStatus(message, 0);
    Q_EMIT logWritten(message);
}
