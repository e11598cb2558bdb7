/*
 * Builds the JSON record of a job, measures it against a size limit as it grows, and reads such a
 * record back with its values checked. Each page and part is held twice, as a struct and as its
 * finished JSON, so that toJson() joins ready pieces and writtenSize() adds up kept byte counts.
 * New entries and addresses pass makeRoom() before they are taken, and one that is refused leaves
 * the lists and counts as they were. readJob() fills a separate record and takes it over once
 * everything has passed, so a bad record changes nothing.
 */
#include "jobrecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "fetchrequest.h"
#include "htmlreply.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "storednames.h"

const QString JobRecord::kFileName = QStringLiteral("quorvel-job.json");

namespace {

// Whole seconds in UTC, so 14:30:05 at two hours ahead of UTC is written with 12:30:05Z. An
// invalid time gives "", which readTime() turns back into an invalid one.
QString utcTime(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODate);
}

bool printable(QByteArrayView value)
{
    for (const char c : value) {
        // Bytes from 0x80 up are refused whether char is signed or not: as signed they are
        // negative and so below 0x20, as unsigned they are above 0x7e.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// The index in this list is the value of originalPagePosition: headingJson() writes the word at
// that index and readJob() looks the word up again. Reordering the words would change what
// existing records mean. The last one also stands for a position out of range.
const QStringList kPlaces = {QStringLiteral("top"), QStringLiteral("bottom"), QStringLiteral("none")};
const QString kPartsFolder = QStringLiteral("quorvel_files/");

// A name of a file directly in the folder, nothing that could reach out of it.
bool plainName(const QString& name)
{
    return !name.isEmpty() && name.size() <= 255 && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A file the record may name: one the fetcher names itself, a page's file (or for an
// earlier copy, a dated copy of one) in the folder, or a part in its quorvel_files/.
bool recordedFile(const QString& file, bool part, bool copy = false)
{
    // What follows the prefix must be a plain name, so "quorvel_files/a.png" passes while
    // "quorvel_files/../a" and "quorvel_files/a/b" fail on their second slash. The copy flag makes
    // no difference for a part.
    if (part)
        return file.startsWith(kPartsFolder) && plainName(file.mid(kPartsFolder.size()));
    return copy ? StoredNames::isPageOrCopy(file) : StoredNames::isPageFile(file);
}

// Anything but a string in ISO form gives an invalid time, which pageJson() leaves out for the
// optional fields.
QDateTime readTime(const QJsonValue& value)
{
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODate) : QDateTime();
}

// 32 bytes from 64 hex digits; "" for anything else.
QByteArray readHash(const QJsonValue& value)
{
    const QByteArray hex = value.toString().toLatin1();
    if (hex.size() != 64)
        return QByteArray();
    // The digits are checked first because fromHex() skips characters that are no hex digits, and
    // would turn a damaged text into a shorter hash instead of refusing it.
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return QByteArray();
    }
    return QByteArray::fromHex(hex);
}

// A size in bytes; 0 for anything that is none.
qint64 readSize(const QJsonValue& value)
{
    // A missing value, a text or a fraction falls back to 0, and a negative number is raised to 0.
    return qMax<qint64>(0, value.toInteger(0));
}

// Holds a value from the record to the same length and characters as validator() does for one from
// a reply, so what was accepted there comes back unchanged. A value that breaks the bounds is
// dropped whole, not shortened.
QByteArray readValidator(const QJsonValue& value)
{
    const QByteArray text = value.toString().toLatin1();
    return text.size() <= JobRecord::kMaxValidatorLength && printable(text) ? text : QByteArray();
}

} // namespace

// Copies these six settings and leaves the job's other fields as they are, so the caller can fill
// those before or after.
void JobRecord::Settings::applyTo(FetchJob* job) const
{
    job->timeoutSeconds = timeoutSeconds;
    job->maxDownloadBytes = maxDownloadBytes;
    job->originalPagePosition = originalPagePosition;
    job->adjustImageLinks = adjustImageLinks;
    job->linkPages = linkPages;
    job->storeRequisites = storeRequisites;
}

JobRecord::Settings JobRecord::Settings::of(const FetchJob& job)
{
    // The values are matched to the members of Settings by position, so this order has to follow
    // their declaration.
    return {job.timeoutSeconds, job.maxDownloadBytes, job.originalPagePosition, job.adjustImageLinks, job.linkPages,
            job.storeRequisites};
}

