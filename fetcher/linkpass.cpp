#include "linkpass.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>

#include "jobcontrol.h"
#include "outputfolder.h"
#include "pagelinker.h"
#include "recordsink.h"
#include "storedpage.h"

LinkPass::LinkPass(JobControl* control, RecordSink* record)
    : m_control(control)
    , m_record(record)
{
}

void LinkPass::setUp(std::shared_ptr<OutputFolder> folder, qint64 originalPagePosition)
{
    m_folder = std::move(folder);
    m_originalPagePosition = originalPagePosition;
}

bool LinkPass::anyHtml() const
{
    return std::any_of(m_pages.cbegin(), m_pages.cend(), [](const Page& f) { return f.html; });
}

void LinkPass::run(bool linkPages, const QHash<QString, QString>& parts)
{
    qsizetype total = 0;
    for (const Page& page : std::as_const(m_pages))
        total += page.html ? 1 : 0;
    m_control->tell(QStringLiteral("Linking %1 pages").arg(total));
    PageLinker linker;
    for (const Page& page : std::as_const(m_pages)) {
        if (!linkPages)
            break;
        linker.addPage(page.address, page.fileName);
        if (!page.pageUrl.isEmpty() && page.pageUrl != page.address)
            linker.addPage(page.pageUrl, page.fileName);
    }
    for (auto page = m_keptPages.cbegin(); page != m_keptPages.cend() && linkPages; ++page)
        linker.addPage(page.key(), page.value());
    for (auto part = parts.cbegin(); part != parts.cend(); ++part)
        linker.addPart(part.key(), part.value());
    bool skipped = false;
    for (const Page& page : std::as_const(m_pages)) {
        if (!page.html)
            continue;
        // Skip and Quit are seen between two pages; a page is never left half rewritten.
        QCoreApplication::processEvents();
        if (m_control->shouldStop()) {
            // The pages rewritten so far are in the record before the job ends.
            m_record->write();
            return;
        }
        if (m_control->skipRequested()) {
            m_control->clearSkip();
            skipped = true;
            break;
        }
        if (linkPage(linker, page))
            ++m_pagesLinked;
        else
            ++m_pagesNotLinked;
    }
    m_record->write();
    QString done = QStringLiteral("Linked %1 of %2 pages").arg(m_pagesLinked).arg(total);
    if (skipped)
        done += QStringLiteral(", the rest skipped");
    m_control->tell(done);
}

bool LinkPass::logNotLinked(const Page& page, const QString& reason)
{
    m_control->tell(QStringLiteral("Could not link '") + page.path + QStringLiteral("' - ") + reason);
    return false;
}

bool LinkPass::linkPage(const PageLinker& linker, const Page& page)
{
    // Only the file this job made is read and replaced: a link, or another file put in
    // its place since, is left alone.
    QByteArray bytes;
    QString error;
    if (!m_folder->readExisting(page.fileName, page.identity, page.size, &bytes, &error))
        return logNotLinked(page, error);
    // Exactly what was stored: a file that changed since is left alone.
    if (bytes.size() != page.size)
        return logNotLinked(page, QStringLiteral("it changed since it was stored"));
    // The Original Page link points at the page's own site and stays as it is.
    const StoredPage::Parts parts = StoredPage::split(bytes, page.address, m_originalPagePosition);
    const QString base = page.pageUrl.isEmpty() ? page.address : page.pageUrl;
    PageLinker::Outcome outcome = PageLinker::Outcome::Unchanged;
    // Written beside it as it is made and renamed over it: the page is whole before or
    // after, never between, and its new text is never held whole. The record's size and
    // hash are taken on the way.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    const bool replaced = m_folder->replaceWith(
        page.fileName,
        [&](const OutputFile::PieceWriter& write) {
            const OutputFile::PieceWriter counted = [&](QByteArrayView piece) {
                hash.addData(piece);
                size += piece.size();
                return write(piece);
            };
            if (!counted(parts.head))
                return false;
            outcome = linker.link(parts.body, base, page.fileName, counted, page.charset);
            return outcome == PageLinker::Outcome::Rewritten && counted(parts.tail);
        },
        &page.identity, &error);
    if (outcome == PageLinker::Outcome::TooLarge)
        return logNotLinked(page, QStringLiteral("its links would make it grow past the limit of linking"));
    // Nothing to change leaves the file as it is, with no error.
    if (!replaced && !error.isEmpty())
        return logNotLinked(page, error);
    m_record->record().markLinked(page.fileName);
    if (!replaced)
        return true;
    m_record->record().updateFile(page.fileName, size, hash.result());
    // The pass has no pause between pages, and each write of the record costs about what
    // rewriting a page does: it follows at most once a second, and at the pass's end.
    if (m_record->writeDue())
        m_record->write();
    return true;
}
