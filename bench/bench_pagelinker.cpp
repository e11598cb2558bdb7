// Times PageLinker::link and prints megabytes per second. Without arguments, on generated
// pages; with files named, on those pages as one job whose pages link to each other: each
// file's address is "https://docs.python.org/3.11/" and its path below the folder all the
// files share, its stored name quorvelN.htm in the order given. A megabyte here is 10^6
// bytes of page.
//   bench_pagelinker $(find /usr/share/doc/python3.11/html -name '*.html' | head -200)

#include <algorithm>
#include <cstdio>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include "pagelinker.h"

namespace {

const QString kSite = QStringLiteral("https://docs.python.org/3.11/");

struct Page {
    QString address;
    QString file;
    QByteArray body;
};

// The best of rounds passes over all pages, and what one pass gives.
void run(const char* name, const PageLinker& linker, const QList<Page>& pages, int rounds)
{
    qint64 best = -1;
    qint64 bytes = 0;
    qint64 written = 0;
    qint64 local = 0;
    for (int round = 0; round < rounds; ++round) {
        bytes = written = local = 0;
        qint64 ns = 0;
        for (const Page& page : pages) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray linked = linker.link(page.body, page.address, page.file);
            ns += timer.nsecsElapsed();
            bytes += page.body.size();
            written += linked.size();
            local += linked.count("quorvel") - page.body.count("quorvel");
        }
        best = best < 0 ? ns : std::min(best, ns);
    }
    const double seconds = double(best) / 1e9;
    const double megabytes = double(bytes) / 1e6;
    std::printf("%-24s %6lld pages %8.2f MB -> %8.2f MB %8lld local %9.1f ms %8.1f MB/s\n", name,
                static_cast<long long>(pages.size()), megabytes, double(written) / 1e6, static_cast<long long>(local),
                seconds * 1e3, megabytes / seconds);
}

// About 5 MB with 200,000 links, one in 200 to a page of the job.
void generated()
{
    PageLinker linker;
    for (int k = 0; k < 1000; ++k)
        linker.addPage(QStringLiteral("http://server/dir/p%1.htm").arg(k * 200), QStringLiteral("quorvel%1.htm").arg(k + 1));
    Page page{QStringLiteral("http://server/dir/page.htm"), QStringLiteral("quorvel0.htm"), QByteArray()};
    for (int k = 0; k < 200'000; ++k)
        page.body += "<a href=\"p" + QByteArray::number(k) + ".htm\">x</a>\n";
    run("5 MB, 200,000 links", linker, {page}, 3);

    // The same length of ordinary text with a link now and then.
    Page text{page.address, page.file, QByteArray()};
    while (text.body.size() < page.body.size())
        text.body += "<p class=\"t\">Lorem ipsum dolor sit amet, <a href=\"p1.htm#x\">consectetur</a> adipiscing elit, "
                     "sed do eiusmod tempor incididunt ut labore et dolore &amp; magna aliqua.</p>\r\n";
    run("5 MB of text", linker, {text}, 3);
}

// The folder every path lies in.
QString commonFolder(const QStringList& paths)
{
    QString folder = QFileInfo(paths.front()).absolutePath();
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        while (!absolute.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')))
            folder = QFileInfo(folder).path();
    }
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("PageLinker::link, best of 3 rounds\n");
        generated();
        return 0;
    }
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths.append(QString::fromLocal8Bit(argv[i]));
    const QDir root(commonFolder(paths));
    PageLinker linker;
    QList<Page> pages;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            continue;
        }
        Page page{kSite + root.relativeFilePath(QFileInfo(path).absoluteFilePath()),
                  QStringLiteral("quorvel%1.htm").arg(pages.size()), file.readAll()};
        linker.addPage(page.address, page.file);
        pages.append(page);
    }
    std::printf("PageLinker::link, best of 10 rounds, pages under %s\n", qPrintable(root.path()));
    run("files", linker, pages, 10);
    return 0;
}
