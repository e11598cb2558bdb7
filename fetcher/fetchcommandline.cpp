/*
 * Runs a fetch job from the command line. read turns the parsed arguments into Options, run then
 * reads the list, prepares and locks the folder and appends the index header, and runJob drives a
 * FetchJobRunner and turns its counters into a summary and an exit code. An update branches off
 * after the lock: readUpdate has by then loaded the folder's job record and laid the settings
 * given on the command line over the recorded ones. Messages go to standard error, which leaves
 * standard output to the help, the version and the record's path.
 */
#include "fetchcommandline.h"

#include <cstdio>
#include <functional>

#include <unistd.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "appendtext.h"
#include "cookiejar.h"
#include "fetchhandoff.h"
#include "fetchjobrunner.h"
#include "folderlock.h"
#include "stopsignals.h"
#include "terminalreport.h"
#include "terminaltext.h"
#include "webaddress.h"
#include "webster.h"

namespace FetchCommandLine {

namespace {

// The option names without their dashes. describe declares them, read looks them up, and
// settingsGiven carries some of them on to readUpdate, so one constant serves all three places.
const QString kDir = QStringLiteral("dir");
const QString kTimeout = QStringLiteral("timeout");
const QString kMaxSize = QStringLiteral("max-size");
const QString kOriginal = QStringLiteral("original");
const QString kAdjust = QStringLiteral("adjust-images");
const QString kNoAdjust = QStringLiteral("no-adjust-images");
const QString kLinkPages = QStringLiteral("link-pages");
const QString kNoLinkPages = QStringLiteral("no-link-pages");
const QString kRequisites = QStringLiteral("requisites");
const QString kNoRequisites = QStringLiteral("no-requisites");
const QString kScripts = QStringLiteral("scripts");
const QString kWarc = QStringLiteral("warc");
const QString kNoWarc = QStringLiteral("no-warc");
const QString kChromium = QStringLiteral("chromium");
const QString kCookies = QStringLiteral("cookies");
const QString kIndex = QStringLiteral("index");
const QString kProxy = QStringLiteral("proxy");
const QString kTitle = QStringLiteral("title");
const QString kSource = QStringLiteral("source");
const QString kRetries = QStringLiteral("retries");
const QString kWait = QStringLiteral("wait");
const QString kUpdate = QStringLiteral("update");
const QString kPartsTime = QStringLiteral("parts-time");
const QString kPartsBudget = QStringLiteral("parts-budget");

void printErr(const QString& text)
{
    // A reason may quote the list or a server.
    const QByteArray bytes = (QStringLiteral("fetcher: ") + TerminalText::printable(text) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Writes text as it is, without prefix or added line end. A caller with text from outside, such as
// a path, passes it through TerminalText::printable first, as runJob does.
void printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// A whole number from minimum up to maximum, or false.
bool readNumber(const QString& text, qint64 minimum, qint64 maximum, qint64* value)
{
    // value is written on success alone, so read can point it straight at a field that already
    // holds its default. With limits 1 and 86400, " 30 " gives 30, while "30s", "0" and "" are
    // refused.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n < minimum || n > maximum)
        return false;
    *value = n;
    return true;
}

// At most kMaxListBytes of the list; false with a reason.
bool readList(const QString& list, QByteArray* bytes, QString* error)
{
    QFile file;
    if (list == QLatin1String("-")) {
        // A QFile opened on an existing handle does not close it by default, so standard input
        // stays open when file goes out of scope.
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read standard input: ") + file.errorString();
            return false;
        }
    } else {
        // Checked before opening, so that a folder gets its own short reason and not the long
        // explanation of LIST below.
        if (QFileInfo(list).isDir()) {
            *error = list + QStringLiteral(" is a folder, not a list of addresses");
            return false;
        }
        file.setFileName(list);
        if (!file.open(QIODevice::ReadOnly)) {
            // A mistyped address lands here too: say what LIST may be.
            *error = QStringLiteral("cannot read LIST '") + list + QStringLiteral("': ") + file.errorString()
                     + QStringLiteral(" (LIST is a file of addresses, one a line, or - for standard input; "
                                      "or give the addresses themselves)");
            return false;
        }
    }
    // In pieces: the list takes the memory it needs, not its limit's.
    bytes->clear();
    // Reads up to one byte past the limit, as that byte is what shows a list to be too long. A
    // list of exactly kMaxListBytes goes round once more, asks for 1 byte, gets none and is
    // accepted.
    while (bytes->size() <= kMaxListBytes) {
        const QByteArray piece = file.read(qMin<qint64>(64 * 1024, kMaxListBytes + 1 - bytes->size()));
        if (piece.isEmpty())
            break;
        bytes->append(piece);
    }
    if (bytes->size() > kMaxListBytes) {
        *error = QStringLiteral("the list is longer than %1 bytes").arg(kMaxListBytes);
        return false;
    }
    return true;
}

} // namespace

// Decides between the command line and the window. No argument, or just a Chromium in the form
// "--chromium PROGRAM" or "--chromium=PROGRAM", means the window; that is also how
// FetchHandoff::StartFetcher is declared to start it. A third argument, or "--chromium" without a
// value, goes to run.
bool wanted(const QStringList& arguments)
{
    // The first argument is the program's own name.
    const QStringList given = arguments.mid(1);
    const bool chromiumAlone = (given.size() == 2 && given.at(0) == QLatin1String("--chromium"))
                               || (given.size() == 1 && given.at(0).startsWith(QLatin1String("--chromium=")));
    return !given.isEmpty() && !chromiumAlone;
}

QString windowChromium(const QStringList& arguments)
{
    // Past this line wanted has left two shapes: three arguments, where the last is the program,
    // or two, where it follows the "=" of "--chromium=".
    if (wanted(arguments) || arguments.size() < 2)
        return QString();
    return arguments.size() == 3 ? arguments.at(2) : arguments.at(1).mid(qsizetype(qstrlen("--chromium=")));
}

bool hasDisplay(const QProcessEnvironment& environment)
{
    // A variable that is set but empty counts as absent.
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    // Qt tries the platforms of the list in turn, each perhaps with ":options".
    static const QStringList displayless = {QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                            QStringLiteral("minimalegl"), QStringLiteral("linuxfb"),
                                            QStringLiteral("eglfs"), QStringLiteral("vnc"),
                                            QStringLiteral("vkkhrdisplay")};
    // One entry that needs no display is enough: "xcb;offscreen:size=800x600" is split at ";", the
    // second entry is cut at ":" to "offscreen", and the answer is true.
    const QString platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString& platform : platforms.split(QLatin1Char(';'))) {
        if (displayless.contains(platform.section(QLatin1Char(':'), 0, 0).trimmed().toLower()))
            return true;
    }
    return false;
}

// Sorts the arguments for read: what passes here is a page of the job, and the rest is taken as
// the name of a LIST. A valid address of some other scheme therefore counts as a LIST too.
bool isAddress(const QString& argument)
{
    const WebAddress address = WebAddress::parse(argument);
    return address.isValid() && (address.isWeb() || address.scheme() == QLatin1String("ftp"));
}

// Declares the options and their help; the values are checked in read. The limits and defaults in
// these texts are typed out by hand, while read takes its limits from constants and its defaults
// from Options and JobRecord::Settings, so a change there needs the same change here.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Fetches the pages whose addresses LIST holds (one a line; standard input when LIST is - or absent),\n"
        "or the http, https and ftp addresses given as arguments, as wget takes them, into numbered files\n"
        "quorvel0.htm, quorvel1.pdf, ... of FOLDER, each named by its type, with an index file listing them\n"
        "and the job's record quorvel-job.json, as a job handed over from Quorvel's links window does;\n"
        "prints \"Record: PATH\" at the end.\n"
        "Addresses and one LIST may be mixed: the job takes them in the order given, the LIST's addresses\n"
        "where it stands.\n"
        "Only HTML pages are adjusted and linked; any other reply is stored exactly as it came.\n"
        "With --update FOLDER it fetches the pages of FOLDER's job again instead, only where they changed.\n"
        "Exit status: 0 every page stored (with --update: checked) and linked, 2 some page not stored or not linked,\n"
        "the record not written or full (past 64 MiB, later pages not in it), or some part not written,\n"
        "1 bad arguments or an unusable folder.\n"
        "Without any argument it is the window Quorvel starts; where there is no display, it exits 2."));
    // Help and version are only declared here. run uses parse, which does not act on them, and so
    // looks for "help" and "version" itself.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({kDir, QStringLiteral("Store the pages in <folder> (made when missing)."), QStringLiteral("folder")});
    parser.addOption({kUpdate, QStringLiteral("Fetch the pages of the job in <folder> again, with its settings, asking only "
                                              "for what changed: a changed page replaces its file, the earlier copy kept "
                                              "beside it under a dated name; a gone page keeps its copy."),
                      QStringLiteral("folder")});
    parser.addOption({kTimeout, QStringLiteral("Give up a page or part whose server has not answered after <seconds>, 1 to 86400 (30), "
                                               "or that stalls: less than 1 KiB in <seconds>, 3 at least."),
                      QStringLiteral("seconds")});
    parser.addOption({kMaxSize, QStringLiteral("Store at most <bytes> of a page, 1 to 67108864 (1000000)."),
                      QStringLiteral("bytes")});
    parser.addOption({kOriginal, QStringLiteral("Where the link to the original page goes: top, bottom or none (bottom)."),
                      QStringLiteral("where")});
    // Each switch and its "no" form are two separate options to the parser, which does not know
    // that they exclude each other. read refuses the pair.
    parser.addOption({kAdjust, QStringLiteral("Make image links absolute (the default).")});
    parser.addOption({kNoAdjust, QStringLiteral("Keep image links as the page has them.")});
    parser.addOption({kLinkPages, QStringLiteral("After the job, link the stored pages to each other and make their other "
                                                 "relative links absolute (the default).")});
    parser.addOption({kNoLinkPages, QStringLiteral("Keep the stored pages as they came.")});
    parser.addOption({kRequisites, QStringLiteral("Store each page's pictures, style sheets and fonts in quorvel_files/ and "
                                                  "point the page at them (the default).")});
    parser.addOption({kNoRequisites, QStringLiteral("Store the pages alone.")});
    parser.addOption({kScripts, QStringLiteral("What becomes of a page's scripts: run (run them in Chromium, then store the "
                                               "page as it was shown), keep (store the page as it came) or drop (store it "
                                               "without them); run when a Chromium is found, else keep."),
                      QStringLiteral("what")});
    parser.addOption({kWarc, QStringLiteral("Also keep a web archive (WARC) of everything the servers sent.")});
    parser.addOption({kNoWarc, QStringLiteral("Keep no web archive (the default).")});
    parser.addOption({kChromium, QStringLiteral("The Chromium that runs the pages' scripts (the first of chromium, "
                                                "chromium-browser, google-chrome, google-chrome-stable on PATH)."),
                      QStringLiteral("program")});
    parser.addOption({kPartsTime, QStringLiteral("Stop the parts of a page still loading <seconds> after its first part was asked "
                                                 "for, 1 to 86400 (120)."),
                      QStringLiteral("seconds")});
    parser.addOption({kPartsBudget, QStringLiteral("Store at most <bytes> of parts in all for the job, 1 to 1099511627776 "
                                                   "(1073741824); each part also keeps to --max-size."),
                      QStringLiteral("bytes")});
    parser.addOption({kIndex, QStringLiteral("The index file's name in the folder (index.htm)."), QStringLiteral("name")});
    parser.addOption({kProxy, QStringLiteral("Load through the proxy at <host:port>."), QStringLiteral("host:port")});
    parser.addOption({kRetries, QStringLiteral("Try a page the server answers 429 or 503 <n> more times, 0 to 10 (2), each after "
                                               "the wait its Retry-After asks, 5 minutes at most, else 30 s, then 60 s."),
                      QStringLiteral("n")});
    parser.addOption({kWait, QStringLiteral("Pause <seconds> between two pages, 0 to 3600 (1)."), QStringLiteral("seconds")});
    parser.addOption({kTitle, QStringLiteral("The job's title in the index header (the list's name)."), QStringLiteral("text")});
    parser.addOption({kSource, QStringLiteral("The address the list came from, for the index header."),
                      QStringLiteral("address")});
    parser.addOption({kCookies, QStringLiteral("Send the cookies of <file> (cookies.txt, as browsers export them) besides "
                                               "those Quorvel keeps, where they belong."),
                      QStringLiteral("file")});
    // This feeds the help text; the parser does not limit how many positional arguments come. read
    // counts the lists itself.
    parser.addPositionalArgument(QStringLiteral("LIST"),
                                 QStringLiteral("The file of addresses; - or none for standard input. An argument that "
                                                "is an http, https or ftp address is an address of the job."),
                                 QStringLiteral("[LIST | ADDRESS...]"));
}

