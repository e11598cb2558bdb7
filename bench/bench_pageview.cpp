// What the view costs for a page at the size limit: loads a page made here through the
// browser component (from a file, so the transfer's own limit applies) with pages shown,
// and prints the time and the peak of resident memory. One kind per run:
//   bench_pageview text|div|table|ul|b [MiB] [nesting]
// or a documentation page laid out as Sphinx does (menus, sidebar, a table of functions),
// its sections repeated to the size, with a large linked sheet beside it; "docs-bare" is the
// same page without its link, as the view showed every page before it read sheets:
//   bench_pageview docs|docs-bare [MiB]
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "eventwait.h"
#include "pageview.h"
#include "webster.h"

namespace {

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A sheet as large as a documentation theme's: most of its rules name classes the page
// does not use, some hide its menus, some colour and space what it shows.
QByteArray docsSheet()
{
    QByteArray css = ".mobile-nav, .menu-wrapper { display: none; }\n"
                     "div.related h3 { display: none; }\n"
                     "div.sphinxsidebar { float: left; width: 230px; margin-left: -100%; }\n"
                     "div.bodywrapper { margin: 0 0 0 230px; }\n"
                     "div.body h1 { color: #3776ab; font-size: 180%; }\n"
                     "a.headerlink { visibility: hidden; }\n"
                     "table.docutils td { padding: 1px 8px 1px 5px; border-bottom: 1px solid #aaa; }\n"
                     "code.xref, a code { font-weight: bold; color: #0072aa; background-color: #eeffcc; }\n"
                     "@media (max-width: 600px) { div.related { display: none; } }\n";
    for (int i = 0; i < 1500; ++i)
        css += "div.widget" + QByteArray::number(i) + " ul li.entry > a { color: #123456; margin: 0 0 " + QByteArray::number(i % 9)
               + "px 0; }\n";
    return css;
}

QByteArray docsPage(qint64 size, bool linked)
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Built-in Functions</title>";
    if (linked)
        page += "<link rel=\"stylesheet\" type=\"text/css\" href=\"theme.css\" />";
    page += "</head><body><div class=\"mobile-nav\"><div class=\"menu-wrapper\"><nav class=\"menu\"><ul>";
    for (int i = 0; i < 70; ++i)
        page += "<li><a class=\"reference internal\" href=\"#s" + QByteArray::number(i) + "\">Section " + QByteArray::number(i)
                + "</a></li>";
    page += "</ul></nav></div></div><div class=\"related\"><h3>Navigation</h3><ul><li><a href=\"index.html\">index</a></li></ul></div>"
            "<div class=\"document\"><div class=\"documentwrapper\"><div class=\"bodywrapper\"><div class=\"body\">"
            "<h1>Built-in Functions<a class=\"headerlink\" href=\"#b\">\xc2\xb6</a></h1>";
    const QByteArray end = "</div></div></div><div class=\"sphinxsidebar\"><ul><li><a href=\"#t\">Contents</a></li></ul></div></div>"
                           "</body></html>";
    for (int n = 0; page.size() + end.size() < size; ++n) {
        page += "<section id=\"f" + QByteArray::number(n) + "\"><h2>func" + QByteArray::number(n)
                + "()<a class=\"headerlink\" href=\"#f\">\xc2\xb6</a></h2><p>Return the value of the function for "
                  "<em>x</em>, as the manual explains at length in a sentence of ordinary size.</p>"
                  "<table class=\"docutils\"><tr><td><a href=\"#x\"><code class=\"xref\">x</code></a></td><td>the argument</td></tr>"
                  "</table></section>\n";
    }
    return page + end;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray("text");
    const qint64 size = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 64) * 1024 * 1024;
    const int nesting = argc > 3 ? QByteArray(argv[3]).toInt() : 1000000;

    const bool docs = kind.startsWith("docs");
    QByteArray page;
    page.reserve(qsizetype(size));
    if (docs) {
        page = docsPage(size, kind == "docs");
    } else if (kind != "text") {
        const QByteArray open = kind == "table" ? QByteArray("<table><tr><td>") : "<" + kind + (kind == "ul" ? "><li>" : ">");
        for (int i = 0; i < nesting && page.size() + open.size() < size; ++i)
            page += open;
    }
    const QByteArray line = "A line of plain text on an oversized page, repeated to the limit.\n";
    while (!docs && page.size() + line.size() <= size)
        page += line;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        return 2;
    file.close();
    QFile sheet(dir.filePath(QStringLiteral("theme.css")));
    if (!sheet.open(QIODevice::WriteOnly) || sheet.write(docsSheet()) < 0)
        return 2;
    sheet.close();
    const qint64 bytes = page.size();
    page = QByteArray();

    Webster w;
    w.resize(1024, 768);
    w.show();
    EventWait::Waiter styled;
    styled.wakeOn(w.view(), &PageView::stylesSettled);
    bool settled = false;
    QObject::connect(w.view(), &PageView::stylesSettled, [&settled] { settled = true; });
    const qint64 before = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    w.LoadURL(QStringLiteral("file://") + path, 0);
    EventWait::Waiter waiter;
    waiter.wakeOn(&w, &Webster::loadStateChanged);
    waiter.waitUntil([&] { return w.LoadState() == 0 || w.LoadState() >= 5; }, 600000);
    const qint64 loaded = clock.elapsed();
    QCoreApplication::processEvents(); // the paint the page's showing asked for
    const qint64 shown = clock.elapsed();
    // Shown once more with its sheets (at once for a page that links none).
    if (docs)
        styled.waitUntil([&] { return settled; }, 60000);
    const qint64 withSheets = clock.elapsed();
    std::printf("%s %lld bytes (nesting %d): state %d, cut %d, page characters %lld, loaded and laid out %lld ms, "
                "painted %lld ms, with its sheets %lld ms, resident before %lld MiB, peak %lld MiB\n",
                kind.constData(), (long long)bytes, nesting, w.LoadState(), int(w.PageWasCut()),
                (long long)w.ContentLength(), (long long)loaded, (long long)shown, (long long)withSheets, (long long)before / 1024,
                (long long)statusKiB("VmHWM:") / 1024);
    return 0;
}
