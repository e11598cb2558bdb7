#pragma once

#include <functional>

#include <QString>

class QWidget;

// The save dialog dlgFiles. It opens first in the download folder as it is at the
// first save of the run, then in the folder of the last file chosen in it.
class SaveDialog
{
public:
    static inline const QString kFilter = QStringLiteral("Web pages (*.htm *.html);;All files (*)");
    static inline const QString kCaption = QStringLiteral("Save As");
    static inline const QString kDefaultExtension = QStringLiteral("htm");

    QString initialDir() const { return m_initialDir; }

    // Asks for a file name; "" when cancelled. downloadDir is asked for only while
    // no folder has been fixed yet. A name without an extension gets ".htm"; the
    // name keeps its letter case, since Linux file names are case-sensitive.
    QString askFileName(QWidget* parent, const std::function<QString()>& downloadDir);

private:
    QString m_initialDir;
};
