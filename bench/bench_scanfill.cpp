// Times a scan of a generated page of 100,000 links, with the site's filters, and the
// filling of the real links list, including its first paint. Runs offscreen unless a
// platform is chosen.

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTemporaryDir>

#include "frmlinks.h"
#include "pagescan.h"
#include "recordset.h"
#include "settingsstore.h"

namespace {

// The host is the one that the site record and the three filters added in main name, and the
// page's root-relative links resolve against it.
const QString pageUrl = QStringLiteral("http://bench.example/dir/index.html");

QString generatedPage(int links)
{
    QString page;
    // A link takes at most 71 characters while its number has five digits, so 90 a link leaves
    // room and the appends need not reallocate.
    page.reserve(qsizetype(links) * 90);
    for (int i = 0; i < links; ++i) {
        // One link in ten goes to an advertising folder, which the filters drop.
        const QString folder = i % 10 == 0 ? QStringLiteral("ads") : QStringLiteral("s");
        // The first arg fills %1 with the folder, the second fills both places of %2: i = 20 gives
        // /ads/p20.html with the caption number 20, i = 21 gives /s/p21.html.
        page += QStringLiteral("<li><a href=\"/%1/p%2.html?r=1\">Page <b>%2</b> &raquo;</a></li>\r\n").arg(folder).arg(i);
    }
    return page;
}

// The two values are set between AddNew, which begins the record, and Update, which ends it. The
// site goes into "url" as the same text that main stores as the site's "value".
void addFilter(SettingsStore& store, const QString& site, const QString& substring)
{
    store.substrings().AddNew();
    store.substrings().SetValue(QStringLiteral("value"), substring);
    store.substrings().SetValue(QStringLiteral("url"), site);
    store.substrings().Update();
}

} // namespace

int main(int argc, char* argv[])
{
    // QApplication picks its platform when it is constructed, so the variable has to be set before
    // that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("quorvel.mdb"));
    // The benchmark adds records, so it works on a copy in the temporary folder and the delivered
    // database stays as it was.
    if (!QFile::copy(QStringLiteral(QUORVEL_DELIVERED_DB), db)) {
        std::fprintf(stderr, "cannot copy the delivered database %s\n", QUORVEL_DELIVERED_DB);
        return 1;
    }
    // QFile::copy carries the permissions over, so a read-only original would give a copy that the
    // store could not write to.
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    SettingsStore store;
    store.open(db);
    store.sites().AddNew();
    store.sites().SetValue(QStringLiteral("value"), QStringLiteral("bench.example"));
    store.sites().Update();
    addFilter(store, QStringLiteral("bench.example"), QStringLiteral("/ads/"));
    // Neither this substring nor the next occurs in a generated address; of the three, only
    // "/ads/" matches, in 10,000 of the 100,000 links.
    addFilter(store, QStringLiteral("bench.example"), QStringLiteral("doubleclick"));
    addFilter(store, QStringLiteral("bench.example"), QStringLiteral("tracker"));

    constexpr int links = 100'000;
    const QString page = generatedPage(links);
    frmLinks window(store);
    window.show();
    // Handles the events of the first showing now, so that they are not counted in the first
    // round.
    QCoreApplication::processEvents();

    constexpr int rounds = 3;
    qint64 bestScan = -1;
    qint64 bestFill = -1;
    PageScan scan;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The timer is already running, so clearing the previous round's rows counts towards the
        // scan.
        window.clearRows();
        scan = ScanPage(page, pageUrl, store);
        const qint64 scanned = timer.nsecsElapsed();
        window.setRows(scan.rows);
        window.scrollToTop();
        // repaint paints at once instead of waiting for the event loop; the events still queued
        // are then handled inside the timed part too.
        window.linksList()->repaint();
        QCoreApplication::processEvents();
        const qint64 filled = timer.nsecsElapsed() - scanned;
        bestScan = bestScan < 0 ? scanned : std::min(bestScan, scanned);
        bestFill = bestFill < 0 ? filled : std::min(bestFill, filled);
    }

    std::printf("Scan and fill of a page of %d links (%.2f MB), best of %d rounds\n", links,
                double(page.size()) / 1e6, rounds);
    std::printf("  scan (Parse, filters, rows) %9.1f ms   %d links, %lld rows kept\n", double(bestScan) / 1e6,
                scan.linkCount, static_cast<long long>(scan.rows.size()));
    std::printf("  fill of the links list      %9.1f ms   %d rows shown\n", double(bestFill) / 1e6, window.rowCount());
    // The two best times may come from different rounds, so this sum can be lower than any single
    // round took.
    std::printf("  together                    %9.1f ms\n", double(bestScan + bestFill) / 1e6);

    // Removing a Shift+click range of half the rows.
    QListWidget* list = window.linksList();
    const int before = list->count();
    const int half = before / 2;
    // Both ends of the selection are inclusive, hence the - 1: with 90,000 rows, half is 45,000
    // and rows 22,500 to 67,499 are selected. Selecting is done before the timer starts.
    list->selectionModel()->select(QItemSelection(list->model()->index(half / 2, 0), list->model()->index(half / 2 + half - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect);
    QElapsedTimer timer;
    timer.start();
    window.RemoveSelectedLinks();
    QCoreApplication::processEvents();
    std::printf("  removal of a selected range %9.1f ms   %d of %d rows left\n", double(timer.nsecsElapsed()) / 1e6,
                window.rowCount(), before);
    store.close();
    return 0;
}
