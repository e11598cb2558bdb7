/*
 * Stores what a page needs beside its own file (style sheets, modules and whatever these refer to)
 * and makes the stored copies name each other by file. storeRequisites drives it: the addresses
 * found in the page are the first wave, loadParts waits until PartLoader has settled a wave, and
 * what the stored sheets and modules name becomes the next. Rewriting waits until the waves are
 * over, because it needs m_partFiles, the map from address to file that grows from page to page.
 * setUp comes first, since it creates the loader that takeRecorded and takeReceived feed.
 */
#include "pageparts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include "eventwait.h"
#include "fetchrequest.h"
#include "jobcontrol.h"
#include "jobrecord.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "pagerequisites.h"
#include "recordsink.h"
#include "transfer.h"
#include "warcsink.h"
#include "writtenaddress.h"

namespace {

// How deep style sheets importing style sheets are followed from a page.
constexpr int kMaxSheetDepth = 8;

// The folder of the parts, as a file name relative to the job's folder begins.
const QString kPartsPrefix = QStringLiteral("quorvel_files/");

} // namespace

PageParts::PageParts(JobControl* control, RecordSink* record, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_record(record)
{
}

// A loader that exists already is kept with the settings it was built with; a later call then
// changes just the two flags at the top. Once Quit has deleted the loader in loadParts, the next
// call builds a new one.
void PageParts::setUp(const FetchJob& job, const std::shared_ptr<OutputFolder>& folder, qint64 maxFileBytes)
{
    m_partsNotWritten = false;
    m_storeScripts = job.storeRequisites && job.scripts == QLatin1String("keep");
    if (!job.storeRequisites || m_partLoader)
        return;
    PartLoader::Settings parts;
    parts.folder = job.directory;
    parts.jobFolder = folder;
    if (job.useProxy && !job.proxyName.isEmpty())
        parts.proxy = job.proxyName + QLatin1Char(':') + QString::number(job.proxyPort);
    // Bounded before the cast, so a huge time-out cannot wrap when narrowed to int; 0 becomes 1
    // second.
    parts.timeoutSeconds = int(qBound<qint64>(1, job.timeoutSeconds, FetchRequest::kMaxTimeoutSeconds));
    // A part is a reply like a page: the job's size limit holds for each.
    parts.maxFileBytes = maxFileBytes;
    // Two names that differ by one letter: m_partBudget is for one page and is checked again
    // between waves in storeRequisites, m_partsBudget is for the whole job.
    parts.pageBudget = m_partBudget;
    parts.maxParts = m_maxParts;
    parts.jobBudget = m_partsBudget;
    parts.partsSeconds = m_partsSeconds;
    m_partLoader = new PartLoader(parts, this);
    connect(m_partLoader, &PartLoader::pageFinished, this,
            [this](int page, const QList<PartLoader::Result>& results, const QString&) {
                // Results are kept just for the wave loadParts is waiting for. Skip sets
                // m_partsAwaited to 0, so what arrives later for the wave given up does not pile
                // up in m_partsFinished.
                if (page == m_partsAwaited)
                    m_partsFinished.insert(page, results);
            });
    connect(m_partLoader, &PartLoader::boundReached, this, [this](int, PartLoader::Bound bound, const QString& message) {
        // Once per page and bound, however many waves of parts the page takes.
        if (m_boundsTold.contains(int(bound)))
            return;
        m_boundsTold.insert(int(bound));
        m_control->logRepeated(message, message);
    });
}

// Has to follow setUp: without a loader the two lookups are still filled, but no validators or
// hashes are handed on through addKnown. An address and the one it was redirected to both lead to
// the same file.
void PageParts::takeRecorded(const JobRecord& record)
{
    for (qsizetype k = 0; k < record.partCount(); ++k) {
        const JobRecord::Page& part = record.part(k);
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
}

// Shares m_boundsTold with the boundReached handler, so a page's limit on parts is told once,
// whether the loader, the page's own list or a stored sheet runs into it first.
void PageParts::tellPartCount()
{
    if (m_boundsTold.contains(int(PartLoader::Bound::PartCount)))
        return;
    m_boundsTold.insert(int(PartLoader::Bound::PartCount));
    const QString line = QStringLiteral("Parts past the page's first %1 were not stored").arg(m_maxParts);
    m_control->logRepeated(line, line);
}

// The first result for a file name makes the entry; a later page using the same file adds no
// second one.
void PageParts::recordPart(const PartLoader::Result& r)
{
    if (m_recordedParts.contains(r.fileName))
        return;
    m_recordedParts.insert(r.fileName);
    JobRecord::Page part;
    part.address = r.address;
    part.finalAddress = r.finalAddress;
    part.file = r.fileName;
    part.mediaType = r.mediaType;
    part.size = r.size;
    // The result carries the hash as hex, the record as raw bytes: 64 characters become 32 bytes.
    part.sha256 = QByteArray::fromHex(r.sha256);
    part.stored = QDateTime::currentDateTimeUtc();
    part.etag = r.etag;
    part.lastModified = r.lastModified;
    // Equal at this point, as the file is still as received; rewriting later gives updateFile a
    // new hash for the file.
    part.receivedSha256 = part.sha256;
    m_record->record().addPart(part);
}

int PageParts::loadsStarted() const
{
    return m_partLoader ? m_partLoader->loadsStarted() : 0;
}

void PageParts::takeReceived(const QList<RenderedPart>& parts)
{
    if (!m_partLoader)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const RenderedPart& part : parts) {
        // A body cut short is not the whole part, so it must not stand in for a load.
        if (part.cut)
            continue;
        const WebAddress address = WebAddress::parse(part.address);
        // What Chromium sent is not told over the protocol but for its fields; the web
        // archive gets the request as a plain GET of the address.
        Transfer::Hop hop;
        hop.address = part.address;
        hop.sent = now;
        hop.ip = part.ipAddress;
        // Path /a.css with query v=2 on port 8080 gives "GET /a.css?v=2 HTTP/1.1" and a Host line
        // ending in ":8080"; when port() is not above 0 the Host line is the bare host.
        hop.request = "GET " + (address.path() + (address.hasQuery() ? QLatin1Char('?') + address.query() : QString())).toUtf8()
                      + " HTTP/1.1\r\nHost: " + address.host().toUtf8()
                      + (address.port() > 0 ? ':' + QByteArray::number(address.port()) : QByteArray()) + "\r\n\r\n";
        // A header block ends in a blank line. One that stops after the line break of its last
        // field gets the missing "\r\n", one already complete stays as it is.
        hop.reply = part.header.endsWith("\r\n\r\n") || part.header.endsWith("\n\n") ? part.header : part.header + "\r\n";
        m_partLoader->addReceived(address, part.status, part.header, part.body, hop);
    }
}

// Skip or Quit during a wave returns before setParts and write: parts of earlier waves keep their
// own record entries, but the page gets no list of parts and none of its sheets or modules is
// rewritten.
void PageParts::storeRequisites(const QByteArray& page, const QString& pageUrl, const QByteArray& charset,
                                     qsizetype recordPage)
{
    // What takeReceived handed over belongs to this page, so it is dropped on every way out. The
    // loader is tested when the guard runs, not before, because Quit may have deleted it in the
    // meantime.
    const auto dropReceived = qScopeGuard([this] {
        if (m_partLoader)
            m_partLoader->clearReceived();
    });
    const WebAddress pageAddress = WebAddress::parse(pageUrl);
    const PageRequisites::Result found = PageRequisites::find(page, pageUrl, m_maxParts, charset, m_storeScripts);
    m_boundsTold.clear();
    if (!found.complete)
        tellPartCount();
    // A page without parts still gets an empty list, unlike one interrupted by Skip or Quit, for
    // which setParts is not called.
    if (found.addresses.isEmpty()) {
        m_record->record().setParts(recordPage, {});
        return;
    }
    m_control->status(QStringLiteral("Loading the parts of ") + pageUrl);
    QStringList files;
    QStringList sheets;  // this page's style sheets, in the order met
    QStringList scripts; // and its modules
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
    // What a stored sheet or script uses goes into the next wave, each address once, up to
    // the page's count of parts.
    const auto askNext = [&](const QList<WebAddress>& addresses) {
        // The limit counts addresses asked for, not files stored. With m_maxParts at 100 and 98
        // asked, a sheet naming five new addresses gets two into the wave; the third reports the
        // limit and ends the loop. Addresses asked before are passed over first, so they never
        // trigger the report.
        for (const WebAddress& a : addresses) {
            if (!a.isWeb() || asked.contains(a.normalForm()))
                continue;
            if (asked.size() >= m_maxParts) {
                tellPartCount();
                break;
            }
            asked.insert(a.normalForm());
            wave.append(a);
        }
    };
    // Depth runs from 0 to 7 at most: in the eighth wave depth + 1 reaches kMaxSheetDepth, nothing
    // more is asked for, and the empty wave ends the loop.
    for (int depth = 0; !wave.isEmpty(); ++depth) {
        QList<PartLoader::Result> results;
        // The loader is told what earlier waves used up in bytes, parts and milliseconds, so a new
        // wave continues the page's limits instead of starting them afresh.
        if (!loadParts(pageAddress, wave, bytes, int(count), clock.elapsed(), &results))
            return;
        wave.clear();
        for (const PartLoader::Result& r : std::as_const(results)) {
            if (r.isStored())
                recordPart(r);
            // As received: a style sheet is rewritten only once the page's waves are in.
            if (m_archive && m_archive->isOn()) {
                QString error;
                m_archive->partSettled(r, m_partLoader ? m_partLoader->partsFolder(&error) : nullptr);
            }
            if (!r.isStored()) {
                notStored.append(r);
                if (r.outcome == PartLoader::Outcome::NotWritten) {
                    m_partsNotWritten = true;
                    if (!notWrittenTold)
                        m_control->log(QStringLiteral("Parts could not be written: ") + r.reason);
                    notWrittenTold = true;
                }
                continue;
            }
            m_partFiles.insert(r.address, r.fileName);
            const QString finalKey = WebAddress::normalForm(r.finalAddress);
            if (!finalKey.isEmpty())
                m_partFiles.insert(finalKey, r.fileName);
            // Two addresses may end in the same file; it is listed once and its size counts once
            // against the page's budget.
            if (!files.contains(r.fileName)) {
                files.append(r.fileName);
                ++count;
                bytes += r.size;
            }
            // A part an update found unchanged is used as it is, already rewritten; what it
            // uses is still the page's.
            if (r.mediaType == "text/css" && r.unchanged)
                addSheetParts(r.fileName, &files, 0);
            if (m_storeScripts && StoredScript::isScript(r.mediaType)) {
                if (r.unchanged) {
                    addScriptParts(r.fileName, &files, 0);
                    continue;
                }
                // Kept by file name across pages. After its first page the file on disk may be
                // rewritten and name its neighbours instead of web addresses, so a later page has
                // to take the addresses from this first reading.
                auto script = m_scripts.find(r.fileName);
                if (script == m_scripts.end()) {
                    QString error;
                    const QByteArray js = readPart(r.fileName, &error);
                    script = m_scripts.insert(
                        r.fileName, StoredScript::read(js, WebAddress::parse(r.finalAddress.isEmpty() ? r.address : r.finalAddress),
                                                       m_maxParts));
                }
                if (!scripts.contains(r.fileName))
                    scripts.append(r.fileName);
                if (depth + 1 >= kMaxSheetDepth)
                    continue;
                askNext(script->addresses);
                continue;
            }
            if (r.mediaType != "text/css" || r.unchanged)
                continue;
            auto sheet = m_sheets.find(r.fileName);
            if (sheet == m_sheets.end()) {
                // Read once, as stored, before it is rewritten.
                QString error;
                const QByteArray css = readPart(r.fileName, &error);
                sheet = m_sheets.insert(
                    r.fileName,
                    StoredSheet::read(css, WebAddress::parse(r.finalAddress.isEmpty() ? r.address : r.finalAddress),
                                      m_maxParts));
            }
            // Listed before the depth check, so a sheet of the last wave is still rewritten for
            // those references whose files m_partFiles knows.
            if (!sheets.contains(r.fileName))
                sheets.append(r.fileName);
            // Deeper than this, a sheet's references stay absolute.
            if (depth + 1 >= kMaxSheetDepth)
                continue;
            askNext(sheet->addresses);
        }
        // The page's budget holds across its waves: what is left of it is the next wave's.
        if (!wave.isEmpty() && bytes >= m_partBudget) {
            // Also reached when bytes equals the budget exactly. The wave just gathered is given
            // up, and m_boundsTold keeps this from repeating what the loader already said for the
            // page.
            if (!m_boundsTold.contains(int(PartLoader::Bound::PageBudget))) {
                m_boundsTold.insert(int(PartLoader::Bound::PageBudget));
                const QString line = QStringLiteral("Parts past the page's budget of %1 were not stored")
                                         .arg(PartLoader::sizeText(m_partBudget));
                m_control->logRepeated(line, line);
            }
            break;
        }
    }
    // Not earlier: a sheet from the first wave may refer to a part stored in the third. Both
    // rewriters use m_partLoader unchecked, which holds here because loadParts, where it is
    // deleted, then returns false and ends this method.
    for (const QString& sheet : std::as_const(sheets))
        rewriteStyleSheet(sheet);
    for (const QString& script : std::as_const(scripts))
        rewriteScript(script);
    QString summary = count == 1 ? QStringLiteral("Stored 1 part, %1").arg(PartLoader::sizeText(bytes))
                                 : QStringLiteral("Stored %1 parts, %2").arg(count).arg(PartLoader::sizeText(bytes));
    if (!notStored.isEmpty())
        summary += QStringLiteral("; ") + PartLoader::notStoredText(notStored);
    m_control->tell(summary);
    // files can be longer than count says: names found by addSheetParts and addScriptParts are
    // listed for the page but not counted as stored. The hashes set by the rewriters precede this
    // write, so it covers them too.
    m_record->record().setParts(recordPage, files);
    m_record->write();
}

bool PageParts::loadParts(const WebAddress& pageAddress, const QList<WebAddress>& parts, qint64 spent,
                               int counted, qint64 elapsedMs, QList<PartLoader::Result>* results)
{
    if (!m_partLoader)
        return false;
    const int id = m_partLoader->loadPage(pageAddress, parts, spent, counted, elapsedMs);
    m_partsAwaited = id;
    // The loader's deadline for the page settles it: this wait needs none of its own.
    EventWait::Waiter waiter;
    // Both signals just wake the waiter; the condition below decides whether the wait is over.
    waiter.wakeOn(m_partLoader, &PartLoader::pageFinished);
    waiter.wakeOn(m_control, &JobControl::stopRequested);
    waiter.waitUntil([&] { return m_partsFinished.contains(id) || m_control->shouldStop() || m_control->skipRequested(); });
    const auto done = m_partsFinished.constFind(id);
    // Looked up before Skip and Quit are considered, so a wave that finished at the same moment is
    // still used.
    if (done != m_partsFinished.constEnd()) {
        *results = *done;
        m_partsFinished.erase(done);
        return true;
    }
    m_partsAwaited = 0;
    // The pointer has to become null with the delete: loadsStarted, takeReceived, readPart and the
    // guard in storeRequisites all test it, and a further loadParts returns false at once.
    if (m_control->shouldStop()) {
        // Quit stops every part under way; their files not yet whole are removed.
        delete m_partLoader;
        m_partLoader = nullptr;
        return false;
    }
    // Skip gives up waiting: the parts under way are still stored for the job, by
    // address, but this page's style sheets are not rewritten nor its references.
    m_control->log(QStringLiteral("Parts skipped for ") + pageAddress.normalForm());
    return false;
}

// file carries the folder prefix, which is taken off for the parts folder: "quorvel_files/a.css"
// is opened as "a.css". Without a loader the result is empty and *error stays as it was.
QByteArray PageParts::readPart(const QString& file, QString* error)
{
    QFile in;
    const OutputFolder* parts = m_partLoader ? m_partLoader->partsFolder(error) : nullptr;
    if (!parts || !parts->openForReading(in, file.mid(kPartsPrefix.size()), error))
        return QByteArray();
    return OutputFile::readAtMost(in, Transfer::kMaxPageBytes);
}

// files doubles as the list of sheets already visited. A name is appended before its sheet is
// followed, so two sheets importing each other do not recurse without end.
void PageParts::addSheetParts(const QString& sheetFile, QStringList* files, int depth)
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
        // A fragment is not part of the file name: "icons.svg#home" is looked up as "icons.svg".
        value.truncate(value.indexOf(QLatin1Char('#')) < 0 ? value.size() : value.indexOf(QLatin1Char('#')));
        const QString file = kPartsPrefix + value;
        // A slash means a reference left as a web address, not a neighbour in the folder. Names
        // the record does not know are passed over too, so the page never lists a part that was
        // not recorded.
        if (value.contains(QLatin1Char('/')) || !m_recordedParts.contains(file) || files->contains(file))
            continue;
        files->append(file);
        if (file.endsWith(QLatin1String(".css")))
            addSheetParts(file, files, depth + 1);
    }
}

