#pragma once

#include <QString>

// Makes the operating system's refusal to write a settings file happen for this process,
// the superuser too, without mode bits (which the superuser ignores) or a read-only mount.
// While it lives, every SQLite connection this process opens meets the refusal where a
// real one would come from: the file itself opens read-only (as a file of mode 0444 or
// on a read-only file system does), or the file opens for writing but its folder takes no
// new file, so the first write finds no place for its journal (a folder of mode 0555).
// Nothing the program under test does is told of it. One at a time.
class UnwritableFile
{
public:
    enum class Refused { File, Folder };

    UnwritableFile(const QString& path, Refused refused = Refused::File);
    ~UnwritableFile();
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // Opens of the file (Refused::File) or of new files in its folder (Refused::Folder)
    // refused so far.
    int refusals() const;
};
