#pragma once

#include <QString>

// The three local pages the main window shows: which settings field names each,
// the file looked for in the current folder, and the word its messages use.
struct LocalPage {
    QString field;
    QString defaultName;
    QString word;

    static LocalPage startup();
    static LocalPage databases();
    static LocalPage help();

    // The stored path when it names a non-empty file, else the delivered page (in
    // deliveredDir, which may be "") when that is one, else currentDir + defaultName
    // when that is one, else "".
    QString choosePath(const QString& stored, const QString& deliveredDir, const QString& currentDir) const;
    // The two-line message for a page that cannot be found.
    QString missingMessage() const;
};
