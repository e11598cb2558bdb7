/*
 * Loads the parts a page refers to, stores them as files in one folder and reports them per page,
 * fetching an address once for the pages that share it. loadPage() hands out or reuses an Entry
 * per address; the entry waits in m_queue until startQueued() finds a free slot, then start() runs
 * a Transfer that feeds takePiece() and ends in onFinished(). An entry whose address turns out to
 * be another's follows that one and takes over its result. A page's open count equals the number
 * of entries that list it in their pages, and finishPages() reports a page when that count reaches
 * 0. Bytes under way are held in arriving and m_jobArriving, and move to used and m_jobUsed once a
 * part is kept. Whoever queues an entry must see to it that startQueued() runs afterwards.
 */
#include "partloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include "htmlreply.h"
#include "mediatypes.h"
#include "outputfile.h"
#include "partloaderentry.h"
#include "site.h"
#include "webaddress.h"

namespace {

// Redirects a part may take, as many as a browser takes at least.
constexpr int kMaxRedirects = 10;

// A status line's text is shown only as short, plain text.
constexpr qsizetype kMaxFieldValue = 256;

// A header value shown or kept as it came: printable ASCII and short, else nothing.
QByteArray plainValue(const QByteArray& value)
{
    // A value that is too long is dropped whole, not shortened: a cut media type or status text
    // could read as a different one.
    if (value.size() > kMaxFieldValue)
        return QByteArray();
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. Tabs, line ends and 0x7f are refused as well.
        if (c < 0x20 || c > 0x7e)
            return QByteArray();
    }
    return value;
}

// "404 Not Found" from the reply's status line, plain and short.
QString statusText(const QByteArray& header, int status)
{
    // For "HTTP/1.1 404 Not Found" ending in CR LF, trimmed() drops the CR and the text after the
    // first space is "404 Not Found". A line without a space is kept from its start, since
    // indexOf() gives -1 and 1 is added.
    QByteArray line = header.left(header.indexOf('\n')).trimmed();
    line = line.mid(line.indexOf(' ') + 1).left(100);
    const QByteArray plain = plainValue(line);
    return plain.isEmpty() ? QStringLiteral("The server answered %1").arg(status)
                           : QStringLiteral("The server answered %1").arg(QString::fromLatin1(plain));
}

} // namespace

