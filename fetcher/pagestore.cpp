#include "pagestore.h"

#include <cerrno>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "hashedoutput.h"
#include "jobcontrol.h"
#include "linkpass.h"
#include "mediatypes.h"
#include "outputfolder.h"
#include "recordsink.h"
#include "scriptremover.h"
#include "storednames.h"
#include "storedpage.h"
#include "storedreplysink.h"
#include "webaddress.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The fragment an index entry points into: the address's own, if any.
QString fragmentOf(const WebAddress& address)
{
    return address.isValid() && address.hasFragment() ? address.fragment() : QString();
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
    QString title = parsed.lastSegment();
    if (title.isEmpty())
        return parsed.host();
    // Decoded bytes may be control characters: they are no part of a title.
    for (QChar& c : title) {
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return title;
}

} // namespace

PageStore::PageStore(JobControl* control, RecordSink* record, LinkPass* linkPass)
    : m_control(control)
    , m_record(record)
    , m_linkPass(linkPass)
{
}

void PageStore::setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, qint64 originalPagePosition,
                      bool adjust, qint64 maxBytes, const QList<StoredReplySink*>& sinks)
{
    m_folder = std::move(folder);
    m_directory = directory;
    m_originalPagePosition = originalPagePosition;
    m_adjust = adjust;
    m_maxBytes = maxBytes;
    m_sinks = sinks;
}

QString PageStore::freeFileName(const QString& direct, const QString& extension)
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

bool PageStore::writeNewFile(const FetchedReply& reply, QString* file, OutputFile::Identity* identity, qint64* written,
                             QByteArray* sha256)
{
    const QString extension = reply.html ? QStringLiteral("htm") : MediaTypes::extension(reply.mediaType);
    QString name = freeFileName(m_directory, extension);
    QFile out;
    QString error;
    bool taken = false;
    // Never over an existing file: a name taken since it was chosen makes us choose again.
    while (!m_folder->createNew(out, QFileInfo(name).fileName(), identity, &taken, &error)) {
        if (taken) {
            name = freeFileName(m_directory, extension);
            continue;
        }
        m_control->unopenedEndsJob(name, error);
        return false;
    }
    // The number is this reply's, whatever becomes of the file.
    m_numbersTaken.insert(m_fileCounter);
    HashedOutput output(&out);
    // Only a page that is wholly on disk is reported as written and gets its index entry.
    errno = 0;
    *written = writeStoredPage(&output, reply);
    bool whole = *written >= 0;
    if (whole) {
        whole = OutputFile::finish(out, &error);
    } else {
        error = OutputFile::failureReason(out);
        out.close();
    }
    if (!whole) {
        m_control->writeFailed(name, error);
        return false;
    }
    reportWritten(name, *written);
    *sha256 = output.sha256();
    *file = QFileInfo(name).isRelative() ? QFileInfo(name).absoluteFilePath() : name;
    return true;
}

bool PageStore::storeNew(const FetchedReply& reply, const QString& indexPath, bool* fileWritten)
{
    // Only an HTML page is added to: any other reply (a picture, a PDF, JSON, text) is
    // stored byte for byte as it came, under the extension of its type.
    QString path;
    OutputFile::Identity identity;
    qint64 written = 0;
    QByteArray sha256;
    *fileWritten = writeNewFile(reply, &path, &identity, &written, &sha256);
    if (!*fileWritten)
        return false;
    const QString fileName = QFileInfo(path).fileName();
    tellStored({reply, path, fileName, written, sha256, identity});
    const WebAddress parsed = WebAddress::parse(reply.address);
    QString title = reply.html ? reply.title : replyTitle(reply.address);
    if (reply.cut)
        title += StoredPage::cutNote(m_maxBytes);
    const StoredDocument document{path, fileName, title, m_record->lastEntry()};
    if (parsed.isValid())
        m_storedDocuments.insert(parsed.normalForm(), document);
    return appendLine(indexPath, StoredPage::indexEntry(path, document.title, reply.address, QDate::currentDate(),
                                                        fragmentOf(parsed)));
}

