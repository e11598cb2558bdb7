#include "fetchjobrunner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

#include "fetchhandoff.h"
#include "fetchrequest.h"
#include "linkpass.h"
#include "outputfolder.h"
#include "pagecheck.h"
#include "pageparts.h"
#include "pagerender.h"
#include "pagestore.h"
#include "recordsink.h"
#include "searchindexsink.h"
#include "storednames.h"
#include "storedpage.h"
#include "transfer.h"
#include "warcsink.h"
#include "webaddress.h"
#include "webster.h"

static_assert(FetchRequest::kMaxDownloadBytes == Transfer::kMaxPageBytes,
              "a job's size limit is the browser component's page limit");

FetchJobRunner::FetchJobRunner(Webster* webster, QObject* parent)
    : QObject(parent)
    , m_webster(webster)
    , m_control(new JobControl(this))
    , m_load(new PageLoad(webster, m_control, this))
    , m_render(std::make_unique<PageRender>(m_control))
    , m_record(std::make_unique<RecordSink>(m_control))
    , m_searchIndex(std::make_unique<SearchIndexSink>(m_record.get(), m_control))
    , m_warc(std::make_unique<WarcSink>(m_control, m_record.get()))
    , m_sinks{m_record.get(), m_searchIndex.get(), m_warc.get()}
    , m_linkPass(std::make_unique<LinkPass>(m_control, m_record.get()))
    , m_store(std::make_unique<PageStore>(m_control, m_record.get(), m_linkPass.get()))
    , m_parts(new PageParts(m_control, m_record.get(), this))
    , m_check(std::make_unique<PageCheck>(m_control, m_record.get(), m_load, m_store.get(), m_parts, m_linkPass.get()))
{
    m_check->setRender(m_render.get());
    connect(m_control, &JobControl::statusWritten, this, &FetchJobRunner::statusWritten);
    connect(m_control, &JobControl::logWritten, this, &FetchJobRunner::logWritten);
}

FetchJobRunner::~FetchJobRunner() = default;

void FetchJobRunner::setPartBounds(qint64 pageBudget, int maxParts)
{
    m_parts->setBounds(pageBudget, maxParts);
}

void FetchJobRunner::setPartsBudget(qint64 bytes)
{
    m_parts->setJobBudget(bytes);
}

void FetchJobRunner::setPartsSeconds(int seconds)
{
    m_parts->setPartsSeconds(seconds);
}

void FetchJobRunner::setChromium(const QString& program)
{
    m_chromium = program;
    m_render->setProgram(program);
}

bool FetchJobRunner::partsNotWritten() const
{
    return m_parts->partsNotWritten();
}

QString FetchJobRunner::recordPath() const
{
    return m_record->written() ? m_record->path() : QString();
}

qint64 FetchJobRunner::pagesLinked() const
{
    return m_linkPass->pagesLinked();
}

qint64 FetchJobRunner::pagesNotLinked() const
{
    return m_linkPass->pagesNotLinked();
}

qint64 FetchJobRunner::pagesUnchanged() const
{
    return m_check->pagesUnchanged();
}

qint64 FetchJobRunner::pagesChanged() const
{
    return m_check->pagesChanged();
}

qint64 FetchJobRunner::pagesGone() const
{
    return m_check->pagesGone();
}

bool FetchJobRunner::recordFailed() const
{
    return m_record->failed();
}

bool FetchJobRunner::recordFull() const
{
    return m_record->record().isFull();
}