PartLoader::PartLoader(const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_partsFolder(QDir(settings.folder).filePath(settings.partsName))
{
    // Limits below zero become 0, which refuses the parts they apply to, so the comparisons
    // further down need not deal with negative limits. The time is at least one second.
    m_settings.maxParts = qMax(0, m_settings.maxParts);
    m_settings.pageBudget = qMax<qint64>(0, m_settings.pageBudget);
    m_settings.jobBudget = qMax<qint64>(0, m_settings.jobBudget);
    m_settings.partsSeconds = qMax(1, m_settings.partsSeconds);
}

PartLoader::~PartLoader()
{
    // Transfers hold a sink and a connection that point back here, so they are cut off and deleted
    // before the entries go. Half-arrived files are then discarded; a stored part has an empty
    // temporary name and stays on disk.
    for (auto& [key, entry] : m_entries) {
        if (entry->transfer) {
            entry->transfer->disconnect(this);
            delete entry->transfer;
            entry->transfer = nullptr;
        }
        dropTemporary(entry.get());
    }
}

// Registers a page and its parts and returns the id the signals carry. The spent bytes and counted
// parts are what the page has used up beforehand, and elapsedMs is taken off its time. Pages are
// reported later from the event loop, but boundReached can go out before the id is returned.
int PartLoader::loadPage(const WebAddress& pageAddress, const QList<WebAddress>& parts, qint64 spent, int counted,
                         qint64 elapsedMs)
{
    const int id = ++m_lastPage;
    auto owned = std::make_unique<Page>();
    Page* page = owned.get();
    page->id = id;
    page->address = pageAddress;
    page->referer = pageAddress.isWeb() ? pageAddress.normalForm() : QString();
    page->used = qMax<qint64>(0, spent);
    m_pages.emplace(id, std::move(owned));
    for (const WebAddress& address : parts) {
        const QString key = address.normalForm();
        // The normal form is the identity of a part: a second mention of the same address is
        // skipped before it can count against maxParts or appear twice in the report.
        if (page->results.contains(key))
            continue;
        page->order.append(key);
        Result result;
        result.address = key;
        if (!address.isWeb()) {
            result.outcome = Outcome::Refused;
            result.reason = QStringLiteral("Only http and https addresses are loaded");
            page->results.insert(key, result);
            continue;
        }
        // With maxParts at 50 and 48 counted before, two more addresses are taken and the third is
        // refused. Addresses that are not http or https were turned away above and use up no
        // place.
        if (counted >= m_settings.maxParts) {
            result.outcome = Outcome::PastCountLimit;
            result.reason = QStringLiteral("Past the page's first %1 parts").arg(m_settings.maxParts);
            page->results.insert(key, result);
            tellBound(page, Bound::PartCount);
            continue;
        }
        ++counted;
        // A placeholder until the part is settled; it also lets the duplicate test above recognise
        // the address from now on.
        page->results.insert(key, result);
        Entry* entry = entryFor(key, address);
        switch (entry->state) {
        case Entry::State::Done:
            // The outcome is known already, so the page gets it at once and its open count is not
            // raised for this part.
            settle(page, entry);
            break;
        case Entry::State::Idle: {
            // The page must be listed and counted before follow() runs: a leader that is done
            // settles the entry on the spot, and that lowers the open count again.
            entry->pages.append(id);
            ++page->open;
            // Reached already by another part's redirects: that one's file is this one's.
            Entry* leader = m_byFinal.value(key);
            // An idle leader has given up its load, so nothing would ever settle a follower of it;
            // the entry then loads for itself.
            if (leader && leader != entry && leader->state != Entry::State::Idle)
                follow(entry, leader);
            else
                queue(entry);
            break;
        }
        case Entry::State::Queued:
        case Entry::State::Loading:
        case Entry::State::Following:
            entry->pages.append(id);
            ++page->open;
            break;
        }
    }
    if (page->open > 0) {
        page->deadline.setSingleShot(true);
        connect(&page->deadline, &QTimer::timeout, this, [this, id] { onDeadline(id); });
        // With 30 s allowed and 12000 ms gone, 18000 ms are left. A time already used up becomes
        // 0, so the deadline fires on a coming turn of the event loop instead of being given a
        // negative interval.
        page->deadline.start(int(qBound(qint64(0), qint64(m_settings.partsSeconds) * 1000 - elapsedMs, qint64(INT_MAX))));
    }
    startQueued();
    // Tested after startQueued(), because starting can itself settle parts, from a reply handed in
    // earlier or through a spent budget. A page with no parts at all also ends here.
    if (page->open == 0)
        scheduleFinish();
    return id;
}

// Finds the entry of an address or makes an idle one. The map owns entries through unique_ptr, so
// the bare pointers in the queue, in m_byFinal, in follower lists and in the transfer's callbacks
// stay valid while the map grows.
PartLoader::Entry* PartLoader::entryFor(const QString& key, const WebAddress& address)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end())
        return found->second.get();
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->address = address;
    aim(entry.get(), address);
    Entry* e = entry.get();
    m_entries.emplace(key, std::move(entry));
    return e;
}

// Points an entry at the address to ask next; its key stays the address the page named. The host
// must not change while a transfer runs, since the same string is used to give the slot in
// m_running back.
void PartLoader::aim(Entry* entry, const WebAddress& address)
{
    entry->current = address;
    // Hosts are told apart as browsers tell them: by scheme, name and port.
    entry->host
        = address.scheme() + QLatin1String("://") + address.host() + QLatin1Char(':') + QString::number(address.port());
}

// Decides what follows a redirect. True means the entry has been queued again or handed to a
// leader and needs no result now; false means refused holds the outcome and reason to report.
bool PartLoader::redirect(Entry* entry, const QString& target, Result* refused)
{
    const WebAddress to = entry->current.resolved(target);
    if (!to.isWeb()) {
        refused->outcome = Outcome::Refused;
        refused->reason = QStringLiteral("A redirect led to an address that is not http or https");
        return false;
    }
    const QString key = to.normalForm();
    // The eleventh redirect is refused. So is one that leads back to the entry's own address, or
    // to one it has already claimed in m_byFinal on an earlier hop.
    if (++entry->hops > kMaxRedirects || key == entry->key || m_byFinal.value(key) == entry) {
        refused->outcome = Outcome::Failed;
        refused->reason = QStringLiteral("The redirects went round in a circle, or past %1").arg(kMaxRedirects);
        return false;
    }
    const auto found = m_entries.find(key);
    Entry* leader = found != m_entries.end() ? found->second.get() : m_byFinal.value(key);
    bool circle = false;
    // Walks up the chain of leaders. If B follows A and A is now redirected to B's address, the
    // walk goes B, then A, and meets the entry itself: the two would wait for each other without
    // end.
    for (const Entry* l = leader; l; l = l->leader)
        circle = circle || l == entry;
    if (circle) {
        refused->outcome = Outcome::Failed;
        refused->reason = QStringLiteral("The redirects went round in a circle, or past %1").arg(kMaxRedirects);
        return false;
    }
    if (leader && leader != entry && leader->state != Entry::State::Idle) {
        follow(entry, leader);
        return true;
    }
    // Claimed before the load is done, so that a part named by this address meanwhile follows this
    // entry instead of fetching it again. An earlier claim stays in place.
    if (!m_byFinal.contains(key))
        m_byFinal.insert(key, entry);
    aim(entry, to);
    queue(entry);
    return true;
}

