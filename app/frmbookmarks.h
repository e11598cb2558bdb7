#pragma once

#include <QDialog>
#include <QList>

#include "bookmarkfile.h"

class QListWidget;
class QPushButton;

// The "Edit bookmarks" dialog: the bookmarks of a file in a list, with Rename...,
// Delete and Close. Each change is written to the file at once; Escape closes it.
class frmBookmarks : public QDialog
{
    Q_OBJECT

public:
    explicit frmBookmarks(const QString& path, QWidget* parent = nullptr);

    // Lists the file's bookmarks again, keeping the selected row where there is one.
    void refresh();
    // Asks for a new name for the selected bookmark (the box starts with the present one)
    // and stores it; a cancelled question changes nothing.
    void renameSelected();
    // Asks whether to delete the selected bookmark (No by default) and deletes it.
    void deleteSelected();

    QListWidget* list() const { return m_list; }
    // The text a list row shows for a bookmark: its title and address, made safe to show.
    static QString rowText(const BookmarkFile::Bookmark& mark);

private:
    int selectedRow() const;
    // After a failed change: says why and lists the file again.
    void failed(const QString& action, const QString& reason);
    void updateButtons();

    BookmarkFile m_file;
    QList<BookmarkFile::Bookmark> m_marks;
    QListWidget* m_list = nullptr;
    QPushButton* m_cmdRename = nullptr;
    QPushButton* m_cmdDelete = nullptr;
    QPushButton* m_cmdClose = nullptr;
};
