/*
 * Shows the bookmark file as a list and lets the user rename and delete its entries. m_marks holds
 * the bookmarks as last read, in row order, so one row number serves both the list and m_marks,
 * and refresh rebuilds the two together. A change passes the row along with the bookmark seen
 * there to the file object. After success or failure the file is read again, so the list follows
 * the file and is not patched by hand.
 */
#include "frmbookmarks.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs.h"

frmBookmarks::frmBookmarks(const QString& path, QWidget* parent)
    : QDialog(parent)
    , m_file(path)
{
    setObjectName(QStringLiteral("frmBookmarks"));
    setWindowTitle(QStringLiteral("Edit bookmarks"));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstBookmarks"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setUniformItemSizes(true);
    auto button = [this](const QString& caption, const char* name) {
        auto* cmd = new QPushButton(caption, this);
        cmd->setObjectName(QLatin1String(name));
        // A dialog presses an auto-default button on Enter, while Enter in the list is meant to
        // activate the row.
        cmd->setAutoDefault(false);
        return cmd;
    };
    m_cmdRename = button(QStringLiteral("Rename..."), "cmdRename");
    m_cmdDelete = button(QStringLiteral("Delete"), "cmdDelete");
    m_cmdClose = button(QStringLiteral("Close"), "cmdClose");

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_cmdRename);
    buttons->addWidget(m_cmdDelete);
    buttons->addStretch();
    buttons->addWidget(m_cmdClose);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(560, 320);

    connect(m_list, &QListWidget::itemSelectionChanged, this, &frmBookmarks::updateButtons);
    connect(m_list, &QListWidget::itemActivated, this, &frmBookmarks::renameSelected);
    connect(m_cmdRename, &QPushButton::clicked, this, &frmBookmarks::renameSelected);
    connect(m_cmdDelete, &QPushButton::clicked, this, &frmBookmarks::deleteSelected);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

QString frmBookmarks::rowText(const BookmarkFile::Bookmark& mark)
{
    const QString title = BookmarkFile::displayText(mark.title);
    const QString url = BookmarkFile::displayText(mark.url);
    // The stored strings are compared, not the display texts; a bookmark titled with its own
    // address shows it once.
    if (mark.title == mark.url)
        return url;
    return (title.trimmed().isEmpty() ? QStringLiteral("(no name)") : title) + QStringLiteral("  -  ") + url;
}

void frmBookmarks::refresh()
{
    // Taken before clear, which drops the current item. With row 2 of three rows deleted, two
    // remain and qMin(2, 1) selects the new last row.
    const int row = qMax(selectedRow(), 0);
    m_marks = m_file.read();
    m_list->clear();
    for (const BookmarkFile::Bookmark& mark : std::as_const(m_marks)) {
        auto* item = new QListWidgetItem(rowText(mark), m_list);
        item->setToolTip(BookmarkFile::displayText(mark.url));
    }
    if (!m_marks.isEmpty())
        m_list->setCurrentRow(qMin(row, int(m_marks.size()) - 1));
    updateButtons();
}

int frmBookmarks::selectedRow() const
{
    const QListWidgetItem* item = m_list->currentItem();
    // An item can stay current after it is deselected, so being current is not enough to count as
    // selected.
    return item && item->isSelected() ? m_list->row(item) : -1;
}

void frmBookmarks::updateButtons()
{
    const bool any = selectedRow() >= 0;
    m_cmdRename->setEnabled(any);
    m_cmdDelete->setEnabled(any);
}

void frmBookmarks::renameSelected()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_marks.size())
        return;
    // A copy, not a reference: refresh replaces m_marks, and rename must get the bookmark the
    // question was about.
    const BookmarkFile::Bookmark mark = m_marks.at(row);
    const QString title = Dialogs::askText(this, QStringLiteral("New name for ") + BookmarkFile::displayText(mark.url)
                                                     + QLatin1Char(':'),
                                           QStringLiteral("Rename bookmark"), mark.title);
    // Null stands for a cancelled question; an empty answer that is not null goes on to rename.
    if (title.isNull())
        return;
    QString error;
    if (!m_file.rename(row, mark, title, &error))
        failed(QStringLiteral("Cannot rename the bookmark"), error);
    else
        refresh();
}

void frmBookmarks::deleteSelected()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_marks.size())
        return;
    const BookmarkFile::Bookmark mark = m_marks.at(row);
    if (!Dialogs::askYesNo(QStringLiteral("Delete bookmark ") + BookmarkFile::displayText(mark.title) + QLatin1Char('?'),
                           QString(), Dialogs::Answer::No))
        return;
    QString error;
    if (!m_file.remove(row, mark, &error))
        failed(QStringLiteral("Cannot delete the bookmark"), error);
    else
        refresh();
}

void frmBookmarks::failed(const QString& action, const QString& reason)
{
    Dialogs::message(action + QStringLiteral(": ") + reason + QStringLiteral(" (") + m_file.path() + QLatin1Char(')'));
    // Listing again after a failure replaces rows that may no longer match the file.
    refresh();
}
