#pragma once

#include <QString>

// Keeps other programs' jobs out of a folder while this one writes there: an exclusive
// flock on a lock file in the folder, held until the lock is released or the program ends
// (a killed program holds nothing). Asking again for a folder this program holds already
// succeeds, so that the command line can take the folder before the job it runs does.
class FolderLock
{
public:
    // The lock file, hidden in the folder; it stays there, empty, when no one holds it.
    static const QString kFileName;

    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder (a path ending in "/"), never waiting: false, with the reason in
    // error, when another program holds it or the lock file cannot be made. The lock file
    // is made when missing, never through a symbolic link.
    bool acquire(const QString& folder, QString* error);
    // Gives the folder up; nothing when it was not held.
    void release();
    bool isHeld() const { return m_held; }

private:
    QString m_key; // the folder's device and inode, as this program's holds count them
    bool m_held = false;
};
