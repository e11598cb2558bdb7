#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "fetchrequest.h"
#include "jobrecord.h"
#include "partloader.h"

class QCommandLineParser;

// The fetcher run from a shell: fetcher --dir FOLDER [options] [LIST | ADDRESS...]. It runs the same
// job as a request from the links window (FetchJobRunner), with the index header the
// links window writes, and reports on standard error instead of a window.
namespace FetchCommandLine {

// SomeNotStored also when a stored page could not be linked, or a part could not be
// written. NoDisplay: the window was wanted where it cannot open.
enum ExitCode { AllStored = 0, BadArguments = 1, SomeNotStored = 2, NoDisplay = 2 };

// What the fetcher says on standard error when it exits NoDisplay.
inline constexpr char kNoDisplayMessage[] = "fetcher needs a display, or --dir FOLDER for a job without a window";

// A list holds at most this many bytes.
inline constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

struct Options {
    FetchJob job;        // directory as given (no "/" added yet), no addresses yet
    QString list;        // a file, or "-" for standard input; "" when only addresses are given
    QStringList given;   // the addresses given as arguments, in order ("|" written %7C)
    qsizetype listAt = 0; // how many of given come before the list's
    QString title;       // for the index header: the list's name unless given
    QString source;      // for the index header: where the list came from
    qint64 retries = 2;   // new tries of a page the server answered 429 or 503
    qint64 pagePause = 1; // seconds between two pages
    qint64 partsSeconds = PartLoader::kDefaultPartsSeconds; // the most a page's parts may take
    qint64 partsBudget = PartLoader::kDefaultJobBudget;     // bytes of all the job's parts
    QString cookies;     // a cookies.txt whose cookies the job sends too; "" for the user's jar alone
    QString update;      // a folder whose job is fetched again; "" for a new job
    QStringList settingsGiven; // the options of the job's settings given on the command line
    QString chromium;    // the program that runs the pages' scripts; "" looks on PATH
};

// Reads the job record of folder for an update, with the job's settings for options: those
// the command line gave win. False with a one-line reason.
bool readUpdate(const QString& folder, Options* options, JobRecord* record, QString* error);

// The longest pause between two pages --wait takes, in seconds.
inline constexpr qint64 kMaxPagePause = 3600;
// The longest time --parts-time gives a page's parts, in seconds, and the largest budget
// --parts-budget takes, in bytes.
inline constexpr qint64 kMaxPartsSeconds = 86400;
inline constexpr qint64 kMaxPartsBudget = qint64(1) << 40;

// True when arguments (the program's name first) ask for the command line at all: the
// window is started without any, or with --chromium PATH alone.
bool wanted(const QStringList& arguments);
// The program --chromium names in the window's arguments (as wanted() lets them through); "" for none.
QString windowChromium(const QStringList& arguments);

// True when Qt can open a window with environment: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform that needs neither (offscreen, minimal, ...).
bool hasDisplay(const QProcessEnvironment& environment);

// True when a LIST argument is an address of the job itself: an http, https or ftp
// address as WebAddress reads it.
bool isAddress(const QString& argument);

// Every option, with its help text, and --help and --version.
void describe(QCommandLineParser& parser);

// The job the parsed options describe; false with a one-line reason. Unset options keep
// the delivered settings: 30 s time-out, 1000000 bytes, Original Page at the bottom,
// image links adjusted, pages linked to each other, requisites stored, page scripts run
// when a Chromium is found (--chromium, else on PATH) and kept otherwise, no web archive,
// index.htm, no proxy;
// and the runner's: 2 new tries of a page answered 429 or 503, a 1 s pause between pages,
// 120 s for each page's parts, 1 GiB for all the job's parts.
bool read(const QCommandLineParser& parser, Options* options, QString* error);

// The addresses of a list, one a line, in order: surrounding blanks and empty lines left
// out, and a "|" (the request's separator) written %7C, which means the same.
QStringList addresses(const QByteArray& list);

// The job's addresses: the given ones, with the list's (read by addresses()) where the
// list stood among them.
QStringList jobAddresses(const Options& options, const QByteArray& list);

// The folder, made when missing, as an absolute path ending in "/"; false with a reason
// when it is no folder or cannot be written.
bool prepareFolder(const QString& folder, QString* absolute, QString* error);

// The whole run: options, list, index header, job, report. Returns the exit code.
int run(const QStringList& arguments);

} // namespace FetchCommandLine