void JobRecord::setJob(const QString& title, const QString& source, const QString& indexFileName, const QDateTime& started)
{
    m_title = title;
    m_source = source;
    m_index = indexFileName;
    m_started = started;
    // A negative count makes writtenSize() build the heading anew; the old count would belong to
    // the former title, source and index name.
    m_headBytes = -1;
}

// Tells whether the record may grow by that many bytes and still stay kHeadingRoom below
// kMaxRecordBytes. A change that adds nothing or shrinks the record passes even when the record is
// already past that bound, so entries can still be replaced by shorter ones. A refusal is
// remembered in m_full.
bool JobRecord::makeRoom(qint64 bytes)
{
    if (bytes <= 0 || writtenSize() + bytes <= kMaxRecordBytes - kHeadingRoom)
        return true;
    m_full = true;
    return false;
}

qint64 JobRecord::addressBytes(const QString& address)
{
    // Made as toJson makes it, so that the count is exact whatever needs escaping.
    return QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact).size() - 1;
}

// Takes the page only if its JSON fits; on false neither list nor the byte count has changed. The
// 2 extra bytes are the comma and line break toJson() puts between entries. m_pages and m_pageJson
// must stay in step, as setPage() and updateFile() use one index for both.
bool JobRecord::addPage(const Page& page)
{
    QByteArray json = pageJson(page);
    if (!makeRoom(json.size() + 2))
        return false;
    m_entryBytes += json.size() + 2;
    m_pages.append(page);
    m_pageJson.append(std::move(json));
    return true;
}

bool JobRecord::setPage(qsizetype k, const Page& page)
{
    if (k < 0 || k >= m_pages.size())
        return false;
    QByteArray json = pageJson(page);
    // Only the difference counts, since the separator is already paid for: an entry going from 300
    // to 340 bytes needs room for 40, and one going from 340 to 300 passes at once.
    if (!makeRoom(json.size() - m_pageJson.at(k).size()))
        return false;
    m_entryBytes += json.size() - m_pageJson.at(k).size();
    m_pages[k] = page;
    m_pageJson[k] = std::move(json);
    return true;
}

// Replaces both the failed addresses and those to come. The byte count is zeroed before the loop,
// so that the new addresses are not measured against room the old ones held.
void JobRecord::setAddresses(const QStringList& addresses)
{
    m_failed.clear();
    m_toCome.clear();
    m_nextAddress = 0;
    m_addressBytes = 0;
    for (const QString& address : addresses) {
        const qint64 bytes = addressBytes(address);
        // The first address that does not fit ends the list, even if a shorter one after it would
        // fit; m_full then shows that the list is incomplete.
        if (!makeRoom(bytes))
            break;
        m_addressBytes += bytes;
        m_toCome.append(address);
    }
}

void JobRecord::takeAddress()
{
    // The address stays in m_toCome and just the index moves on, which takes it out of notStored()
    // and gives its bytes back. Past the end of the list nothing happens.
    if (m_nextAddress < m_toCome.size())
        m_addressBytes -= addressBytes(m_toCome.at(m_nextAddress++));
}

// Puts an address in front of those still to come in notStored(). An address just passed by
// takeAddress() has to be added here if it is to stay in the record. Without room it is left out,
// and m_full is the sign of it.
void JobRecord::addFailed(const QString& address)
{
    const qint64 bytes = addressBytes(address);
    if (!makeRoom(bytes))
        return;
    m_addressBytes += bytes;
    m_failed.append(address);
}

QStringList JobRecord::notStored() const
{
    return m_failed + m_toCome.mid(m_nextAddress);
}

bool JobRecord::addPart(const Page& part)
{
    // Made without the fields a page alone has (parts, linked, partsStored); updateFile() has to
    // pass the same false when it makes a part's JSON again.
    QByteArray json = pageJson(part, false);
    if (!makeRoom(json.size() + 2))
        return false;
    m_entryBytes += json.size() + 2;
    m_parts.append(part);
    m_partJson.append(std::move(json));
    return true;
}

