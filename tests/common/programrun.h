#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of a built program from a test, as a shell would start it.
struct ProgramRun {
    bool finished = false;   // false: still running after the time limit (it is killed)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with arguments, input on its standard input, in workDir, with the test's
// environment changed by set ("NAME=value") and without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM, so that it must manage without a display by itself. The event loop
// runs meanwhile, so a test's own server keeps answering it.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
                      const QString& workDir = QString(), const QStringList& set = QStringList(), int timeoutMs = 60000);
