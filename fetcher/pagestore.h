#pragma once

#include <memory>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "fetchedreply.h"
#include "outputfile.h"

class HashedOutput;
class JobControl;
class LinkPass;
class OutputFolder;
class RecordSink;
class StoredReplySink;
struct StoredReply;
class WebAddress;

// The files and index lines of a job's pages: each reply in its own numbered file
// ("quorvel" + number, the extension of its kind), told to the link pass and the sinks,
// with its line in the index; a document stored already gets a line for its file.
class PageStore
{
public:
    // A document this job stored, by the normal form of its address: later addresses of
    // the same document (another fragment, another spelling) share its file.
    struct StoredDocument {
        QString path;
        QString fileName;
        QString title;
        qsizetype recordPage = -1; // its first entry in the record
    };

    PageStore(JobControl* control, RecordSink* record, LinkPass* linkPass);

    // The job's folder (opened once, and its path), where pages get their Original Page
    // line, whether image links are made absolute, the size limit (for the cut note) and
    // whom to tell of each reply stored; set before the job.
    void setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, qint64 originalPagePosition,
               bool adjust, qint64 maxBytes, const QList<StoredReplySink*>& sinks);
    // A number no new file takes: that of a file of record, there or not.
    void takeNumber(qint64 number) { m_numbersTaken.insert(number); }

    // Stores reply in a new file with its record entry and its index line in indexPath;
    // *fileWritten tells whether its file was written. True when file and line were both
    // written whole.
    bool storeNew(const FetchedReply& reply, const QString& indexPath, bool* fileWritten);
    // The document of address stored already by this job, or null.
    const StoredDocument* storedDocument(const WebAddress& address) const;
    // Writes the index entry of address for the file of a document stored already, with
    // the address's own fragment, and its record entry; true when the line was written.
    bool indexStoredAgain(const QString& address, const WebAddress& parsed, const StoredDocument& document,
                          const QString& indexPath);

    // Writes reply to a new numbered file with the extension of its kind; on success
    // *file is its path, *identity the file made, *written and *sha256 what it holds.
    // False, logged, when it could not be written whole.
    bool writeNewFile(const FetchedReply& reply, QString* file, OutputFile::Identity* identity, qint64* written,
                      QByteArray* sha256);
    // Writes the reply as the job stores it to output: the Original Page line where the
    // job puts it and the body, image links made absolute when the job asks. The bytes
    // written, or -1 as soon as a write fails.
    qint64 writeStoredPage(HashedOutput* output, const FetchedReply& reply);
    // Appends line s to the file fname (the index), refusing a link; false, reported,
    // when it could not be written.
    bool appendLine(const QString& fname, const QString& s);
    // "Wrote N bytes to file 'PATH'" in the status and the log.
    void reportWritten(const QString& path, qint64 bytes);
    // The reply is in its file: the link pass and the sinks learn of it.
    void tellStored(const StoredReply& stored);

private:
    // A free name "quorvel" + number + "." + extension in direct: the number is one no
    // file of the folder uses with any extension, so that numbers stay unique there.
    QString freeFileName(const QString& direct, const QString& extension);

    JobControl* m_control;
    RecordSink* m_record;
    LinkPass* m_linkPass;
    QList<StoredReplySink*> m_sinks;
    std::shared_ptr<OutputFolder> m_folder;
    QString m_directory;
    qint64 m_originalPagePosition = 0;
    bool m_adjust = false;
    qint64 m_maxBytes = 0;
    qint64 m_fileCounter = 0;
    QHash<QString, StoredDocument> m_storedDocuments;
    // Numbers of "quorvelN.*" names in the folder when the job began.
    QSet<qint64> m_numbersTaken;
    bool m_numbersRead = false;
};
