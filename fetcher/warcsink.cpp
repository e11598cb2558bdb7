#include "warcsink.h"

#include <QFile>

#include "fetchrequest.h"
#include "jobcontrol.h"
#include "outputfolder.h"
#include "recordsink.h"
#include "waczwriter.h"

const QString WarcSink::kWaczName = QStringLiteral("quorvel-job.wacz");

namespace {

// Two jobs begun in one second still get a file each.
constexpr int kMaxNameTries = 20;
// A part's file is read into the archive a block at a time.
constexpr qint64 kBlock = 64 * 1024;

// The body of the file name in folder, read a block at a time each time it is asked for:
// a part is never held whole.
WarcPayload filePayload(const OutputFolder* folder, const QString& name, qint64 size)
{
    return [folder, name, size](const std::function<bool(QByteArrayView)>& piece) {
        QFile in;
        QString error;
        if (!folder || !folder->openForReading(in, name, &error))
            return false;
        QByteArray block(qsizetype(kBlock), Qt::Uninitialized);
        qint64 left = size;
        while (left > 0) {
            const qint64 n = in.read(block.data(), qMin(left, kBlock));
            if (n <= 0 || !piece(QByteArrayView(block.constData(), qsizetype(n))))
                return false;
            left -= n;
        }
        return true;
    };
}

WarcExchange exchangeOf(const Transfer::Hop& hop)
{
    WarcExchange exchange;
    exchange.targetUri = hop.address;
    exchange.date = hop.sent;
    exchange.ipAddress = hop.ip;
    exchange.requestHeader = hop.request;
    exchange.responseHeader = hop.reply;
    exchange.payload = warcPayloadOf(QByteArray());
    return exchange;
}

// A warc-fields value is one line.
QByteArray fieldValue(const QString& text)
{
    QByteArray value = text.toUtf8();
    for (char& c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return value.left(4096);
}

QByteArray yesNo(bool value)
{
    return value ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
}

} // namespace

WarcSink::WarcSink(JobControl* control, RecordSink* record)
    : m_control(control)
    , m_record(record)
{
}

WarcSink::~WarcSink() = default;

QString WarcSink::warcName(const QDateTime& when)
{
    return QStringLiteral("quorvel-") + when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".warc.gz");
}

bool WarcSink::isOn() const
{
    return m_writer && m_writer->isOpen();
}

void WarcSink::setUp(const std::shared_ptr<OutputFolder>& folder, const FetchJob& job)
{
    m_writer.reset();
    m_started = false;
    m_finished = false;
    m_waczWritten = false;
    m_titles.clear();
    m_partsWritten.clear();
    m_lastResponse = {};
    if (!job.warc)
        return;
    m_folder = folder;
    m_scripts = job.scripts;
    auto writer = std::make_unique<WarcWriter>();
    // A job begun in the same second as the one before takes the next second's name, so
    // that the names still sort as the jobs ran.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString name = warcName(now);
    QString error;
    for (int k = 1; !writer->open(*folder, name, &error); ++k) {
        OutputFolder::Status status;
        QString statusError;
        // Only a name taken is worth another try; any other failure stays one.
        if (k >= kMaxNameTries || !folder->status(name, &status, &statusError) || !status.exists) {
            m_control->log(QStringLiteral("No web archive is kept: cannot make '%1' - %2").arg(name, error));
            return;
        }
        name = warcName(now.addSecs(k));
    }
    m_writer = std::move(writer);
    m_started = true;
    const JobRecord& record = m_record->record();
    const QList<QPair<QByteArray, QByteArray>> fields{
        {"software", "Quorvel fetcher/" QUORVEL_VERSION},
        {"format", "WARC File Format 1.1"},
        {"conformsTo", "http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/"},
        {"title", fieldValue(record.title())},
        {"description", fieldValue(record.source())},
        {"timeout", QByteArray::number(job.timeoutSeconds)},
        {"maxSize", QByteArray::number(job.maxDownloadBytes)},
        {"requisites", yesNo(job.storeRequisites)},
        {"linkPages", yesNo(job.linkPages)},
        {"adjustImages", yesNo(job.adjustImageLinks)},
        {"scripts", fieldValue(job.scripts)},
        {"proxy", yesNo(job.useProxy && !job.proxyName.isEmpty())},
    };
    m_writer->writeInfo(fields);
    // Named from the start: what it holds reads even when it could not be written to its end.
    m_record->record().addWarcFile(m_writer->fileName());
    checkWriter();
}