bool FetchJobRunner::takeFolderAndSetUp(const FetchJob& job)
{
    m_working = true;
    // Two jobs in one folder would each write a record without the other's pages.
    // A folder that is not there holds nothing to keep apart: the job fails on its files.
    QString lockError;
    if (QFileInfo::exists(job.directory) && !m_folderLock.acquire(job.directory, &lockError)) {
        m_folderRefused = true;
        m_control->tell(QStringLiteral("Cannot use the folder '%1': %2. Nothing was written.").arg(job.directory, lockError));
        endUnstarted();
        return false;
    }
    // The limit holds while the bytes arrive, so a page (however it is compressed, or an
    // endless one) never takes more memory or disk than the limit. The request was
    // range-checked when it was read; the browser component holds to its own page limit
    // whatever it is given.
    const qint64 maxBytes = qBound<qint64>(1, job.maxDownloadBytes, FetchRequest::kMaxDownloadBytes);
    m_load->setUp(job.timeoutSeconds, maxBytes, job.adjustImageLinks);
    m_directory = job.directory;
    // Every file of the job is made, read and replaced in this folder, whatever becomes of
    // its name: one swapped for a link sends nothing elsewhere.
    auto folder = std::make_shared<OutputFolder>();
    QString folderError;
    folder->openChosen(job.directory, &folderError);
    m_folder = folder;
    m_requisites = job.storeRequisites;
    m_record->setUp(m_folder, job.directory, job.linkPages, job.storeRequisites);
    m_linkPass->setUp(m_folder, job.originalPagePosition);
    m_store->setUp(m_folder, job.directory, job.originalPagePosition, job.adjustImageLinks, maxBytes, m_sinks);
    m_check->setUp(m_folder, job.directory, job.originalPagePosition, job.storeRequisites);
    m_parts->setUp(job, m_folder, maxBytes);
    m_parts->setArchive(m_warc.get());
    m_render->setUp(job, maxBytes, m_parts->pageBudget(), m_parts->maxParts());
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
    if (!takeFolderAndSetUp(job))
        return;
    // However it ends, the job leaves its record whole.
    const auto unlock = qScopeGuard([this] {
        m_render->endJob();
        // At Quit too the archive holds what was stored.
        m_warc->finish();
        m_record->writeWhole();
        m_folderLock.release();
    });
    JobRecord& record = m_record->record();
    record.setJob(m_jobTitle, m_jobSource, job.indexFileName, QDateTime::currentDateTimeUtc());
    record.setSettings(JobRecord::Settings::of(job));
    m_indexPath = job.directory + job.indexFileName;
    // Each address is followed by "|"; what follows the last one is none.
    QStringList addresses = job.addresses.split(QLatin1Char('|'));
    addresses.removeLast();
    record.setAddresses(addresses);
    // There from the start, with every address still to come: a job stopped before its
    // first page is stored is completed by an update. A job of no addresses leaves the
    // folder as it was.
    if (!job.addresses.isEmpty())
        m_warc->setUp(m_folder, job);
    if (!job.addresses.isEmpty() && m_record->keepEarlier(job.directory))
        m_record->write();
    qint64 pagesDone = 0;
    for (const QString& address : std::as_const(addresses)) {
        ++m_pagesTried;
        bool loaded = false;
        record.takeAddress();
        const bool stored = storeNewPage(address, job.directory + job.indexFileName, &loaded);
        if (stored)
            ++m_pagesStored;
        else
            record.addFailed(address);
        if (m_control->shouldStop())
            return;
        showProgressAndPause(++pagesDone, job.linkCount, loaded);
        if (m_control->shouldStop())
            return;
    }
    endJob(job.linkPages, QString());
}

bool FetchJobRunner::storeNewPage(const QString& address, const QString& indexPath, bool* loaded)
{
    const WebAddress parsed = WebAddress::parse(address);
    if (const PageStore::StoredDocument* same = m_store->storedDocument(parsed)) {
        // The same document as a page stored already (another fragment, another
        // spelling): no second load, its own entry for the one file.
        *loaded = false;
        return m_store->indexStoredAgain(address, parsed, *same, indexPath);
    }
    *loaded = true;
    FetchedReply reply;
    if (!m_load->load(address, QByteArray(), QByteArray(), &reply) || m_control->shouldStop())
        return false;
    if (m_load->serverError(reply)) {
        m_warc->errorReceived(reply);
        return false;
    }
    const QList<RenderedPart> rendered = m_render->treat(&reply);
    if (m_control->quitting())
        return false;
    bool fileWritten = false;
    const bool stored = m_store->storeNew(reply, indexPath, &fileWritten);
    if (m_control->shouldStop())
        return stored;
    // The page's parts are loaded before the pause, which stays between pages.
    m_quietMs = m_render->quietMs();
    if (m_requisites && fileWritten && reply.html) {
        const int loadsBefore = m_parts->loadsStarted();
        m_parts->takeReceived(rendered);
        m_parts->storeRequisites(reply.bytes, reply.finalAddress.isEmpty() ? address : reply.finalAddress, reply.charset,
                                 m_record->lastEntry());
        // Parts asked of servers after the render end its quiet.
        if (m_parts->loadsStarted() != loadsBefore)
            m_quietMs = 0;
    }
    return stored;
}

