/*
 * Asks for a save name and remembers its folder for the next call; a cancelled or refused name
 * leaves that folder as it was.
 */
#include "savedialog.h"

#include <QFileInfo>

#include "dialogs.h"

QString SaveDialog::askFileName(QWidget* parent, const std::function<QString()>& downloadDir)
{
    if (m_initialDir.isEmpty() && downloadDir)
        m_initialDir = downloadDir();
    QString name = Dialogs::saveFileName(parent, kCaption, m_initialDir, kFilter);
    if (name.isEmpty())
        return QString();
    const QFileInfo info(name);
    if (info.fileName().isEmpty() || info.fileName() == QLatin1String("*.*"))
        return QString();
    // "page" becomes "page.htm", while "page.txt" and "page." stay as typed.
    if (info.suffix().isEmpty() && !name.endsWith(QLatin1Char('.')))
        name += QLatin1Char('.') + kDefaultExtension;
    m_initialDir = info.absolutePath(); // the next save starts where this one went
    return name;
}
