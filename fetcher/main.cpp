#include <cstdio>

#include <QApplication>
#include <QProcessEnvironment>

#include "backgroundindexer.h"
#include "cookiejar.h"
#include "ddeclient.h"
#include "dialogs.h"
#include "eventwait.h"
#include "fetchcommandline.h"
#include "frmfetcher.h"
#include "quietmessages.h"

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const bool commandLine = FetchCommandLine::wanted(arguments);
    // Qt aborts when the window's platform cannot open: say what works instead.
    if (!commandLine && !FetchCommandLine::hasDisplay(QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", FetchCommandLine::kNoDisplayMessage);
        return FetchCommandLine::NoDisplay;
    }
    // From a shell the job needs no display: the browser component is drawn nowhere.
    if (commandLine) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QuietMessages::install();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fetcher"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    if (commandLine) {
        const int code = FetchCommandLine::run(arguments);
        // The job's pages go into the search index after it; that ends before the program.
        BackgroundIndexer::waitForAll();
        return code;
    }
    Dialogs::setProgramTitle(QStringLiteral("Fetcher"));

    // The job sends the cookies the browser keeps, as the browser would; it keeps none.
    CookieJar::instance()->useFile(CookieJar::userJarPath(), false);
    frmFetcher window;
    window.setChromium(FetchCommandLine::windowChromium(arguments));
    if (!window.Load(DdeClient::socketPathFromEnvironment()))
        return 1;
    // Started by the main program, it must not take the focus from it.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.show();
    if (EventWait::programEnding())
        return 0;
    const int code = app.exec();
    BackgroundIndexer::waitForAll();
    return code;
}