// Ties an entry to one that is already getting the same file. A leader that is done settles the
// entry before this returns; otherwise settleFollowers() does so later.
void PartLoader::follow(Entry* entry, Entry* leader)
{
    if (leader->state == Entry::State::Done) {
        takeShared(entry, leader);
        return;
    }
    entry->state = Entry::State::Following;
    entry->leader = leader;
    leader->followers.append(entry);
}

// Copies the leader's result under the entry's own address, so two addresses can report one file
// name. Each waiting page is charged by settle() separately, then the entry's own followers are
// served, which carries the result down a chain.
void PartLoader::takeShared(Entry* entry, const Entry* leader)
{
    entry->result = leader->result;
    entry->result.address = entry->key;
    entry->state = Entry::State::Done;
    entry->leader = nullptr;
    const QList<int> waiting = std::exchange(entry->pages, {});
    for (const int id : waiting) {
        Page* page = m_pages.at(id).get();
        settle(page, entry);
        --page->open;
    }
    settleFollowers(entry);
    // This can run inside loadPage(), so the report is left to the event loop.
    scheduleFinish();
}

// Lets go of those waiting on a leader. The leader's state must be set before the call, since Done
// shares its result while another state sends the followers off to load for themselves.
void PartLoader::settleFollowers(Entry* leader)
{
    // The list is emptied first, so the loop runs over a copy that nothing called from it can
    // change.
    const QList<Entry*> followers = std::exchange(leader->followers, {});
    for (Entry* f : followers) {
        if (leader->state == Entry::State::Done) {
            takeShared(f, leader);
            continue;
        }
        // The leader gave up for its own pages: the others ask on their own.
        f->leader = nullptr;
        f->state = Entry::State::Idle;
        if (!f->pages.isEmpty()) {
            // The follower goes on from the address the leader had reached, so redirects the
            // leader has already taken are not asked again.
            aim(f, leader->current);
            queue(f);
        }
    }
}

void PartLoader::queue(Entry* entry)
{
    entry->state = Entry::State::Queued;
    m_queue.append(entry);
}

// Starts queued loads in order while slots are free. An entry whose host is at its limit is passed
// over and keeps its place, so one busy host does not hold up the others.
void PartLoader::startQueued()
{
    for (qsizetype i = 0; i < m_queue.size() && m_runningAll < kAtOnce;) {
        Entry* entry = m_queue.at(i);
        if (m_running.value(entry->host) >= kPerHost) {
            ++i;
            continue;
        }
        // The index stays put because the next entry moves into the gap. start() may append
        // followers to the queue, and the loop sees them because it reads the size afresh on each
        // turn.
        m_queue.removeAt(i);
        start(entry);
    }
}

