/*
 * Keeps a job's record as one compact JSON text per entry together with running byte counts, so
 * the size of the written record is known before an entry is accepted. Setters go through
 * makeRoom, update the per-file index and note the change; takeChanges turns the notes into
 * journal lines, while toJson makes the whole record. Reading runs the other way: readFolder loads
 * the bytes, readJob splits and checks them, and applyJournal replays the journal through the same
 * setters. The journal counts only if its heading carries the SHA-256 of exactly those record
 * bytes, so the record has to be read first.
 */
#include "jobrecord.h"

#include <algorithm>

#include <QCryptographicHash>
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

// readHeading refuses both names as a job's index file, since an index under either would take the
// place of the record or its journal.
const QString JobRecord::kFileName = QStringLiteral("quorvel-job.json");
const QString JobRecord::kJournalName = QStringLiteral("quorvel-job.journal");

namespace {

// Qt::ISODate has whole seconds, so a time of 10:00:00.750 comes back from the record as 10:00:00.
// An invalid time becomes an empty string, which readTime turns back into an invalid time.
QString utcTime(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODate);
}

bool printable(QByteArrayView value)
{
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. An empty value passes.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// The position in this list is the value of originalPagePosition: 0 is top, 1 bottom, 2 none. The
// record holds the word, so reordering the list would give the same record another meaning.
const QStringList kPlaces = {QStringLiteral("top"), QStringLiteral("bottom"), QStringLiteral("none")};
// The slash belongs to the prefix: recordedFile cuts off exactly this length and needs a bare name
// to be left.
const QString kPartsFolder = QStringLiteral("quorvel_files/");

// A name of a file directly in the folder, nothing that could reach out of it.
bool plainName(const QString& name)
{
    // The length is counted in UTF-16 units, not in the bytes a file system may count.
    return !name.isEmpty() && name.size() <= 255 && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A file the record may name: one the fetcher names itself, a page's file (or for an
// earlier copy, a dated copy of one) in the folder, or a part in its quorvel_files/.
bool recordedFile(const QString& file, bool part, bool copy = false)
{
    // A part sits directly in that folder: "quorvel_files/a.png" passes, but
    // "quorvel_files/a/b.png" leaves "a/b.png", which is no plain name. For a part, copy makes no
    // difference.
    if (part)
        return file.startsWith(kPartsFolder) && plainName(file.mid(kPartsFolder.size()));
    return copy ? StoredNames::isPageOrCopy(file) : StoredNames::isPageFile(file);
}

QDateTime readTime(const QJsonValue& value)
{
    // A value that is no string and a string that is no ISO date both end as an invalid time, so a
    // bad time never makes an entry unusable.
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODate) : QDateTime();
}

// 32 bytes from 64 hex digits; "" for anything else.
QByteArray readHash(const QJsonValue& value)
{
    const QByteArray hex = value.toString().toLatin1();
    if (hex.size() != 64)
        return QByteArray();
    // The digits are checked here because QByteArray::fromHex skips characters that are not hex
    // and would return a shorter hash instead of failing. Characters outside Latin-1 have become
    // '?' by now and are refused too.
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return QByteArray();
    }
    return QByteArray::fromHex(hex);
}

// A size in bytes; 0 for anything that is none.
qint64 readSize(const QJsonValue& value)
{
    // A string or a fraction such as 1.5 is no integer and gives the default 0; a negative number
    // is raised to 0.
    return qMax<qint64>(0, value.toInteger(0));
}

QByteArray readValidator(const QJsonValue& value)
{
    const QByteArray text = value.toString().toLatin1();
    // A value that is too long is dropped whole, not cut: part of a validator would no longer
    // match the one it came from.
    return text.size() <= JobRecord::kMaxValidatorLength && printable(text) ? text : QByteArray();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    // Stops at text.size() when nothing but space is left, so callers compare the result with the
    // size before they index with it.
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// One past the JSON value that begins at text[at]: a string, an array or an object to its
// matching end (the strings in it skipped), anything else up to the next delimiter; -1
// when it does not end. Only its extent is found: QJsonDocument reads what it holds.
qsizetype valueEnd(QByteArrayView text, qsizetype at)
{
    // Brackets are counted but not matched by kind, so "[}" passes here and is refused when the
    // piece is parsed. For {"a":[1,2]},5 from position 0 the depth goes 1, 2, 1, 0 and the result
    // is 11, the position of the comma.
    qsizetype depth = 0;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Steps over the escaped character, so the inner quote of "a\"b" does not end the
                // string. A backslash at the very end moves i past the text, which the test below
                // reports as -1.
                if (text[i] == '\\')
                    ++i;
            }
            if (i >= text.size())
                return -1;
            if (depth == 0)
                return i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // A closing bracket met at depth 0 belongs to the container around a bare value, as in
            // 5], so it is not counted in. If the text begins with it, the result equals at, which
            // callers take as no value.
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || c == ':' || isSpace(c))) {
            return i;
        }
    }
    // A bare number or word may run to the end of the text; a bracket still open may not.
    return depth == 0 ? text.size() : -1;
}

// The JSON value text as QJsonDocument reads it; *ok false when it is none.
QJsonValue readValue(QByteArrayView text, bool* ok)
{
    QJsonParseError parse;
    // An object is parsed in place, without a copy of its bytes. That works because the raw data
    // is needed only during the parse, while the text behind the view still exists.
    if (text.startsWith('{')) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &parse);
        *ok = parse.error == QJsonParseError::NoError && document.isObject();
        return document.object();
    }
    // A bare string or number is wrapped in brackets to make a document of it: 5 is read as [5].
    // The size test refuses text holding no value, or two such as 1,2.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toByteArray() + ']', &parse);
    *ok = parse.error == QJsonParseError::NoError && document.array().size() == 1;
    return document.array().at(0);
}

// The elements of array, a JSON array's text from its '[' to its ']'; false when it is
// none.
bool arrayElements(QByteArrayView array, QList<QByteArrayView>* elements)
{
    // last is the position of the closing bracket, so "[]" with last = 1 is the shortest array
    // accepted.
    const qsizetype last = array.size() - 1;
    if (last < 1 || array[0] != '[' || array[last] != ']')
        return false;
    // The view keeps '[' but not ']', so positions match those in array and reaching last means
    // the end. In "[1, 2]" last is 5: the first value ends at 2, the next starts at 4 and ends at
    // 5, which finishes the list.
    const QByteArrayView inside = array.first(last);
    qsizetype at = skipSpace(inside, 1);
    if (at == last)
        return true;
    for (;;) {
        const qsizetype end = valueEnd(inside, at);
        // Catches a missing value, as after the comma in "[1,]", where valueEnd starts at the end
        // of the view and returns the same position.
        if (end <= at)
            return false;
        elements->append(inside.sliced(at, end - at));
        at = skipSpace(inside, end);
        if (at == last)
            return true;
        if (inside[at] != ',')
            return false;
        at = skipSpace(inside, at + 1);
    }
}

