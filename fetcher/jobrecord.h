#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The job's record, quorvel-job.json beside its index (docs/job-record.md): what the job
// was and every page it stored, with each file's size and SHA-256, as JSON. Built in
// memory page by page; each page's text is made once, so that writing the whole record
// again after every page costs little more than its bytes.
class JobRecord
{
public:
    // The record's file name in the download folder.
    static const QString kFileName;
    // The format's version; files beside pages (parts) come without changing it.
    static constexpr int kVersion = 1;
    // ETag and Last-Modified values longer than this are not kept.
    static constexpr qsizetype kMaxValidatorLength = 256;

    struct Page {
        QString address;        // as the job listed it
        QString finalAddress;   // where it came from after redirects
        QString file;           // relative to the folder
        QByteArray mediaType;   // as the server named it, "" without
        qint64 size = 0;
        QByteArray sha256;      // 32 bytes
        QDateTime stored;
        QByteArray etag;        // "" when the server sent none (or none worth keeping)
        QByteArray lastModified;
        QStringList parts;      // files of quorvel_files/ the page needs
    };

    // The job: its title and source as the index's heading has them, its index file's
    // name in the folder, and its start.
    void setJob(const QString& title, const QString& source, const QString& indexFileName, const QDateTime& started);
    void addPage(const Page& page);
    // A file of quorvel_files/ stored for the job (a picture, a style sheet), added once
    // however many pages need it; its parts are not written.
    void addPart(const Page& part);
    qsizetype partCount() const { return m_parts.size(); }
    // Every page or part stored in file (relative to the folder) now has that size and hash.
    void updateFile(const QString& file, qint64 size, const QByteArray& sha256);
    // The k-th page needs these files of quorvel_files/ (relative to the folder).
    void setParts(qsizetype k, const QStringList& parts);
    qsizetype pageCount() const { return m_pages.size(); }
    const Page& page(qsizetype k) const { return m_pages.at(k); }

    // The whole record as UTF-8 JSON, one page a line.
    QByteArray toJson() const;

    // A record file larger than this is not read as the folder's earlier jobs.
    static constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
    // Keeps the jobs of existing, the text of the record the folder had before this job
    // (that job and the earlier ones it kept), so that the record says what every job of
    // the folder stored, as the index does. False, keeping nothing, when existing is no
    // record of this format.
    bool keepEarlierJobs(const QByteArray& existing);
    qsizetype earlierJobCount() const { return m_earlierJobs.size(); }

    // The value of the last field called name (any letter case) of header, an HTTP reply
    // header: trimmed, and only when it is 1 to kMaxValidatorLength printable ASCII
    // characters; "" otherwise. For ETag and Last-Modified, which say nothing secret.
    static QByteArray validator(QByteArrayView header, QByteArrayView name);

private:
    static QByteArray pageJson(const Page& page, bool withParts = true);

    QString m_title;
    QString m_source;
    QString m_index;
    QDateTime m_started;
    QList<Page> m_pages;
    QList<QByteArray> m_pageJson; // pageJson of each page, kept as it was made
    QList<Page> m_parts;
    QList<QByteArray> m_partJson;
    QList<QByteArray> m_earlierJobs; // each earlier job's object, compact, oldest first
};
