#include "bookmarkfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "outputfile.h"
#include "paths.h"

namespace {

// One bookmark's line: where it lies in the file's bytes, without its line end.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    BookmarkFile::Bookmark mark;
};

BookmarkFile::Bookmark parse(const QByteArray& raw)
{
    const QString line = QString::fromUtf8(raw).trimmed();
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    return tab < 0 ? BookmarkFile::Bookmark{line, line} : BookmarkFile::Bookmark{line.left(tab), line.mid(tab + 1)};
}

// The lines of bytes that hold a bookmark, in order. read() and the edits share it, so
// that an index means the same line to both.
QList<Line> bookmarkLines(const QByteArray& bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray raw = bytes.mid(start, end - start);
        if (!QString::fromUtf8(raw).trimmed().isEmpty())
            lines.append({start, end - start, parse(raw)});
        start = end + 1;
    }
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// At most kMaxBytes + 1 bytes of the file, so that a caller sees one that is too large;
// a FIFO or a device in its place never holds the window.
bool readBounded(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file;
    if (!OutputFile::openForReading(file, path, error))
        return false;
    *bytes = file.read(BookmarkFile::kMaxBytes + 1);
    return true;
}

} // namespace

BookmarkFile::BookmarkFile(const QString& path)
    : m_path(path)
{
}

QString BookmarkFile::defaultPath()
{
    const QString dir = Paths::dataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("bookmarks.txt");
}

QList<BookmarkFile::Bookmark> BookmarkFile::read() const
{
    QList<Bookmark> marks;
    QByteArray bytes;
    QString error;
    if (!readBounded(m_path, &bytes, &error))
        return marks;
    if (bytes.size() > kMaxBytes) {
        // A line cut at the limit is not a bookmark that was written.
        bytes.truncate(kMaxBytes);
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    }
    for (const Line& line : bookmarkLines(bytes))
        marks.append(line.mark);
    return marks;
}

bool BookmarkFile::contains(const QString& url) const
{
    for (const Bookmark& b : read()) {
        if (b.url == url)
            return true;
    }
    return false;
}

bool BookmarkFile::add(const QString& url, const QString& title) const
{
    if (m_path.isEmpty() || url.isEmpty())
        return false;
    if (contains(url))
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file;
    QString error;
    if (!OutputFile::openForAppending(file, m_path, &error))
        return false;
    // Tabs and line breaks would split the entry.
    QString cleanTitle = title.simplified();
    QString cleanUrl = url;
    cleanUrl.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QByteArray line = (cleanUrl + QLatin1Char('\t') + cleanTitle + QLatin1Char('\n')).toUtf8();
    return OutputFile::write(file, line, &error) && OutputFile::finish(file, &error);
}

bool BookmarkFile::rename(int index, const Bookmark& expected, const QString& title, QString* error) const
{
    return edit(index, expected, &title, error);
}

bool BookmarkFile::remove(int index, const Bookmark& expected, QString* error) const
{
    return edit(index, expected, nullptr, error);
}

bool BookmarkFile::edit(int index, const Bookmark& expected, const QString* title, QString* error) const
{
    QByteArray bytes;
    if (!readBounded(m_path, &bytes, error))
        return false;
    if (bytes.size() > kMaxBytes) {
        *error = QStringLiteral("the file is larger than %1 MiB").arg(kMaxBytes / (1024 * 1024));
        return false;
    }
    const QList<Line> lines = bookmarkLines(bytes);
    if (index < 0 || index >= lines.size() || !(lines.at(index).mark == expected)) {
        *error = QStringLiteral("the file has changed since the list was read");
        return false;
    }
    const Line& line = lines.at(index);
    if (title) {
        // Blanks around the line and the address's own bytes stay as they were, so that
        // an address that is not valid UTF-8 is not changed by renaming it.
        const QByteArray raw = bytes.mid(line.start, line.length);
        qsizetype from = 0;
        while (from < raw.size() && isBlank(raw.at(from)))
            ++from;
        qsizetype to = raw.size();
        while (to > from && isBlank(raw.at(to - 1)))
            --to;
        qsizetype tab = raw.indexOf('\t', from);
        if (tab < 0 || tab > to)
            tab = to;
        const QString clean = title->simplified();
        const QByteArray newLine = raw.left(tab) + '\t' + (clean.isEmpty() ? expected.url : clean).toUtf8()
                                   + raw.mid(to);
        bytes.replace(line.start, line.length, newLine);
    } else {
        const qsizetype end = line.start + line.length;
        bytes.remove(line.start, end < bytes.size() ? line.length + 1 : line.length);
    }
    return OutputFile::replace(m_path, bytes, nullptr, error);
}

QString BookmarkFile::displayText(const QString& text)
{
    QString shown = text.left(kMaxShown + 1);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar::ReplacementCharacter;
    }
    if (shown.size() > kMaxShown) {
        shown.truncate(kMaxShown);
        // A lone half of a surrogate pair would show as garbage.
        if (shown.back().isHighSurrogate())
            shown.chop(1);
        shown += QChar(0x2026);
    }
    return shown;
}
