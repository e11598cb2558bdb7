#include "unwritablefile.h"

#include <sqlite3.h>

#include <QFileInfo>

namespace {

// The state is the process's, as SQLite's list of file systems is.
struct Refusal {
    bool active = false;
    UnwritableFile::Refused refused = UnwritableFile::Refused::File;
    QString file;     // canonical path
    QString folder;   // canonical path
    int count = 0;
};
Refusal g_refusal;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim;

QString canonicalFolder(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

int shimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if (g_refusal.active && name) {
        const QString path = QString::fromUtf8(name);
        if (g_refusal.refused == UnwritableFile::Refused::File && (flags & SQLITE_OPEN_MAIN_DB)
            && QFileInfo(path).canonicalFilePath() == g_refusal.file && (flags & SQLITE_OPEN_READWRITE)) {
            // What the Unix file system does after open(O_RDWR) fails: the file is read only.
            ++g_refusal.count;
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        } else if (g_refusal.refused == UnwritableFile::Refused::Folder && (flags & SQLITE_OPEN_CREATE)
                   && !QFileInfo::exists(path) && canonicalFolder(path) == g_refusal.folder) {
            // What it says when a journal cannot be made in a folder that cannot be written.
            ++g_refusal.count;
            file->pMethods = nullptr;
            return SQLITE_READONLY_DIRECTORY;
        }
    }
    return g_real->xOpen(vfs, name, file, flags, outFlags);
}

} // namespace

UnwritableFile::UnwritableFile(const QString& path, Refused refused)
{
    Q_ASSERT(!g_refusal.active);
    if (!g_real) {
        g_real = sqlite3_vfs_find(nullptr);
        g_shim = *g_real;
        g_shim.zName = "quorvel_unwritable";
        g_shim.pNext = nullptr;
        g_shim.xOpen = shimOpen;
    }
    g_refusal.active = true;
    g_refusal.refused = refused;
    g_refusal.file = QFileInfo(path).canonicalFilePath();
    g_refusal.folder = canonicalFolder(path);
    g_refusal.count = 0;
    sqlite3_vfs_register(&g_shim, 1);
}

UnwritableFile::~UnwritableFile()
{
    // Connections opened meanwhile keep the shim, which from now on refuses nothing.
    g_refusal.active = false;
    sqlite3_vfs_register(g_real, 1);
}

int UnwritableFile::refusals() const
{
    return g_refusal.count;
}
