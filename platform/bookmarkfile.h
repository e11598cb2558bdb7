#pragma once

#include <QList>
#include <QString>

// The user's bookmarks, one "address<TAB>title" line each, in a file of the
// user's data folder so that they outlive the run. A line without a tab is an
// address that is its own title; blank lines are no bookmarks. Renaming and
// deleting rewrite one line and keep every other byte of the file as it was.
class BookmarkFile
{
public:
    struct Bookmark {
        QString url;
        QString title;
        bool operator==(const Bookmark& other) const { return url == other.url && title == other.title; }
    };

    // The most bytes of the file that are listed or edited: a larger file's bookmarks
    // past it are not listed, and it is not edited, so nothing past it can be lost.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    // The most characters of a title or address that displayText shows.
    static constexpr int kMaxShown = 200;

    explicit BookmarkFile(const QString& path);

    QString path() const { return m_path; }
    // The bookmarks in the order of their lines; none when the file cannot be read.
    QList<Bookmark> read() const;
    // Whether a bookmark has that address.
    bool contains(const QString& url) const;
    // Appends the page unless it is bookmarked already; false when the file cannot be written.
    bool add(const QString& url, const QString& title) const;

    // Gives bookmark index of read() the title (on one line; an empty title means the
    // address), provided that bookmark is still expected: the file may have changed since
    // it was listed. The address keeps its bytes. False with the reason in error, and then
    // the file is as it was.
    bool rename(int index, const Bookmark& expected, const QString& title, QString* error) const;
    // Deletes the line of bookmark index of read(), on the same terms.
    bool remove(int index, const Bookmark& expected, QString* error) const;

    // text for a list or a tooltip: control characters shown as U+FFFD, cut to
    // kMaxShown characters with an ellipsis.
    static QString displayText(const QString& text);

    static QString defaultPath();

private:
    // Renames bookmark index to *title, or deletes its line when title is null.
    bool edit(int index, const Bookmark& expected, const QString* title, QString* error) const;

    QString m_path;
};