// Gives the new size and hash to each part and page entry that names the file, since several
// addresses may have led to the same one. Entries that name another file are left alone, and so
// are the dated versions inside an entry.
void JobRecord::updateFile(const QString& file, qint64 size, const QByteArray& sha256)
{
    const auto update = [&](QList<Page>& entries, QList<QByteArray>& json, bool withParts) {
        for (qsizetype k = 0; k < entries.size(); ++k) {
            Page& entry = entries[k];
            if (entry.file != file)
                continue;
            Page updated = entry;
            updated.size = size;
            updated.sha256 = sha256;
            QByteArray made = pageJson(updated, withParts);
            // Struct and JSON change together or not at all: an entry whose longer JSON does not
            // fit keeps its old size and hash in both, and the loop goes on to the next one.
            if (!makeRoom(made.size() - json.at(k).size()))
                continue;
            m_entryBytes += made.size() - json.at(k).size();
            entry = std::move(updated);
            json[k] = std::move(made);
        }
    };
    update(m_parts, m_partJson, false);
    update(m_pages, m_pageJson, true);
}

void JobRecord::setParts(qsizetype k, const QStringList& parts)
{
    if (k < 0 || k >= m_pages.size())
        return;
    Page page = m_pages.at(k);
    page.parts = parts;
    page.partsStored = true;
    // The copy goes through setPage() so that JSON and byte count follow. If the longer list does
    // not fit, the page keeps its old parts and its old partsStored mark.
    setPage(k, page);
}

void JobRecord::markLinked(const QString& file)
{
    for (qsizetype k = 0; k < m_pages.size(); ++k) {
        if (m_pages.at(k).file != file || m_pages.at(k).linked)
            continue;
        Page entry = m_pages.at(k);
        entry.linked = true;
        // This cannot fail for lack of room: once linked is true the field is no longer written,
        // so the JSON gets shorter and makeRoom() lets it pass.
        setPage(k, entry);
    }
}

// The one place where an entry's JSON is made, so the byte counts and the written text agree.
// Fields left out when empty or at their default are read back by readPage() as just that, so a
// new optional field needs a matching default there.
QByteArray JobRecord::pageJson(const Page& page, bool withParts)
{
    QJsonObject object{
        {QStringLiteral("address"), page.address},
        {QStringLiteral("finalAddress"), page.finalAddress},
        {QStringLiteral("file"), page.file},
        {QStringLiteral("mediaType"), QString::fromLatin1(page.mediaType)},
        {QStringLiteral("size"), page.size},
        {QStringLiteral("sha256"), QString::fromLatin1(page.sha256.toHex())},
        {QStringLiteral("stored"), utcTime(page.stored)},
    };
    if (withParts)
        object.insert(QStringLiteral("parts"), QJsonArray::fromStringList(page.parts));
    if (!page.etag.isEmpty())
        object.insert(QStringLiteral("etag"), QString::fromLatin1(page.etag));
    if (!page.lastModified.isEmpty())
        object.insert(QStringLiteral("lastModified"), QString::fromLatin1(page.lastModified));
    if (!page.receivedSha256.isEmpty())
        object.insert(QStringLiteral("receivedSha256"), QString::fromLatin1(page.receivedSha256.toHex()));
    if (!page.state.isEmpty())
        object.insert(QStringLiteral("state"), page.state);
    if (page.checked.isValid())
        object.insert(QStringLiteral("checked"), utcTime(page.checked));
    if (page.goneSince.isValid())
        object.insert(QStringLiteral("goneSince"), utcTime(page.goneSince));
    if (!page.charset.isEmpty())
        object.insert(QStringLiteral("charset"), QString::fromLatin1(page.charset));
    // Written only while owed, so that a record of a whole job reads as before.
    if (withParts && !page.linked)
        object.insert(QStringLiteral("linked"), false);
    // Left out when true, as readPage() takes a missing field for true.
    if (withParts && !page.partsStored)
        object.insert(QStringLiteral("partsStored"), false);
    if (page.cut)
        object.insert(QStringLiteral("cut"), true);
    if (!page.versions.isEmpty()) {
        QJsonArray versions;
        for (const Version& v : page.versions)
            versions.append(QJsonObject{{QStringLiteral("file"), v.file},
                                        {QStringLiteral("stored"), utcTime(v.stored)},
                                        {QStringLiteral("size"), v.size},
                                        {QStringLiteral("sha256"), QString::fromLatin1(v.sha256.toHex())}});
        object.insert(QStringLiteral("versions"), versions);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The record's opening without its closing brace, to which toJson() adds the lists. It also renews
// m_headBytes, so each call brings the count that writtenSize() uses up to date with the current
// settings and times.
QByteArray JobRecord::headingJson() const
{
    QJsonObject heading{
        {QStringLiteral("format"), QStringLiteral("quorvel-job")},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("title"), m_title},
        {QStringLiteral("source"), m_source},
        {QStringLiteral("index"), m_index},
        {QStringLiteral("started"), utcTime(m_started)},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("timeout"), m_settings.timeoutSeconds},
                     {QStringLiteral("maxSize"), m_settings.maxDownloadBytes},
                     {QStringLiteral("original"), kPlaces.value(m_settings.originalPagePosition, kPlaces.last())},
                     {QStringLiteral("adjustImages"), m_settings.adjustImageLinks},
                     {QStringLiteral("linkPages"), m_settings.linkPages},
                     {QStringLiteral("requisites"), m_settings.storeRequisites}}},
    };
    if (m_updated.isValid())
        heading.insert(QStringLiteral("updated"), utcTime(m_updated));
    QByteArray json = QJsonDocument(heading).toJson(QJsonDocument::Compact);
    json.chop(1); // the closing brace: the pages follow
    m_headBytes = json.size();
    return json;
}

