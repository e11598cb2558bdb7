// Times Parse on generated pages and prints characters and links per second.
// A megabyte here is 10^6 characters of page text.

#include <algorithm>
#include <cstdio>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include "linkparser.h"

namespace {

const QString pageUrl = QStringLiteral("http://bench.example/dir/index.html");

// About 10^7 characters with 100,000 anchors among ordinary markup and CR LF line ends.
QString articlePage()
{
    constexpr qsizetype target = 10'000'000;
    constexpr int anchors = 100'000;
    const QString filler = QStringLiteral("<p class=\"t\">Lorem ipsum dolor sit amet, consectetur adipiscing "
                                          "elit, sed do eiusmod tempor incididunt &amp; labore.</p>\r\n");
    QString page;
    page.reserve(target + 1000);
    for (int i = 0; i < anchors; ++i) {
        page += QStringLiteral("<a class=\"n\" href=\"/s/p%1.html?r=1&amp;s=2\">Page <b>%1</b> &raquo;</a>\r\n")
                    .arg(i);
        const qsizetype budget = target * (i + 1) / anchors - page.size();
        if (budget > 0)
            page += filler.left(budget);
    }
    return page;
}

// 1,000,000 distinct links and little else.
QString linkListPage()
{
    constexpr int links = 1'000'000;
    QString page;
    page.reserve(qsizetype(links) * 32);
    for (int i = 0; i < links; ++i)
        page += QStringLiteral("<a href=\"p%1.html\">%1</a>\n").arg(i);
    return page;
}

void run(const char* name, const QString& page)
{
    constexpr int rounds = 3;
    qint64 best = -1;
    int links = 0;
    for (int round = 0; round < rounds; ++round) {
        QString copy = page;
        copy.detach();
        QStringList urls, captions;
        QElapsedTimer timer;
        timer.start();
        links = Parse(copy, pageUrl, urls, captions);
        const qint64 ns = timer.nsecsElapsed();
        best = best < 0 ? ns : std::min(best, ns);
    }
    const double seconds = double(best) / 1e9;
    const double megabytes = double(page.size()) / 1e6;
    std::printf("%-22s %8.2f MB %9d links %9.1f ms %9.1f MB/s %12.0f links/s\n", name, megabytes,
                links, seconds * 1e3, megabytes / seconds, links / seconds);
}

} // namespace

int main()
{
    std::printf("Parse, best of 3 rounds\n");
    run("10 MB, 100,000 anchors", articlePage());
    run("1,000,000 links", linkListPage());
    return 0;
}
