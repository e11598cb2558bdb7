// What showing a page costs beside Qt's bare view: for each page named, the time from
// LoadURL of its file to DocumentChanged through the browser component, and the time
// of a bare QTextBrowser::setHtml of the same text, each until the whole page is laid
// out and its first screen painted; then their ratio, and the totals
// of the whole list. Run it offscreen on a Release build:
//   bench_view FILE...      (or: find DIR -name '*.html' | xargs bench_view)
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>

#include "htmltext.h"
#include "pageview.h"
#include "webster.h"

namespace {

// The best of a few runs: the machine may be busy.
constexpr int kRuns = 3;

double componentSeconds(Webster& w, const QString& address)
{
    double best = -1;
    for (int run = 0; run < kRuns; ++run) {
        QEventLoop shown;
        const auto connection = QObject::connect(&w, &Webster::DocumentChanged, &shown, &QEventLoop::quit);
        // What the last page left to do (a repaint it asked for) is not this page's cost.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        w.LoadURL(address, 0);
        shown.exec();
        // Qt lays a long document out a piece at a time; the page count needs all of it.
        // Then the page is painted, as the window shows it.
        w.view()->document()->pageCount();
        w.view()->viewport()->repaint();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

double bareSeconds(QTextBrowser& view, const QString& text)
{
    double best = -1;
    for (int run = 0; run < kRuns; ++run) {
        // Like the component, the view replaces the page it shows.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        view.setHtml(text);
        view.document()->pageCount();
        view.viewport()->repaint();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_view FILE...\n");
        return 1;
    }
    Webster w;
    w.resize(1024, 768);
    w.show();
    QTextBrowser bare;
    bare.resize(1024, 768);
    bare.show();

    double componentTotal = 0;
    double bareTotal = 0;
    double worst = 0;
    int pages = 0;
    std::printf("%10s %10s %7s  %s\n", "component", "bare", "ratio", "page");
    for (int i = 1; i < argc; ++i) {
        const QString path = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            continue;
        }
        const QString text = HtmlText::decodePage(file.readAll(), QByteArray());
        const double component = componentSeconds(w, QStringLiteral("file://") + path);
        const double plain = bareSeconds(bare, text);
        const double ratio = plain > 0 ? component / plain : 0;
        std::printf("%9.3fs %9.3fs %7.2f  %s\n", component, plain, ratio, argv[i]);
        componentTotal += component;
        bareTotal += plain;
        worst = std::max(worst, ratio);
        ++pages;
    }
    std::printf("%9.3fs %9.3fs %7.2f  total of %d pages (worst page %.2f)\n", componentTotal, bareTotal,
                bareTotal > 0 ? componentTotal / bareTotal : 0, pages, worst);
    return 0;
}