void PageParts::addScriptParts(const QString& scriptFile, QStringList* files, int depth)
{
    if (depth >= kMaxSheetDepth)
        return;
    QString error;
    const QByteArray js = readPart(scriptFile, &error);
    if (!error.isEmpty())
        return;
    // A stored module names the modules it imports "./name" beside it.
    for (const ScriptImports::Import& s : ScriptImports::read(js, m_maxParts).imports) {
        // The import's text is cut from js by its position, so "./util.js" becomes
        // "quorvel_files/util.js" below; a specifier without "./" was not turned into a stored
        // name.
        const QString value = QString::fromUtf8(js.sliced(s.begin, s.length));
        if (!value.startsWith(QLatin1String("./")))
            continue;
        const QString file = kPartsPrefix + value.mid(2);
        if (value.mid(2).contains(QLatin1Char('/')) || !m_recordedParts.contains(file) || files->contains(file))
            continue;
        files->append(file);
        addScriptParts(file, files, depth + 1);
    }
}

void PageParts::rewriteScript(const QString& file)
{
    StoredScript& script = m_scripts[file];
    if (script.rewritten)
        return;
    // Set before the attempt, so a file that fails is not tried and logged again for each later
    // page using it.
    script.rewritten = true;
    QString error;
    const QByteArray js = readPart(file, &error);
    // The positions in script.imports come from the first reading. A different number of imports
    // now means they no longer fit the file, and writing by them would damage it.
    if (error.isEmpty() && ScriptImports::read(js, m_maxParts).imports.size() != script.imports.size())
        error = QStringLiteral("it changed since it was stored");
    if (error.isEmpty()) {
        const QMap<qsizetype, QByteArray> values = script.newValues(js, m_partFiles, kPartsPrefix.size());
        if (values.isEmpty())
            return;
        const QByteArray rewritten = ScriptImports::rewritten(js, script.imports, values);
        if (m_partLoader->partsFolder(&error)->replace(file.mid(kPartsPrefix.size()), rewritten, nullptr, &error)) {
            // The size and hash recorded so far describe the file as received, so the record needs
            // those of the bytes just written.
            m_record->record().updateFile(file, rewritten.size(), QCryptographicHash::hash(rewritten, QCryptographicHash::Sha256));
            return;
        }
    }
    m_control->logRepeated(QStringLiteral("not rewritten"), QStringLiteral("Could not rewrite '") + file + QStringLiteral("' - ") + error);
}

