/*
 * Resolves what a stored style sheet references, then gives by index the new text of those
 * references that must change, with read filling the lists that newValues walks.
 */
#include "storedsheet.h"

#include "writtenaddress.h"

StoredSheet StoredSheet::read(QByteArrayView css, const WebAddress& base, qsizetype cap)
{
    StoredSheet sheet;
    sheet.base = base;
    sheet.references = StyleSheetReader::read(css, cap).references;
    for (const StyleSheetReader::Reference& ref : std::as_const(sheet.references))
        sheet.addresses.append(base.resolved(QString::fromUtf8(ref.value).trimmed()));
    return sheet;
}

QMap<qsizetype, QByteArray> StoredSheet::newValues(const QHash<QString, QString>& files, qsizetype folderLength) const
{
    QMap<qsizetype, QByteArray> values;
    for (qsizetype k = 0; k < references.size(); ++k) {
        // Safe to index because read appends one address per reference, valid or not.
        const WebAddress& a = addresses.at(k);
        if (!a.isValid())
            continue;
        const auto stored = files.constFind(a.normalForm());
        QString value;
        if (stored != files.constEnd())
            value = stored->mid(folderLength); // beside the sheet
        else if (WrittenAddress::schemeLength(QString::fromUtf8(references.at(k).value).trimmed()) <= 0)
            value = a.normalForm(); // relative to a site the folder is not
        else
            continue;
        // Added to a stored name and to an absolute address alike: "sprite.svg#icon" stored as
        // "quorvel_files/sprite.svg" becomes "sprite.svg#icon" again, so it still points at the
        // same element.
        if (a.hasFragment())
            value += QLatin1Char('#') + a.fragment();
        values.insert(k, value.toUtf8());
    }
    return values;
}