// A record split at its top level, so that it is never held parsed whole: its lists'
// elements one by one, the rest as a small object of its own.
struct SplitRecord {
    QByteArray heading;                          // every member but the lists, as JSON
    // These are views into the text given to splitRecord, which has to outlive them; heading is a
    // copy of its own.
    QHash<QString, QList<QByteArrayView>> lists; // the elements of each list that is an array
};

// A member with one of these names that is no array stays in the heading instead. A record whose
// "pages" is a number thus has no such list, and readJob refuses it.
const QStringList kLists = {QStringLiteral("pages"), QStringLiteral("requisites"), QStringLiteral("notStored"),
                            QStringLiteral("earlierJobs")};

// Splits text, a JSON object; false when it is none. Of members of one name the last
// counts, as with QJsonDocument.
bool splitRecord(QByteArrayView text, SplitRecord* split)
{
    struct Member {
        QString name;
        // The name as it stands in the text, quotes and escapes included, so it can be copied into
        // the heading without being escaped again. The decoded name serves for comparing.
        QByteArrayView nameText;
        QByteArrayView value;
    };
    QList<Member> members;
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{')
        return false;
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] != '}') {
        // Without an opening quote nameEnd is -1, no name is read, ok stays false and the text is
        // refused just below.
        const qsizetype nameEnd = text[at] == '"' ? valueEnd(text, at) : -1;
        bool ok = false;
        const QJsonValue name = nameEnd > at ? readValue(text.sliced(at, nameEnd - at), &ok) : QJsonValue();
        if (!ok || !name.isString())
            return false;
        const qsizetype colon = skipSpace(text, nameEnd);
        if (colon >= text.size() || text[colon] != ':')
            return false;
        const qsizetype start = skipSpace(text, colon + 1);
        const qsizetype end = valueEnd(text, start);
        if (end <= start)
            return false;
        members.append({name.toString(), text.sliced(at, nameEnd - at), text.sliced(start, end - start)});
        at = skipSpace(text, end);
        if (at < text.size() && text[at] == ',') {
            // After a comma another member has to follow; a closing brace or the end of the text
            // there is refused, as QJsonDocument would do.
            at = skipSpace(text, at + 1);
            if (at >= text.size() || text[at] == '}')
                return false;
        }
        else if (at >= text.size() || text[at] != '}')
            return false;
    }
    // Nothing but white space may follow the closing brace.
    if (at >= text.size() || skipSpace(text, at + 1) != text.size())
        return false;
    // Later members overwrite earlier ones here. If "title" is member 1 and again member 4, the
    // map holds 4 and the loop below skips member 1.
    QHash<QString, qsizetype> last;
    for (qsizetype k = 0; k < members.size(); ++k)
        last.insert(members.at(k).name, k);
    split->heading = "{";
    for (qsizetype k = 0; k < members.size(); ++k) {
        const Member& member = members.at(k);
        if (last.value(member.name) != k)
            continue;
        if (kLists.contains(member.name) && member.value.startsWith('[')) {
            // operator[] makes the list before its elements are read, so an empty "pages" array
            // still counts as present when readJob looks for it.
            if (!arrayElements(member.value, &split->lists[member.name]))
                return false;
            continue;
        }
        // A size above 1 means a member already follows the opening brace, so a comma is due.
        // Counting k instead would go wrong after a skipped member or a list.
        if (split->heading.size() > 1)
            split->heading += ',';
        split->heading += member.nameText.toByteArray() + ':' + member.value.toByteArray();
    }
    split->heading += '}';
    return true;
}

} // namespace

void JobRecord::Settings::applyTo(FetchJob* job) const
{
    // Fields of the job that are no settings, such as its addresses, are not touched.
    job->timeoutSeconds = timeoutSeconds;
    job->maxDownloadBytes = maxDownloadBytes;
    job->originalPagePosition = originalPagePosition;
    job->adjustImageLinks = adjustImageLinks;
    job->linkPages = linkPages;
    job->storeRequisites = storeRequisites;
    job->scripts = scripts;
    job->warc = warc;
}

JobRecord::Settings JobRecord::Settings::of(const FetchJob& job)
{
    // The values are given by position, so their order has to stay the order in which Settings
    // takes them.
    return {job.timeoutSeconds, job.maxDownloadBytes, job.originalPagePosition, job.adjustImageLinks, job.linkPages,
            job.storeRequisites, job.scripts, job.warc};
}

void JobRecord::setJob(const QString& title, const QString& source, const QString& indexFileName, const QDateTime& started)
{
    m_title = title;
    m_source = source;
    m_index = indexFileName;
    m_started = started;
    // -1 marks the heading's length as unknown; writtenSize measures it again when next asked.
    // Whatever changes the heading has to do this, or room would be reckoned from an old length.
    m_headBytes = -1;
    m_headingChanged = true;
}

void JobRecord::addWarcFile(const QString& name)
{
    // A name already listed changes nothing, so no heading line goes to the journal for it.
    if (m_warcFiles.contains(name))
        return;
    m_warcFiles.append(name);
    m_headBytes = -1;
    m_headingChanged = true;
}

void JobRecord::setWacz(const QString& name)
{
    // An empty name takes the member out of the heading again, as headingJson writes it only when
    // there is one.
    m_wacz = name;
    m_headBytes = -1;
    m_headingChanged = true;
}

void JobRecord::setWarc(const QString& file, const WarcRecord& warc)
{
    // The entry's file stays the same, so setPage leaves the by-file index alone while its entries
    // are walked. An entry that finds no room for the longer text keeps the WARC details it had.
    for (const qsizetype k : entriesOf(file)) {
        Page page = pageOf(m_pageJson.at(k), true);
        page.warc = warc;
        setPage(k, page);
    }
    for (const qsizetype k : partEntriesOf(file)) {
        Page part = m_parts.at(k);
        part.warc = warc;
        setPart(k, part);
    }
}

// Only asks whether the record may grow by bytes; the caller adds them to its own count once the
// change is made. Growth of zero or less is granted even when the record is full, so an entry can
// still be replaced by a shorter one.
bool JobRecord::makeRoom(qint64 bytes)
{
    // kHeadingRoom is held back because heading changes do not ask for room. If the limit less
    // that room is 1000 and 990 are written, an entry of 10 bytes fits and one of 11 does not.
    if (bytes <= 0 || writtenSize() + bytes <= m_maxBytes - kHeadingRoom)
        return true;
    m_full = true;
    return false;
}

