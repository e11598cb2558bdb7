#pragma once

#include <QString>
#include <QStringList>

// The download options of the settings record that travel in a fetch request.
struct FetchOptions {
    QString proxyName;
    qint64 proxyPort = 0;
    bool useProxy = false;
    QString linkTimeout;       // as typed, possibly empty
    QString maxDownloadSize;   // as typed, possibly empty
    qint64 originalPage = 0;   // 0 at the top of a page, 1 at the bottom
    bool adjustImageLinks = false;
    QString indexFileName;
    bool linkPages = false;    // after the job, link the stored pages to each other
    bool storeRequisites = false; // store each page's pictures, style sheets and fonts with it
    QString scripts = QStringLiteral("keep"); // a stored page's scripts: "run", "keep" or "drop"
    bool warc = false;         // keep a web archive of what the servers sent
};

// A fetch request taken apart by the fetcher.
struct FetchJob {
    QString directory;         // always ends with "/"
    QString proxyName;
    qint64 proxyPort = 0;
    bool useProxy = false;
    qint64 timeoutSeconds = 0;
    qint64 maxDownloadBytes = 0;
    qint64 originalPagePosition = 0;
    bool adjustImageLinks = false;
    QString indexFileName;
    bool linkPages = false;
    bool storeRequisites = false;
    QString scripts = QStringLiteral("keep"); // "run", "keep" or "drop"
    bool warc = false;
    QString addresses;         // what is left: the page addresses, each followed by "|"
    qint64 linkCount = 0;
};

// The fetch request: one string of fields, each followed by "|": the download
// directory, the twelve options (proxy name, proxy port, use proxy, link time-out,
// maximum size, Original Page position, adjust image links, index file name, link
// pages, store requisites, page scripts, web archive), then one page address per row
// of the links list.
namespace FetchRequest {

// A job's time-out and size limit, wherever they come from, lie within these bounds; the
// size limit is the browser component's own page limit.
inline constexpr qint64 kMaxTimeoutSeconds = 86400;
inline constexpr qint64 kMaxDownloadBytes = 64 * 1024 * 1024;
// The fetcher's window pauses this many seconds between two pages of a job.
inline constexpr qint64 kPagePauseSeconds = 1;

// What a stored page's scripts may be: run them and keep the page as shown, keep them, drop them.
inline const QStringList kScriptChoices = {QStringLiteral("run"), QStringLiteral("keep"), QStringLiteral("drop")};

// The page scripts of a job that names none: "run" when a Chromium was found to run
// them, else "keep".
QString defaultScripts(bool chromiumFound);
// True when there is a Chromium to run: the one setting names (the settings' or the
// command line's chromium, "" for none), or one on PATH.
bool chromiumFound(const QString& setting);

// The address of a links-list row: its text up to its first space, the whole row without one.
QString rowAddress(const QString& row);

// The request for directory (passed as shown), options and every row, top to bottom.
// A "|" inside an address is sent as %7C, which means the same in an address.
QString build(const QString& directory, const FetchOptions& options, const QStringList& rows);

// Nothing escapes the separator, so a "|" in a text field would shift every later field.
// The name of the first text field that holds one ("download directory", "proxy name",
// "link timeout", "max download filesize", "index file name"), with its value; "" when
// the request can carry every field.
QString fieldHoldingSeparator(const QString& directory, const FetchOptions& options, QString* value = nullptr);

// Takes the thirteen fixed fields off request. On a missing "|", a yes/no field that is
// neither true nor false, a number field that is empty or no number, or page scripts
// that are none of run, keep and drop, returns false with the name of that field
// ("directory name", "proxy name", "proxy port", "use proxy", "link timeout",
// "max download filesize", "original page location", "adjust image links",
// "index filename", "link pages", "store requisites", "page scripts", "web archive")
// in failedField. A link timeout
// outside 1 to kMaxTimeoutSeconds or a max download filesize outside 1 to
// kMaxDownloadBytes is refused the same way, and outOfRange (when given) then says so
// with the range ("The link timeout takes a number of seconds from 1 to 86400");
// it is "" for every other failure.
bool decode(const QString& request, FetchJob* job, QString* failedField, QString* outOfRange = nullptr);

} // namespace FetchRequest