bool read(const QCommandLineParser& parser, Options* options, QString* error)
{
    *options = Options();
    // The defaults go in first and the options below overwrite what was given. The index name is
    // set apart from the settings, just as readUpdate takes it from the record apart from them.
    FetchJob& job = options->job;
    JobRecord::Settings().applyTo(&job);
    job.indexFileName = QStringLiteral("index.htm");

    if (parser.isSet(kUpdate)) {
        // The record supplies the pages and the folder is the one named here, so --dir or a
        // positional argument would compete with it.
        options->update = parser.value(kUpdate);
        if (options->update.isEmpty() || parser.isSet(kDir) || !parser.positionalArguments().isEmpty()) {
            *error = QStringLiteral("--update takes a folder, without --dir or a LIST");
            return false;
        }
        // readUpdate replaces these settings with the recorded ones and needs to know which were
        // typed, since a value equal to the default does not show it. A further setting that an
        // update may override has to be added here and in readUpdate.
        for (const QString& name : {kTimeout, kMaxSize, kOriginal, kAdjust, kNoAdjust, kLinkPages, kNoLinkPages, kRequisites,
                                    kNoRequisites, kScripts, kWarc, kNoWarc, kIndex}) {
            if (parser.isSet(name))
                options->settingsGiven.append(name);
        }
        job.directory = options->update;
    } else if (!parser.isSet(kDir) || parser.value(kDir).isEmpty()) {
        *error = QStringLiteral("--dir FOLDER is required");
        return false;
    } else {
        // Still as typed. prepareFolder later makes it absolute and ends it with "/", which
        // FetchJob requires.
        job.directory = parser.value(kDir);
    }
    // The number is read only when the option is set, so without it the default stays in job. The
    // numeric options further down follow the same pattern.
    if (parser.isSet(kTimeout) && !readNumber(parser.value(kTimeout), 1, FetchRequest::kMaxTimeoutSeconds, &job.timeoutSeconds)) {
        *error = QStringLiteral("--timeout takes a number of seconds from 1 to %1").arg(FetchRequest::kMaxTimeoutSeconds);
        return false;
    }
    if (parser.isSet(kMaxSize) && !readNumber(parser.value(kMaxSize), 1, FetchRequest::kMaxDownloadBytes, &job.maxDownloadBytes)) {
        *error = QStringLiteral("--max-size takes a number of bytes from 1 to %1").arg(FetchRequest::kMaxDownloadBytes);
        return false;
    }
    if (parser.isSet(kOriginal)) {
        // The index in this list is the value stored: top is 0, bottom 1 and none 2. Reordering
        // the words would change what the job is told.
        static const QStringList places = {QStringLiteral("top"), QStringLiteral("bottom"), QStringLiteral("none")};
        const qsizetype place = places.indexOf(parser.value(kOriginal).toLower());
        if (place < 0) {
            *error = QStringLiteral("--original takes top, bottom or none");
            return false;
        }
        job.originalPagePosition = place;
    }
    if (parser.isSet(kAdjust) && parser.isSet(kNoAdjust)) {
        *error = QStringLiteral("--adjust-images and --no-adjust-images contradict each other");
        return false;
    }
    // On unless switched off, so --adjust-images changes nothing in a new job. It counts in an
    // update, where it can overrule a record that has the setting off. --link-pages and
    // --requisites work the same way.
    job.adjustImageLinks = !parser.isSet(kNoAdjust);
    if (parser.isSet(kLinkPages) && parser.isSet(kNoLinkPages)) {
        *error = QStringLiteral("--link-pages and --no-link-pages contradict each other");
        return false;
    }
    job.linkPages = !parser.isSet(kNoLinkPages);
    if (parser.isSet(kRequisites) && parser.isSet(kNoRequisites)) {
        *error = QStringLiteral("--requisites and --no-requisites contradict each other");
        return false;
    }
    job.storeRequisites = !parser.isSet(kNoRequisites);
    // Read before the scripts, because their default depends on whether this program can be found.
    if (parser.isSet(kChromium)) {
        options->chromium = parser.value(kChromium);
        if (options->chromium.isEmpty()) {
            *error = QStringLiteral("--chromium takes a program");
            return false;
        }
    }
    if (parser.isSet(kScripts)) {
        // Lowered before the check, as the choices are lower-case words. "run" is accepted here
        // without looking for a Chromium.
        job.scripts = parser.value(kScripts).toLower();
        if (!FetchRequest::kScriptChoices.contains(job.scripts)) {
            *error = QStringLiteral("--scripts takes run, keep or drop");
            return false;
        }
    } else {
        // Without --scripts the outcome depends on the machine: "run" when a Chromium is found,
        // else "keep".
        job.scripts = FetchRequest::defaultScripts(FetchRequest::chromiumFound(options->chromium));
    }
    if (parser.isSet(kWarc) && parser.isSet(kNoWarc)) {
        *error = QStringLiteral("--warc and --no-warc contradict each other");
        return false;
    }
    // The other way round from the switches above: off unless asked for. --no-warc has its effect
    // in an update whose record has the archive on.
    job.warc = parser.isSet(kWarc);
    if (parser.isSet(kIndex)) {
        const QString name = parser.value(kIndex);
        // The index goes into the folder itself.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
            *error = QStringLiteral("--index takes a file name without a folder");
            return false;
        }
        job.indexFileName = name;
    }
    if (parser.isSet(kProxy)) {
        const QString proxy = parser.value(kProxy);
        // The last colon splits host and port, so a host with colons of its own stays whole:
        // "[::1]:3128" gives "[::1]" and 3128. A value without a colon, or with nothing before it
        // as in ":3128", is refused.
        const qsizetype colon = proxy.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0 || !readNumber(proxy.mid(colon + 1), 1, 65535, &job.proxyPort)) {
            *error = QStringLiteral("--proxy takes HOST:PORT, the port from 1 to 65535");
            return false;
        }
        job.proxyName = proxy.left(colon);
        job.useProxy = true;
    }
    // 0 is allowed here and for --wait, and means no second try and no pause. --parts-time and
    // --parts-budget start at 1.
    if (parser.isSet(kRetries) && !readNumber(parser.value(kRetries), 0, FetchJobRunner::kMaxRetries, &options->retries)) {
        *error = QStringLiteral("--retries takes a number of tries from 0 to %1").arg(FetchJobRunner::kMaxRetries);
        return false;
    }
    if (parser.isSet(kWait) && !readNumber(parser.value(kWait), 0, kMaxPagePause, &options->pagePause)) {
        *error = QStringLiteral("--wait takes a number of seconds from 0 to %1").arg(kMaxPagePause);
        return false;
    }
    if (parser.isSet(kPartsTime) && !readNumber(parser.value(kPartsTime), 1, kMaxPartsSeconds, &options->partsSeconds)) {
        *error = QStringLiteral("--parts-time takes a number of seconds from 1 to %1").arg(kMaxPartsSeconds);
        return false;
    }
    if (parser.isSet(kPartsBudget) && !readNumber(parser.value(kPartsBudget), 1, kMaxPartsBudget, &options->partsBudget)) {
        *error = QStringLiteral("--parts-budget takes a number of bytes from 1 to %1").arg(kMaxPartsBudget);
        return false;
    }
    // As wget takes them: addresses are the job's, anything else a list to read.
    qsizetype lists = 0;
    for (const QString& argument : parser.positionalArguments()) {
        if (isAddress(argument)) {
            // Line breaks and tabs mean nothing in an address; "|" separates the request's.
            QString address = argument.trimmed();
            // The cleaned address goes into given. The bar has to be replaced because run joins
            // the addresses with "|", and a bar inside one would make two pages of it.
            address.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char('\t'));
            options->given.append(address.replace(QLatin1Char('|'), QStringLiteral("%7C")));
            continue;
        }
        ++lists;
        options->list = argument;
        // Remembers how many addresses came before the list, so that jobAddresses can put the
        // list's own in its place. For "A LIST B" given becomes A, B and listAt is 1.
        options->listAt = options->given.size();
    }
    // Counted to the end rather than stopped at the second one, so that the message can say how
    // many there were.
    if (lists > 1) {
        *error = QStringLiteral("one LIST at most, got ") + QString::number(lists);
        return false;
    }
    // With neither a list nor an address the job reads standard input. An update comes through
    // here as well, but run does not read the list for it.
    if (lists == 0 && options->given.isEmpty())
        options->list = QStringLiteral("-");
    const qsizetype more = options->given.size() - 1;
    // --title wins, even when it is empty. Otherwise the title comes from the list's name without
    // its folder, or from the addresses: one stands for itself, three give the first and "2 more".
    options->title = parser.isSet(kTitle)                    ? parser.value(kTitle)
                     : options->list == QLatin1String("-") ? QStringLiteral("standard input")
                     : !options->list.isEmpty()            ? QFileInfo(options->list).fileName()
                     : more == 0                           ? options->given.first()
                                                           : QStringLiteral("%1 and %2 more").arg(options->given.first()).arg(more);
    options->source = parser.value(kSource);
    options->cookies = parser.value(kCookies);
    // An empty value is refused because run takes an empty name to mean that no cookie file was
    // asked for.
    if (parser.isSet(kCookies) && options->cookies.isEmpty()) {
        *error = QStringLiteral("--cookies takes a file");
        return false;
    }
    return true;
}