void FetchJobRunner::showProgressAndPause(qint64 done, qint64 total, bool pause)
{
    m_progressPercent = total > 0 ? done * 100 / total : 100;
    Q_EMIT progressShown(m_progressPercent);
    if (!pause)
        return;
    // The pause is the time between a page's last request and the next page's first: a
    // render's settle, in which nothing was asked, is part of it.
    if (!m_control->skipRequested())
        m_control->pauseMs(m_control->pagePause() * 1000 - std::exchange(m_quietMs, 0));
    // Skip ends the page or the pause it came in, nothing after them.
    m_control->clearSkip();
}

void FetchJobRunner::endJob(bool linkPages, const QString& lastLine)
{
    // The last page is on disk: the linking pass reads every page from there.
    m_webster->releasePage();
    // The stored parts are named in the pages by the same pass; without linking pages to
    // each other it links them only to their parts.
    if ((linkPages || !m_parts->partFiles().isEmpty()) && m_linkPass->anyHtml()) {
        m_linkPass->run(linkPages, m_parts->partFiles());
        if (m_control->shouldStop())
            return;
    }
    for (const QString& line : m_control->repeatedEndings())
        m_control->log(line);
    if (!lastLine.isEmpty())
        m_control->log(lastLine);
    if (m_warc->finish())
        m_store->appendLine(m_indexPath, StoredPage::archiveEntry(m_directory + WarcSink::kWaczName));
    // Whole again, its journal dropped.
    if (m_record->written())
        m_record->write(RecordFile::Write::Whole);
    m_control->status(QStringLiteral("Done"));
    m_working = false;
    m_finished = true;
    for (StoredReplySink* sink : std::as_const(m_sinks))
        sink->jobEnded();
    Q_EMIT finished();
}

void FetchJobRunner::RunUpdate(const FetchJob& job, const JobRecord& earlier)
{
    if (!takeFolderAndSetUp(job))
        return;
    // However it ends, the job leaves its record whole.
    const auto unlock = qScopeGuard([this] {
        m_render->endJob();
        m_warc->finish();
        m_record->writeWhole();
        m_folderLock.release();
    });
    JobRecord& record = m_record->record();
    record = earlier;
    record.setUpdated(QDateTime::currentDateTimeUtc());
    record.setSettings(JobRecord::Settings::of(job));
    const QString indexPath = m_directory + record.indexFileName();
    m_indexPath = indexPath;
    if (!m_check->indexIsOurs(indexPath)) {
        m_control->status(QStringLiteral("Done"));
        endUnstarted();
        return;
    }
    m_warc->setUp(m_folder, job);
    const QList<qsizetype> pages = pagesToCheck();
    const qsizetype keptPages = record.pageCount();
    m_parts->takeRecorded(record);
    // Then what the job did not store (it failed there, or was stopped before), as a job
    // stores it, in the same index.
    const QStringList addresses = record.notStored();
    record.setAddresses(addresses);
    const qint64 total = pages.size() + addresses.size();
    m_record->write();
    m_store->appendLine(indexPath, FetchHandoff::IndexHeader(record.title() + QStringLiteral(" (checked again)"),
                                                             record.source(), QDateTime::currentDateTime()));
    qint64 pagesDone = 0;
    for (const qsizetype k : std::as_const(pages)) {
        ++m_pagesTried;
        if (!checkPage(k, indexPath))
            return;
        showProgressAndPause(++pagesDone, total, true);
        if (m_control->shouldStop()) {
            m_record->write();
            return;
        }
    }
    for (const QString& address : addresses) {
        ++m_pagesTried;
        bool loaded = false;
        bool stored = false;
        record.takeAddress();
        // As with the pages: a record never makes the fetcher read a local file.
        if (WebAddress::parse(address).isWeb())
            stored = storeNewPage(address, indexPath, &loaded);
        else
            m_control->log(QStringLiteral("Not asked for, not a web address: ") + address);
        if (stored) {
            ++m_pagesStored;
            ++m_pagesNew;
            m_control->log(QStringLiteral("New: ") + address);
        } else {
            record.addFailed(address);
        }
        if (!m_control->shouldStop())
            showProgressAndPause(++pagesDone, total, loaded);
        if (m_control->shouldStop()) {
            m_record->write();
            return;
        }
    }
    m_record->write();
    // Every page still answers to its file when the changed ones are linked; made only
    // for a pass that links pages, since a record may hold many.
    const bool anyHtml = m_linkPass->anyHtml();
    for (qsizetype k = 0; job.linkPages && anyHtml && k < keptPages; ++k) {
        const JobRecord::Page page = record.page(k);
        m_linkPass->keepPage(page.address, page.file);
        if (!page.finalAddress.isEmpty())
            m_linkPass->keepPage(page.finalAddress, page.file);
    }
    QString counts = QStringLiteral("%1 unchanged, %2 changed, %3 gone")
                         .arg(m_check->pagesUnchanged())
                         .arg(m_check->pagesChanged())
                         .arg(m_check->pagesGone());
    if (m_pagesNew > 0)
        counts += QStringLiteral(", %1 new").arg(m_pagesNew);
    if (m_pagesStored < m_pagesTried)
        counts += QStringLiteral(", %1 not checked").arg(m_pagesTried - m_pagesStored);
    endJob(job.linkPages, counts);
}

