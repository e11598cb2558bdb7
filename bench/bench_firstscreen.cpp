// Does the view's first screen show a page's main heading where Chromium's does? For each
// folder of HTML pages (default: Python's library reference, Doxygen's manual and the Debian
// handbook as Debian installs them), at most --pages of its pages (evenly spread over the
// sorted list) are served from 127.0.0.1 (the folder's parent is the server's root, so
// that the pages' sheets and pictures come too) and:
//   - shown in a Webster of 1024 x 768 (--width for another width) until its sheets and
//     pictures are in; the page's first h1 (read by HtmlTokenizer, its text by
//     HtmlMarkup::visibleText) is on the first screen when the view's block holding that
//     text ends within the viewport at scroll 0, and Chromium's when the h1's box does. The
//     links the view shows above it are counted. The same again for the page served without
//     its <link> and <style> elements: the view as it is without the page's style.
//   - rendered by headless Chromium at the same window size (--dump-dom of a copy served
//     with a script that writes the first h1's place into an attribute of <html>).
// It prints per folder the pages, those whose h1 Chromium shows on its first screen, how
// many of those the view shows on its own (with the share; the goal is 90 %), and the
// pages where the two differ.
//   bench_firstscreen [--pages N] [--width PX] [--chromium PROGRAM] [--verbose] [FOLDER...]
// Needs chromium, and for the default folders python3-doc, doxygen-doc and debian-handbook
// (apt-get install chromium python3-doc doxygen-doc debian-handbook); run as root, Chromium
// is started with --no-sandbox. Runs offscreen; a benchmark, run by hand: not part of the tests.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <signal.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "eventwait.h"
#include "htmlmarkup.h"
#include "htmltext.h"
#include "htmltokenizer.h"
#include "pageview.h"
#include "webster.h"

