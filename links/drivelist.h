#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

// A drive list: the root paths of the mounted file systems. Choosing one emits
// driveChosen with its root path.
class DriveList : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveList(QWidget* parent = nullptr);

    // Rereads the mounted file systems, keeping the shown entry where it still exists.
    void refresh();
    // Shows the file system that holds path (the longest root that contains it),
    // without emitting driveChosen.
    void showDriveOf(const QString& path);

    // The root paths of the mounted file systems that are directories, sorted, "/" always among them.
    static QStringList mountedRoots();
    // Of roots, the longest one that contains path; "" when none does.
    static QString rootOf(const QString& path, const QStringList& roots);

Q_SIGNALS:
    void driveChosen(const QString& root);
};