QList<qsizetype> FetchJobRunner::pagesToCheck()
{
    const JobRecord& record = m_record->record();
    QList<qsizetype> pages;
    for (qsizetype k = 0; k < record.pageCount(); ++k) {
        const JobRecord::Page page = record.page(k);
        if (record.entriesOf(page.file).constFirst() == k)
            pages.append(k);
        // A file gone from the folder keeps its number: a new one never takes its name.
        m_store->takeNumber(StoredNames::number(page.file));
        for (const JobRecord::Version& version : page.versions)
            m_store->takeNumber(StoredNames::number(version.file));
    }
    return pages;
}

bool FetchJobRunner::checkPage(qsizetype k, const QString& indexPath)
{
    JobRecord& record = m_record->record();
    JobRecord::Page entry = record.page(k);
    const QString fileBefore = entry.file;
    QString version;
    FetchedReply reply;
    const QString found = m_check->check(&entry, &version, &reply);
    if (!found.isEmpty())
        m_warc->pageChecked(found, reply, &entry);
    if (m_control->shouldStop()) {
        // What was found so far is kept: the next update goes on from there.
        m_record->write();
        return false;
    }
    if (!found.isEmpty()) {
        ++m_pagesStored;
        // Every entry of the file takes what was found, also when the reply went to a
        // new file of its own.
        const QList<qsizetype> sharing = record.entriesOf(fileBefore);
        record.setPage(k, entry);
        const QList<RenderedPart> rendered = m_check->takeRendered();
        if (found == PageCheck::kChanged && m_requisites && reply.html) {
            m_parts->takeReceived(rendered);
            m_parts->storeRequisites(reply.bytes, reply.finalAddress.isEmpty() ? entry.address : reply.finalAddress,
                                     reply.charset, k);
            entry = record.page(k);
        }
        m_check->setEntries(sharing, entry);
        // A replaced file is in the record at once; marks of pages left alone, at most
        // once a second, so that an update where nothing changed costs little more
        // than its requests.
        if (found == PageCheck::kChanged || m_record->writeDue() || m_control->shouldStop())
            m_record->write();
        if (m_control->shouldStop())
            return false;
        m_check->reportChecked(entry, version, indexPath);
    }
    if (found != PageCheck::kChanged)
        m_check->completePage(k);
    if (m_control->shouldStop()) {
        m_record->write();
        return false;
    }
    return true;
}
