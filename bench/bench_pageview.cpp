// What the view costs for a page at the size limit: loads a page made here through the
// browser component (from a file, so the transfer's own limit applies) with pages shown,
// and prints the time and the peak of resident memory. One kind per run:
//   bench_pageview text|div|table|ul|b [MiB] [nesting]
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "eventwait.h"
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray("text");
    const qint64 size = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 64) * 1024 * 1024;
    const int nesting = argc > 3 ? QByteArray(argv[3]).toInt() : 1000000;

    QByteArray page;
    page.reserve(qsizetype(size));
    if (kind != "text") {
        const QByteArray open = kind == "table" ? QByteArray("<table><tr><td>") : "<" + kind + (kind == "ul" ? "><li>" : ">");
        for (int i = 0; i < nesting && page.size() + open.size() < size; ++i)
            page += open;
    }
    const QByteArray line = "A line of plain text on an oversized page, repeated to the limit.\n";
    while (page.size() + line.size() <= size)
        page += line;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        return 2;
    file.close();
    const qint64 bytes = page.size();
    page = QByteArray();

    Webster w;
    w.resize(1024, 768);
    w.show();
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
    std::printf("%s %lld bytes (nesting %d): state %d, cut %d, page characters %lld, loaded and laid out %lld ms, "
                "painted %lld ms, resident before %lld MiB, peak %lld MiB\n",
                kind.constData(), (long long)bytes, nesting, w.LoadState(), int(w.PageWasCut()),
                (long long)w.ContentLength(), (long long)loaded, (long long)shown, (long long)before / 1024,
                (long long)statusKiB("VmHWM:") / 1024);
    return 0;
}
