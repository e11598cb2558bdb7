/*
 * Loads the printing module when it is first asked for and hands out its table of functions.
 * load() tries the files that folders() leads to and keeps the table in g_functions, so later
 * calls return at once. A failure is not kept: the next call looks again.
 */
#include "printing.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace Printing {

namespace {

const Functions* g_functions = nullptr;
QString g_folder;

QStringList folders()
{
    if (!g_folder.isEmpty())
        return {g_folder};
    const QString own = QCoreApplication::applicationDirPath();
    // Beside the program in the build's run folder; where the install put it otherwise.
    return {own, QDir::cleanPath(own + QStringLiteral("/" QUORVEL_MODULE_FROM_BIN))};
}

} // namespace

const Functions* load(QString* error)
{
    if (g_functions)
        return g_functions;
    QStringList tried;
    QString why;
    for (const QString& folder : folders()) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(kModuleName);
        tried << path;
        if (!QFile::exists(path))
            continue;
        // Never unloaded: Qt Print Support keeps state of its own until the program ends.
        void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* reason = dlerror();
            why = QString::fromLocal8Bit(reason ? reason : "it cannot be loaded");
            // The first file that exists decides: when it fails to load, the remaining folder is
            // not tried.
            break;
        }
        const auto entry = reinterpret_cast<EntryPoint>(dlsym(module, kEntryPoint));
        const Functions* functions = entry ? entry() : nullptr;
        // The table is accepted only with all four functions set, so a caller need not test them
        // one by one.
        if (!functions || !functions->newPrinter || !functions->deletePrinter || !functions->setUp || !functions->print) {
            why = QStringLiteral("%1 is not the printing module of this program").arg(path);
            break;
        }
        g_functions = functions;
        return g_functions;
    }
    if (error) {
        *error = why.isEmpty() ? QStringLiteral("the printing module %1 is missing (looked for %2)")
                                     .arg(QLatin1String(kModuleName), tried.join(QStringLiteral(", ")))
                               : QStringLiteral("the printing module cannot be loaded: ") + why;
    }
    return nullptr;
}

void setModuleFolder(const QString& folder)
{
    g_folder = folder;
    // Makes the next load() search the new folder. A module loaded earlier stays in memory.
    g_functions = nullptr;
}

} // namespace Printing
