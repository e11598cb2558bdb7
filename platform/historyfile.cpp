/*
 * Keeps the history by reading and rewriting the file as a whole. read() loads a bounded number of
 * bytes and parse() walks their lines backwards, so the list comes out newest first; add() puts a
 * visit at its front, and write() stores what serialize() makes of it, oldest first again. field()
 * cleans text in both directions, so add() compares addresses in the form in which they are kept.
 */
#include "historyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "outputfile.h"
#include "paths.h"

namespace {

// One line's field: tabs and line breaks would split the line, other control characters
// have no place in an address or a title.
QString field(const QString& text, int maxChars)
{
    QString clean = text.left(maxChars);
    if (clean.size() < text.size() && !clean.isEmpty() && clean.back().isHighSurrogate())
        clean.chop(1); // never half a character
    for (QChar& c : clean) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return clean;
}

} // namespace

HistoryFile::HistoryFile(const QString& path)
    : m_path(path)
{
}

QString HistoryFile::defaultPath()
{
    const QString dir = Paths::dataDir();
    // The name is appended without a separator, so the folder must end in "/". An empty path makes
    // read() return nothing and write() fail.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("history.txt");
}

QList<HistoryFile::Visit> HistoryFile::read() const
{
    QFile file;
    QString error;
    // Never held up by a FIFO or a device put in its place.
    if (m_path.isEmpty() || !OutputFile::openForReading(file, m_path, &error))
        return {};
    QByteArray bytes = file.read(kMaxBytes);
    // A full buffer may end in the middle of a line. If the file is exactly this long and ends in
    // a line break, only that break is dropped.
    if (bytes.size() == kMaxBytes) {
        const qsizetype end = bytes.lastIndexOf('\n');
        bytes.truncate(end < 0 ? 0 : end); // a line cut at the bound is no line
    }
    return parse(bytes);
}

QList<HistoryFile::Visit> HistoryFile::parse(const QByteArray& bytes)
{
    QList<Visit> visits;
    QSet<QString> seen;
    const QList<QByteArray> lines = bytes.split('\n');
    // Oldest first in the file.
    for (qsizetype i = lines.size() - 1; i >= 0 && visits.size() < kMaxVisits; --i) {
        const QList<QByteArray> parts = lines.at(i).split('\t');
        // This also skips the empty piece that split() leaves after the last line break.
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const qint64 seconds = parts.at(0).toLongLong(&ok);
        const QString url = field(QString::fromUtf8(parts.at(1)), kMaxAddress + 1);
        if (!ok || seconds < 0 || url.trimmed().isEmpty() || url.size() > kMaxAddress || seen.contains(url))
            continue;
        // The walk starts at the newest line, so the first one met for an address is its latest
        // visit and older ones are skipped.
        seen.insert(url);
        visits.append({url, field(QString::fromUtf8(parts.at(2)), kMaxTitle), seconds});
    }
    return visits;
}

QByteArray HistoryFile::serialize(const QList<Visit>& newestFirst)
{
    QList<QByteArray> lines;
    qint64 size = 0;
    for (const Visit& v : newestFirst) {
        // A negative time is stored as 0, because parse() would skip the line otherwise.
        const QByteArray line = QByteArray::number(qMax<qint64>(0, v.seconds)) + '\t'
            + field(v.url, kMaxAddress).toUtf8() + '\t' + field(v.title, kMaxTitle).toUtf8() + '\n';
        // Stops at the first line that does not fit instead of trying shorter, older ones, so the
        // visits kept are the newest without a gap.
        if (lines.size() >= kMaxVisits || size + line.size() > kMaxBytes)
            break;
        size += line.size();
        lines.prepend(line);
    }
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray& line : lines)
        bytes += line;
    return bytes;
}

bool HistoryFile::add(const Visit& visit, QString* error) const
{
    const QString url = field(visit.url, kMaxAddress + 1);
    if (url.isEmpty() || url.size() > kMaxAddress)
        return true; // an address too long to keep is not kept
    QList<Visit> visits = read();
    // A page visited again moves to the front instead of taking up a second line.
    visits.removeIf([&url](const Visit& v) { return v.url == url; });
    visits.prepend({url, field(visit.title, kMaxTitle), visit.seconds});
    return write(visits, error);
}

bool HistoryFile::forget(QString* error) const
{
    // An empty list serializes to no bytes, so the file is replaced by an empty one, not deleted.
    return write({}, error);
}

bool HistoryFile::write(const QList<Visit>& newestFirst, QString* error) const
{
    // This reason stands when there is no path; otherwise replace() is given the string for its
    // own.
    QString reason = QStringLiteral("no data folder");
    if (!m_path.isEmpty()) {
        // The data folder may not exist yet when the first visit is written.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (OutputFile::replace(m_path, serialize(newestFirst), nullptr, &reason, 0600))
            return true;
    }
    if (error)
        *error = reason;
    return false;
}
