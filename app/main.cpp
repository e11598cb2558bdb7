#include <QApplication>

#include "dialogs.h"
#include "eventwait.h"
#include "frmquorvel.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    Dialogs::setProgramTitle(QStringLiteral("Quorvel"));

    frmQuorvel window;
    if (!window.Load())
        return 1;
    if (EventWait::programEnding())
        return 0;
    window.show();
    return app.exec();
}