void PageParts::rewriteStyleSheet(const QString& file)
{
    StoredSheet& sheet = m_sheets[file];
    if (sheet.rewritten)
        return;
    sheet.rewritten = true;
    // Worked out from the first reading alone, so a sheet with nothing to replace is not read
    // again; a module needs its text for this and is read first.
    const QMap<qsizetype, QByteArray> values = sheet.newValues(m_partFiles, kPartsPrefix.size());
    if (values.isEmpty())
        return;
    QString error;
    const QByteArray css = readPart(file, &error);
    if (error.isEmpty() && StyleSheetReader::read(css, m_maxParts).references.size() != sheet.references.size())
        error = QStringLiteral("it changed since it was stored");
    if (error.isEmpty()) {
        const QByteArray rewritten = StyleSheetReader::rewritten(css, sheet.references, values);
        if (m_partLoader->partsFolder(&error)->replace(file.mid(kPartsPrefix.size()), rewritten, nullptr, &error)) {
            m_record->record().updateFile(file, rewritten.size(), QCryptographicHash::hash(rewritten, QCryptographicHash::Sha256));
            return;
        }
    }
    m_control->logRepeated(QStringLiteral("not rewritten"), QStringLiteral("Could not rewrite '") + file + QStringLiteral("' - ") + error);
}

