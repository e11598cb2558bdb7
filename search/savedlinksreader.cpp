/*
 * Splits the text into lines with their byte offsets, then walks them once, looking for a dash
 * line followed by a readable date and time and an empty line. From there it takes comments up to
 * the second dash line and rows up to an empty or dash line, and goes on after the block. The
 * offsets let a caller seek straight to a block in the file.
 */
#include "savedlinksreader.h"

namespace SavedLinksReader {

namespace {

bool isDashLine(QByteArrayView line)
{
    return line.size() == 39 && line.count('-') == 39;
}

// The lines of text from from, each without its line end, with where each starts.
struct Line {
    qint64 start = 0;
    QByteArrayView text;
};

// The views point into text, which must outlive the list. A final line end starts no further line:
// "a\r\nb\n" gives "a" at 0 and "b" at 3.
QList<Line> linesOf(const QByteArray& text)
{
    QList<Line> lines;
    qint64 at = 0;
    while (at < text.size()) {
        qint64 end = text.indexOf('\n', at);
        const qint64 next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        qint64 stop = end;
        if (stop > at && text.at(stop - 1) == '\r')
            --stop;
        lines.append({at, QByteArrayView(text).sliced(at, stop - at)});
        at = next;
    }
    return lines;
}

// A row: the address up to its first space, then the run of " -" (or " --- ") and the caption.
void readRow(const QString& row, Block* block)
{
    // Either branch appends to both lists, so a caption keeps the index of its address.
    const qsizetype space = row.indexOf(QLatin1Char(' '));
    if (space < 0) {
        block->addresses.append(row);
        block->captions.append(QString());
        return;
    }
    qsizetype at = space;
    while (at < row.size() && (row.at(at) == QLatin1Char(' ') || row.at(at) == QLatin1Char('-')))
        ++at;
    block->addresses.append(row.left(space));
    block->captions.append(row.mid(at));
}

} // namespace

QList<Block> read(const QByteArray& text, qsizetype maxBlocks)
{
    QList<Block> blocks;
    const QList<Line> lines = linesOf(text);
    for (qsizetype i = 0; i + 4 < lines.size() && blocks.size() < maxBlocks; ++i) {
        if (!isDashLine(lines.at(i).text))
            continue;
        const QString date = QString::fromUtf8(lines.at(i + 1).text);
        const QString time = QString::fromUtf8(lines.at(i + 2).text);
        const QDateTime written = QDateTime::fromString(date + QLatin1Char(' ') + time, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
        // A dash line without this heading is passed over alone, and the search resumes on the
        // line after it.
        if (!written.isValid() || !lines.at(i + 3).text.isEmpty())
            continue;
        Block block;
        block.offset = lines.at(i).start;
        block.written = written;
        block.heading = date + QLatin1Char(' ') + time;
        qsizetype k = i + 4;
        QStringList comments;
        while (k < lines.size() && !isDashLine(lines.at(k).text))
            comments.append(QString::fromUtf8(lines.at(k++).text));
        // Without a second dash line the block is dropped and reading ends, with the earlier
        // blocks still returned.
        if (k >= lines.size())
            break;
        block.comments = comments.join(QLatin1Char('\n'));
        ++k;
        while (k < lines.size() && !lines.at(k).text.isEmpty() && !isDashLine(lines.at(k).text))
            readRow(QString::fromUtf8(lines.at(k++).text), &block);
        // The empty lines after the rows count towards the block's length.
        while (k < lines.size() && lines.at(k).text.isEmpty())
            ++k;
        const qint64 end = k < lines.size() ? lines.at(k).start : text.size();
        block.length = end - block.offset;
        blocks.append(block);
        // The loop's own ++i then lands on line k, where the next block may start.
        i = k - 1;
    }
    return blocks;
}

} // namespace SavedLinksReader