namespace {

int g_width = 1024; // --width
constexpr int kHeight = 768;
constexpr int kDefaultPages = 40;
constexpr int kChromiumTimeoutMs = 20000;
constexpr int kViewTimeoutMs = 20000;
constexpr int kChromiumAtOnce = 4;
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
constexpr qint64 kMaxRequestBytes = 16 * 1024;
constexpr qint64 kMaxDomBytes = 64 * 1024 * 1024;

// What the served copy for Chromium runs: the first h1's box once the page has loaded.
const QByteArray kProbe = R"(<script>(function(){function probe(){var h=document.querySelector('h1');)"
                          R"(var e=document.documentElement;if(!h){e.setAttribute('data-fs-top','none');return;})"
                          R"(var r=h.getBoundingClientRect();var shown=h.getClientRects().length>0;)"
                          R"(e.setAttribute('data-fs-top',shown?String(r.top):'hidden');)"
                          R"(e.setAttribute('data-fs-bottom',String(r.bottom));)"
                          R"(e.setAttribute('data-fs-height',String(window.innerHeight));})"
                          R"(probe();window.addEventListener('load',probe);})();</script>)";

// A page's bytes, with stripStyle without its <link> tags and <style> elements, with probe
// with kProbe before its last </body> (at its end when it has none).
QByteArray rewritten(const QByteArray& page, bool stripStyle, bool probe)
{
    QByteArray out;
    out.reserve(page.size() + kProbe.size());
    HtmlTokenizer<char> tokenizer(page.constData(), page.size());
    HtmlToken token;
    bool inStyle = false;
    qsizetype lastBodyEnd = -1;
    while (tokenizer.next(token)) {
        const bool isStartTag = token.kind == HtmlTokenKind::StartTag;
        const bool isEndTag = token.kind == HtmlTokenKind::EndTag;
        if (stripStyle && isStartTag && tokenizer.equalsName(token.innerStart, token.innerEnd, "link"))
            continue;
        if (stripStyle && isStartTag && token.element == HtmlElement::Style) {
            inStyle = true;
            continue;
        }
        if (inStyle) {
            if (isEndTag && token.element == HtmlElement::Style)
                inStyle = false;
            continue;
        }
        if (isEndTag && tokenizer.equalsName(token.innerStart, token.innerEnd, "body"))
            lastBodyEnd = out.size();
        out.append(page.constData() + token.begin, token.end - token.begin);
    }
    if (probe)
        out.insert(lastBodyEnd >= 0 ? lastBodyEnd : out.size(), kProbe);
    return out;
}

// The text of the page's first h1 as a reader sees it; null when it has none.
QString firstHeading(const QString& html)
{
    HtmlTokenizer<char16_t> tokenizer(reinterpret_cast<const char16_t*>(html.constData()), html.size());
    HtmlToken token;
    qsizetype start = -1;
    while (tokenizer.next(token)) {
        if (token.inForeign || (token.kind != HtmlTokenKind::StartTag && token.kind != HtmlTokenKind::EndTag))
            continue;
        if (!tokenizer.equalsName(token.innerStart, token.innerEnd, "h1"))
            continue;
        if (token.kind == HtmlTokenKind::StartTag && start < 0)
            start = token.end;
        else if (token.kind == HtmlTokenKind::EndTag && start >= 0)
            return HtmlMarkup::visibleText(QStringView(html).mid(start, token.begin - start));
    }
    return QString();
}

// Serves the files under a root folder at /plain/..., and its HTML pages also without their
// style (/bare/...) and with the probe (/probe/...). Every reply closes its connection.
class StaticServer : public QObject
{
public:
    explicit StaticServer(const QString& root) : m_root(root)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &StaticServer::accept);
    }
    bool listening() const { return m_server.isListening(); }
    QString url(const QString& variant, const QString& relative) const
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_server.serverPort());
        url.setPath(QLatin1Char('/') + variant + QLatin1Char('/') + relative);
        return url.toString(QUrl::FullyEncoded);
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0 && pending.size() < kMaxRequestBytes)
            return;
        const QList<QByteArray> words = pending.left(pending.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        socket->disconnect(this);
        const QByteArray target = words.size() >= 2 ? words[1] : QByteArray();
        const QByteArray head = words.value(0) == "HEAD" ? QByteArray("HEAD") : QByteArray();
        answer(socket, target, head == "HEAD");
    }

    void answer(QTcpSocket* socket, const QByteArray& target, bool headOnly)
    {
        const QString path = QUrl::fromEncoded(target).path(QUrl::FullyDecoded);
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QByteArray status = "404 Not Found";
        QByteArray body;
        QByteArray type = "text/plain";
        if (parts.size() >= 2 && !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."))) {
            const QString variant = parts.first();
            const QString file = m_root + QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/'));
            QFile in(file);
            const QFileInfo info(file);
            if (info.isFile() && info.size() <= kMaxFileBytes && in.open(QIODevice::ReadOnly)) {
                body = in.read(kMaxFileBytes);
                status = "200 OK";
                type = typeOf(file);
                const bool html = type == "text/html";
                if (html && variant == u"bare")
                    body = rewritten(body, true, false);
                else if (html && variant == u"probe")
                    body = rewritten(body, false, true);
            }
        }
        QByteArray reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!headOnly)
            reply += body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    static QByteArray typeOf(const QString& file)
    {
        static const QHash<QString, QByteArray> types = {
            {QStringLiteral("html"), "text/html"}, {QStringLiteral("htm"), "text/html"},
            {QStringLiteral("css"), "text/css"},   {QStringLiteral("js"), "text/javascript"},
            {QStringLiteral("png"), "image/png"},  {QStringLiteral("gif"), "image/gif"},
            {QStringLiteral("jpg"), "image/jpeg"}, {QStringLiteral("jpeg"), "image/jpeg"},
            {QStringLiteral("svg"), "image/svg+xml"}, {QStringLiteral("ico"), "image/x-icon"},
            {QStringLiteral("woff"), "font/woff"}, {QStringLiteral("woff2"), "font/woff2"},
        };
        return types.value(QFileInfo(file).suffix().toLower(), "application/octet-stream");
    }

    QString m_root;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// Where Chromium put the first h1: its top and bottom against the window's height.
struct ChromiumPlace {
    bool ran = false;     // the run ended in time and its DOM holds the probe's figures
    bool heading = false; // the page has a shown h1
    bool onFirstScreen = false;
    QString note;
};

