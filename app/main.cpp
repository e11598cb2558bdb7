#include <QApplication>
#include <QDir>

#include "backgroundindexer.h"
#include "cookiejar.h"
#include "dialogs.h"
#include "eventwait.h"
#include "frmquorvel.h"
#include "quietmessages.h"
#include "scancommandline.h"
#include "typedaddress.h"

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    ScanCommandLine::Request request;
    QString error;
    const bool understood = ScanCommandLine::read(arguments, &request, &error);
    // Answered on the command line, it needs no display: the browser component is drawn nowhere.
    if (!understood || !request.windowed) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QuietMessages::install();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    if (!understood || !request.windowed)
        return ScanCommandLine::run(arguments);
    Dialogs::setProgramTitle(QStringLiteral("Quorvel"));

    // Cookies sites set are kept between runs, and a fetch job sends them too.
    CookieJar::instance()->useFile(CookieJar::userJarPath(), true);
    if (!request.cookies.isEmpty()) {
        QString cookiesError;
        if (CookieJar::instance()->addFile(request.cookies, &cookiesError))
            CookieJar::instance()->save(&cookiesError);
        if (!cookiesError.isEmpty())
            Dialogs::message(cookiesError);
    }
    frmQuorvel window;
    if (!request.chromium.isNull())
        window.setChromium(request.chromium);
    const QString start = request.address.isEmpty() ? QString()
                                                    : TypedAddress::fromCommandLine(request.address, QDir::currentPath());
    if (!window.Load(start))
        return 1;
    if (EventWait::programEnding())
        return 0;
    window.show();
    // For bench_startup: end once the first frame is painted, so a start-up can be timed.
    if (qEnvironmentVariableIsSet("QUORVEL_QUIT_WHEN_SHOWN")) {
        QMetaObject::invokeMethod(&app, [&window] {
            window.repaint();
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
    }
    const int code = app.exec();
    // A saved-links file being indexed is finished before the program ends.
    BackgroundIndexer::waitForAll();
    return code;
}