void PartLoader::start(Entry* entry)
{
    // The load counts against the first waiting page that still has room for it.
    while (!entry->pages.isEmpty()) {
        Page* page = m_pages.at(entry->pages.first()).get();
        // With a budget of 1000, 700 used and 300 arriving, the page has no room left and is
        // refused; with 299 arriving it can own the load, and takePiece() then watches the bytes
        // themselves.
        if (page->used + page->arriving < m_settings.pageBudget)
            break;
        refuseForBudget(page, entry->key);
        --page->open;
        entry->pages.removeFirst();
    }
    if (entry->pages.isEmpty()) {
        // Idle, not Done: the budgets of these pages ran out, which says nothing about the part,
        // so a later page can still have it loaded.
        entry->state = Entry::State::Idle;
        settleFollowers(entry);
        scheduleFinish();
        return;
    }
    if (m_jobUsed + m_jobArriving >= m_settings.jobBudget) {
        refuseForJobBudget(entry);
        scheduleFinish();
        return;
    }
    // The owner is the page whose budget the arriving bytes count against. It has to stay among
    // the entry's pages while the load runs; onDeadline() picks another when the owner leaves.
    entry->owner = entry->pages.first();
    // An entry can be loaded more than once, after a redirect or when its owner's budget ran out,
    // so the traces of the last attempt are cleared. Stored in the stop field means that nothing
    // has stopped the load.
    entry->state = Entry::State::Loading;
    entry->written = 0;
    entry->counted = 0;
    entry->hash.reset();
    entry->stop = Outcome::Stored;
    entry->stopReason.clear();
    const auto received = m_received.find(entry->key);
    if (received != m_received.end()) {
        // Copied before the erase, which would destroy it. A handed-in reply serves one load and
        // takes no transfer slot.
        const Received reply = received.value();
        m_received.erase(received);
        storeReceived(entry, reply);
        return;
    }

    auto* transfer = new Transfer(entry->current.normalForm(), m_settings.proxy, this);
    entry->transfer = transfer;
    // Each redirect is looked at here: one to a part loaded already is not asked again.
    transfer->setFollowRedirects(false);
    transfer->setMaxBytes(m_settings.maxFileBytes);
    transfer->setTimeoutSeconds(qMax(1, m_settings.timeoutSeconds));
    const Page* owner = m_pages.at(entry->owner).get();
    transfer->setReferer(owner->referer);
    // As a browser's SameSite default has it: another site's cookies stay home.
    transfer->setSendCookies(Site::same(owner->address, entry->current));
    // Opened before the request goes out: the folder there now is the one the part goes to.
    QString unusable;
    partsFolder(&unusable);
    const auto known = m_known.constFind(entry->key);
    // Validators are sent only while the earlier file is still there at its known size: a 304
    // brings no body, so there would be nothing to store in its place.
    entry->asKnown = known != m_known.cend() && isIntact(*known);
    if (entry->asKnown)
        transfer->setValidators(known->etag, known->lastModified);
    transfer->setBodySink([this, entry](QByteArrayView piece) { return takePiece(entry, piece); });
    connect(transfer, &Transfer::finished, this, [this, entry] { onFinished(entry); });
    // Taken here and given back in onFinished() or stopLoad(). Leaving out either side would block
    // the host or let too many loads run.
    ++m_running[entry->host];
    m_mostAtOnce = qMax(m_mostAtOnce, ++m_runningAll);
    ++m_loadsStarted;
    transfer->start();
}

// Hands in a reply that was fetched elsewhere, for start() to use instead of asking the server. It
// has to be here before the part's load starts; a second reply for the same address replaces the
// first.
void PartLoader::addReceived(const WebAddress& address, int status, const QByteArray& header, const QByteArray& body,
                             const Transfer::Hop& hop)
{
    if (address.isWeb())
        m_received.insert(address.normalForm(), Received{status, header, body, hop});
}

// Stores a part whose whole body is at hand, without a transfer. The checks run from limits to
// disk, so a part refused for its status, size or budget leaves no file behind. The outcome then
// goes to the waiting pages as in onFinished().
void PartLoader::storeReceived(Entry* entry, const Received& reply)
{
    Page* owner = m_pages.at(entry->owner).get();
    const qint64 size = reply.body.size();
    Result result;
    result.address = entry->key;
    result.finalAddress = entry->key;
    result.status = reply.status;
    result.mediaType = plainValue(HtmlReply::mediaType(reply.header));
    result.etag = validator(reply.header, "etag");
    result.lastModified = validator(reply.header, "last-modified");
    if (!reply.hop.reply.isEmpty())
        result.hops = {reply.hop};
    // The renderer hands bodies on decoded of their content coding.
    result.decoded = !HtmlReply::fieldValue(reply.header, "content-encoding").isEmpty();
    Outcome outcome = Outcome::Stored;
    QString reason;
    QString error;
    if (reply.status < 200 || reply.status > 299) {
        outcome = Outcome::ServerError;
        reason = statusText(reply.header, reply.status);
    } else if (size > m_settings.maxFileBytes) {
        outcome = Outcome::PastFileLimit;
        reason = QStringLiteral("Larger than %1").arg(sizeText(m_settings.maxFileBytes));
    } else if (owner->used + owner->arriving + size > m_settings.pageBudget) {
        outcome = Outcome::PastPageBudget;
        reason = QStringLiteral("Past the page's budget of %1").arg(sizeText(m_settings.pageBudget));
    } else if (m_jobUsed + m_jobArriving + size > m_settings.jobBudget) {
        outcome = Outcome::PastJobBudget;
        reason = QStringLiteral("Past the job's budget of %1").arg(sizeText(m_settings.jobBudget));
    } else if (!openTemporary(entry)) {
        outcome = entry->stop;
        reason = entry->stopReason;
    } else if (!OutputFile::write(entry->file, reply.body, &error) || !OutputFile::finish(entry->file, &error)) {
        outcome = Outcome::NotWritten;
        reason = QStringLiteral("Cannot write in %1: %2").arg(m_partsFolder, error);
    } else if (!nameFile(entry, MediaTypes::extension(result.mediaType), &reason)) {
        outcome = Outcome::NotWritten;
    }
    result.outcome = outcome;
    result.reason = reason;
    if (outcome == Outcome::Stored) {
        // The job is charged once per file, here; the pages are charged in settle(), each for
        // itself.
        m_jobUsed += size;
        result.size = size;
        result.sha256 = QCryptographicHash::hash(reply.body, QCryptographicHash::Sha256).toHex();
        // After nameFile() the temporary field holds the final name. It is cleared next so that
        // dropTemporary() cannot later discard the stored file.
        result.fileName = m_settings.partsName + QLatin1Char('/') + entry->temporary;
        entry->temporary.clear();
    } else {
        dropTemporary(entry);
    }
    entry->state = Entry::State::Done;
    entry->result = result;
    const QList<int> waiting = std::exchange(entry->pages, {});
    for (const int id : waiting) {
        Page* page = m_pages.at(id).get();
        settle(page, entry);
        --page->open;
    }
    if (outcome == Outcome::PastJobBudget)
        tellBound(owner, Bound::JobBudget);
    else if (outcome == Outcome::PastPageBudget)
        tellBound(owner, Bound::PageBudget);
    // Called while loads start: the pages are reported from the event loop.
    scheduleFinish();
}