// Turns Options as read left them into those of an update: the folder made absolute, the recorded
// settings, and over them the options named in settingsGiven.
bool readUpdate(const QString& folder, Options* options, JobRecord* record, QString* error)
{
    // Asked before prepareFolder, which would make a missing folder, while an update needs one
    // that already holds a job.
    const QFileInfo info(folder);
    if (!info.isDir()) {
        *error = folder + QStringLiteral(" is not a folder");
        return false;
    }
    if (!prepareFolder(folder, &options->job.directory, error))
        return false;
    if (!record->readFolder(options->job.directory, error))
        return false;
    FetchJob& job = options->job;
    // A copy of the job as the command line had it, made before the record's settings are laid
    // over it. The overrides below are taken from this copy.
    const FetchJob commandLine = job;
    record->settings().applyTo(&job);
    job.indexFileName = record->indexFileName();
    const auto given = [&](const QString& name) { return options->settingsGiven.contains(name); };
    if (given(kTimeout))
        job.timeoutSeconds = commandLine.timeoutSeconds;
    if (given(kMaxSize))
        job.maxDownloadBytes = commandLine.maxDownloadBytes;
    if (given(kOriginal))
        job.originalPagePosition = commandLine.originalPagePosition;
    // Either form of a switch counts as given. The copy already holds the resulting value: false
    // after --no-adjust-images, true after --adjust-images.
    if (given(kAdjust) || given(kNoAdjust))
        job.adjustImageLinks = commandLine.adjustImageLinks;
    if (given(kLinkPages) || given(kNoLinkPages))
        job.linkPages = commandLine.linkPages;
    if (given(kRequisites) || given(kNoRequisites))
        job.storeRequisites = commandLine.storeRequisites;
    if (given(kScripts))
        job.scripts = commandLine.scripts;
    if (given(kWarc) || given(kNoWarc))
        job.warc = commandLine.warc;
    if (given(kIndex))
        job.indexFileName = commandLine.indexFileName;
    // Both come from the record and replace what read had put there.
    options->title = record->title();
    options->source = record->source();
    return true;
}

