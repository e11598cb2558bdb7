#include "backgroundindexer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "repeatedlines.h"
#include "searchindex.h"

namespace BackgroundIndexer {

namespace {

// One thread: two runs at once would only wait for each other's transaction.
QThreadPool* pool()
{
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return threads;
}

// A job's log stays readable when many pages cannot be read.
constexpr qsizetype kMaxLines = 20;

} // namespace

QStringList indexNow(const QStringList& paths, const QString& databasePath)
{
    QStringList lines;
    RepeatedLines repeated(kMaxLines);
    const SearchIndex::Log log = [&](const QString& line) {
        if (repeated.admit(QStringLiteral("not indexed")))
            lines.append(line);
    };
    SearchIndex index;
    QString error;
    const QString database = databasePath.isEmpty() ? SearchIndex::defaultPath() : databasePath;
    if (!index.open(database, &error))
        return {QStringLiteral("Search index not updated: %1").arg(error)};
    for (const QString& path : paths) {
        SearchIndex::Counts counts;
        const bool ok = QFileInfo(path).isDir() ? index.addJobFolder(path, log, &counts, &error)
                                                : index.addLinksFile(path, log, &counts, &error);
        if (!ok) {
            log(QStringLiteral("Search index not updated: %1").arg(error));
            // A database that cannot be written fails the same way for every path.
            if (error.startsWith(QLatin1String("The search index")))
                break;
        }
    }
    return lines + repeated.endings();
}

void start(const QStringList& paths, QObject* context, Log log, const QString& databasePath)
{
    QPointer<QObject> guard(context);
    pool()->start([paths, guard, log = std::move(log), databasePath] {
        const QStringList lines = indexNow(paths, databasePath);
        QCoreApplication* app = QCoreApplication::instance();
        if (lines.isEmpty() || !app || !log)
            return;
        // Checked on the context's own thread, where it would be deleted.
        QMetaObject::invokeMethod(app, [guard, log, lines] {
            if (!guard)
                return;
            for (const QString& line : lines)
                log(line);
        }, Qt::QueuedConnection);
    });
}

void waitForAll()
{
    pool()->waitForDone();
}

} // namespace BackgroundIndexer