// Takes the next bytes of a body, checks them against both budgets before writing, and returns
// false to end the load with the cause in entry->stop. The file is opened at the first piece worth
// keeping.
bool PartLoader::takePiece(Entry* entry, QByteArrayView piece)
{
    Page* owner = m_pages.at(entry->owner).get();
    // A load that stops gives its bytes back to the owner's budget at once, so that a part
    // cut for the budget never takes a part arriving beside it down with it.
    const auto stop = [&](Outcome why) {
        entry->stop = why;
        owner->arriving -= entry->counted;
        m_jobArriving -= entry->counted;
        entry->counted = 0;
        return false;
    };
    if (!entry->file.isOpen()) {
        // The header is whole before the first byte of the body: an error page is not kept.
        const int status = HtmlReply::statusCode(entry->transfer->header());
        // A redirect's own page is read to its end, unkept: only then does it say where it leads.
        if (status >= 300 && status <= 399 && status != 304)
            return true;
        if (status < 200 || status > 299)
            return stop(Outcome::ServerError);
        if (!openTemporary(entry))
            return stop(Outcome::NotWritten);
    }
    // With a budget of 1000, 600 used and 300 arriving, a piece of 100 still fits and one of 101
    // stops the load before it is written.
    if (owner->used + owner->arriving + piece.size() > m_settings.pageBudget)
        return stop(Outcome::PastPageBudget);
    if (m_jobUsed + m_jobArriving + piece.size() > m_settings.jobBudget)
        return stop(Outcome::PastJobBudget);
    QString error;
    // fromRawData() makes no copy, so the array is valid only as long as the piece is, which is
    // enough for this one write.
    if (!OutputFile::write(entry->file, QByteArray::fromRawData(piece.data(), piece.size()), &error)) {
        entry->stopReason = QStringLiteral("Cannot write in %1: %2").arg(m_partsFolder, error);
        return stop(Outcome::NotWritten);
    }
    m_mostHeld = qMax(m_mostHeld, qint64(piece.size()) + entry->file.bytesToWrite());
    entry->hash.addData(piece);
    // The two counts part ways when a load stops: written is the size of the file so far, counted
    // is the share now charged to the owner and the job, and goes back to 0 when that is returned.
    entry->written += piece.size();
    entry->counted += piece.size();
    owner->arriving += piece.size();
    m_jobArriving += piece.size();
    return true;
}

