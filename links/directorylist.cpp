/*
 * Shows one open directory as a flat, indented list and moves through the file system by
 * rebuilding it. Double-click, Enter and folder creation all end in setPath, which checks the
 * target, stores it in m_path and has fill() recreate the rows. Each row carries its full path as
 * item data, so navigation never parses the indented label.
 */
#include "directorylist.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

#include "dialogs.h"
#include "focuschain.h"

namespace {

constexpr int kPathRole = Qt::UserRole;

QString absoluteClean(const QString& path)
{
    // cleanPath works on the text alone: from /a/b, "../c" becomes /a/c, and symbolic links are
    // not resolved.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path.isEmpty() ? QStringLiteral(".") : path));
}

} // namespace

DirectoryList::DirectoryList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::openEntry);
    // If the working directory cannot be read, the list starts at the root instead.
    if (!setPath(QString()))
        setPath(QDir::rootPath());
}

bool DirectoryList::isReadableDirectory(const QString& path)
{
    const QFileInfo info(path);
    // On a directory, read permission lets names be listed and execute permission lets it be
    // entered, so both are required.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

bool DirectoryList::setPath(const QString& path)
{
    const QString target = absoluteClean(path);
    if (!isReadableDirectory(target))
        return false;
    const bool changed = target != m_path;
    m_path = target;
    // Runs even for an unchanged path, which rereads the subdirectories from disk; only the signal
    // depends on a change.
    fill();
    if (changed)
        Q_EMIT pathChanged(m_path);
    return true;
}

QString DirectoryList::selectedDirectory() const
{
    const QListWidgetItem* item = currentItem();
    return item ? item->data(kPathRole).toString() : m_path;
}

bool DirectoryList::createFolder(const QString& name, QString* error)
{
    const QString trimmed = name.trimmed();
    // A slash would reach into another directory, and a null character would cut the name short in
    // the C string given to mkdir.
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..")
        || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QChar(0))) {
        *error = QStringLiteral("\"") + name + QStringLiteral("\" is not a folder name");
        return false;
    }
    const QString path = QDir(selectedDirectory()).absoluteFilePath(trimmed);
    // mkdir also fails when the name already exists, so an existing folder is reported, not
    // opened. The umask narrows 0777.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        *error = QStringLiteral("Cannot create folder ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!setPath(path)) {
        *error = QStringLiteral("Directory ") + path + QStringLiteral(" cannot be read");
        return false;
    }
    return true;
}

void DirectoryList::fill()
{
    QStringList chain;   // the open directory and its parents, innermost first
    for (QDir dir(m_path);; ) {
        // Prepending leaves the root at index 0, so the index serves as depth: /usr/lib gives "/",
        // "/usr", "/usr/lib", indented 0, 2 and 4 spaces, with subdirectories at 6.
        chain.prepend(dir.absolutePath());
        if (dir.isRoot() || !dir.cdUp())
            break;
    }

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // Hidden directories are left out, as QDir::Hidden is not given.
    const QStringList subdirs =
        QDir(m_path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::LocaleAware);

    setUpdatesEnabled(false);
    clear();
    QListWidgetItem* open = nullptr;
    for (qsizetype depth = 0; depth < chain.size(); ++depth) {
        const QString& full = chain.at(depth);
        const QString name = depth == 0 ? full : QFileInfo(full).fileName();
        auto* item = new QListWidgetItem(openIcon, QString(2 * depth, u' ') + name, this);
        item->setData(kPathRole, full);
        open = item;
    }
    // The root already ends in a slash; adding another would give "//usr".
    const QString prefix = m_path.endsWith(u'/') ? m_path : m_path + u'/';
    const QString indent(2 * chain.size(), u' ');
    for (const QString& name : subdirs) {
        auto* item = new QListWidgetItem(closedIcon, indent + name, this);
        item->setData(kPathRole, prefix + name);
    }
    setCurrentItem(open);
    setUpdatesEnabled(true);
    scrollToItem(open);
}

void DirectoryList::openEntry(QListWidgetItem* item)
{
    if (!item)
        return;
    // The path is copied out first because a successful setPath clears the list and deletes item.
    const QString target = item->data(kPathRole).toString();
    if (!setPath(target))
        Dialogs::message(QStringLiteral("Directory ") + target + QStringLiteral(" cannot be read"));
}

void DirectoryList::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the highlighted entry, whatever the style does with it.
    if (FocusChain::isEnter(event)) {
        openEntry(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
