#include "partloader.h"

#include <QRandomGenerator>

#include "partloaderentry.h"

// The parts' files: the folder they go into, each part's hidden file while it arrives
// and the name it gets once whole.
namespace {

// Characters of a name taken from an address: enough to recognise it, never a path.
constexpr qsizetype kMaxStem = 60;
// A name taken this many times over gives up rather than trying without end.
constexpr int kMaxNameTries = 10000;

bool isNameChar(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_';
}

bool isTrimmed(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

QString trimmedName(QString name)
{
    while (!name.isEmpty() && isTrimmed(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isTrimmed(name.back()))
        name.chop(1);
    return name;
}

// The readable start of a stored part's name, from the last segment of its address: only
// letters, digits, ".", "-" and "_" (anything else becomes one "_"), without the segment's
// own extension, never starting or ending with ".", "-" or "_", at most kMaxStem long.
QString stemFor(const WebAddress& address)
{
    QString name;
    bool gap = false;
    for (const char32_t c : address.lastSegment().toUcs4()) {
        if (!isNameChar(c)) {
            gap = true;
            continue;
        }
        if (gap && !name.isEmpty())
            name += QLatin1Char('_');
        gap = false;
        name += QChar(char16_t(c));
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name = trimmedName(trimmedName(name).left(kMaxStem));
    return name.isEmpty() ? QStringLiteral("file") : name;
}
} // namespace

const OutputFolder* PartLoader::partsFolder(QString* error)
{
    if (!m_partsOpened) {
        m_partsOpened = true;
        OutputFolder job;
        QString name;
        if (m_settings.jobFolder)
            m_settings.jobFolder->openFolder(m_settings.partsName, &m_parts, &m_folderError);
        else if (job.openParent(m_partsFolder, &name, &m_folderError))
            job.openFolder(name, &m_parts, &m_folderError);
    }
    if (!m_parts.isOpen()) {
        *error = m_folderError;
        return nullptr;
    }
    return &m_parts;
}

bool PartLoader::isIntact(const Known& known)
{
    const QString prefix = m_settings.partsName + QLatin1Char('/');
    QString error;
    const OutputFolder* parts = partsFolder(&error);
    OutputFolder::Status status;
    return parts && known.fileName.startsWith(prefix)
        && parts->status(known.fileName.mid(prefix.size()), &status, &error) && status.isFile
        && status.size == known.size;
}

bool PartLoader::openTemporary(Entry* entry)
{
    if (entry->file.isOpen())
        return true;
    QString error;
    const OutputFolder* parts = partsFolder(&error);
    if (!parts) {
        entry->stop = Outcome::NotWritten;
        entry->stopReason = QStringLiteral("Cannot make the folder %1: %2").arg(m_partsFolder, error);
        return false;
    }
    // Hidden and under a name of its own until it is whole: a part cut or failed half way
    // never shows under the name a page would use.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".quorvel-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        bool taken = false;
        if (parts->createNew(entry->file, name, &entry->identity, &taken, &error)) {
            entry->temporary = name;
            return true;
        }
        if (!taken)
            break;
    }
    entry->stop = Outcome::NotWritten;
    entry->stopReason = QStringLiteral("Cannot write in %1: %2").arg(m_partsFolder, error);
    return false;
}

bool PartLoader::nameFile(Entry* entry, const QString& extension, QString* reason)
{
    const QString stem = stemFor(entry->address);
    const QString first = stem + QLatin1Char('.') + extension;
    int number = m_nextNumber.value(first, 1);
    QString error;
    for (int tries = 0; tries < kMaxNameTries; ++tries, ++number) {
        const QString name = number == 1 ? first : QStringLiteral("%1-%2.%3").arg(stem).arg(number).arg(extension);
        bool taken = false;
        if (m_parts.renameNew(entry->temporary, name, &taken, &error)) {
            m_nextNumber.insert(first, number + 1);
            entry->temporary = name;
            return true;
        }
        if (!taken)
            break;
    }
    *reason = QStringLiteral("Cannot name the file for %1 in %2: %3").arg(first, m_partsFolder, error);
    return false;
}

void PartLoader::dropTemporary(Entry* entry)
{
    if (entry->file.isOpen())
        entry->file.close();
    if (!entry->temporary.isEmpty())
        m_parts.discardNew(entry->temporary, entry->identity);
    entry->temporary.clear();
}