ChromiumPlace readPlace(const QByteArray& dom)
{
    ChromiumPlace place;
    HtmlTokenizer<char> tokenizer(dom.constData(), dom.size());
    HtmlToken token;
    while (tokenizer.next(token)) {
        if (token.kind != HtmlTokenKind::StartTag || !tokenizer.equalsName(token.innerStart, token.innerEnd, "html"))
            continue;
        auto value = [&](std::string_view name) {
            const HtmlAttribute* attribute = tokenizer.attribute(name);
            return attribute ? dom.mid(attribute->valueStart, attribute->valueEnd - attribute->valueStart) : QByteArray();
        };
        const QByteArray top = value("data-fs-top");
        if (top.isEmpty())
            break;
        place.ran = true;
        bool topIsNumber = false;
        const double y = top.toDouble(&topIsNumber);
        place.heading = topIsNumber;
        place.onFirstScreen = topIsNumber && y >= 0 && value("data-fs-bottom").toDouble() <= value("data-fs-height").toDouble();
        place.note = QString::fromLatin1(top);
        return place;
    }
    place.note = QStringLiteral("no probe in the DOM");
    return place;
}

// Runs Chromium over the addresses, kChromiumAtOnce at a time, each in a process group of its
// own that is killed whole when the run overruns.
QList<ChromiumPlace> runChromium(const QString& program, const QStringList& addresses)
{
    QList<ChromiumPlace> places(addresses.size());
    struct Run {
        QProcess* process = nullptr;
        QTemporaryDir* profile = nullptr;
        QTimer* deadline = nullptr;
        int index = -1;
    };
    QList<Run> running;
    int next = 0;
    int done = 0;
    EventWait::Waiter waiter;
    auto start = [&](int index) {
        Run run;
        run.index = index;
        run.profile = new QTemporaryDir;
        run.process = new QProcess;
        run.process->setChildProcessModifier([] { ::setpgid(0, 0); });
        run.process->setProcessChannelMode(QProcess::SeparateChannels);
        run.process->setStandardErrorFile(QProcess::nullDevice());
        run.deadline = new QTimer;
        run.deadline->setSingleShot(true);
        QProcess* process = run.process;
        QObject::connect(run.deadline, &QTimer::timeout, process, [process] {
            if (process->processId() > 0)
                ::kill(-pid_t(process->processId()), SIGKILL);
        });
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process] {
            if (process->bytesAvailable() > kMaxDomBytes && process->processId() > 0)
                ::kill(-pid_t(process->processId()), SIGKILL);
        });
        waiter.wakeOn(process, &QProcess::finished);
        waiter.wakeOn(process, &QProcess::errorOccurred);
        process->start(program, {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                                 QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                 QStringLiteral("--disable-extensions"), QStringLiteral("--hide-scrollbars"),
                                 QStringLiteral("--window-size=%1,%2").arg(g_width).arg(kHeight),
                                 // Nothing but the loopback server is reached.
                                 QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                                 QStringLiteral("--user-data-dir=") + run.profile->path(), QStringLiteral("--dump-dom"),
                                 addresses[index]});
        run.deadline->start(kChromiumTimeoutMs);
        running.append(run);
    };
    while (done < addresses.size()) {
        while (running.size() < kChromiumAtOnce && next < addresses.size())
            start(next++);
        waiter.waitUntil([&] {
            return std::any_of(running.begin(), running.end(), [](const Run& run) {
                return run.process->state() == QProcess::NotRunning;
            });
        });
        for (qsizetype i = running.size() - 1; i >= 0; --i) {
            Run run = running[i];
            if (run.process->state() != QProcess::NotRunning)
                continue;
            running.removeAt(i);
            const bool overran = !run.deadline->isActive();
            places[run.index] = readPlace(run.process->readAllStandardOutput());
            if (overran)
                places[run.index] = ChromiumPlace{false, false, false, QStringLiteral("timed out")};
            else if (run.process->exitStatus() != QProcess::NormalExit || run.process->error() == QProcess::FailedToStart)
                places[run.index].note += QStringLiteral(" (chromium failed)");
            delete run.deadline;
            delete run.process;
            delete run.profile;
            ++done;
        }
    }
    return places;
}

// Where the view put the heading.
struct ViewPlace {
    bool loaded = false;
    bool found = false;
    bool onFirstScreen = false;
    int linksAbove = 0;
    double bottom = 0;
};

// The block of the view that holds the heading: the first of heading level 1 whose text
// begins as heading does, else the first block that holds its start. A permalink mark at the
// heading's end (Sphinx's "¶") may be hidden by the page's style, and counts for nothing.
QTextBlock headingBlock(QTextDocument* document, const QString& heading)
{
    QString key = heading.left(24);
    while (key.size() > 1 && !key.back().isLetterOrNumber() && !key.back().isSpace() && key.size() == heading.size())
        key.chop(1);
    key = key.trimmed();
    QTextBlock any;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text().simplified();
        if (!text.contains(key))
            continue;
        if (block.blockFormat().headingLevel() == 1)
            return block;
        if (!any.isValid())
            any = block;
    }
    return any;
}