// The size toJson() would give, worked out from kept counts so that asking before each entry does
// not mean building the whole text. m_entryBytes covers pages, parts and earlier jobs.
qint64 JobRecord::writtenSize() const
{
    // The fixed text between the lists, which must match the pieces in toJson() byte for byte. A
    // change to a name or line break there has to be made here too, or the count goes wrong.
    static const qint64 kFrame = qint64(qstrlen(",\n\"pages\": [\n],\n\"requisites\": [\n],\n\"notStored\": []"
                                                ",\n\"earlierJobs\": [\n]}\n"));
    if (m_headBytes < 0)
        headingJson();
    const qsizetype addresses = m_failed.size() + m_toCome.size() - m_nextAddress;
    // Each list's first entry has no comma before it, nor the last address one after it.
    const qint64 firsts = qint64(!m_pageJson.isEmpty()) + qint64(!m_partJson.isEmpty()) + qint64(!m_earlierJobs.isEmpty())
                          + qint64(addresses > 0);
    return m_headBytes + kFrame + m_entryBytes + m_addressBytes - firsts;
}

// Joins the heading and the JSON kept for each entry; the entries are not made again, so a struct
// changed without its JSON would be written in its old form. Each entry gets a line of its own.
QByteArray JobRecord::toJson() const
{
    QByteArray json = headingJson();
    json += ",\n\"pages\": [";
    for (qsizetype k = 0; k < m_pageJson.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_pageJson.at(k);
    }
    json += "\n],\n\"requisites\": [";
    for (qsizetype k = 0; k < m_partJson.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_partJson.at(k);
    }
    json += "\n],\n\"notStored\": ";
    // An empty list is written as [], the two brackets already counted in the fixed text of
    // writtenSize().
    json += QJsonDocument(QJsonArray::fromStringList(notStored())).toJson(QJsonDocument::Compact);
    json += ",\n\"earlierJobs\": [";
    for (qsizetype k = 0; k < m_earlierJobs.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_earlierJobs.at(k);
    }
    json += "\n]}\n";
    return json;
}