// The size of an address in the list, with its quotes and one comma. For x the array is ["x"], 5
// bytes; less 1 leaves 4, three for the quoted text and one for the comma. writtenSize takes off
// the comma that the last address does not have.
qint64 JobRecord::addressBytes(const QString& address)
{
    // Made as toJson makes it, so that the count is exact whatever needs escaping.
    return QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact).size() - 1;
}

// Adds the entry as text, its file name and its place in the by-file index, which have to stay in
// step by position. Nothing is changed when there is no room.
bool JobRecord::addPage(const Page& page)
{
    QByteArray json = pageJson(page);
    if (!makeRoom(json.size() + 2))
        return false;
    // The 2 stands for the comma and line break between entries; writtenSize corrects for the
    // first entry, which has no comma.
    m_entryBytes += json.size() + 2;
    // Taken before the append, so the size is the position the new entry is about to get. The null
    // name in the next call says it had no place in the index before.
    m_changedPages.append(m_pageJson.size());
    moveEntry(&m_pagesByFile, m_pageJson.size(), QString(), page.file);
    m_pageJson.append(std::move(json));
    m_pageFiles.append(page.file);
    return true;
}

// Replaces an entry in place, asking room only for the difference in length. False, with the old
// entry kept, when k is out of range or the longer text does not fit.
bool JobRecord::setPage(qsizetype k, const Page& page)
{
    if (k < 0 || k >= m_pageJson.size())
        return false;
    QByteArray json = pageJson(page);
    if (!makeRoom(json.size() - m_pageJson.at(k).size()))
        return false;
    m_entryBytes += json.size() - m_pageJson.at(k).size();
    m_pageJson[k] = std::move(json);
    // Has to put k last in the list: updateFile and markLinked take this note off again with
    // removeLast.
    m_changedPages.append(k);
    if (m_pageFiles.at(k) != page.file) {
        moveEntry(&m_pagesByFile, k, m_pageFiles.at(k), page.file);
        m_pageFiles[k] = page.file;
    }
    return true;
}

JobRecord::Page JobRecord::page(qsizetype k) const
{
    // Parsed anew from the kept text at each call, so the result is a copy and a change to it
    // counts only once given to setPage. k has to be in range, as QList::at has no default to
    // return.
    return pageOf(m_pageJson.at(k), true);
}

void JobRecord::moveEntry(QHash<QString, QList<qsizetype>>* byFile, qsizetype k, const QString& before, const QString& file)
{
    // A null before means a new entry, which has no earlier place to be taken from.
    if (!before.isNull()) {
        const auto entries = byFile->find(before);
        if (entries != byFile->end()) {
            entries->removeOne(k);
            // An empty list is removed with its key, because fileCount takes the number of keys as
            // the number of files.
            if (entries->isEmpty())
                byFile->erase(entries);
        }
    }
    // Kept in the record's order: a new entry is the last, a replaced one goes in between.
    QList<qsizetype>& entries = (*byFile)[file];
    // With entries 1 and 4 and k = 3, the search finds the position of 4 and the list becomes 1,
    // 3, 4.
    entries.insert(std::lower_bound(entries.begin(), entries.end(), k) - entries.begin(), k);
}

void JobRecord::setAddresses(const QStringList& addresses)
{
    m_failed.clear();
    m_toCome.clear();
    m_nextAddress = 0;
    // Set to zero before any room is asked for, so that the old list does not take room from the
    // new one.
    m_addressBytes = 0;
    m_addressChanges.clear();
    // The journal has lines for single addresses taken or failed but none for a new list, so the
    // record has to be written whole.
    m_wholeNeeded = true;
    for (const QString& address : addresses) {
        const qint64 bytes = addressBytes(address);
        // Stops at the first address that does not fit, so what is kept is an unbroken beginning
        // of the list.
        if (!makeRoom(bytes))
            break;
        m_addressBytes += bytes;
        m_toCome.append(address);
    }
}

void JobRecord::takeAddress()
{
    if (m_nextAddress >= m_toCome.size())
        return;
    // The flag tells the two kinds of change apart: true for an address taken, false for one that
    // failed.
    m_addressChanges.append({true, m_toCome.at(m_nextAddress)});
    // The address stays in m_toCome and only the position moves on, which avoids shifting a long
    // list. Its bytes are given back, since notStored begins after it from now on.
    m_addressBytes -= addressBytes(m_toCome.at(m_nextAddress++));
}

void JobRecord::addFailed(const QString& address)
{
    const qint64 bytes = addressBytes(address);
    // With no room the address goes neither into the list nor into the journal, so the two still
    // agree.
    if (!makeRoom(bytes))
        return;
    m_addressBytes += bytes;
    m_failed.append(address);
    m_addressChanges.append({false, address});
}

QStringList JobRecord::notStored() const
{
    // Failed addresses come first. The journal heading gives just their number, and applyJournal
    // uses it to part the two again.
    return m_failed + m_toCome.mid(m_nextAddress);
}

// Parts are held both parsed and as text, unlike pages, so both lists have to be changed together.
// The text leaves out the members that concern pages alone.
bool JobRecord::addPart(const Page& part)
{
    QByteArray json = pageJson(part, false);
    if (!makeRoom(json.size() + 2))
        return false;
    m_entryBytes += json.size() + 2;
    m_changedParts.append(m_parts.size());
    moveEntry(&m_partsByFile, m_parts.size(), QString(), part.file);
    m_parts.append(part);
    m_partJson.append(std::move(json));
    return true;
}

void JobRecord::updateFile(const QString& file, qint64 size, const QByteArray& sha256)
{
    bool changed = false;
    // Only the entries of the file are visited: the linking pass calls this for every page.
    for (const qsizetype k : m_partsByFile.value(file)) {
        Page updated = m_parts.at(k);
        updated.size = size;
        updated.sha256 = sha256;
        QByteArray made = pageJson(updated, false);
        // An entry that cannot take the new values is passed over and the others of the file are
        // still tried.
        if (!makeRoom(made.size() - m_partJson.at(k).size()))
            continue;
        m_entryBytes += made.size() - m_partJson.at(k).size();
        m_parts[k] = std::move(updated);
        m_partJson[k] = std::move(made);
        changed = true;
    }
    for (const qsizetype k : m_pagesByFile.value(file)) {
        Page updated = page(k);
        updated.size = size;
        updated.sha256 = sha256;
        // The journal says it of the file in one short line rather than entry by entry.
        if (setPage(k, updated)) {
            // Removes the note setPage has just made. If the same entry had been noted earlier for
            // another change, that note stays and the entry is still journalled.
            m_changedPages.removeLast();
            changed = true;
        }
    }
    if (changed) {
        // The name is listed once, in the order of first change, while the values are replaced. A
        // file updated to 10 bytes and then to 20 gives a single line with 20.
        if (!m_fileChanges.contains(file))
            m_changedFiles.append(file);
        m_fileChanges.insert(file, {size, sha256});
    }
}