// Ends a transfer: returns its slot and its arriving bytes, follows a redirect or works out the
// outcome, then settles the waiting pages and lets queued loads start.
void PartLoader::onFinished(Entry* entry)
{
    Transfer* transfer = entry->transfer;
    entry->transfer = nullptr;
    transfer->disconnect(this);
    // Deleted later because this runs inside the transfer's own signal, and its header, hops and
    // state are still read below.
    transfer->deleteLater();
    --m_running[entry->host];
    --m_runningAll;
    Page* owner = m_pages.at(entry->owner).get();
    // The arriving share must go before settle() adds the size to used. Otherwise a 60-byte part
    // on a page with a budget of 100 would count as 120 and be refused.
    owner->arriving -= entry->counted;
    m_jobArriving -= entry->counted;
    entry->counted = 0;

    const QByteArray header = transfer->header();
    const int status = HtmlReply::statusCode(header);
    const bool redirected = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
                            && !transfer->redirectUrl().isEmpty()
                            && transfer->state() == Transfer::Done;
    if (redirected) {
        dropTemporary(entry);
        if (entry->redirectHops.size() < Transfer::kMaxHops)
            entry->redirectHops += transfer->hops();
        Result refused;
        entry->stop = Outcome::Stored;
        if (redirect(entry, transfer->redirectUrl(), &refused)) {
            startQueued();
            finishPages();
            return;
        }
        // A refused redirect goes on as a stopped load, so the result still carries the status,
        // the final address and the hops.
        entry->stop = refused.outcome;
        entry->stopReason = refused.reason;
    }
    Result result;
    result.address = entry->key;
    result.finalAddress = transfer->effectiveUrl();
    result.status = HtmlReply::statusCode(header);
    result.mediaType = plainValue(HtmlReply::mediaType(header));
    result.etag = validator(header, "etag");
    result.lastModified = validator(header, "last-modified");
    result.hops = entry->redirectHops + transfer->hops();
    result.decoded = transfer->bodyDecoded();
    result.cut = transfer->wasCut();
    QString reason;
    Outcome outcome = Outcome::Stored;
    // Our own reason comes first: when takePiece() ended the load, the state of the transfer does
    // not tell why.
    if (entry->stop != Outcome::Stored) {
        outcome = entry->stop;
        reason = entry->stopReason;
    } else if (transfer->wasCut()) {
        outcome = Outcome::PastFileLimit;
    } else if (transfer->state() == Transfer::Done) {
        if (result.status == 304 && entry->asKnown) {
            // Asked with its validators: the file stays, if it is still there as it was.
            if (isIntact(m_known.value(entry->key))) {
                result.unchanged = true;
            } else {
                outcome = Outcome::NotWritten;
                reason = QStringLiteral("The stored file changed while it was checked");
            }
        } else if (result.status < 200 || result.status > 299) {
            outcome = Outcome::ServerError;
        } else {
            QString error;
            if (!openTemporary(entry)) { // an empty body never reached takePiece
                outcome = entry->stop;
                reason = entry->stopReason;
            } else if (!OutputFile::finish(entry->file, &error)) {
                outcome = Outcome::NotWritten;
                reason = QStringLiteral("Cannot write in %1: %2").arg(m_partsFolder, error);
            } else if (!nameFile(entry, MediaTypes::extension(result.mediaType), &reason)) {
                outcome = Outcome::NotWritten;
            }
        }
    } else if (transfer->timedOut()) {
        outcome = Outcome::TimedOut;
        reason = transfer->errorText();
    } else if (transfer->state() == Transfer::Failed) {
        outcome = Outcome::Unreachable;
        reason = transfer->errorText();
    } else {
        outcome = Outcome::Failed;
        reason = transfer->errorText();
    }
    if (reason.isEmpty()) {
        switch (outcome) {
        case Outcome::ServerError:
            reason = statusText(header, result.status);
            break;
        case Outcome::PastFileLimit:
            reason = QStringLiteral("Larger than %1").arg(sizeText(m_settings.maxFileBytes));
            break;
        case Outcome::PastJobBudget:
            reason = QStringLiteral("Past the job's budget of %1").arg(sizeText(m_settings.jobBudget));
            break;
        // A spent page budget needs no text here, because refuseForBudget() writes its own for the
        // owner and this result is not handed out.
        default:
            break;
        }
    }
    result.outcome = outcome;
    result.reason = reason;
    const auto known = m_known.constFind(entry->key);
    // Covers a server that ignores the validators and sends the body anyway. If its hash equals
    // the known one and the old file is intact, the file just named is discarded and the old name
    // stays in use.
    if (outcome == Outcome::Stored && !result.unchanged && entry->asKnown
        && entry->hash.result() == known->receivedSha256 && isIntact(*known)) {
        result.unchanged = true; // the same bytes again: the new file is not needed
        dropTemporary(entry);
    }
    if (result.unchanged) {
        // The earlier file is reported and m_jobUsed is left alone, as no new file is kept.
        // Validators sent with this reply win; the known ones fill the gaps.
        result.size = known->size;
        result.sha256 = known->receivedSha256.toHex();
        result.fileName = known->fileName;
        result.mediaType = known->mediaType;
        if (result.etag.isEmpty())
            result.etag = known->etag;
        if (result.lastModified.isEmpty())
            result.lastModified = known->lastModified;
    } else if (outcome == Outcome::Stored) {
        m_jobUsed += entry->written;
        result.size = entry->written;
        result.sha256 = entry->hash.result().toHex();
        result.fileName = m_settings.partsName + QLatin1Char('/') + entry->temporary;
        entry->temporary.clear();
    } else {
        dropTemporary(entry);
    }

    QList<int> waiting = std::exchange(entry->pages, {});
    if (outcome == Outcome::PastPageBudget) {
        // Only the owner's budget ran out: the others load it again on their own.
        refuseForBudget(owner, entry->key);
        --owner->open;
        waiting.removeAll(owner->id);
        // The entry is queued again for the pages left, and start() picks a new owner among them.
        // The result is not kept in the entry, since it holds for one page alone.
        entry->pages = waiting;
        if (waiting.isEmpty()) {
            entry->state = Entry::State::Idle;
            settleFollowers(entry);
        } else {
            queue(entry);
        }
    } else {
        entry->state = Entry::State::Done;
        entry->result = result;
        const QString finalKey = WebAddress::normalForm(result.finalAddress);
        // Parts named by the address the redirects ended at can now share this file. The first
        // entry to reach an address keeps it.
        if (outcome == Outcome::Stored && !finalKey.isEmpty() && !m_byFinal.contains(finalKey))
            m_byFinal.insert(finalKey, entry);
        for (const int id : std::as_const(waiting)) {
            Page* page = m_pages.at(id).get();
            settle(page, entry);
            --page->open;
        }
        settleFollowers(entry);
        if (outcome == Outcome::PastJobBudget)
            tellBound(owner, Bound::JobBudget);
    }
    startQueued();
    // Kept last: a receiver of pageFinished may delete the loader, so no member may be touched
    // after this call.
    finishPages();
}

