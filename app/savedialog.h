#pragma once

#include <functional>

#include <QString>

class QWidget;

// The save dialog dlgFiles. It opens first in the download folder as it is at the
// first save of the run, then in the folder of the last file chosen in it, with a name
// for the page proposed. It offers the page as it came, or complete: with its pictures
// and style sheets in a folder beside it.
class SaveDialog
{
public:
    static inline const QString kPageType = QStringLiteral("Web pages (*.htm *.html)");
    static inline const QString kCompleteType = QStringLiteral("Web page, complete (*.htm *.html)");
    static inline const QString kFilter = kPageType + QStringLiteral(";;") + kCompleteType + QStringLiteral(";;All files (*)");
    static inline const QString kCaption = QStringLiteral("Save As");
    static inline const QString kDefaultExtension = QStringLiteral("htm");
    // The longest name proposed, in characters before its extension.
    static constexpr int kMaxProposedName = 100;

    struct Choice {
        QString fileName; // "" when cancelled
        bool complete = false;
    };

    QString initialDir() const { return m_initialDir; }

    // A file name for the page titled title at address: the title, else the address's last
    // segment, else "page"; on one line, without "/", control characters or the letters
    // other systems refuse (\ : * ? " < > |), not hidden (no leading "."), at most
    // kMaxProposedName characters, and ending in ".htm" unless it ends in ".htm" or ".html".
    static QString proposedName(const QString& title, const QString& address);

    // Asks for a file name, proposing proposedName; "" when cancelled. downloadDir is asked
    // for only while no folder has been fixed yet. A name without an extension gets ".htm";
    // the name keeps its letter case, since Linux file names are case-sensitive.
    Choice ask(QWidget* parent, const std::function<QString()>& downloadDir, const QString& proposedName = QString());

private:
    QString m_initialDir;
};