void JobRecord::setParts(qsizetype k, const QStringList& parts)
{
    if (k < 0 || k >= m_pageJson.size())
        return;
    Page entry = page(k);
    entry.parts = parts;
    // Says the list is no longer owed, which drops "partsStored" from the entry's text; an empty
    // parts list counts as stored too.
    entry.partsStored = true;
    setPage(k, entry);
}

void JobRecord::markLinked(const QString& file)
{
    bool linked = false;
    for (const qsizetype k : m_pagesByFile.value(file)) {
        Page entry = page(k);
        // Entries already linked are skipped, so a second call for the same file adds no line to
        // the journal.
        if (entry.linked)
            continue;
        entry.linked = true;
        // The new text is shorter by ,"linked":false, which is 15 bytes, so marking a page linked
        // works in a full record as well.
        if (setPage(k, entry)) {
            m_changedPages.removeLast();
            linked = true;
        }
    }
    if (linked)
        m_linkedFiles.append(file);
}

// Writes optional members only when they differ from their default, so pageOf and readPage have to
// assume the same defaults for what is absent. withParts is false for requisites, which then have
// no "parts", "linked" or "partsStored".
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
    if (withParts && !page.partsStored)
        object.insert(QStringLiteral("partsStored"), false);
    if (page.cut)
        object.insert(QStringLiteral("cut"), true);
    // The id decides: without one, the date, file and digest are not written either.
    if (!page.warc.id.isEmpty()) {
        object.insert(QStringLiteral("warc"),
                      QJsonObject{{QStringLiteral("id"), QString::fromLatin1(page.warc.id)},
                                  {QStringLiteral("date"), utcTime(page.warc.date)},
                                  {QStringLiteral("file"), page.warc.file},
                                  {QStringLiteral("payloadDigest"), QString::fromLatin1(page.warc.payloadDigest)}});
    }
    if (!page.scripts.isEmpty())
        object.insert(QStringLiteral("scripts"), page.scripts);
    if (!page.versions.isEmpty()) {
        QJsonArray versions;
        for (const Version& v : page.versions)
            versions.append(QJsonObject{{QStringLiteral("file"), v.file},
                                        {QStringLiteral("stored"), utcTime(v.stored)},
                                        {QStringLiteral("size"), v.size},
                                        {QStringLiteral("sha256"), QString::fromLatin1(v.sha256.toHex())}});
        object.insert(QStringLiteral("versions"), versions);
    }
    // Compact text has no line breaks, since those inside strings are escaped. takeChanges depends
    // on that to put an entry on a single journal line.
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Kept for every page of a record that may hold many: no room to grow.
    json.squeeze();
    return json;
}

JobRecord::Page JobRecord::pageOf(const QByteArray& json, bool withParts)
{
    // Read as pageJson wrote it, nothing checked nor left out: what was given comes back.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // A member that is absent gives an empty string here, and through the helpers below empty
    // bytes or an invalid time, which are the values for which pageJson leaves it out.
    const auto text = [&](const char* field) { return object.value(QLatin1String(field)).toString(); };
    const auto bytes = [&](const char* field) { return text(field).toLatin1(); };
    const auto hash = [&](const char* field) { return QByteArray::fromHex(bytes(field)); };
    const auto time = [&](const char* field) { return readTime(object.value(QLatin1String(field))); };
    Page page;
    page.address = text("address");
    page.finalAddress = text("finalAddress");
    page.file = text("file");
    page.mediaType = bytes("mediaType");
    page.size = object.value(QLatin1String("size")).toInteger();
    page.sha256 = hash("sha256");
    page.stored = time("stored");
    page.etag = bytes("etag");
    page.lastModified = bytes("lastModified");
    if (withParts) {
        for (const QJsonValue& part : object.value(QLatin1String("parts")).toArray())
            page.parts.append(part.toString());
    }
    page.receivedSha256 = hash("receivedSha256");
    page.state = text("state");
    page.checked = time("checked");
    page.goneSince = time("goneSince");
    page.charset = bytes("charset");
    // Absent means true for these two, as pageJson writes them only while false.
    page.linked = object.value(QLatin1String("linked")).toBool(true);
    page.partsStored = object.value(QLatin1String("partsStored")).toBool(true);
    page.cut = object.value(QLatin1String("cut")).toBool(false);
    const QJsonObject warc = object.value(QLatin1String("warc")).toObject();
    page.warc = {warc.value(QLatin1String("id")).toString().toLatin1(), readTime(warc.value(QLatin1String("date"))),
                 warc.value(QLatin1String("file")).toString(), warc.value(QLatin1String("payloadDigest")).toString().toLatin1()};
    page.scripts = text("scripts");
    for (const QJsonValue& value : object.value(QLatin1String("versions")).toArray()) {
        const QJsonObject v = value.toObject();
        page.versions.append({v.value(QLatin1String("file")).toString(), readTime(v.value(QLatin1String("stored"))),
                              v.value(QLatin1String("size")).toInteger(),
                              QByteArray::fromHex(v.value(QLatin1String("sha256")).toString().toLatin1())});
    }
    return page;
}

// Returns the heading without its closing brace: toJson goes on with the lists, and takeChanges
// adds the brace itself. It also stores the length, which is how writtenSize learns it.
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
                     {QStringLiteral("requisites"), m_settings.storeRequisites},
                     {QStringLiteral("scripts"), m_settings.scripts},
                     {QStringLiteral("warc"), m_settings.warc}}},
    };
    if (m_updated.isValid())
        heading.insert(QStringLiteral("updated"), utcTime(m_updated));
    if (!m_warcFiles.isEmpty())
        heading.insert(QStringLiteral("warcFiles"), QJsonArray::fromStringList(m_warcFiles));
    if (!m_wacz.isEmpty())
        heading.insert(QStringLiteral("wacz"), m_wacz);
    QByteArray json = QJsonDocument(heading).toJson(QJsonDocument::Compact);
    json.chop(1); // the closing brace: the pages follow
    m_headBytes = json.size();
    return json;
}

