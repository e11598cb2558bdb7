/*
 * Answers a run from the shell: the arguments are read into a Request, and run carries out the
 * help, version, search, reindex or scan it asks for. A scan reads the settings database, loads
 * the page through Webster, may have Chromium render it, and passes the text to the page scan,
 * whose links are formatted and printed. Results go to standard output, while reasons and notes go
 * to standard error, so the output can be piped. The steps of a scan depend on their order:
 * settings and cookies must be in place before the load, and the page's bytes must be taken before
 * the component releases them.
 */
#include "scancommandline.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "browsersettings.h"
#include "cookiejar.h"
#include "databaselocator.h"
#include "deliveredfiles.h"
#include "htmltext.h"
#include "loadwait.h"
#include "pagescan.h"
#include "scanrender.h"
#include "searchcommandline.h"
#include "serverreply.h"
#include "settingsstore.h"
#include "terminaltext.h"
#include "typedaddress.h"
#include "webster.h"

namespace ScanCommandLine {

namespace {

const QString kScan = QStringLiteral("scan");
const QString kNoFilters = QStringLiteral("no-filters");
const QString kFormat = QStringLiteral("format");
const QString kOwnLinks = QStringLiteral("own-links");
const QString kCookies = QStringLiteral("cookies");
const QString kSearch = QStringLiteral("search");
const QString kReindex = QStringLiteral("reindex");
const QString kLimit = QStringLiteral("limit");
const QString kRender = QStringLiteral("render");
const QString kNoRender = QStringLiteral("no-render");
const QString kChromium = QStringLiteral("chromium");

// read parses with these definitions and run prints the help text from them, so an option added
// here appears in both. Its meaning and the combinations it is allowed in are still settled in
// read.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "A web browser that lists the links of the page on view.\n"
        "With --scan it prints the links of ADDRESS that the site's filters keep, in page order, and exits:\n"
        "0 when the page was loaded, 1 (with the reason on standard error) when it was not.\n"
        "With --search it prints the kept pages and saved links that match QUERY, best first, and exits:\n"
        "0 with results, 1 with none, 2 (with the reason on standard error) for a query that makes no sense.\n"
        "With --reindex it adds job folders and saved-links files to the search index."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kScan, QStringLiteral("Print the links of the page at <address> instead of opening the window."),
                      QStringLiteral("address")});
    parser.addOption({kNoFilters, QStringLiteral("With --scan: keep every link, whatever the site's filters.")});
    parser.addOption({kOwnLinks, QStringLiteral("With --scan: list links to the page itself (its own sections) as well.")});
    parser.addOption({kRender, QStringLiteral("With --scan: run the page's scripts in Chromium first and read the links of "
                                              "the page as they left it, as the setting \"Run page scripts before a scan\" "
                                              "does.")});
    parser.addOption({kNoRender, QStringLiteral("With --scan: read the links of the page as the server sent it.")});
    parser.addOption({kChromium, QStringLiteral("Run page scripts in <program> for this run, whatever the settings name "
                                                "(without it, or with the setting empty, chromium on PATH)."),
                      QStringLiteral("program")});
    // The default makes value() return "rows" when the option is absent, while isSet() stays
    // false. read relies on both: it parses the value without a special case, yet can refuse a
    // --format given where it has no place.
    parser.addOption({kFormat, QStringLiteral("With --scan or --search: rows, tsv or json."),
                      QStringLiteral("format"), QStringLiteral("rows")});
    parser.addOption({kCookies, QStringLiteral("Send the cookies of <file> (cookies.txt, as browsers export them) where they "
                                               "belong; the window also keeps those that outlive the run."),
                      QStringLiteral("file")});
    parser.addOption({kSearch, QStringLiteral("Print the kept pages and saved links that match <query>: words, \"phrases\", "
                                              "prefix*, AND, OR, NOT, site:host."),
                      QStringLiteral("query")});
    // The default is text and goes through the same number check in read as a typed value.
    // Request::limit holds the same 20 and has to be changed along with it.
    parser.addOption({kLimit, QStringLiteral("With --search: print at most <n> results (20 unless given)."),
                      QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({kReindex, QStringLiteral("Add the job folder or saved-links file <path> (and any further "
                                               "paths given) to the search index."),
                      QStringLiteral("path")});
    parser.addPositionalArgument(QStringLiteral("ADDRESS"), QStringLiteral("The page to open instead of the start-up page."),
                                 QStringLiteral("[ADDRESS]"));
}

void print(std::FILE* stream, const QByteArray& bytes)
{
    // The length is passed, so a zero byte does not end the output early. The flush puts the bytes
    // out at once, which keeps notes and results in the order they were printed when both streams
    // go to one terminal.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The reason may quote the address or the server.
int fail(const QString& reason)
{
    // Every failure of a scan leaves through here, so the reason is one printable line and the
    // exit code is 1.
    print(stderr, (QStringLiteral("quorvel: ") + TerminalText::printable(reason) + QLatin1Char('\n')).toUtf8());
    return 1;
}

// A tsv field: tabs and line breaks become spaces, other control characters the
// terminal's stand-in.
QString tsvField(QString text)
{
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return TerminalText::printable(std::move(text));
}

// Loads address; false with the reason.
bool load(Webster& webster, const QString& address, qint64 timeoutSeconds, QString* reason)
{
    // The wait turns the load into a plain call that returns with an outcome. Each outcome that is
    // not a page sets a reason, which the caller puts behind the address in its message.
    LoadWait wait(&webster);
    wait.setTimeoutSeconds(timeoutSeconds);
    switch (wait.load(address)) {
    case LoadWait::Outcome::Loaded:
    // A cut page goes on to the header check below, just like one that was loaded whole.
    case LoadWait::Outcome::Cut: // what arrived below the size limit is the page
        break;
    case LoadWait::Outcome::TimedOut:
        *reason = QStringLiteral("no answer from the server after %1 seconds").arg(timeoutSeconds);
        return false;
    case LoadWait::Outcome::Unreachable:
    case LoadWait::Outcome::Failed:
        *reason = wait.reason().isEmpty() ? QStringLiteral("load failed") : wait.reason();
        return false;
    case LoadWait::Outcome::Cancelled:
    case LoadWait::Outcome::Ended:
        *reason = QStringLiteral("load canceled");
        return false;
    }
    // An answer that arrived can still be the server's error page. The header decides: text from
    // ServerErrorReason makes the load a failure, so the links of an error page are not printed as
    // if they were those of the page asked for.
    const QString error = ServerErrorReason(webster.GetHeader());
    if (!error.isEmpty()) {
        *reason = QStringLiteral("server reports \"") + error + QLatin1Char('"');
        return false;
    }
    return true;
}

// The render settings of the scan: the settings' proxy, time-out and cookies.
RenderSettings renderSettings(SettingsStore& store, const Request& request)
{
    RenderSettings settings;
    // Set before the settings are read, so the program named on the command line survives when the
    // database is closed or reading it throws: the assignment below replaces the whole struct only
    // when settingsFrom returns.
    settings.chromium = request.chromium;
    try {
        if (store.isOpen())
            settings = ScanRender::settingsFrom(store.settings(), request.chromium);
    } catch (const std::exception&) {
        // A record that cannot be read renders with a direct connection and the time-out's default.
    }
    if (!store.isOpen())
        settings.cookieLines = CookieJar::instance()->cookieLines();
    return settings;
}

// Renders the page on view when the scan is to read it as Chromium shows it: true with the
// document in html. A render that fails or a Chromium not found is said on standard error,
// and the links are read from the page as the server sent it.
bool renderPage(Webster& webster, ScanRender& render, bool renderOn, QByteArray* html)
{
    if (!renderOn)
        return false;
    // Header and body are fetched once and passed to both choose and render, so the decision and
    // the rendering rest on the same reply.
    const QByteArray header = webster.GetHeader().toLatin1();
    const QByteArray body = webster.GetRawContent();
    const ScanRender::Choice choice = render.choose(renderOn, webster.PageURL(), header, body);
    // Empty except when Chromium was not found, so a page that is no web page, such as a local
    // file, is read as it came without a word.
    QString note = render.noteFor(choice);
    bool rendered = false;
    if (choice == ScanRender::Choice::Render) {
        QString reason;
        const QList<Transfer::Hop>& hops = webster.GetHops();
        // The IP address of the last hop is passed along, that being the hop that delivered the
        // page after redirects. Without hops the string is null.
        rendered = render.render(webster.PageURL(), header, body, html, &reason, hops.isEmpty() ? QString() : hops.last().ip);
        if (!rendered)
            note = ScanRender::notRunMessage(reason);
    }
    // The note goes to standard error and does not change the exit code: the scan goes on with the
    // page as it was sent.
    if (!note.isEmpty())
        print(stderr, (QStringLiteral("quorvel: ") + TerminalText::printable(note) + QLatin1Char('\n')).toUtf8());
    return rendered;
}

} // namespace

// Checks run from the general to the particular: help and version first, then the options that
// exclude each other, then one branch for each of search, reindex and scan, and last the window. A
// branch returns by itself, so code after it can count on its option being absent. On failure the
// request may be partly filled, and only the error is of use.
bool read(const QStringList& arguments, Request* request, QString* error)
{
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports, whereas process() would print and end the program by itself. main
    // calls this before a QApplication exists, to learn whether a display is needed.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    *request = Request();
    request->help = parser.isSet(QStringLiteral("help"));
    request->version = parser.isSet(QStringLiteral("version"));
    // Help and version win over everything checked below, so --help beside a bad --limit still
    // prints the help. An unknown option has already failed in the parser.
    if (request->help || request->version) {
        request->windowed = false;
        return true;
    }
    const QStringList positional = parser.positionalArguments();
    request->cookies = parser.value(kCookies);
    // The option can be given with an empty value, which would otherwise look the same as no
    // cookies file at all.
    if (parser.isSet(kCookies) && request->cookies.isEmpty()) {
        *error = QStringLiteral("--cookies takes a file");
        return false;
    }
    // Shared by the search and scan branches. It returns false without setting the error, which
    // the caller words. Case is ignored: "JSON" reads as json.
    const auto readFormat = [&]() {
        const QString format = parser.value(kFormat).toLower();
        if (format == QLatin1String("rows"))
            request->format = Format::Rows;
        else if (format == QLatin1String("tsv"))
            request->format = Format::Tsv;
        else if (format == QLatin1String("json"))
            request->format = Format::Json;
        else
            return false;
        return true;
    };
    // Left null when the option is absent, and null is what tells main and
    // ScanRender::settingsFrom to keep to the setting. A blank value is refused here, so a program
    // that is given always has a name.
    if (parser.isSet(kChromium)) {
        request->chromium = parser.value(kChromium);
        if (request->chromium.trimmed().isEmpty()) {
            *error = QStringLiteral("--chromium takes a program");
            return false;
        }
    }
    if (parser.isSet(kRender) && parser.isSet(kNoRender)) {
        *error = QStringLiteral("--render and --no-render go one at a time");
        return false;
    }
    const bool renderAsked = parser.isSet(kRender) || parser.isSet(kNoRender);
    // --chromium is refused only beside --search and --reindex. Without --scan it passes, since
    // the window runs page scripts too, while --render and --no-render are held to --scan by the
    // next check.
    if ((renderAsked || parser.isSet(kChromium)) && (parser.isSet(kSearch) || parser.isSet(kReindex))) {
        *error = QStringLiteral("--render, --no-render and --chromium go with --scan");
        return false;
    }
    if (renderAsked && !parser.isSet(kScan)) {
        *error = QStringLiteral("--render and --no-render go with --scan");
        return false;
    }
    // Without either option the request keeps AsSet, and run asks the renderscan setting.
    if (renderAsked)
        request->render = parser.isSet(kRender) ? Request::Render::On : Request::Render::Off;
    // Each option given counts as 1, so --scan with --search makes 2 and is refused. After this
    // check at most one of the three branches below can apply.
    if (int(parser.isSet(kScan)) + int(parser.isSet(kSearch)) + int(parser.isSet(kReindex)) > 1) {
        *error = QStringLiteral("--scan, --search and --reindex go one at a time");
        return false;
    }
    if (parser.isSet(kLimit) && !parser.isSet(kSearch)) {
        *error = QStringLiteral("--limit goes with --search");
        return false;
    }
    if (parser.isSet(kSearch)) {
        // Set before the branch's own checks, as in the other two branches; only the window leaves
        // windowed true.
        request->windowed = false;
        request->search = parser.value(kSearch);
        if (!positional.isEmpty() || parser.isSet(kNoFilters) || parser.isSet(kOwnLinks)) {
            *error = QStringLiteral("--search takes one query (in quotation marks for several words)");
            return false;
        }
        bool number = false;
        // toInt reports text such as "ten" through number and returns 0. The bounds 1 and 1000 are
        // both allowed, so 0 and 1001 are refused.
        request->limit = parser.value(kLimit).toInt(&number);
        if (!number || request->limit < 1 || request->limit > 1000) {
            *error = QStringLiteral("--limit takes a number from 1 to 1000");
            return false;
        }
        if (!readFormat()) {
            *error = QStringLiteral("--format takes rows, tsv or json");
            return false;
        }
        return true;
    }
    if (parser.isSet(kReindex)) {
        request->windowed = false;
        // Paths behind repeated options come first, then the bare ones: "--reindex a b --reindex
        // c" gives a, c, b. This is how a shell wildcard works after a single --reindex, where all
        // names but the first arrive as positional arguments.
        request->reindex = parser.values(kReindex) + positional;
        if (parser.isSet(kNoFilters) || parser.isSet(kOwnLinks) || parser.isSet(kFormat)) {
            *error = QStringLiteral("--reindex takes only paths");
            return false;
        }
        return true;
    }
    if (parser.isSet(kScan)) {
        request->windowed = false;
        request->address = parser.value(kScan);
        // A bare word beside --scan is refused instead of ignored: an address with an unquoted
        // space would arrive in two pieces, and only the first would be loaded.
        if (request->address.trimmed().isEmpty() || !positional.isEmpty()) {
            *error = QStringLiteral("--scan takes one address");
            return false;
        }
        request->noFilters = parser.isSet(kNoFilters);
        request->ownLinks = parser.isSet(kOwnLinks);
        if (!readFormat()) {
            *error = QStringLiteral("--format takes rows, tsv or json");
            return false;
        }
        return true;
    }
    // From here on the request is for the window, which has no use for these options. They are
    // refused so that a forgotten --scan does not silently open a window.
    if (parser.isSet(kNoFilters) || parser.isSet(kFormat) || parser.isSet(kOwnLinks)) {
        *error = QStringLiteral("--no-filters and --own-links go with --scan, --format with --scan or --search");
        return false;
    }
    if (positional.size() > 1) {
        *error = QStringLiteral("one address at most");
        return false;
    }
    // An empty address stands for the start-up page, and main passes an empty string on to the
    // window for it.
    request->address = positional.isEmpty() ? QString() : positional.first();
    return true;
}

// addresses sets the number of links. captions.value(k) gives an empty caption where the list is
// shorter, but rows.at(k) demands a row for each address, so a PageScan printed as rows must keep
// the two lists in step.
QByteArray format(const PageScan& scan, Format format)
{
    if (format == Format::Json) {
        QJsonArray links;
        for (qsizetype k = 0; k < scan.addresses.size(); ++k)
            links.append(QJsonObject{{QStringLiteral("address"), scan.addresses.at(k)},
                                     {QStringLiteral("caption"), scan.captions.value(k)}});
        // Escaped after the JSON is built, as Qt's writer leaves some control characters, such as
        // the one at 0x7f, as they are.
        return TerminalText::escapeJsonControls(QJsonDocument(links).toJson(QJsonDocument::Indented));
    }
    QString text;
    // With no links the loop adds nothing and the output is empty, where the JSON form above still
    // gives an empty array.
    for (qsizetype k = 0; k < scan.addresses.size(); ++k) {
        if (format == Format::Rows)
            text += TerminalText::printable(scan.rows.at(k));
        else
            text += tsvField(scan.addresses.at(k)) + QLatin1Char('\t') + tsvField(scan.captions.value(k));
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Reads the arguments a second time, since main hands over only the list. When main could not make
// sense of them it calls this as well, and the same failure then prints its reason here.
int run(const QStringList& arguments)
{
    Request request;
    QString error;
    if (!read(arguments, &request, &error))
        return fail(error);
    if (request.help) {
        QCommandLineParser parser;
        describe(parser);
        print(stdout, parser.helpText().toUtf8());
        return 0;
    }
    if (request.version) {
        print(stdout, QStringLiteral("quorvel %1\n").arg(QCoreApplication::applicationVersion()).toUtf8());
        return 0;
    }
    // Told apart by null and not by empty text, as null is what the request holds without
    // --search. Both search calls return their own exit codes.
    if (!request.search.isNull())
        return SearchCommandLine::search(request.search, request.format, request.limit);
    if (!request.reindex.isEmpty())
        return SearchCommandLine::reindex(request.reindex);

    // The settings give the filters, the proxy and the time-out; without filters a
    // missing database is no reason to stop. A scan changes nothing: the database the
    // window would use is only read, and on a first start the delivered one is read in
    // place of the copy the window would make.
    SettingsStore store;
    // Must come before open() below, so that the database is never opened for writing.
    store.setReadOnly(true);
    const QString database = DatabaseLocator::ReadableDatabase(QDir::currentPath(), DeliveredFiles::folder());
    qint64 timeoutSeconds = BrowserSettings::kDefaultLinkTimeout;
    bool ownLinks = request.ownLinks;
    // On for AsSet too, until the setting below decides. On and Off from the command line are
    // final, and without an open database AsSet stays on.
    bool renderOn = request.render != Request::Render::Off;
    Webster webster;
    webster.setShowPages(false);
    webster.setLoadImages(false);
    try {
        // With no database found the store stays closed and the defaults above hold: the standard
        // time-out, no proxy set here, and own links only by the option.
        if (!database.isEmpty()) {
            store.open(database);
            BrowserSettings::applyProxy(store.settings(), webster);
            timeoutSeconds = BrowserSettings::linkTimeoutSeconds(store.settings());
            // The option can add the page's own links to what the setting says but cannot take
            // them away: either one is enough.
            ownLinks = ownLinks || SettingsStore::addedFlag(store.settings(), ConfigField::OwnLinks);
            if (request.render == Request::Render::AsSet)
                renderOn = SettingsStore::addedFlag(store.settings(), ConfigField::RenderScan);
        }
    } catch (const std::exception& failure) {
        // With --no-filters an unreadable database does not end the scan. Values taken before the
        // exception stay in force, the rest keep their defaults.
        if (!request.noFilters)
            return fail(QStringLiteral("cannot read the settings database ") + database + QStringLiteral(": ")
                        + QString::fromUtf8(failure.what()));
    }
    // Reached with a closed store when no database was found. Past this line a scan with filters
    // can count on an open store, which the call to ScanPage needs.
    if (!request.noFilters && !store.isOpen())
        return fail(QStringLiteral("Can't find database ") + DatabaseLocator::kDatabaseName);

    // The cookies the window keeps are sent, as the window would; the scan keeps none.
    CookieJar::instance()->useFile(CookieJar::userJarPath(), false);
    // A cookies file that cannot be read ends the scan, where the window shows a message and goes
    // on.
    if (!request.cookies.isEmpty() && !CookieJar::instance()->addFile(request.cookies, &error))
        return fail(error);
    const QString address = TypedAddress::fromCommandLine(request.address, QDir::currentPath());
    // Chromium starts while the page loads.
    ScanRender render;
    if (renderOn) {
        // The settings have to be in place before prepare(), which looks for the program and
        // builds the renderer from them.
        render.setSettings(renderSettings(store, request));
        render.prepare(address);
    }
    if (!load(webster, address, timeoutSeconds, &error))
        return fail(QStringLiteral("cannot load ") + address + QStringLiteral(": ") + error);

    PageScan scan;
    // A page whose markup reads byte by byte is scanned from its bytes, never held as text
    // as well; the component lets go of its copy first so none is made.
    PageText page;
    QByteArray rendered;
    // The page's own reply may have set cookies that what it loads sends.
    if (renderOn)
        render.setSettings(renderSettings(store, request));
    // The second setSettings normally differs only in its cookies, which ScanRender does not count
    // as a change, so the Chromium started by prepare() is kept. When this returns false, rendered
    // is not used and the page is read as it was sent.
    if (renderPage(webster, render, renderOn, &rendered)) {
        // The rendered document is held in its own buffer, so the component's copy can go before
        // the scan starts. This must not move ahead of renderPage, which reads that copy.
        webster.releasePage();
        page = PageText::fromBytes(std::move(rendered), QByteArrayLiteral("UTF-8"));
    } else if (const QByteArray charset = HtmlText::pageCharset(webster.GetRawContent(), webster.GetHeader().toLatin1());
               HtmlText::readsBytewise(charset)) {
        // Here the bytes still come from the component, so they are fetched before releasePage().
        page = PageText::fromBytes(webster.GetRawContent(), charset);
        webster.releasePage();
    } else {
        // Other charsets need the page decoded to text first, which the component does for its
        // whole length.
        page = webster.GetContent(QString(), 0, webster.ContentLength());
    }
    try {
        // This way round the store is not touched without filters, so the scan works with a closed
        // one.
        if (request.noFilters) {
            scan = ScanPageWithoutFilters(std::move(page), webster.PageURL(), ownLinks);
        } else {
            scan = ScanPage(std::move(page), webster.PageURL(), store.sites(), store.substrings(), ownLinks);
        }
    } catch (const std::exception& failure) {
        // The filters are read from the database only now, so a damaged table shows up after the
        // page was loaded. Nothing has been printed at that point, and the output is never half a
        // list.
        return fail(QStringLiteral("cannot read the filters: ") + QString::fromUtf8(failure.what()));
    }
    print(stdout, format(scan, request.format));
    return 0;
}

} // namespace ScanCommandLine