// Breaks off a running load without a result. The transfer is disconnected first, so onFinished()
// will not run for it, and its slot and bytes are given back here instead. The caller sets the
// entry's new state.
void PartLoader::stopLoad(Entry* entry)
{
    if (!entry->transfer)
        return;
    entry->transfer->disconnect(this);
    delete entry->transfer;
    entry->transfer = nullptr;
    --m_running[entry->host];
    --m_runningAll;
    m_pages.at(entry->owner)->arriving -= entry->counted;
    m_jobArriving -= entry->counted;
    entry->counted = 0;
    dropTemporary(entry);
}

// Ends a page whose time is up. Parts it still waits for are marked as timed out, while settled
// ones keep their results; loads that other pages wait for go on.
void PartLoader::onDeadline(int id)
{
    const auto found = m_pages.find(id);
    if (found == m_pages.end())
        return;
    Page* page = found->second.get();
    Result late;
    late.outcome = Outcome::TimedOut;
    late.reason = QStringLiteral("Still loading after the page's %1 s").arg(m_settings.partsSeconds);
    for (const QString& key : std::as_const(page->order)) {
        const auto e = m_entries.find(key);
        // Passes over addresses that were refused without an entry and parts already settled for
        // this page.
        if (e == m_entries.end() || !e->second->pages.contains(id))
            continue;
        Entry* entry = e->second.get();
        entry->pages.removeAll(id);
        --page->open;
        late.address = key;
        setResult(page, key, late);
        if (entry->state == Entry::State::Following && entry->pages.isEmpty()) {
            entry->leader->followers.removeAll(entry);
            entry->leader = nullptr;
            entry->state = Entry::State::Idle;
        } else if (entry->state == Entry::State::Loading && entry->owner == id) {
            if (entry->pages.isEmpty()) {
                stopLoad(entry);
                entry->state = Entry::State::Idle;
                settleFollowers(entry);
                continue;
            }
            // Another page waits for it: the load goes on, counted against that page.
            Page* next = m_pages.at(entry->pages.first()).get();
            // If 300 bytes have arrived, they move from this page's arriving count to the next
            // one's. Should that take the new owner past its budget, the next piece is stopped in
            // takePiece().
            page->arriving -= entry->counted;
            next->arriving += entry->counted;
            entry->owner = next->id;
        } else if (entry->state == Entry::State::Queued && entry->pages.isEmpty()) {
            // Nobody waits for it any more, so it leaves the queue before it takes up a slot. Its
            // followers may still have pages and are queued for themselves.
            m_queue.removeAll(entry);
            entry->state = Entry::State::Idle;
            settleFollowers(entry);
        }
    }
    tellBound(page, Bound::TimeLimit);
    startQueued();
    finishPages();
}

// Refuses an entry before it is loaded. The state becomes Done, so pages that ask for the address
// later get the same refusal, and so do its followers.
void PartLoader::refuseForJobBudget(Entry* entry)
{
    Result result;
    result.address = entry->key;
    result.outcome = Outcome::PastJobBudget;
    result.reason = QStringLiteral("Past the job's budget of %1").arg(sizeText(m_settings.jobBudget));
    entry->state = Entry::State::Done;
    entry->result = result;
    const QList<int> waiting = std::exchange(entry->pages, {});
    for (const int id : waiting) {
        Page* page = m_pages.at(id).get();
        setResult(page, entry->key, result);
        --page->open;
    }
    if (!waiting.isEmpty())
        tellBound(m_pages.at(waiting.first()).get(), Bound::JobBudget);
    settleFollowers(entry);
}