// Computes the exact length of what toJson returns without making it, so room can be checked at
// every entry. The fixed text counted here has to be kept the same as the pieces toJson writes.
qint64 JobRecord::writtenSize() const
{
    static const qint64 kFrame = qint64(qstrlen(",\n\"pages\": [\n],\n\"requisites\": [\n],\n\"notStored\": []"
                                                ",\n\"earlierJobs\": [\n]}\n"));
    if (m_headBytes < 0)
        headingJson();
    // Addresses already taken are still in m_toCome and are subtracted.
    const qsizetype addresses = m_failed.size() + m_toCome.size() - m_nextAddress;
    // Each list's first entry has no comma before it, nor the last address one after it.
    const qint64 firsts = qint64(!m_pageJson.isEmpty()) + qint64(!m_partJson.isEmpty()) + qint64(!m_earlierJobs.isEmpty())
                          + qint64(addresses > 0);
    // For pages of 100 and 50 bytes m_entryBytes is 154, with 2 for each separator. One byte off
    // for the first gives 153, which is the line break, 100, comma and line break, and 50 that
    // toJson writes.
    return m_headBytes + kFrame + m_entryBytes + m_addressBytes - firsts;
}

QByteArray JobRecord::toJson() const
{
    QByteArray json;
    // Made in place: a record of many pages is held once, not again as it grows.
    json.reserve(writtenSize());
    // Puts each entry on its own line. The brace at the end of the last piece closes the one
    // headingJson leaves open.
    json += headingJson();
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
    json += QJsonDocument(QJsonArray::fromStringList(notStored())).toJson(QJsonDocument::Compact);
    json += ",\n\"earlierJobs\": [";
    for (qsizetype k = 0; k < m_earlierJobs.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_earlierJobs.at(k);
    }
    json += "\n]}\n";
    return json;
}

// Takes over the jobs of a record already in the folder, so that writing the new one does not lose
// them. All checks come before the first change: on false this record is as it was.
bool JobRecord::keepEarlierJobs(const QByteArray& existing)
{
    if (existing.size() > m_maxBytes)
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
    for (const QJsonValue& job : last.value(QStringLiteral("earlierJobs")).toArray()) {
        if (job.isObject())
            jobs.append(QJsonDocument(job.toObject()).toJson(QJsonDocument::Compact));
    }
    // The job that wrote it becomes one of the earlier ones, in the same shape.
    for (const QString& field : {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("earlierJobs")})
        last.remove(field);
    // Goes after the jobs it had kept itself, so the latest of the earlier jobs is last.
    jobs.append(QJsonDocument(last).toJson(QJsonDocument::Compact));
    // The list is replaced, not extended: the bytes of the old entries come off the count before
    // the new ones go on.
    for (const QByteArray& job : std::as_const(m_earlierJobs))
        m_entryBytes -= job.size() + 2;
    m_earlierJobs = jobs;
    for (const QByteArray& job : std::as_const(m_earlierJobs))
        m_entryBytes += job.size() + 2;
    // The journal has no line for earlier jobs, so they reach the disk only with a whole record.
    m_wholeNeeded = true;
    // Jobs of another writer may leave no room for this one's pages: they are kept whole.
    if (writtenSize() > m_maxBytes - kHeadingRoom)
        m_full = true;
    return true;
}

// Reads an entry from outside and checks it, where pageOf trusts text made here. False leaves
// *page partly filled, so callers use it only on true.
bool JobRecord::readPage(const QJsonObject& object, bool part, Page* page)
{
    *page = Page();
    page->address = object.value(QStringLiteral("address")).toString();
    page->finalAddress = object.value(QStringLiteral("finalAddress")).toString();
    page->file = object.value(QStringLiteral("file")).toString();
    // Without an address or a file name of the expected kind the entry has no use and is refused.
    // Most other bad values just fall back to their default.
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
            // One bad name refuses the whole page, since these names are later used as files of
            // the folder.
            if (!recordedFile(file.toString(), true))
                return false;
            page->parts.append(file.toString());
        }
        page->linked = object.value(QStringLiteral("linked")).toBool(true);
        page->partsStored = object.value(QStringLiteral("partsStored")).toBool(true);
    }
    // Checked as a whole first and then cut to 40 characters, unlike the validators, which are
    // dropped or kept whole.
    page->charset = readValidator(object.value(QStringLiteral("charset"))).left(40);
    const QString state = object.value(QStringLiteral("state")).toString();
    // An unknown word leaves the state empty, the same as for an entry that has none.
    if (state == QLatin1String("changed") || state == QLatin1String("unchanged") || state == QLatin1String("gone"))
        page->state = state;
    page->checked = readTime(object.value(QStringLiteral("checked")));
    page->goneSince = readTime(object.value(QStringLiteral("goneSince")));
    page->cut = object.value(QStringLiteral("cut")).toBool(false);
    // An archive's record it cannot find again is left out, never the page.
    const QJsonObject warc = object.value(QStringLiteral("warc")).toObject();
    const QByteArray warcId = warc.value(QStringLiteral("id")).toString().toLatin1();
    const QString warcFile = warc.value(QStringLiteral("file")).toString();
    const QByteArray digest = warc.value(QStringLiteral("payloadDigest")).toString().toLatin1();
    // A wrong id, file name or over-long digest drops all the WARC details. A digest of fitting
    // length that lacks the "sha256:" prefix is dropped alone and the rest is kept.
    if (warcId.startsWith("<urn:uuid:") && warcId.size() <= 64 && plainName(warcFile) && digest.size() <= 80) {
        page->warc = {warcId, readTime(warc.value(QStringLiteral("date"))), warcFile,
                      digest.startsWith("sha256:") ? digest : QByteArray()};
    }
    const QString scripts = object.value(QStringLiteral("scripts")).toString();
    if (scripts == QLatin1String("run") || scripts == QLatin1String("keep") || scripts == QLatin1String("drop"))
        page->scripts = scripts;
    for (const QJsonValue& value : object.value(QStringLiteral("versions")).toArray()) {
        const QJsonObject v = value.toObject();
        Version version{v.value(QStringLiteral("file")).toString(), readTime(v.value(QStringLiteral("stored"))),
                        readSize(v.value(QStringLiteral("size"))), readHash(v.value(QStringLiteral("sha256")))};
        // Here a dated copy of a page's file is allowed as well, which the entry's own file may
        // not be.
        if (!recordedFile(version.file, part, true))
            return false;
        page->versions.append(version);
    }
    return true;
}

