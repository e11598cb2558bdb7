#include "bookmarkfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "paths.h"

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
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return marks;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        marks.append(tab < 0 ? Bookmark{line, line} : Bookmark{line.left(tab), line.mid(tab + 1)});
    }
    return marks;
}

bool BookmarkFile::add(const QString& url, const QString& title) const
{
    if (m_path.isEmpty() || url.isEmpty())
        return false;
    for (const Bookmark& b : read()) {
        if (b.url == url)
            return true;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (!file.open(QIODevice::Append))
        return false;
    // Tabs and line breaks would split the entry.
    QString cleanTitle = title.simplified();
    QString cleanUrl = url;
    cleanUrl.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QByteArray line = (cleanUrl + QLatin1Char('\t') + cleanTitle + QLatin1Char('\n')).toUtf8();
    return file.write(line) == line.size();
}
