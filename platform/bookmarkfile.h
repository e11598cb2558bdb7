#pragma once

#include <QList>
#include <QString>

// The user's bookmarks, one "address<TAB>title" line each, in a file of the
// user's data folder so that they outlive the run.
class BookmarkFile
{
public:
    struct Bookmark {
        QString url;
        QString title;
    };

    explicit BookmarkFile(const QString& path);

    QString path() const { return m_path; }
    QList<Bookmark> read() const;
    // Appends the page unless it is bookmarked already; false when the file cannot be written.
    bool add(const QString& url, const QString& title) const;

    static QString defaultPath();

private:
    QString m_path;
};
