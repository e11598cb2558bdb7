// How long the browser takes to come up beside a bare Qt window: the real quorvel
// program, started N times with the delivered settings and pages in a home folder of its
// own, against this program's --bare mode, a QTextBrowser window showing the same start-up
// page. Each start is timed from the launch until the program ends, which both do right
// after painting their first frame (quorvel on QUORVEL_QUIT_WHEN_SHOWN). Prints both
// medians and their ratio. Run it on a Release build:
//   bench_startup [N]          (N starts of each, 15 unless given; offscreen unless told)
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

namespace {

// The bare program: a window with nothing but a QTextBrowser on the start-up page.
int runBare(int argc, char** argv, const QString& page)
{
    QApplication app(argc, argv);
    QTextBrowser view;
    view.setSource(QUrl::fromLocalFile(page));
    view.resize(800, 600);
    view.show();
    QMetaObject::invokeMethod(&app, [&view] {
        view.repaint();
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    return app.exec();
}

struct Timing {
    double seconds = -1; // from the launch until the program ended; negative when it failed
    double cpu = 0;      // the program's own CPU time, user and system
};

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Timing timedRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                const QString& folder)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Timing timing;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return timing;
    timing.seconds = double(clock.nsecsElapsed()) / 1e9;
    // A busy machine stretches the wall time; the CPU time a start takes is the steadier figure.
    timing.cpu = childCpuSeconds() - cpuBefore;
    return timing;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QString program = QStringLiteral(QUORVEL_PROGRAM);
    const QString page = QStringLiteral(QUORVEL_RUN_DIR "/startup.htm");
    if (!QFile::exists(program) || !QFile::exists(page)) {
        std::fprintf(stderr, "bench_startup: build quorvel first (%s)\n", qPrintable(program));
        return 1;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QDir(home.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.remove(QStringLiteral("QUORVDB"));
    environment.insert(QStringLiteral("QUORVEL_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList bareArguments{QStringLiteral("--bare"), page};

    // The first start copies the settings into the new home; it is timed on its own.
    const double first = timedRun(program, {}, environment, home.path()).seconds;
    if (first < 0 || timedRun(self, bareArguments, environment, home.path()).seconds < 0) {
        std::fprintf(stderr, "bench_startup: a program did not start and end cleanly\n");
        return 1;
    }
    std::vector<double> quorvel, quorvelCpu;
    std::vector<double> bare, bareCpu;
    for (int run = 0; run < runs; ++run) {
        // Side by side, so that a busy spell of the machine weighs on both.
        const Timing one = timedRun(program, {}, environment, home.path());
        const Timing other = timedRun(self, bareArguments, environment, home.path());
        if (one.seconds < 0 || other.seconds < 0) {
            std::fprintf(stderr, "bench_startup: a start failed\n");
            return 1;
        }
        quorvel.push_back(one.seconds);
        quorvelCpu.push_back(one.cpu);
        bare.push_back(other.seconds);
        bareCpu.push_back(other.cpu);
    }
    const double q = median(quorvel);
    const double b = median(bare);
    std::printf("first start (settings copied): %.3f s\n", first);
    std::printf("quorvel: median %.3f s (CPU %.3f s) of %d starts\n", q, median(quorvelCpu), runs);
    std::printf("bare QTextBrowser: median %.3f s (CPU %.3f s) of %d starts\n", b, median(bareCpu), runs);
    std::printf("ratio: %.2f (CPU %.2f)\n", q / b, median(quorvelCpu) / median(bareCpu));
    return 0;
}
