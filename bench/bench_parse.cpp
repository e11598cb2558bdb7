// Times Parse and prints characters and links per second. Without arguments, on generated
// pages; with files named, on those pages as corpora instead, each page against a file:
// address of its own: "bench_parse A.html B.html -- C.html" times the corpus {A, B} and
// the corpus {C}, each on its own line. A megabyte here is 10^6 characters of page text.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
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

// Each file's text as UTF-8 when it is valid UTF-8, else Latin-1, as the browser guesses.
void runCorpus(const char* name, int count, char** files)
{
    QList<QString> pages;
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        QFile file(QString::fromLocal8Bit(files[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", files[i]);
            continue;
        }
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        if (utf8.hasError())
            text = QString::fromLatin1(bytes);
        pages.append(text);
        addresses.append(QStringLiteral("file://") + QFileInfo(file).absoluteFilePath());
    }
    // The pages are small: more rounds, so that a busy moment is not what is measured.
    constexpr int rounds = 10;
    qint64 best = -1;
    qint64 links = 0;
    qint64 characters = 0;
    for (int round = 0; round < rounds; ++round) {
        qint64 ns = 0;
        links = 0;
        characters = 0;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QString copy = pages.at(i);
            copy.detach();
            characters += copy.size();
            QStringList urls, captions;
            QElapsedTimer timer;
            timer.start();
            links += Parse(copy, addresses.at(i), urls, captions);
            ns += timer.nsecsElapsed();
        }
        best = best < 0 ? ns : std::min(best, ns);
    }
    const double seconds = double(best) / 1e9;
    const double megabytes = double(characters) / 1e6;
    std::printf("%-22s %8.2f MB %9lld links %9.1f ms %9.1f MB/s (%lld pages)\n", name, megabytes,
                static_cast<long long>(links), seconds * 1e3, megabytes / seconds, static_cast<long long>(pages.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("Parse, best of 3 rounds\n");
        run("10 MB, 100,000 anchors", articlePage());
        run("1,000,000 links", linkListPage());
        return 0;
    }
    std::printf("Parse, best of 10 rounds\n");
    int corpus = 0;
    for (int first = 1; first < argc;) {
        int end = first;
        while (end < argc && std::strcmp(argv[end], "--") != 0)
            ++end;
        const QByteArray name = "corpus " + QByteArray::number(++corpus);
        if (end > first)
            runCorpus(name.constData(), end - first, argv + first);
        first = end + 1;
    }
    return 0;
}
