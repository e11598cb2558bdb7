// A stand-in for the fetcher, started by the hand-off tests. FAKE_FETCHER_MODE says how
// it behaves: "silent" never answers, "nodone" announces itself but never acknowledges,
// anything else plays the fetcher's half of the handshake and writes the request it got
// to the file named by FAKE_FETCHER_OUT, and its arguments, one a line, to the one named
// by FAKE_FETCHER_ARGUMENTS.
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "ddeclient.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("FAKE_FETCHER_MODE");
    if (mode == "silent") {
        // Let go of the test's output, so that nobody waits for this process to end.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::sleep(12);
        return 0;
    }
    // Never outlive a test by much.
    QTimer::singleShot(15000, &app, [] { QCoreApplication::exit(2); });

    QFile arguments(qEnvironmentVariable("FAKE_FETCHER_ARGUMENTS"));
    if (!arguments.fileName().isEmpty() && arguments.open(QIODevice::WriteOnly)) {
        for (const QString& argument : QCoreApplication::arguments().mid(1))
            arguments.write(argument.toUtf8() + '\n');
        arguments.close();
    }

    DdeClient client;
    if (!client.connectToServer(DdeClient::socketPathFromEnvironment()) || !client.advise()
        || !client.poke(QStringLiteral("started")))
        return 1;
    QObject::connect(&client, &DdeClient::disconnected, &app, [] { QCoreApplication::exit(0); });
    // A request waits on the event loop, so a second notification can be handled inside the
    // first one's request, and both may be answered with the job. As the fetcher does, take it
    // once: a second write would empty the file while the test reads it.
    bool taken = false;
    QObject::connect(&client, &DdeClient::notified, &app, [&client, &taken, mode] {
        QString text;
        if (!client.request(&text) || text == QLatin1String("started"))
            return;
        if (text == QLatin1String("done")) {
            client.unadvise();
            QCoreApplication::exit(0);
            return;
        }
        if (taken)
            return;
        taken = true;
        QFile out(qEnvironmentVariable("FAKE_FETCHER_OUT"));
        if (out.open(QIODevice::WriteOnly))
            out.write(text.toUtf8());
        out.close();
        if (mode != "nodone")
            client.poke(QStringLiteral("done"));
    });
    return app.exec();
}
