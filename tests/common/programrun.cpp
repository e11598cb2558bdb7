/*
 * Starts a child process without display variables, hands it its whole input, waits on the event
 * loop until it stops or the time is up, and only then takes the output QProcess gathered.
 */
#include "programrun.h"

#include <QProcess>
#include <QProcessEnvironment>

#include "eventwait.h"

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QString& workDir, const QStringList& set, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // Comes after the removals, so set can put DISPLAY back.
    for (const QString& assignment : set) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    // Marks the end of input; a program that reads to the end would otherwise wait until the time
    // limit.
    process.closeWriteChannel();
    EventWait::Waiter waiter;
    waiter.wakeOn(&process, &QProcess::stateChanged);
    run.finished = waiter.waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        // A crash gives -1 with finished true, a failed start gives -1 with finished false.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