// Gives a page the result of a finished entry and charges the page for it. It leaves the open
// count to the caller, because loadPage() also comes here for parts it never counted as open.
void PartLoader::settle(Page* page, Entry* entry)
{
    const Result& result = entry->result;
    if (!result.isStored()) {
        setResult(page, entry->key, result);
        if (result.outcome == Outcome::PastFileLimit)
            tellBound(page, Bound::FileSize);
        return;
    }
    // A file kept for one page can be too much for another. The refusal is noted on this page
    // alone; the entry's result and the file stay as they are.
    if (page->used + page->arriving + result.size > m_settings.pageBudget) {
        refuseForBudget(page, entry->key);
        return;
    }
    page->used += result.size;
    setResult(page, entry->key, result);
}

void PartLoader::setResult(Page* page, const QString& key, const Result& result)
{
    page->results.insert(key, result);
}

void PartLoader::refuseForBudget(Page* page, const QString& key)
{
    Result result;
    result.address = key;
    result.outcome = Outcome::PastPageBudget;
    result.reason = QStringLiteral("Past the page's budget of %1").arg(sizeText(m_settings.pageBudget));
    setResult(page, key, result);
    tellBound(page, Bound::PageBudget);
}

void PartLoader::tellBound(Page* page, Bound bound)
{
    // A reference, so that setting it below marks the page: a bound is told once per page, however
    // many parts run into it.
    bool& told = page->told[int(bound)];
    if (told)
        return;
    told = true;
    QString message;
    switch (bound) {
    case Bound::FileSize:
        message = QStringLiteral("Parts larger than %1 were not stored").arg(sizeText(m_settings.maxFileBytes));
        break;
    case Bound::PageBudget:
        message
            = QStringLiteral("Parts past the page's budget of %1 were not stored").arg(sizeText(m_settings.pageBudget));
        break;
    case Bound::PartCount:
        message = QStringLiteral("Parts past the page's first %1 were not stored").arg(m_settings.maxParts);
        break;
    case Bound::TimeLimit:
        message = QStringLiteral("Parts still loading after the page's %1 s were stopped").arg(m_settings.partsSeconds);
        break;
    case Bound::JobBudget:
        // The job's budget is shared by the pages, so it is told once for the whole loader, with
        // the first page that meets it.
        if (m_jobBudgetTold)
            return;
        m_jobBudgetTold = true;
        message = QStringLiteral("Parts past the job's budget of %1 were not stored").arg(sizeText(m_settings.jobBudget));
        break;
    }
    Q_EMIT boundReached(page->id, bound, message);
}

// Several calls before the event loop runs lead to one report. The loader is the timer's context,
// so nothing fires after it is destroyed.
void PartLoader::scheduleFinish()
{
    // Reported from the event loop, never from inside loadPage().
    if (m_finishQueued)
        return;
    m_finishQueued = true;
    QTimer::singleShot(0, this, &PartLoader::finishPages);
}

void PartLoader::finishPages()
{
    // Cleared before the signals go out, so that a receiver calling loadPage() can schedule
    // another round.
    m_finishQueued = false;
    QList<int> done;
    // The ids are gathered first because a receiver may add or finish pages while the signals go
    // out, which would upset a loop over the map itself. For the same reason each id is looked up
    // again below.
    for (const auto& [id, page] : m_pages) {
        if (page->open == 0)
            done.append(id);
    }
    QPointer<PartLoader> alive(this);
    for (const int id : std::as_const(done)) {
        auto found = m_pages.find(id);
        if (found == m_pages.end())
            continue;
        // The page leaves the map before its signal, so a nested call cannot report it twice. The
        // local pointer keeps it alive until this turn of the loop ends.
        const std::unique_ptr<Page> page = std::move(found->second);
        m_pages.erase(found);
        QList<Result> results;
        qint64 bytes = 0;
        int stored = 0;
        // Results follow the order in which the parts were first named, not the order in which
        // they arrived.
        for (const QString& key : std::as_const(page->order)) {
            const Result result = page->results.value(key);
            if (result.isStored()) {
                ++stored;
                bytes += result.size;
            }
            results.append(result);
        }
        const QString summary = stored == 1 ? QStringLiteral("Stored 1 part, %1").arg(sizeText(bytes))
                                            : QStringLiteral("Stored %1 parts, %2").arg(stored).arg(sizeText(bytes));
        Q_EMIT pageFinished(id, results, summary);
        // The receiver may have deleted the loader; m_pages is then gone, and the remaining pages
        // with it.
        if (!alive)
            return;
    }
}

QByteArray PartLoader::validator(QByteArrayView header, QByteArrayView name)
{
    return HtmlReply::validator(header, name);
}
