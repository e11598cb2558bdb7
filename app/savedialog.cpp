/*
 * Makes a file name to propose out of a page's title or address, and runs the save dialog that
 * gives back a path and whether the complete page is wanted. The two steps are separate: the
 * caller passes the proposed name to ask. The folder of the last accepted file stays in
 * m_initialDir and opens the next dialog.
 */
#include "savedialog.h"

#include <QFileInfo>

#include "dialogs.h"
#include "webaddress.h"

QString SaveDialog::proposedName(const QString& title, const QString& address)
{
    QString name = title.simplified();
    if (name.isEmpty())
        name = WebAddress::parse(address).lastSegment();
    // A refused character becomes a space instead of vanishing, so the words beside it stay apart:
    // "AC/DC: live" ends as "AC DC live" once the doubled space is folded.
    for (QChar& c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char(' ');
    }
    name = name.simplified();
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    const bool hasExtension = name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
                           || name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
    QString extension = QLatin1Char('.') + kDefaultExtension;
    // The extension is set aside before the cut: a title of 150 characters that ends in ".html"
    // keeps 100 characters and still gets its ".html".
    if (hasExtension) {
        extension = name.mid(name.lastIndexOf(QLatin1Char('.')));
        name.truncate(name.lastIndexOf(QLatin1Char('.')));
    }
    if (name.size() > kMaxProposedName) {
        name.truncate(kMaxProposedName);
        // The cut may fall inside a surrogate pair, and half of one is no character.
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("page");
    return name + extension;
}

SaveDialog::Choice SaveDialog::ask(QWidget* parent, const std::function<QString()>& downloadDir, const QString& proposedName)
{
    if (m_initialDir.isEmpty() && downloadDir)
        m_initialDir = downloadDir();
    QString type;
    QString name = Dialogs::saveFileAs(parent, kCaption, m_initialDir, proposedName, kFilter, &type);
    if (name.isEmpty())
        return {};
    const QFileInfo info(name);
    if (info.fileName().isEmpty() || info.fileName() == QLatin1String("*.*"))
        return {};
    // "report" becomes "report.htm", while "report." is kept as typed.
    if (info.suffix().isEmpty() && !name.endsWith(QLatin1Char('.')))
        name += QLatin1Char('.') + kDefaultExtension;
    m_initialDir = info.absolutePath(); // the next save starts where this one went
    return {name, type == kCompleteType};
}