// Takes over the heading, both of a record and of a journal line. The one reason to fail is a bad
// index name, tested before any member is set, so a refused heading changes nothing.
bool JobRecord::readHeading(const QJsonObject& job, QString* error)
{
    QString index = job.value(QStringLiteral("index")).toString();
    if (!plainName(index) || index == kFileName || index == kJournalName || index.startsWith(QLatin1Char('.'))) {
        // When only the pages are wanted, a bad index name is emptied instead of making the record
        // unreadable.
        if (!m_pagesOnly) {
            *error = QStringLiteral("its index file is no name in the folder");
            return false;
        }
        index.clear();
    }
    m_title = job.value(QStringLiteral("title")).toString();
    m_source = job.value(QStringLiteral("source")).toString();
    m_index = index;
    m_started = readTime(job.value(QStringLiteral("started")));
    m_updated = readTime(job.value(QStringLiteral("updated")));
    // Names that are no plain files of the folder are left out: the WACZ never reads them.
    m_warcFiles.clear();
    for (const QJsonValue& name : job.value(QStringLiteral("warcFiles")).toArray()) {
        // Repeated names are skipped, and the limit bounds the search through the list that this
        // costs for each name.
        if (plainName(name.toString()) && name.toString().endsWith(QLatin1String(".warc.gz"))
            && !m_warcFiles.contains(name.toString()) && m_warcFiles.size() < 10000)
            m_warcFiles.append(name.toString());
    }
    const QString wacz = job.value(QStringLiteral("wacz")).toString();
    m_wacz = plainName(wacz) && wacz.endsWith(QLatin1String(".wacz")) ? wacz : QString();
    m_headBytes = -1;
    // Records of older fetchers have no settings: the command line's defaults stand in.
    const QJsonObject settings = job.value(QStringLiteral("settings")).toObject();
    // Starts from fresh defaults, so a setting missing from a journal's heading does not keep the
    // value of the heading read before it.
    m_settings = Settings();
    Settings& s = m_settings;
    // Numbers out of range are moved to the nearest limit: a timeout of 0 becomes 1 and one of
    // 100000 becomes 86400. A missing one gets the default.
    s.timeoutSeconds = qBound(qint64(1), settings.value(QStringLiteral("timeout")).toInteger(s.timeoutSeconds), qint64(86400));
    s.maxDownloadBytes = qBound(qint64(1), settings.value(QStringLiteral("maxSize")).toInteger(s.maxDownloadBytes),
                                qint64(64 * 1024 * 1024));
    // -1 for a word not in the list, in which case the default place stays.
    const qsizetype place = kPlaces.indexOf(settings.value(QStringLiteral("original")).toString());
    if (place >= 0)
        s.originalPagePosition = place;
    s.adjustImageLinks = settings.value(QStringLiteral("adjustImages")).toBool(s.adjustImageLinks);
    s.linkPages = settings.value(QStringLiteral("linkPages")).toBool(s.linkPages);
    s.storeRequisites = settings.value(QStringLiteral("requisites")).toBool(s.storeRequisites);
    // Records from before page scripts kept them as they came; a word this fetcher does
    // not know keeps them too.
    const QString scripts = settings.value(QStringLiteral("scripts")).toString();
    if (FetchRequest::kScriptChoices.contains(scripts))
        s.scripts = scripts;
    s.warc = settings.value(QStringLiteral("warc")).toBool(s.warc);
    return true;
}

bool JobRecord::setPart(qsizetype k, const Page& part)
{
    if (k < 0 || k >= m_parts.size())
        return false;
    QByteArray json = pageJson(part, false);
    if (!makeRoom(json.size() - m_partJson.at(k).size()))
        return false;
    m_entryBytes += json.size() - m_partJson.at(k).size();
    // Has to come before the entry is replaced, because the old file name is read from it.
    if (m_parts.at(k).file != part.file)
        moveEntry(&m_partsByFile, k, m_parts.at(k).file, part.file);
    m_parts[k] = part;
    m_partJson[k] = std::move(json);
    m_changedParts.append(k);
    return true;
}

// The hash ties the journal to the exact bytes of one record. failedCount says how many addresses
// at the start of its notStored had failed, which the record itself does not show.
QByteArray JobRecord::journalHeading(const QByteArray& recordSha256, qsizetype failedCount)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("quorvel-job-journal")},
                                     {QStringLiteral("version"), kVersion},
                                     {QStringLiteral("record"), QString::fromLatin1(recordSha256.toHex())},
                                     {QStringLiteral("failed"), qint64(failedCount)}})
               .toJson(QJsonDocument::Compact)
           + '\n';
}

// Returns the changes since the last call as journal lines and forgets them, so the caller has to
// write what it gets. m_wholeNeeded is left as it is: a record that needs writing whole still
// does.
QByteArray JobRecord::takeChanges()
{
    QByteArray lines;
    // The first of the two closing braces ends the heading, which comes without its own, and the
    // second ends the line's object.
    if (m_headingChanged)
        lines += "{\"heading\":" + headingJson() + "}}\n";
    // What changed of whole files comes before the entries: an entry written after it says
    // what it holds now, whatever the file's line said of it.
    for (const QString& file : std::as_const(m_changedFiles)) {
        const auto& [size, sha256] = m_fileChanges.value(file);
        lines += QJsonDocument(QJsonObject{{QStringLiteral("file"), file},
                                           {QStringLiteral("size"), size},
                                           {QStringLiteral("sha256"), QString::fromLatin1(sha256.toHex())}})
                     .toJson(QJsonDocument::Compact)
                 + '\n';
    }
    for (const QString& file : std::as_const(m_linkedFiles))
        lines += QJsonDocument(QJsonObject{{QStringLiteral("linked"), file}}).toJson(QJsonDocument::Compact) + '\n';
    m_changedFiles.clear();
    m_fileChanges.clear();
    m_linkedFiles.clear();
    const auto entries = [&lines](QList<qsizetype>* changed, const QList<QByteArray>& json, const char* kind) {
        // Each entry once, in the record's order, so that new ones follow those before them.
        std::sort(changed->begin(), changed->end());
        changed->erase(std::unique(changed->begin(), changed->end()), changed->end());
        // Joined as text because the entry is JSON already: {"page":3,"entry":{...}}. Changes
        // noted as 4, 2, 4 give one line for 2 and one for 4.
        for (const qsizetype k : std::as_const(*changed))
            lines += "{\"" + QByteArray(kind) + "\":" + QByteArray::number(k) + ",\"entry\":" + json.at(k) + "}\n";
        changed->clear();
    };
    entries(&m_changedPages, m_pageJson, "page");
    entries(&m_changedParts, m_partJson, "part");
    // Kept in the order they happened, since a "taken" line is matched against the next address to
    // come when it is read back.
    for (const auto& [taken, address] : std::as_const(m_addressChanges)) {
        lines += QJsonDocument(QJsonObject{{taken ? QStringLiteral("taken") : QStringLiteral("failed"), address}})
                     .toJson(QJsonDocument::Compact)
                 + '\n';
    }
    m_addressChanges.clear();
    m_headingChanged = false;
    return lines;
}