ViewPlace showInView(Webster& w, const QString& address, const QString& heading)
{
    ViewPlace place;
    PageView* view = w.view();
    int styled = 0;
    int imagesIn = 0;
    bool ended = false;
    EventWait::Waiter waiter;
    QObject context;
    QObject::connect(view, &PageView::stylesSettled, &context, [&] { ++styled; });
    QObject::connect(view, &PageView::imagesSettled, &context, [&] { ++imagesIn; });
    QObject::connect(&w, &Webster::loadStateChanged, &context, [&](int state) {
        ended = state == 0 || state >= 5;
    });
    waiter.wakeOn(view, &PageView::stylesSettled);
    waiter.wakeOn(view, &PageView::imagesSettled);
    waiter.wakeOn(&w, &Webster::loadStateChanged);
    w.LoadURL(address, 0);
    if (!waiter.waitUntil([&] { return ended && styled > 0; }, kViewTimeoutMs) || w.LoadState() != 0)
        return place;
    // The pictures are asked for as the page is laid out; the page is whole once they are in.
    view->document()->pageCount();
    waiter.waitUntil([&] { return view->pendingImages() == 0; }, kViewTimeoutMs);
    view->document()->markContentsDirty(0, view->document()->characterCount());
    view->document()->pageCount();
    place.loaded = true;

    QTextDocument* document = view->document();
    const QTextBlock target = headingBlock(document, heading);
    if (!target.isValid())
        return place;
    place.found = true;
    view->verticalScrollBar()->setValue(0);
    const QRectF rect = document->documentLayout()->blockBoundingRect(target);
    place.bottom = rect.bottom();
    place.onFirstScreen = rect.bottom() <= view->viewport()->height();
    QString lastHref;
    for (QTextBlock block = document->begin(); block.isValid() && block != target; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (!href.isEmpty() && href != lastHref)
                ++place.linksAbove;
            lastHref = href;
        }
        lastHref.clear();
    }
    return place;
}