// Takes the jobs out of an existing record so that they live on in this one, the record's own
// earlier jobs first and its last job after them. False means that existing is too large or no job
// record, and this record is then unchanged.
bool JobRecord::keepEarlierJobs(const QByteArray& existing)
{
    if (existing.size() > kMaxRecordBytes)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(existing, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QJsonObject last = document.object();
    if (last.value(QStringLiteral("format")).toString() != QLatin1String("quorvel-job")
        || !last.value(QStringLiteral("pages")).isArray())
        return false;
    QList<QByteArray> jobs;
    // Entries that are no objects are dropped, while the others are kept with whatever fields they
    // have, known here or not.
    for (const QJsonValue& job : last.value(QStringLiteral("earlierJobs")).toArray()) {
        if (job.isObject())
            jobs.append(QJsonDocument(job.toObject()).toJson(QJsonDocument::Compact));
    }
    // The job that wrote it becomes one of the earlier ones, in the same shape.
    for (const QString& field : {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("earlierJobs")})
        last.remove(field);
    jobs.append(QJsonDocument(last).toJson(QJsonDocument::Compact));
    // The bytes of the jobs held so far come off before the new ones are added, so a second call
    // replaces them and does not count them twice.
    for (const QByteArray& job : std::as_const(m_earlierJobs))
        m_entryBytes -= job.size() + 2;
    m_earlierJobs = jobs;
    for (const QByteArray& job : std::as_const(m_earlierJobs))
        m_entryBytes += job.size() + 2;
    // Jobs of another writer may leave no room for this one's pages: they are kept whole.
    if (writtenSize() > kMaxRecordBytes - kHeadingRoom)
        m_full = true;
    return true;
}

// Fills page from one entry. An entry without an address, or with a file, part or version whose
// name is not allowed, is refused; a bad hash, time, size or validator merely leaves that field
// empty, invalid or 0.
bool JobRecord::readPage(const QJsonObject& object, bool part, Page* page)
{
    *page = Page();
    page->address = object.value(QStringLiteral("address")).toString();
    page->finalAddress = object.value(QStringLiteral("finalAddress")).toString();
    page->file = object.value(QStringLiteral("file")).toString();
    // The name is checked before anything else is read, because it comes from a file on disk and
    // may be used later to open or replace a file in the folder.
    if (page->address.isEmpty() || !recordedFile(page->file, part))
        return false;
    page->mediaType = object.value(QStringLiteral("mediaType")).toString().toLatin1();
    page->size = readSize(object.value(QStringLiteral("size")));
    page->sha256 = readHash(object.value(QStringLiteral("sha256")));
    page->stored = readTime(object.value(QStringLiteral("stored")));
    page->etag = readValidator(object.value(QStringLiteral("etag")));
    page->lastModified = readValidator(object.value(QStringLiteral("lastModified")));
    page->receivedSha256 = readHash(object.value(QStringLiteral("receivedSha256")));
    if (!part) {
        for (const QJsonValue& file : object.value(QStringLiteral("parts")).toArray()) {
            if (!recordedFile(file.toString(), true))
                return false;
            page->parts.append(file.toString());
        }
        // A missing field means that nothing is owed, the reverse of what pageJson() leaves out.
        page->linked = object.value(QStringLiteral("linked")).toBool(true);
        page->partsStored = object.value(QStringLiteral("partsStored")).toBool(true);
    }
    page->charset = readValidator(object.value(QStringLiteral("charset"))).left(40);
    const QString state = object.value(QStringLiteral("state")).toString();
    // An unknown word is ignored, and the page keeps the state it got from Page().
    if (state == QLatin1String("changed") || state == QLatin1String("unchanged") || state == QLatin1String("gone"))
        page->state = state;
    page->checked = readTime(object.value(QStringLiteral("checked")));
    page->goneSince = readTime(object.value(QStringLiteral("goneSince")));
    page->cut = object.value(QStringLiteral("cut")).toBool(false);
    for (const QJsonValue& value : object.value(QStringLiteral("versions")).toArray()) {
        const QJsonObject v = value.toObject();
        Version version{v.value(QStringLiteral("file")).toString(), readTime(v.value(QStringLiteral("stored"))),
                        readSize(v.value(QStringLiteral("size"))), readHash(v.value(QStringLiteral("sha256")))};
        // For a page the last argument also lets dated copies through, which the page's own file
        // may not be.
        if (!recordedFile(version.file, part, true))
            return false;
        page->versions.append(version);
    }
    return true;
}

bool JobRecord::readJob(const QByteArray& existing, QString* error)
{
    if (existing.size() > kMaxRecordBytes) {
        *error = QStringLiteral("the record is larger than %1 bytes").arg(kMaxRecordBytes);
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(existing, &parse);
    const QJsonObject job = document.object();
    if (parse.error != QJsonParseError::NoError || !document.isObject()
        || job.value(QStringLiteral("format")).toString() != QLatin1String("quorvel-job")
        || !job.value(QStringLiteral("pages")).isArray()) {
        *error = QStringLiteral("it is no job record");
        return false;
    }
    // Everything goes into this separate record first, so that each return of false below leaves
    // the caller's record as it was.
    JobRecord read;
    read.m_title = job.value(QStringLiteral("title")).toString();
    read.m_source = job.value(QStringLiteral("source")).toString();
    read.m_index = job.value(QStringLiteral("index")).toString();
    // The index may be neither the record itself nor a hidden file, since writing the index under
    // such a name would replace something else.
    if (!plainName(read.m_index) || read.m_index == kFileName || read.m_index.startsWith(QLatin1Char('.'))) {
        *error = QStringLiteral("its index file is no name in the folder");
        return false;
    }
    read.m_started = readTime(job.value(QStringLiteral("started")));
    read.m_updated = readTime(job.value(QStringLiteral("updated")));
    // Records of older fetchers have no settings: the command line's defaults stand in.
    const QJsonObject settings = job.value(QStringLiteral("settings")).toObject();
    Settings& s = read.m_settings;
    // Out-of-range numbers are moved to the nearest bound: a timeout of 0 becomes 1 and 100000
    // becomes 86400. What is no whole number takes the default already in s.
    s.timeoutSeconds = qBound(qint64(1), settings.value(QStringLiteral("timeout")).toInteger(s.timeoutSeconds), qint64(86400));
    s.maxDownloadBytes = qBound(qint64(1), settings.value(QStringLiteral("maxSize")).toInteger(s.maxDownloadBytes),
                                qint64(64 * 1024 * 1024));
    // An unknown or missing word gives -1, and the default position stays.
    const qsizetype place = kPlaces.indexOf(settings.value(QStringLiteral("original")).toString());
    if (place >= 0)
        s.originalPagePosition = place;
    s.adjustImageLinks = settings.value(QStringLiteral("adjustImages")).toBool(s.adjustImageLinks);
    s.linkPages = settings.value(QStringLiteral("linkPages")).toBool(s.linkPages);
    s.storeRequisites = settings.value(QStringLiteral("requisites")).toBool(s.storeRequisites);
    // Pages first, then requisites, through the same checks; parts selects the list to read, the
    // naming rule and the list to add to.
    for (const bool parts : {false, true}) {
        for (const QJsonValue& value : job.value(parts ? QStringLiteral("requisites") : QStringLiteral("pages")).toArray()) {
            Page page;
            if (!readPage(value.toObject(), parts, &page)) {
                *error = QStringLiteral("an entry names no file of the folder");
                return false;
            }
            if (!(parts ? read.addPart(page) : read.addPage(page))) {
                *error = QStringLiteral("its entries would not fit in a record of %1 bytes").arg(kMaxRecordBytes);
                return false;
            }
        }
    }
    // A job stopped while it stored a page has it in both lists.
    QSet<QString> stored;
    for (const Page& page : std::as_const(read.m_pages)) {
        stored.insert(page.address);
        // Both addresses count as stored, so a page reached through a redirect is not fetched
        // again under either of them.
        stored.insert(page.finalAddress);
    }
    QStringList notStored;
    for (const QJsonValue& value : job.value(QStringLiteral("notStored")).toArray()) {
        const QString address = value.toString();
        if (!address.isEmpty() && !stored.contains(address))
            notStored.append(address);
    }
    // Failed addresses and those not reached come back as one list to come, in the order written,
    // so a continued job tries the failed ones again. They are set after the pages and parts and
    // get the room those leave.
    read.setAddresses(notStored);
    for (const QJsonValue& earlier : job.value(QStringLiteral("earlierJobs")).toArray()) {
        if (earlier.isObject()) {
            read.m_earlierJobs.append(QJsonDocument(earlier.toObject()).toJson(QJsonDocument::Compact));
            // These jobs do not pass makeRoom(), but their bytes are counted, so that later
            // additions are measured against the full size.
            read.m_entryBytes += read.m_earlierJobs.last().size() + 2;
        }
    }
    *this = read;
    return true;
}

bool JobRecord::readFolder(const QString& folder, QString* error)
{
    // The path is used for the messages alone; the file itself is opened by its name within the
    // opened folder. folder has to end in a slash for the path to read right.
    const QString path = folder + kFileName;
    QFile file;
    QString reason;
    // Read as the fetcher's own file: never through a link, never from a FIFO.
    OutputFolder opened;
    if (!opened.open(folder, &reason) || !opened.openForReading(file, kFileName, &reason)) {
        *error = QStringLiteral("cannot read the job's record ") + path + QStringLiteral(": ") + reason;
        return false;
    }
    // One byte more than the limit is enough for readJob() to see that the file is too large,
    // without loading all of it.
    if (!readJob(file.read(kMaxRecordBytes + 1), &reason)) {
        *error = QStringLiteral("cannot use the job's record ") + path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

// Counts distinct page files, so two pages stored under one name count once. Parts and dated
// versions are not counted.
qsizetype JobRecord::fileCount() const
{
    QSet<QString> files;
    for (const Page& page : m_pages)
        files.insert(page.file);
    return files.size();
}

// The value of a reply's header field, or "" if it is missing, too long or holds anything but
// printable ASCII. A long value is dropped and not cut, since a shortened validator would no
// longer be the one the server gave.
QByteArray JobRecord::validator(QByteArrayView header, QByteArrayView name)
{
    const QByteArray value = HtmlReply::fieldValue(header, name);
    if (value.isEmpty() || value.size() > kMaxValidatorLength || !printable(value))
        return QByteArray();
    return value;
}
