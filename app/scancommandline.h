#pragma once

#include <QString>
#include <QStringList>

struct PageScan;

// Quorvel run from a shell. quorvel --scan ADDRESS [--no-filters] [--own-links]
// [--format rows|tsv|json] [--cookies FILE] [--render|--no-render] [--chromium PROGRAM] loads
// the page and prints the links the Scan command would list, in page order, with the site's
// filters from the settings database (links to the page itself with --own-links or the
// ownlinks setting), read from the page as Chromium shows it once its scripts ran where
// the renderscan setting or --render says so; quorvel --search QUERY [--format ...]
// [--limit N] and quorvel --reindex PATH... are SearchCommandLine's; quorvel [ADDRESS]
// [--chromium PROGRAM] opens the window.
namespace ScanCommandLine {

enum class Format { Rows, Tsv, Json };

// What the arguments (the program's name first) ask for.
struct Request {
    bool windowed = true;      // false: answered here, no window
    bool help = false;         // --help: the help text is the answer
    bool version = false;      // --version: the version is the answer
    QString address;           // the window's start address ("" for the start-up page), or the page to scan
    bool noFilters = false;
    bool ownLinks = false;     // --own-links
    Format format = Format::Rows;
    QString cookies;           // --cookies: a cookies.txt to send from too ("" for none)
    QString search;            // --search: the query (null without)
    QStringList reindex;       // --reindex: job folders and saved-links files
    int limit = 20;            // --limit, with --search
    // --render, --no-render, with --scan: whether the page's scripts run before the links
    // are read; AsSet leaves it to the renderscan setting.
    enum class Render { AsSet, On, Off };
    Render render = Render::AsSet;
    QString chromium;          // --chromium: the program for this run, over the setting (null without)
};

// Reads the arguments; false with a one-line reason when they make no sense. --help and
// --version are not windowed.
bool read(const QStringList& arguments, Request* request, QString* error);

// The kept links as printed: rows as in the links list, one a line; tsv: address, a tab,
// the caption (tabs and line breaks in them become spaces); json: an array of objects
// {"address", "caption"}. Every form ends with a line end. No control character is
// printed as it is: in rows and tsv each becomes TerminalText::kStandIn, json escapes
// each (\u001b, \u007f, \u009b).
QByteArray format(const PageScan& scan, Format format);

// The whole run of a request that is not windowed (help, version, scan); the exit code:
// 0 printed, 1 with a one-line reason on standard error. A scan writes no file: it reads
// the settings database the window would open, read-only, or where the window would
// make the user's first copy, the delivered one.
int run(const QStringList& arguments);

} // namespace ScanCommandLine