// The pages of a list, one a line. They do not pass through isAddress, so a line that is no
// address still becomes a page of the job and counts in its total.
QStringList addresses(const QByteArray& list)
{
    QStringList result;
    const QString text = QString::fromUtf8(list);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Trimming also takes the CR of a CR LF line end. The three lines "a", "" and " b|c " give
        // "a" and "b%7Cc".
        const QStringView address = line.trimmed();
        if (address.isEmpty())
            continue;
        result.append(address.toString().replace(QLatin1Char('|'), QStringLiteral("%7C")));
    }
    return result;
}

QStringList jobAddresses(const Options& options, const QByteArray& list)
{
    // No list was named, so the pages are the arguments alone.
    if (options.list.isEmpty())
        return options.given;
    // With A and B given, listAt 1 and a list of X and Y, the job is A, X, Y, B. Duplicates are
    // kept.
    return options.given.mid(0, options.listAt) + addresses(list) + options.given.mid(options.listAt);
}

// Makes the folder when it is missing, checks that files can be made in it, and gives its absolute
// path with a final "/". On failure absolute is left alone and error says why.
bool prepareFolder(const QString& folder, QString* absolute, QString* error)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        *error = folder + QStringLiteral(" is not a folder");
        return false;
    }
    // mkpath makes missing parent folders too.
    if (!info.exists() && !QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder ") + folder;
        return false;
    }
    // run passes the same string as folder and absolute, so absolute may be written only after the
    // last use of folder. Hence the local path.
    const QString path = QFileInfo(folder).absoluteFilePath();
    // Making a file in a folder takes both write and search permission. The system is asked
    // directly, with the path in the file system's own encoding.
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        *error = QStringLiteral("cannot write into ") + path;
        return false;
    }
    *absolute = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    return true;
}