void WarcSink::checkWriter()
{
    if (!m_writer || m_writer->error().isEmpty())
        return;
    m_control->log(QStringLiteral("The web archive '%1' could not be written on: %2").arg(m_writer->fileName(), m_writer->error()));
    QString closeError;
    m_writer->close(&closeError);
    m_writer.reset();
}

JobRecord::WarcRecord WarcSink::writeHops(const QList<Transfer::Hop>& hops, const WarcPayload& payload, qint64 size,
                                          bool decoded, bool cut)
{
    JobRecord::WarcRecord last;
    for (qsizetype k = 0; k < hops.size() && isOn(); ++k) {
        // A request that had no answer (the connection broke) has no response to write.
        if (hops.at(k).reply.isEmpty())
            continue;
        WarcExchange exchange = exchangeOf(hops.at(k));
        if (k == hops.size() - 1) {
            exchange.payload = payload;
            exchange.payloadSize = size;
            exchange.contentDecoded = decoded;
            exchange.cut = cut;
        }
        const WarcWriter::ExchangeIds ids = m_writer->writeExchange(exchange);
        checkWriter();
        if (ids.response.isEmpty())
            return {};
        last = {ids.response, exchange.date, m_writer->fileName(), ids.payloadDigest};
    }
    return last;
}

void WarcSink::writeRevisit(const QList<Transfer::Hop>& hops, const char* profile, const JobRecord::WarcRecord& earlier,
                            const QString& earlierAddress)
{
    if (hops.isEmpty() || !isOn())
        return;
    // The redirects before the final reply are exchanges of their own.
    writeHops(hops.first(hops.size() - 1), warcPayloadOf(QByteArray()), 0, false, false);
    if (!isOn())
        return;
    m_writer->writeRevisit(exchangeOf(hops.last()), profile,
                           {earlier.id, earlierAddress, earlier.date, earlier.payloadDigest});
    checkWriter();
}

void WarcSink::replyStored(const StoredReply& stored)
{
    if (!isOn())
        return;
    const FetchedReply& reply = stored.reply;
    m_lastResponse = writeHops(reply.hops, warcPayloadOf(reply.asReceived()), reply.asReceived().size(), reply.decoded, reply.cut);
    if (m_lastResponse.id.isEmpty())
        return;
    const QString address = reply.finalAddress.isEmpty() ? reply.address : reply.finalAddress;
    if (reply.html && m_titles.size() < 100000)
        m_titles.insert(address, reply.title);
    m_writer->writeMetadata(address, m_lastResponse.date, m_lastResponse.id,
                            {{"storedFile", fieldValue(stored.fileName)},
                             {"storedBytes", QByteArray::number(stored.written)},
                             {"scripts", fieldValue(reply.scripts.isEmpty() ? m_scripts : reply.scripts)}});
    // The page as its scripts left it in Chromium, under an address of its own so that a
    // replay still shows what the server sent.
    if (!reply.rendered.isNull())
        m_writer->writeResource(QStringLiteral("urn:dom:") + address, m_lastResponse.date, "text/html; charset=utf-8",
                                warcPayloadOf(reply.rendered), reply.rendered.size(), m_lastResponse.id);
    checkWriter();
    // An update's entry is given the record by its check (pageChecked).
    if (!stored.update)
        m_record->record().setWarc(stored.fileName, m_lastResponse);
}

