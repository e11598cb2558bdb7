/*
 * Collects the entries of a download job and joins them into one JSON text. Each page or part is
 * kept twice, as a struct and as its finished compact JSON, in lists that share an index. toJson
 * reads only the finished texts, so a change to a struct shows up only once its text is remade, as
 * updateFile and setParts do. keepEarlierJobs carries over the jobs of a former record, which
 * toJson writes out after this job's own entries.
 */
#include "jobrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "htmlreply.h"

const QString JobRecord::kFileName = QStringLiteral("quorvel-job.json");

namespace {

// Whole seconds with a trailing Z, such as 2024-05-01T10:00:00Z; an invalid time gives an empty
// string.
QString utcTime(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODate);
}

bool printable(QByteArrayView value)
{
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

void JobRecord::setJob(const QString& title, const QString& source, const QString& indexFileName, const QDateTime& started)
{
    m_title = title;
    m_source = source;
    m_index = indexFileName;
    m_started = started;
}

void JobRecord::addPage(const Page& page)
{
    m_pages.append(page);
    m_pageJson.append(pageJson(page));
}

void JobRecord::addPart(const Page& part)
{
    m_parts.append(part);
    m_partJson.append(pageJson(part, false));
}

// Several entries may name the same file, so both lists are searched to the end; a file that no
// entry names changes nothing.
void JobRecord::updateFile(const QString& file, qint64 size, const QByteArray& sha256)
{
    for (qsizetype k = 0; k < m_parts.size(); ++k) {
        Page& part = m_parts[k];
        if (part.file != file)
            continue;
        part.size = size;
        part.sha256 = sha256;
        m_partJson[k] = pageJson(part, false);
    }
    for (qsizetype k = 0; k < m_pages.size(); ++k) {
        Page& page = m_pages[k];
        if (page.file != file)
            continue;
        page.size = size;
        page.sha256 = sha256;
        m_pageJson[k] = pageJson(page);
    }
}

void JobRecord::setParts(qsizetype k, const QStringList& parts)
{
    if (k < 0 || k >= m_pages.size())
        return;
    m_pages[k].parts = parts;
    m_pageJson[k] = pageJson(m_pages[k]);
}

// With withParts set, a page without parts still gets an empty array; etag and lastModified are
// left out when empty.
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
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray JobRecord::toJson() const
{
    const QJsonObject head{
        {QStringLiteral("format"), QStringLiteral("quorvel-job")},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("title"), m_title},
        {QStringLiteral("source"), m_source},
        {QStringLiteral("index"), m_index},
        {QStringLiteral("started"), utcTime(m_started)},
    };
    QByteArray json = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // The head always has fields, so the comma added next is valid: {"version":1} would go on as
    // {"version":1, and the last brace below closes the object.
    json.chop(1); // the closing brace: the pages follow
    json += ",\n\"pages\": [";
    for (qsizetype k = 0; k < m_pageJson.size(); ++k) {
        // The separator goes before each entry but the first, so an empty list stays valid JSON,
        // without a trailing comma.
        json += k == 0 ? "\n" : ",\n";
        json += m_pageJson.at(k);
    }
    json += "\n],\n\"requisites\": [";
    for (qsizetype k = 0; k < m_partJson.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_partJson.at(k);
    }
    json += "\n],\n\"earlierJobs\": [";
    for (qsizetype k = 0; k < m_earlierJobs.size(); ++k) {
        json += k == 0 ? "\n" : ",\n";
        json += m_earlierJobs.at(k);
    }
    json += "\n]}\n";
    return json;
}

// Order is kept: a record written by job C that holds earlier jobs A and B gives A, B, C. The
// member list is replaced only at the end, so a refused text leaves it as it was. Empty text does
// not parse and is refused.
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
    // A record without this field gives an empty array and is still accepted; entries that are not
    // objects are dropped.
    for (const QJsonValue& job : last.value(QStringLiteral("earlierJobs")).toArray()) {
        if (job.isObject())
            jobs.append(QJsonDocument(job.toObject()).toJson(QJsonDocument::Compact));
    }
    // The job that wrote it becomes one of the earlier ones, in the same shape.
    for (const QString& field : {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("earlierJobs")})
        last.remove(field);
    // With its own earlierJobs removed above, the list stays flat instead of nesting one level
    // deeper with each job.
    jobs.append(QJsonDocument(last).toJson(QJsonDocument::Compact));
    m_earlierJobs = jobs;
    return true;
}

QByteArray JobRecord::validator(QByteArrayView header, QByteArrayView name)
{
    const QByteArray value = HtmlReply::fieldValue(header, name);
    // A value that is too long is dropped whole, as a shortened ETag would be a different one.
    // Plain ASCII also passes unchanged through fromLatin1 in pageJson.
    if (value.isEmpty() || value.size() > kMaxValidatorLength || !printable(value))
        return QByteArray();
    return value;
}