void PageStore::tellStored(const StoredReply& stored)
{
    m_linkPass->addPage({stored.reply.address, stored.reply.finalAddress, stored.path, stored.fileName, stored.written,
                         stored.reply.charset, stored.identity, stored.reply.html});
    for (StoredReplySink* sink : std::as_const(m_sinks))
        sink->replyStored(stored);
}

const PageStore::StoredDocument* PageStore::storedDocument(const WebAddress& address) const
{
    if (!address.isValid())
        return nullptr;
    const auto same = m_storedDocuments.constFind(address.normalForm());
    return same == m_storedDocuments.constEnd() ? nullptr : &*same;
}

bool PageStore::indexStoredAgain(const QString& address, const WebAddress& parsed, const StoredDocument& document,
                                 const QString& indexPath)
{
    m_control->tell(QStringLiteral("Stored already in file '") + document.fileName + QStringLiteral("': ") + address);
    if (document.recordPage >= 0) {
        JobRecord::Page entry = m_record->record().page(document.recordPage);
        entry.address = address;
        entry.stored = QDateTime::currentDateTimeUtc();
        m_record->record().addPage(entry);
        m_record->write();
    }
    return appendLine(indexPath, StoredPage::indexEntry(document.path, document.title, address, QDate::currentDate(),
                                                        fragmentOf(parsed)));
}

qint64 PageStore::writeStoredPage(HashedOutput* output, const FetchedReply& reply)
{
    const QByteArray line = reply.html ? StoredPage::originalPageLine(reply.address, m_originalPagePosition) : QByteArray();
    qint64 written = 0;
    const auto putLine = [&] {
        if (output->write(line) != line.size())
            return false;
        written += line.size();
        return true;
    };
    // A page's policy holds only in its head: a line above the page would open the body
    // first, so the policy of a page stored without scripts comes before the line too.
    if (!line.isEmpty() && m_originalPagePosition == StoredPage::kOriginalAtTop && !reply.scripts.isEmpty()
        && reply.scripts != QLatin1String("keep")) {
        const QByteArray policy = ScriptRemover::policyMeta();
        if (output->write(policy) != policy.size())
            return -1;
        written += policy.size();
    }
    if (!line.isEmpty() && m_originalPagePosition == StoredPage::kOriginalAtTop && !putLine())
        return -1;
    const bool adjusted = m_adjust && reply.html;
    const qint64 body = StoredPage::writePageBody(output, reply.bytes, adjusted, reply.address,
                                                  adjusted ? reply.base : QString());
    if (body < 0)
        return -1;
    written += body;
    if (!line.isEmpty() && m_originalPagePosition == StoredPage::kOriginalAtBottom && !putLine())
        return -1;
    return written;
}

void PageStore::reportWritten(const QString& path, qint64 bytes)
{
    m_control->tell(QStringLiteral("Wrote ") + QString::number(bytes) + QStringLiteral(" bytes to file '") + path
                    + QLatin1Char('\''));
}

bool PageStore::appendLine(const QString& fname, const QString& s)
{
    QFile file;
    QString error;
    // A link planted in a shared folder is not followed: it is refused like a file that
    // cannot be opened. The job's index is opened in the job's folder as it was opened.
    const QString name = m_folder && fname.startsWith(m_directory) ? fname.mid(m_directory.size()) : QString();
    const bool opened = !name.isEmpty() && !name.contains(QLatin1Char('/')) ? m_folder->openForAppending(file, name, &error)
                                                                             : OutputFile::openForAppending(file, fname, &error);
    if (!opened) {
        m_control->unopenedEndsJob(fname, error);
        return false;
    }
    if (!OutputFile::write(file, (s + kCrLf).toUtf8(), &error) || !OutputFile::finish(file, &error)) {
        file.close();
        m_control->writeFailed(fname, error);
        return false;
    }
    return true;
}