// Forgets the changes without writing them. It clears m_wholeNeeded too, so code that still wants
// a whole write has to set it afterwards, as readJob and applyJournal do.
void JobRecord::clearChanges()
{
    m_changedFiles.clear();
    m_fileChanges.clear();
    m_linkedFiles.clear();
    m_changedPages.clear();
    m_changedParts.clear();
    m_addressChanges.clear();
    m_headingChanged = false;
    m_wholeNeeded = false;
}

// Replays one journal line through the setters used while a job runs, so sizes and the index stay
// right. False means the line does not fit the record as it stands, and applyJournal stops there.
bool JobRecord::applyLine(QByteArrayView line)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject change = document.object();
    QString error;
    if (change.contains(QLatin1String("heading")))
        return change.value(QLatin1String("heading")).isObject() && readHeading(change.value(QLatin1String("heading")).toObject(), &error);
    for (const bool part : {false, true}) {
        const QLatin1String kind = part ? QLatin1String("part") : QLatin1String("page");
        if (!change.contains(kind))
            continue;
        const qint64 k = change.value(kind).toInteger(-1);
        const qsizetype count = part ? m_parts.size() : m_pageJson.size();
        Page entry;
        // An index equal to the count adds an entry and a smaller one replaces. With 3 pages, 2
        // replaces the last, 3 adds a fourth, and 4 would leave a gap and is refused.
        if (k < 0 || k > count || !change.value(QLatin1String("entry")).isObject()
            || !readPage(change.value(QLatin1String("entry")).toObject(), part, &entry))
            return false;
        if (k == count)
            return part ? addPart(entry) : addPage(entry);
        return part ? setPart(k, entry) : setPage(k, entry);
    }
    if (change.value(QLatin1String("file")).isString()) {
        const QString file = change.value(QLatin1String("file")).toString();
        const QByteArray sha256 = readHash(change.value(QLatin1String("sha256")));
        // The line does not say whether the file is a page's or a part, so either form of name
        // will do. A hash that cannot be read refuses the line.
        if (!(recordedFile(file, false) || recordedFile(file, true)) || sha256.isEmpty())
            return false;
        // A file with no entry yet changes nothing and is no error: takeChanges writes file lines
        // before the entries, and a new entry's own line then brings these values.
        updateFile(file, readSize(change.value(QLatin1String("size"))), sha256);
        return true;
    }
    if (change.value(QLatin1String("linked")).isString()) {
        markLinked(change.value(QLatin1String("linked")).toString());
        return true;
    }
    if (change.value(QLatin1String("taken")).isString()) {
        const QString address = change.value(QLatin1String("taken")).toString();
        // Addresses are taken strictly in order, so the line has to name the next one.
        if (m_nextAddress < m_toCome.size() && m_toCome.at(m_nextAddress) == address) {
            takeAddress();
            return true;
        }
        // Reading the record leaves out an address a page has as its own (a redirect's
        // target listed later); one still to come further on does not follow.
        return !m_toCome.mid(m_nextAddress).contains(address);
    }
    if (change.value(QLatin1String("failed")).isString()) {
        const QString address = change.value(QLatin1String("failed")).toString();
        if (address.isEmpty())
            return false;
        addFailed(address);
        return true;
    }
    // A change a later fetcher may write and this one does not know.
    return true;
}

// Brings a record just read up to date with its journal. Lines up to the first that does not
// follow are applied and stay; m_journalNote tells why something was left out and is empty if all
// was used.
void JobRecord::applyJournal(QByteArrayView journal, const QByteArray& recordSha256)
{
    m_journalNote.clear();
    // Only whole lines: the last one of a job stopped while it wrote may be torn.
    const qsizetype end = journal.lastIndexOf('\n') + 1;
    qsizetype at = journal.indexOf('\n');
    if (at < 0) {
        // An empty journal is simply no changes, while text without a line break is a heading cut
        // short.
        if (!journal.isEmpty())
            m_journalNote = QStringLiteral("its first line is torn");
        return;
    }
    QJsonParseError parse;
    const QJsonObject heading = QJsonDocument::fromJson(journal.first(at).toByteArray(), &parse).object();
    if (heading.value(QLatin1String("format")).toString() != QLatin1String("quorvel-job-journal")) {
        m_journalNote = QStringLiteral("it is no journal of a job's record");
        return;
    }
    // Written before the record was made whole again: what it says is in the record.
    if (readHash(heading.value(QLatin1String("record"))) != recordSha256) {
        m_journalNote = QStringLiteral("it follows an earlier record");
        return;
    }
    // The addresses of the record's notStored that had failed come first.
    const qsizetype failed = qBound<qint64>(0, heading.value(QLatin1String("failed")).toInteger(0), m_toCome.size() - m_nextAddress);
    // With a, b, c in notStored and a count of 1, a moves to the failed ones and b, c are still to
    // come. The byte count stays, as all three are still listed.
    m_failed += m_toCome.mid(m_nextAddress, failed);
    m_toCome.remove(m_nextAddress, failed);
    qsizetype lines = 0;
    // Since end is just past the last line break, the search inside finds one for each line begun
    // before it.
    for (++at; at < end;) {
        const qsizetype next = journal.indexOf('\n', at);
        if (!applyLine(journal.sliced(at, next - at))) {
            m_journalNote = QStringLiteral("its line %1 does not follow; it and the rest are left out").arg(lines + 2);
            break;
        }
        ++lines;
        at = next + 1;
    }
    // The record as read is what the next write starts from: changes are counted from it.
    clearChanges();
    // Set after clearChanges, which resets it. The changes just applied are not in the record's
    // file, so a new journal could not follow from that file.
    m_wholeNeeded = true;
}

// An index out of range gives empty bytes and so no pages and an empty title.
QList<JobRecord::Page> JobRecord::earlierPages(qsizetype k, QString* title) const
{
    QList<Page> pages;
    const QJsonObject job = QJsonDocument::fromJson(m_earlierJobs.value(k)).object();
    if (title)
        *title = job.value(QLatin1String("title")).toString();
    for (const QJsonValue& value : job.value(QLatin1String("pages")).toArray()) {
        Page page;
        // An entry that cannot be used is skipped here, while readJob refuses the whole record for
        // one.
        if (readPage(value.toObject(), false, &page))
            pages.append(page);
    }
    return pages;
}