// Up to count of the folder's pages, spread evenly over their sorted names.
QStringList pagesOf(const QString& folder, int count)
{
    QStringList all = QDir(folder).entryList({QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
    if (all.size() <= count)
        return all;
    QStringList chosen;
    for (int i = 0; i < count; ++i)
        chosen.append(all[qsizetype(double(i) * all.size() / count)]);
    return chosen;
}

QString firstExisting(const QStringList& candidates)
{
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

struct Totals {
    int pages = 0;
    int shownByChromium = 0;
    int shownByView = 0;
    int shownBare = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int pageCount = kDefaultPages;
    QString chromium = QStringLiteral("chromium");
    bool verbose = false;
    QStringList folders;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--pages" && i + 1 < args.size())
            pageCount = std::max(1, args[++i].toInt());
        else if (args[i] == u"--width" && i + 1 < args.size())
            g_width = std::max(200, args[++i].toInt());
        else if (args[i] == u"--chromium" && i + 1 < args.size())
            chromium = args[++i];
        else if (args[i] == u"--verbose")
            verbose = true;
        else if (args[i].startsWith(u"--")) {
            std::fprintf(stderr, "usage: bench_firstscreen [--pages N] [--width PX] [--chromium PROGRAM] [--verbose] [FOLDER...]\n");
            return 2;
        } else
            folders.append(args[i]);
    }
    if (folders.isEmpty()) {
        for (const QString& folder :
             {firstExisting({QStringLiteral("/usr/share/doc/python3-doc/html/library")}),
              firstExisting({QStringLiteral("/usr/share/doc/doxygen-doc/html"), QStringLiteral("/usr/share/doc/doxygen/html")}),
              firstExisting({QStringLiteral("/usr/share/doc/debian-handbook/html/en-US")})}) {
            if (!folder.isEmpty())
                folders.append(folder);
        }
    }
    if (folders.isEmpty()) {
        std::fprintf(stderr, "no folder of pages: name some, or install python3-doc, doxygen-doc, debian-handbook\n");
        return 1;
    }

    Webster w;
    w.setHistoryPath(QString());
    w.setBookmarkPath(QString());
    w.resize(g_width, kHeight);
    w.show();

    Totals all;
    for (const QString& given : folders) {
        const QString folder = QFileInfo(given).canonicalFilePath();
        const QStringList pages = pagesOf(folder, pageCount);
        const QString root = QFileInfo(folder).path();
        const QString relativeFolder = QFileInfo(folder).fileName();
        StaticServer server(root);
        if (pages.isEmpty() || !server.listening()) {
            std::fprintf(stderr, "%s: no pages, or no server\n", qPrintable(given));
            continue;
        }
        QStringList probes;
        for (const QString& page : pages)
            probes.append(server.url(QStringLiteral("probe"), relativeFolder + QLatin1Char('/') + page));
        const QList<ChromiumPlace> chromiumPlaces = runChromium(chromium, probes);

        Totals totals;
        int noHeading = 0;
        int failedRuns = 0;
        QStringList differ;
        QStringList differBare;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const QString relative = relativeFolder + QLatin1Char('/') + pages[i];
            QFile file(folder + QLatin1Char('/') + pages[i]);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString heading = firstHeading(HtmlText::decodePage(file.read(kMaxFileBytes), QByteArray()));
            const ChromiumPlace& chrome = chromiumPlaces[i];
            ++totals.pages;
            if (!chrome.ran) {
                ++failedRuns;
                std::fprintf(stderr, "  %s: chromium: %s\n", qPrintable(pages[i]), qPrintable(chrome.note));
                continue;
            }
            if (heading.isEmpty() || !chrome.heading) {
                ++noHeading;
                continue;
            }
            const ViewPlace styled = showInView(w, server.url(QStringLiteral("plain"), relative), heading);
            const ViewPlace bare = showInView(w, server.url(QStringLiteral("bare"), relative), heading);
            if (verbose) {
                std::printf("  %-40s chromium %-5s (top %s)  view %-5s (bottom %.0f, %d links above)  bare %-5s (%d links above)  \"%s\"\n",
                            qPrintable(pages[i]), chrome.onFirstScreen ? "yes" : "no", qPrintable(chrome.note),
                            styled.onFirstScreen ? "yes" : styled.found ? "no" : styled.loaded ? "gone" : "fail",
                            styled.bottom, styled.linksAbove, bare.onFirstScreen ? "yes" : "no", bare.linksAbove,
                            qPrintable(heading.left(40)));
            }
            if (chrome.onFirstScreen) {
                ++totals.shownByChromium;
                totals.shownByView += styled.onFirstScreen ? 1 : 0;
                totals.shownBare += bare.onFirstScreen ? 1 : 0;
            }
            if (chrome.onFirstScreen != styled.onFirstScreen)
                differ.append(QStringLiteral("%1 (chromium %2, view %3%4, %5 links above)")
                                  .arg(pages[i], chrome.onFirstScreen ? u"yes" : u"no",
                                       styled.onFirstScreen ? u"yes" : u"no",
                                       styled.found ? QString() : QStringLiteral(" [heading not in the view]"))
                                  .arg(styled.linksAbove));
            if (chrome.onFirstScreen != bare.onFirstScreen)
                differBare.append(pages[i]);
        }
        auto share = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
        std::printf("%s: %d pages (%d without a shown h1, %d chromium runs failed); chromium shows the h1 on the first "
                    "screen of %d;\n  the view shows %d of those (%.0f %%); without the pages' style %d (%.0f %%)\n",
                    qPrintable(given), totals.pages, noHeading, failedRuns, totals.shownByChromium, totals.shownByView,
                    share(totals.shownByView, totals.shownByChromium), totals.shownBare,
                    share(totals.shownBare, totals.shownByChromium));
        for (const QString& page : differ)
            std::printf("  differs: %s\n", qPrintable(page));
        if (!differBare.isEmpty())
            std::printf("  differs without style: %s\n", qPrintable(differBare.join(QStringLiteral(", "))));
        std::fflush(stdout);
        all.pages += totals.pages;
        all.shownByChromium += totals.shownByChromium;
        all.shownByView += totals.shownByView;
        all.shownBare += totals.shownBare;
    }
    std::printf("all: %d pages; chromium shows the h1 on the first screen of %d; the view %d (%.0f %%), without style %d (%.0f %%)\n",
                all.pages, all.shownByChromium, all.shownByView,
                all.shownByChromium > 0 ? 100.0 * all.shownByView / all.shownByChromium : 0.0, all.shownBare,
                all.shownByChromium > 0 ? 100.0 * all.shownBare / all.shownByChromium : 0.0);
    return 0;
}
