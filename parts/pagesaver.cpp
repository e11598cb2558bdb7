/*
 * Stores a page's parts in waves, then writes the page with its references pointing at them. The
 * start call finds the page's own parts and loads them; each finished wave records its files by
 * address and collects what its style sheets use as the next wave. When no wave is left, or the
 * saver is cancelled, finish links the page from the map of addresses to files, writes it and
 * reports once. All state lives in the saver and runs through one save, so a saver serves a single
 * start.
 */
#include "pagesaver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include "htmltext.h"
#include "outputfile.h"
#include "outputfolder.h"
#include "pagelinker.h"
#include "pagerequisites.h"
#include "transfer.h"

namespace {

// A name as it stands in a reference: all but letters, digits and "-._~" percent-encoded
// from UTF-8, so that "a#b c_files" stays a folder's name in any attribute or srcset.
QString asReference(const QString& name)
{
    // A slash is encoded too, so this takes one path segment, not a path.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

PageSaver::PageSaver(const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

PageSaver::~PageSaver()
{
    // The loader is also a child of this object, but ~QObject would delete it only after the
    // members its signal handler uses are gone.
    delete m_loader; // stops its loads and removes their files not yet whole
}

QString PageSaver::partsName(const QString& pagePath)
{
    // Only the last suffix is dropped: "a.b.htm" gives "a.b_files".
    return QFileInfo(pagePath).completeBaseName() + QStringLiteral("_files");
}

void PageSaver::start(const QString& pagePath, const QByteArray& bytes, const QString& address, const QByteArray& header)
{
    m_pagePath = pagePath;
    m_partsName = partsName(pagePath);
    m_bytes = bytes;
    m_charset = HtmlText::declaredCharset(bytes, header);
    m_address = WebAddress::parse(address);
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    const PageRequisites::Result found = PageRequisites::find(m_bytes, address, m_settings.maxParts, m_charset);
    if (!found.complete)
        m_problems.append(QStringLiteral("parts past the page's first %1 were not stored").arg(m_settings.maxParts));
    m_wave = found.addresses;
    // The page's own addresses count as asked from the outset, so a style sheet naming one of them
    // does not load it again.
    for (const WebAddress& a : std::as_const(m_wave))
        m_asked.insert(a.normalForm());
    if (m_wave.isEmpty() || !m_address.isWeb()) {
        // Nothing to load: the page is still linked, its relative references made absolute.
        m_wave.clear();
        // Queued, so that finished is emitted from the event loop and not before start has
        // returned.
        QMetaObject::invokeMethod(this, &PageSaver::finish, Qt::QueuedConnection);
        return;
    }
    PartLoader::Settings parts;
    parts.folder = QFileInfo(pagePath).absolutePath();
    parts.partsName = m_partsName;
    parts.proxy = m_settings.proxy;
    parts.timeoutSeconds = m_settings.timeoutSeconds;
    parts.maxParts = m_settings.maxParts;
    parts.pageBudget = m_settings.pageBudget;
    parts.jobBudget = m_settings.pageBudget;
    parts.partsSeconds = m_settings.partsSeconds;
    m_loader = new PartLoader(parts, this);
    connect(m_loader, &PartLoader::pageFinished, this,
            [this](int id, const QList<PartLoader::Result>& results, const QString&) { onPageFinished(id, results); });
    loadWave();
}

void PageSaver::cancel()
{
    if (m_finished)
        return;
    delete m_loader;
    m_loader = nullptr;
    m_waiting = 0;
    m_problems.append(QStringLiteral("cancelled"));
    finish();
}

void PageSaver::loadWave()
{
    // Empties m_wave before loading, since onPageFinished gathers the next wave in it.
    const QList<WebAddress> wave = std::exchange(m_wave, {});
    // The bytes, parts and time used so far go along, because the limits are for the whole page
    // and not for each wave.
    m_waiting = m_loader->loadPage(m_address, wave, m_bytesStored, int(m_stored.size()),
                                   QDateTime::currentMSecsSinceEpoch() - m_startedMs);
}

void PageSaver::onPageFinished(int id, const QList<PartLoader::Result>& results)
{
    // Drops a result that is not for the wave being waited for, or that comes after the page was
    // written.
    if (id != m_waiting || m_finished)
        return;
    m_waiting = 0;
    for (const PartLoader::Result& r : results) {
        if (!r.isStored()) {
            m_notStored.append(r);
            continue;
        }
        m_files.insert(r.address, r.fileName);
        // A redirected part is entered under both addresses, so a reference to either one finds
        // the file.
        const QString finalKey = WebAddress::normalForm(r.finalAddress);
        if (!finalKey.isEmpty())
            m_files.insert(finalKey, r.fileName);
        // Several addresses may share one file; its name and size are counted once.
        if (!m_stored.contains(r.fileName)) {
            m_stored.append(r.fileName);
            m_bytesStored += r.size;
        }
        if (r.mediaType != "text/css" || m_sheets.contains(r.fileName))
            continue;
        // Read once, as stored, before it is rewritten.
        QString error;
        // A sheet's relative references resolve against the address it finally came from, not the
        // one asked for.
        const StoredSheet sheet = StoredSheet::read(readPart(r.fileName, &error),
                                                    WebAddress::parse(r.finalAddress.isEmpty() ? r.address : r.finalAddress),
                                                    m_settings.maxParts);
        m_sheets.insert(r.fileName, sheet);
        m_sheetOrder.append(r.fileName);
        // Deeper than this, a sheet's references stay absolute.
        if (m_depth + 1 >= kMaxSheetDepth)
            continue;
        for (const WebAddress& a : std::as_const(sheet.addresses)) {
            if (!a.isWeb() || m_asked.contains(a.normalForm()))
                continue;
            // The limit counts every address asked, the page's and the sheets' together, not only
            // those stored.
            if (m_asked.size() >= m_settings.maxParts)
                break;
            m_asked.insert(a.normalForm());
            m_wave.append(a);
        }
    }
    // Waves count from 0: with kMaxSheetDepth at 8, sheets of waves 0 to 6 can add addresses and
    // those of wave 7 cannot, so at most 8 waves load.
    ++m_depth;
    // The page's budget holds across its waves.
    if (!m_wave.isEmpty() && m_bytesStored < m_settings.pageBudget && m_loader) {
        loadWave();
        return;
    }
    finish();
}

QByteArray PageSaver::readPart(const QString& file, QString* error)
{
    QFile in;
    const OutputFolder* parts = m_loader ? m_loader->partsFolder(error) : nullptr;
    // Stored names begin with "NAME_files/"; the folder object wants the rest, hence the length
    // plus one for the slash.
    if (!parts || !parts->openForReading(in, file.mid(m_partsName.size() + 1), error))
        return QByteArray();
    return OutputFile::readAtMost(in, Transfer::kMaxPageBytes);
}

void PageSaver::rewriteSheet(const QString& file)
{
    const StoredSheet& sheet = m_sheets[file];
    // The length passed is that of "NAME_files/", which the names in m_files carry while the sheet
    // itself already lies in that folder.
    const QMap<qsizetype, QByteArray> values = sheet.newValues(m_files, m_partsName.size() + 1);
    if (values.isEmpty())
        return;
    QString error;
    const QByteArray css = readPart(file, &error);
    // The new values belong to the references found when the sheet was first read, so a file that
    // now yields a different number of them is left alone and reported.
    if (error.isEmpty() && StyleSheetReader::read(css, m_settings.maxParts).references.size() != sheet.references.size())
        error = QStringLiteral("it changed since it was stored");
    const OutputFolder* parts = error.isEmpty() ? m_loader->partsFolder(&error) : nullptr;
    if (parts
        && parts->replace(file.mid(m_partsName.size() + 1), StyleSheetReader::rewritten(css, sheet.references, values), nullptr,
                          &error))
        return;
    m_problems.append(QStringLiteral("could not rewrite '%1' - %2").arg(file, error));
}

void PageSaver::finish()
{
    if (m_finished)
        return;
    // Set before any work, so that a later cancel or loader result returns at once.
    m_finished = true;
    if (m_loader) {
        // Sheets wait until here because one may refer to a part stored in a later wave; only now
        // is m_files complete.
        for (const QString& sheet : std::as_const(m_sheetOrder))
            rewriteSheet(sheet);
    }
    // References to the parts become their files' names, relative to the page's folder.
    PageLinker linker;
    const QString folderReference = asReference(m_partsName);
    // Only the folder's name is encoded: for "a b_files/x.png" the folder becomes "a%20b_files"
    // and "/x.png" is appended as stored.
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it)
        linker.addPart(it.key(), folderReference + it.value().mid(m_partsName.size()));
    const QString ownName = asReference(QFileInfo(m_pagePath).fileName());
    bool whole = true;
    QByteArray page = linker.link(m_bytes, m_address.normalForm(), ownName, &whole, m_charset);
    if (!whole)
        m_problems.append(QStringLiteral("the page is kept as it came: linking it would have made it too large"));
    QString error;
    // A failure here replaces the whole summary; the parts and problems are listed only when the
    // page was written.
    const bool written = OutputFile::replace(m_pagePath, page, nullptr, &error);
    delete m_loader; // the parts folder is let go of
    m_loader = nullptr;
    QString summary;
    if (!written) {
        summary = QStringLiteral("Cannot write the file %1: %2").arg(m_pagePath, error);
    } else {
        summary = m_stored.size() == 1 ? QStringLiteral("Stored 1 part, %1").arg(PartLoader::sizeText(m_bytesStored))
                                       : QStringLiteral("Stored %1 parts, %2")
                                             .arg(m_stored.size())
                                             .arg(PartLoader::sizeText(m_bytesStored));
        if (!m_notStored.isEmpty())
            summary += QStringLiteral("; ") + PartLoader::notStoredText(m_notStored);
        for (const QString& problem : std::as_const(m_problems))
            summary += QStringLiteral("; ") + problem;
    }
    // Emitted last, once the loader is gone and the members have been read.
    Q_EMIT finished(written, summary);
}