void WarcSink::errorReceived(const FetchedReply& reply)
{
    if (isOn())
        writeHops(reply.hops, warcPayloadOf(reply.asReceived()), reply.asReceived().size(), reply.decoded, reply.cut);
}

void WarcSink::pageChecked(const QString& found, const FetchedReply& reply, JobRecord::Page* entry)
{
    if (!isOn())
        return;
    const QString earlierAddress = entry->finalAddress.isEmpty() ? entry->address : entry->finalAddress;
    if (found == QLatin1String("changed")) {
        if (!m_lastResponse.id.isEmpty())
            entry->warc = m_lastResponse;
    } else if (found == QLatin1String("unchanged")) {
        writeRevisit(reply.hops, reply.status == 304 ? WarcWriter::kServerNotModified : WarcWriter::kIdenticalPayloadDigest,
                     entry->warc, earlierAddress);
    } else if (found == QLatin1String("gone")) {
        writeHops(reply.hops, warcPayloadOf(reply.asReceived()), reply.asReceived().size(), reply.decoded, reply.cut);
    }
    m_lastResponse = {};
}

void WarcSink::partSettled(const PartLoader::Result& result, const OutputFolder* partsFolder)
{
    if (!isOn() || result.hops.isEmpty() || m_partsWritten.contains(result.address))
        return;
    m_partsWritten.insert(result.address);
    JobRecord& record = m_record->record();
    if (result.unchanged) {
        const QList<qsizetype> parts = record.partEntriesOf(result.fileName);
        if (parts.isEmpty())
            return;
        const JobRecord::Page& part = record.part(parts.constFirst());
        writeRevisit(result.hops, result.status == 304 ? WarcWriter::kServerNotModified : WarcWriter::kIdenticalPayloadDigest,
                     part.warc, part.finalAddress.isEmpty() ? part.address : part.finalAddress);
        return;
    }
    JobRecord::WarcRecord written;
    if (result.isStored()) {
        // Read back as written, the parts folder's own name for it.
        const QString name = result.fileName.mid(result.fileName.indexOf(QLatin1Char('/')) + 1);
        written = writeHops(result.hops, filePayload(partsFolder, name, result.size), result.size, result.decoded, false);
        if (!written.id.isEmpty())
            record.setWarc(result.fileName, written);
    } else {
        // What the server sent is known by its header alone: its body was not kept.
        writeHops(result.hops, warcPayloadOf(QByteArray()), 0, result.decoded, result.cut || result.status >= 200);
    }
}

bool WarcSink::finish()
{
    if (m_finished || !m_started)
        return m_waczWritten;
    m_finished = true;
    QString error;
    if (m_writer && !m_writer->close(&error))
        m_control->log(QStringLiteral("The web archive '%1' could not be written: %2").arg(m_writer->fileName(), error));
    m_writer.reset();
    const JobRecord& record = m_record->record();
    // The folder's earlier jobs are replayed from the same package: it takes the place of theirs.
    QList<WaczWriter::Page> pages;
    const auto addPage = [&](const JobRecord::Page& page) {
        if (page.warc.id.isEmpty())
            return;
        const QString address = page.finalAddress.isEmpty() ? page.address : page.finalAddress;
        pages.append({address, m_titles.value(address), page.warc.date});
    };
    for (qsizetype k = 0; k < record.earlierJobCount(); ++k) {
        for (const JobRecord::Page& page : record.earlierPages(k, nullptr))
            addPage(page);
    }
    for (qsizetype k = 0; k < record.pageCount(); ++k)
        addPage(record.page(k));
    if (!WaczWriter::write(*m_folder, kWaczName, record.allWarcFiles(), pages, record.title(), &error)) {
        m_control->log(QStringLiteral("The web archive '%1' could not be written: %2").arg(kWaczName, error));
        return false;
    }
    m_record->record().setWacz(kWaczName);
    m_waczWritten = true;
    return true;
}