namespace {

// Runs one job through run with a report on standard error; the exit code.
int runJob(const Options& options, qint64 pages, const std::function<void(FetchJobRunner&)>& run);
// Both are defined below run, which calls them.
int runUpdate(const Options& options, const JobRecord& record);

} // namespace

int run(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    // parse reports an error and returns, where process would print its own message and end the
    // program. That keeps the exit code and the "fetcher: " prefix in this function's hands.
    if (!parser.parse(arguments)) {
        printErr(parser.errorText());
        return BadArguments;
    }
    // Help and version are answered before read, which would otherwise refuse them for lack of
    // --dir.
    if (parser.isSet(QStringLiteral("help"))) {
        printOut(parser.helpText());
        return AllStored;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printOut(QStringLiteral("fetcher %1\n").arg(QCoreApplication::applicationVersion()));
        return AllStored;
    }
    Options options;
    QString error;
    QByteArray list;
    JobRecord record;
    // The order limits what a failure leaves behind. Arguments come first, then the list, and
    // prepareFolder last, so that a list that cannot be read does not leave a new folder. An
    // update reads no list and goes through readUpdate, which prepares the folder itself.
    if (!read(parser, &options, &error)
        || (options.update.isEmpty() ? (!options.list.isEmpty() && !readList(options.list, &list, &error))
                                           || !prepareFolder(options.job.directory, &options.job.directory, &error)
                                     : !readUpdate(options.update, &options, &record, &error))) {
        printErr(error);
        return BadArguments;
    }
    // The folder is this job's alone from before its first write to its end.
    FolderLock lock;
    // lock is a local of run, so it is held through runJob or runUpdate below and let go when run
    // returns.
    if (!lock.acquire(options.job.directory, &error)) {
        printErr(QStringLiteral("cannot use the folder %1: %2; nothing was written").arg(options.job.directory, error));
        return BadArguments;
    }
    // The cookies Quorvel keeps go where they belong, as the browser sends them; the job
    // does not change that jar.
    CookieJar::instance()->useFile(CookieJar::userJarPath(), false);
    // Read before the index header is appended, so a cookie file that cannot be used ends the run
    // with the index as it was.
    if (!options.cookies.isEmpty() && !CookieJar::instance()->addFile(options.cookies, &error)) {
        printErr(error);
        return BadArguments;
    }
    // An update leaves here, so run appends no new header to the index for it.
    if (!options.update.isEmpty())
        return runUpdate(options, record);
    const QStringList pages = jobAddresses(options, list);
    // A list of blank lines is a job with nothing to do, not an error. It ends before the header
    // is written, so the index gains no empty block.
    if (pages.isEmpty()) {
        printErr(QStringLiteral("no addresses to fetch"));
        return AllStored;
    }
    const QString indexPath = FetchHandoff::IndexFilePath(options.job.directory, options.job.indexFileName);
    // The header is appended, so an index from an earlier job in the folder keeps its text. An
    // index that cannot be written ends the run before a page is asked for.
    if (!AppendTextToFile(indexPath,
                          FetchHandoff::IndexHeader(options.title, options.source, QDateTime::currentDateTime()), &error)) {
        printErr(QStringLiteral("could not open index file ") + indexPath + QStringLiteral(". ") + error);
        return BadArguments;
    }
    // The form FetchJob expects, a bar after each address and the last one too: pages a and b give
    // "a|b|" and a linkCount of 2. Bars inside an address have become %7C by now, in read or in
    // addresses.
    options.job.addresses = pages.join(QLatin1Char('|')) + QLatin1Char('|');
    options.job.linkCount = pages.size();
    // Capturing options by reference holds because runJob calls the function before it returns.
    return runJob(options, pages.size(), [&options](FetchJobRunner& runner) { runner.RunJob(options.job); });
}

