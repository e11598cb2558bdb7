#include <QApplication>

#include "ddeclient.h"
#include "dialogs.h"
#include "eventwait.h"
#include "frmfetcher.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fetcher"));
    Dialogs::setProgramTitle(QStringLiteral("Fetcher"));

    frmFetcher window;
    if (!window.Load(DdeClient::socketPathFromEnvironment()))
        return 1;
    // Started by the main program, it must not take the focus from it.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.show();
    if (EventWait::programEnding())
        return 0;
    return app.exec();
}
