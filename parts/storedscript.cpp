/*
 * Finds the modules a stored script imports and works out what each import must say once they are
 * stored too. read keeps two lists in step, the imports and their resolved addresses, and
 * newValues walks both by the same index. It changes no script itself, but returns the new texts
 * by index.
 */
#include "storedscript.h"

#include "writtenaddress.h"

namespace {

QString importText(QByteArrayView js, const ScriptImports::Import& s)
{
    // An import holds only its place in the bytes, so js must be the same bytes that were read, or
    // the slice is wrong or out of range.
    return QString::fromUtf8(js.sliced(s.begin, s.length));
}

// A module import that names an address: relative with "/", "./" or "../", or absolute.
bool namesAddress(const QString& value)
{
    return value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1String("./"))
           || value.startsWith(QLatin1String("../")) || WrittenAddress::schemeLength(value) > 0;
}

} // namespace

bool StoredScript::isScript(const QByteArray& mediaType)
{
    return mediaType == "text/javascript" || mediaType == "application/javascript"
           || mediaType == "application/x-javascript" || mediaType == "text/ecmascript"
           || mediaType == "application/ecmascript";
}

StoredScript StoredScript::read(QByteArrayView js, const WebAddress& base, qsizetype cap)
{
    StoredScript script;
    script.base = base;
    script.imports = ScriptImports::read(js, cap).imports;
    for (const ScriptImports::Import& s : std::as_const(script.imports)) {
        const QString value = importText(js, s);
        // A bare name still appends an invalid address, so that index k means the same import in
        // both lists.
        script.addresses.append(namesAddress(value) ? base.resolved(value) : WebAddress());
    }
    return script;
}

QMap<qsizetype, QByteArray> StoredScript::newValues(QByteArrayView js, const QHash<QString, QString>& files,
                                                    qsizetype folderLength) const
{
    QMap<qsizetype, QByteArray> values;
    for (qsizetype k = 0; k < imports.size() && k < addresses.size(); ++k) {
        const WebAddress& a = addresses.at(k);
        if (!a.isValid())
            continue;
        const auto stored = files.constFind(a.normalForm());
        QString value;
        // The "./" is needed, since a module name without it would count as bare. With
        // folderLength 14, "quorvel_files/util.js" becomes "./util.js".
        if (stored != files.constEnd())
            value = QLatin1String("./") + stored->mid(folderLength); // beside the script
        else if (WrittenAddress::schemeLength(importText(js, imports.at(k))) <= 0)
            value = a.normalForm();
        else
            continue;
        values.insert(k, value.toUtf8());
    }
    return values;
}