// Lists the WARC files of the earlier jobs first, then this job's own, each name once.
QStringList JobRecord::allWarcFiles() const
{
    QStringList names;
    for (const QByteArray& earlier : m_earlierJobs) {
        const QJsonObject job = QJsonDocument::fromJson(earlier).object();
        for (const QJsonValue& name : job.value(QLatin1String("warcFiles")).toArray()) {
            // Checked here because keepEarlierJobs and readJob keep earlier jobs as they came,
            // without looking at the names in them.
            if (plainName(name.toString()) && name.toString().endsWith(QLatin1String(".warc.gz"))
                && !names.contains(name.toString()) && names.size() < 10000)
                names.append(name.toString());
        }
    }
    // The limit above does not apply to these: this job's own files are added even after 10000
    // earlier ones.
    for (const QString& name : m_warcFiles) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// Builds a separate record and moves it into this one at the end, so on any failure this one is
// unchanged and *error says why. The pieces are views into existing, which lasts for the whole
// call.
bool JobRecord::readJob(const QByteArray& existing, QString* error)
{
    if (existing.size() > m_maxBytes) {
        *error = QStringLiteral("the record is larger than %1 bytes").arg(m_maxBytes);
        return false;
    }
    // Read an entry at a time: the whole record parsed at once takes several times its size.
    SplitRecord split;
    QJsonParseError parse;
    const bool splitOk = splitRecord(existing, &split);
    const QJsonDocument document = splitOk ? QJsonDocument::fromJson(split.heading, &parse) : QJsonDocument();
    const QJsonObject job = document.object();
    const QString noRecord = QStringLiteral("it is no job record");
    if (!splitOk || parse.error != QJsonParseError::NoError || !document.isObject()
        || job.value(QStringLiteral("format")).toString() != QLatin1String("quorvel-job")
        || !split.lists.contains(QStringLiteral("pages"))) {
        *error = noRecord;
        return false;
    }
    JobRecord read;
    // The limit and the mode belong to the caller and not to the text; without these copies the
    // move at the end would reset them.
    read.m_maxBytes = m_maxBytes;
    read.m_pagesOnly = m_pagesOnly;
    if (!read.readHeading(job, error))
        return false;
    // A job stopped while it stored a page has it in both lists.
    QSet<QString> stored;
    // Pages and requisites come before notStored, as the set of stored addresses has to be
    // complete when that list is filtered.
    for (const bool parts : {false, true}) {
        for (const QByteArrayView text : split.lists.value(parts ? QStringLiteral("requisites") : QStringLiteral("pages"))) {
            bool ok = false;
            const QJsonValue value = readValue(text, &ok);
            if (!ok) {
                *error = noRecord;
                return false;
            }
            Page page;
            // A value that is no object is read as an empty one and fails here for want of an
            // address.
            if (!readPage(value.toObject(), parts, &page)) {
                *error = QStringLiteral("an entry names no file of the folder");
                return false;
            }
            if (!(parts ? read.addPart(page) : read.addPage(page))) {
                *error = QStringLiteral("its entries would not fit in a record of %1 bytes").arg(m_maxBytes);
                return false;
            }
            if (!parts) {
                // Both count as stored: for a page asked for at a and reached at b, neither is
                // listed again as still to fetch.
                stored.insert(page.address);
                stored.insert(page.finalAddress);
            }
        }
    }
    QStringList notStored;
    for (const QByteArrayView text : split.lists.value(QStringLiteral("notStored"))) {
        bool ok = false;
        const QString address = readValue(text, &ok).toString();
        if (!ok) {
            *error = noRecord;
            return false;
        }
        // A value that is no string reads as empty and is left out rather than refusing the
        // record.
        if (!address.isEmpty() && !stored.contains(address))
            notStored.append(address);
    }
    read.setAddresses(notStored);
    for (const QByteArrayView text : split.lists.value(QStringLiteral("earlierJobs"))) {
        bool ok = false;
        const QJsonValue earlier = readValue(text, &ok);
        if (!ok) {
            *error = noRecord;
            return false;
        }
        if (earlier.isObject()) {
            // Put into compact form again, so that its size is counted as toJson will write it. No
            // room is asked for, as earlier jobs are kept whatever they take.
            read.m_earlierJobs.append(QJsonDocument(earlier.toObject()).toJson(QJsonDocument::Compact));
            read.m_entryBytes += read.m_earlierJobs.last().size() + 2;
        }
    }
    // Read whole, written whole next: nothing of it is a change to journal.
    read.clearChanges();
    read.m_wholeNeeded = true;
    *this = std::move(read);
    return true;
}

bool JobRecord::readFolder(const QString& folder, QString* error)
{
    // Read as the fetcher's own file: never through a link, never from a FIFO.
    OutputFolder opened;
    QString reason;
    // The reason goes into a message that names the file, so the user sees which record could not
    // be read.
    if (!opened.openChosen(folder, &reason)) {
        *error = QStringLiteral("cannot read the job's record ") + folder + kFileName + QStringLiteral(": ") + reason;
        return false;
    }
    return readFolder(opened, error);
}

bool JobRecord::readFolder(const OutputFolder& folder, QString* error)
{
    const QString path = folder.filePath(kFileName);
    QFile file;
    QString reason;
    if (!folder.openForReading(file, kFileName, &reason)) {
        *error = QStringLiteral("cannot read the job's record ") + path + QStringLiteral(": ") + reason;
        return false;
    }
    // Asks for one byte more than allowed: with a limit of 1000 a larger file yields 1001 bytes,
    // which readJob refuses, and the rest is never loaded.
    const QByteArray bytes = file.read(m_maxBytes + 1);
    file.close();
    if (!readJob(bytes, &reason)) {
        *error = QStringLiteral("cannot use the job's record ") + path + QStringLiteral(": ") + reason;
        return false;
    }
    // Needs the bytes as read from the file: text made again from the parsed record could differ
    // and would not have the hash the journal names.
    applyFolderJournal(folder, bytes);
    return true;
}

void JobRecord::applyFolderJournal(const OutputFolder& folder, const QByteArray& record)
{
    QFile journal;
    QString reason;
    if (!folder.openForReading(journal, kJournalName, &reason))
        return; // none: the job that wrote the record ended, or had not changed it since
    const QByteArray changes = OutputFile::readAtMost(journal, kMaxJournalBytes);
    // A journal over the limit is not applied at all, not even its first lines. The record stays
    // as read and readFolder still succeeds, with the note giving the reason.
    if (changes.size() > kMaxJournalBytes) {
        m_journalNote = QStringLiteral("it is larger than %1 bytes").arg(kMaxJournalBytes);
        return;
    }
    applyJournal(changes, QCryptographicHash::hash(record, QCryptographicHash::Sha256));
}

qsizetype JobRecord::fileCount() const
{
    // Counts the different files of pages: two addresses stored in one file count once, and parts
    // are not included.
    return m_pagesByFile.size();
}

QByteArray JobRecord::validator(QByteArrayView header, QByteArrayView name)
{
    // Keeps the two limits equal, so that readValidator does not refuse for its length a value
    // that was within the limit when it was received.
    static_assert(kMaxValidatorLength == HtmlReply::kMaxValidatorLength);
    return HtmlReply::validator(header, name);
}