namespace {

int runUpdate(const Options& options, const JobRecord& record)
{
    // A record without pages to ask for again ends like an empty list, with a message and success.
    if (record.updateCount() == 0) {
        printErr(QStringLiteral("the job in %1 stored no pages").arg(options.job.directory));
        return AllStored;
    }
    // The record's count becomes the total that the report, the summary and the exit code measure
    // against.
    return runJob(options, record.updateCount(), [&](FetchJobRunner& runner) { runner.RunUpdate(options.job, record); });
}

// Shared by new jobs and updates: it sets up the browser component and the runner, lets run start
// the work, then reports. pages is the total expected, and success means pagesStored reaches it.
int runJob(const Options& options, qint64 pages, const std::function<void(FetchJobRunner&)>& run)
{
    // Keep this order of locals. The runner is given a pointer to webster and the report one to
    // the runner, and locals are destroyed in reverse, so each outlives the one that points at it.
    Webster webster;
    webster.setLoadImages(false);
    webster.setShowPages(false);
    // Name and port are handed on when useProxy is set, which read does together with filling in
    // both.
    if (options.job.useProxy) {
        webster.setProxyServer(options.job.proxyName);
        webster.setProxyServerPort(int(options.job.proxyPort));
    }
    FetchJobRunner runner(&webster);
    // The runner gets its settings before run starts the job.
    runner.setJobHeading(options.title, options.source);
    runner.setRetries(int(options.retries));
    runner.setPagePause(options.pagePause);
    runner.setPartsSeconds(int(options.partsSeconds));
    runner.setPartsBudget(options.partsBudget);
    runner.setChromium(options.chromium);
    // The last argument tells the report whether standard error is a terminal or goes to a file or
    // pipe.
    TerminalReport report(&runner, pages, stderr, ::isatty(STDERR_FILENO) == 1);
    // Ctrl+C stops the job between two steps: every file written so far stays whole.
    StopSignals stop;
    // Connected before the job starts. A signal makes the runner quit, and once run returns, the
    // summary below is still printed.
    QObject::connect(&stop, &StopSignals::stopRequested, &runner, &FetchJobRunner::quit);
    // The counters are read right after this, so a function passed as run must not return while
    // its job is still going on.
    run(runner);
    // Ended before the summary, which goes to the same stream.
    report.finish();
    const QString ending = stop.received() ? QStringLiteral("Stopped") : QStringLiteral("Done");
    // In an update pagesStored stands for the pages checked, with the unchanged, changed and gone
    // ones listed after it.
    QString summary = options.update.isEmpty()
                          ? QStringLiteral("%1: %2 of %3 pages stored in %4")
                                .arg(ending)
                                .arg(runner.pagesStored())
                                .arg(pages)
                                .arg(options.job.directory)
                          : QStringLiteral("%1: %2 of %3 pages checked in %4: %5 unchanged, %6 changed, %7 gone")
                                .arg(ending)
                                .arg(runner.pagesStored())
                                .arg(pages)
                                .arg(options.job.directory)
                                .arg(runner.pagesUnchanged())
                                .arg(runner.pagesChanged())
                                .arg(runner.pagesGone());
    // The extras appear only when there is something to tell, as in "Done: 3 of 4 pages stored in
    // /tmp/p/, 1 not linked".
    if (runner.pagesNew() > 0)
        summary += QStringLiteral(", %1 new").arg(runner.pagesNew());
    if (runner.pagesNotLinked() > 0)
        summary += QStringLiteral(", %1 not linked").arg(runner.pagesNotLinked());
    if (runner.partsNotWritten())
        summary += QStringLiteral(", some parts not written");
    printErr(summary);
    // On standard output, for a script to pick up.
    if (!runner.recordPath().isEmpty())
        printOut(QStringLiteral("Record: ") + TerminalText::printable(runner.recordPath()) + QLatin1Char('\n'));
    // Asked before the counters, so a stopped job reports its signal whatever it had stored by
    // then. Ctrl+C is signal 2 and gives 130.
    if (stop.received())
        return 128 + stop.received(); // as a shell reports a program a signal ended
    // A record that could not be written, or a full one, says less than the folder holds.
    return runner.pagesStored() == pages && runner.pagesNotLinked() == 0 && !runner.recordFailed() && !runner.recordFull()
                   && !runner.partsNotWritten()
               ? AllStored
               : SomeNotStored;
}

} // namespace

} // namespace FetchCommandLine
