/*
 * Lists the mounted roots in a combo box and finds the longest root that holds a given path.
 * Selection moves made by refresh() and showDriveOf() run with signals blocked, while driveChosen
 * hangs on activated, which Qt emits only for a user's choice.
 */
#include "drivelist.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
    refresh();
    connect(this, &QComboBox::activated, this, [this](int index) { Q_EMIT driveChosen(itemText(index)); });
}

QStringList DriveList::mountedRoots()
{
    QStringList roots{QDir::rootPath()};
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        const QString root = volume.rootPath();
        // Files bind-mounted into a container are mounts too, but not drives.
        if (volume.isValid() && QFileInfo(root).isDir() && !roots.contains(root))
            roots.append(root);
    }
    roots.sort();
    return roots;
}

QString DriveList::rootOf(const QString& path, const QStringList& roots)
{
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString& root : roots) {
        // The added slash keeps "/mnt/a" from claiming "/mnt/ab/c". The root "/" is tested apart,
        // since "//" would start no clean path.
        const bool contains = root == QDir::rootPath() || clean == root || clean.startsWith(root + u'/');
        if (contains && root.size() > best.size())
            best = root;
    }
    return best;
}

void DriveList::refresh()
{
    const QString shown = currentText();
    const QSignalBlocker blocker(this);
    clear();
    addItems(mountedRoots());
    // When the old entry is gone, findText gives -1 and the first root stays shown.
    const int index = findText(shown);
    if (index >= 0)
        setCurrentIndex(index);
}

void DriveList::showDriveOf(const QString& path)
{
    QStringList roots;
    for (int i = 0; i < count(); ++i)
        roots.append(itemText(i));
    const int index = findText(rootOf(path, roots));
    if (index >= 0) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
}
