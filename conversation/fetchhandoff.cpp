/*
 * Hands a list of links to a separate fetcher program. run() checks the job, writes a heading to
 * the index file, makes sure the server listens and starts the fetcher with the socket path in its
 * environment. The rest goes through the server's single item text: the fetcher pokes "started",
 * the request is put there in its place, and the fetcher pokes "done". The same heading layout is
 * written by IndexHeader() and recognised by ReadIndexHeader() and BeginsAsIndex(), so the three
 * must change together.
 */
#include "fetchhandoff.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTime>

#include "appendtext.h"
#include "characterreferences.h"
#include "clockseconds.h"
#include "ddeprotocol.h"
#include "ddeserver.h"
#include "dialogs.h"
#include "eventwait.h"
#include "folderlock.h"
#include "windowplacement.h"

namespace {

// The row of 36 marks frames the heading block; index files already written are recognised by
// exactly this length.
const QString kHashes = QString(36, QLatin1Char('#'));
const QString kCrLf = QStringLiteral("\r\n");

// An empty path, a missing file, a folder and a file of zero bytes are all turned down, so
// FindFetcher() goes on to its next place.
bool isUsableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.size() != 0;
}

} // namespace

FetchHandoff::FetchHandoff(DdeServer* server)
    : m_server(server)
{
}

// Tries the configured program, then "fetcher" in the program's folder, then in the current
// folder; an empty result means none was usable.
QString FetchHandoff::FindFetcher(const QString& fetcherProgram, const QString& programDir, const QString& currentDir)
{
    if (isUsableFile(fetcherProgram))
        return fetcherProgram;
    const QString beside = programDir + QStringLiteral("/fetcher");
    if (!programDir.isEmpty() && isUsableFile(beside))
        return beside;
    const QString local = currentDir + QStringLiteral("/fetcher");
    return isUsableFile(local) ? local : QString();
}

QString FetchHandoff::GeneralDate(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    // The long time form names the time zone too; the general date form does not.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Matches a run of t standing alone, with the blanks around it, but not a t next to a letter
    // or a quote, which belongs to literal text. "h:mm:ss AP t" becomes "h:mm:ss AP " and is
    // trimmed below.
    static const QRegularExpression zone(QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])\\s*"));
    timeFormat.replace(zone, QStringLiteral(" "));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), timeFormat.trimmed());
}

// The block opens with a line end, so it starts on a new line in a file that already has content.
// It has none after the closing row, so whatever is appended next continues on that row.
QString FetchHandoff::IndexHeader(const QString& title, const QString& url, const QDateTime& when)
{
    return kCrLf + QStringLiteral("<br>") + kHashes + QStringLiteral("<br>") + kCrLf
           + QStringLiteral("# ") + CharacterReferences::escape(title) + QStringLiteral("<br>") + kCrLf
           + QStringLiteral("# ") + CharacterReferences::escape(url) + QStringLiteral("<br>") + kCrLf
           + QStringLiteral("# ") + GeneralDate(when) + QStringLiteral("<br>") + kCrLf
           + kHashes + QStringLiteral("<br>");
}

bool FetchHandoff::ReadIndexHeader(const QString& text, QString* title, QString* url)
{
    const QString opening = QStringLiteral("<br>") + kHashes + QStringLiteral("<br>") + kCrLf;
    // Jobs append to the same file, so the last opening is the newest block. The closing row
    // cannot be taken for an opening, as a line end and not "<br>" stands before its marks.
    const qsizetype start = text.lastIndexOf(opening);
    if (start < 0)
        return false;
    const QStringList lines = text.mid(start + opening.size()).split(kCrLf);
    static const QString kMark = QStringLiteral("# ");
    static const QString kBreak = QStringLiteral("<br>");
    // The first entry of the job may follow the block on its last line.
    if (lines.size() < 4 || !lines.at(3).startsWith(kHashes + kBreak))
        return false;
    for (int k = 0; k < 3; ++k) {
        if (!lines.at(k).startsWith(kMark) || !lines.at(k).endsWith(kBreak))
            return false;
    }
    // Cuts off the two-character mark and the four-character break: "# News<br>" has 10
    // characters, so 10 - 2 - 4 = 4 are kept from position 2. The loop above has made sure both
    // ends are there, so the length cannot be negative.
    const auto value = [&](int k) {
        return CharacterReferences::decode(QStringView(lines.at(k)).mid(kMark.size(), lines.at(k).size() - kMark.size() - kBreak.size()));
    };
    *title = value(0);
    *url = value(1);
    return true;
}

bool FetchHandoff::BeginsAsIndex(QByteArrayView start)
{
    // The opening is plain ASCII, so it can be compared with the file's raw bytes. It is 48 bytes
    // long (2 + 4 + 36 + 4 + 2); a shorter start gives false.
    static const QByteArray kOpening = (kCrLf + QStringLiteral("<br>") + kHashes + QStringLiteral("<br>") + kCrLf).toLatin1();
    return start.startsWith(kOpening);
}

QString FetchHandoff::IndexFilePath(const QString& directory, const QString& indexFileName)
{
    return directory + (directory.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + indexFileName;
}

bool FetchHandoff::StartFetcher(const QString& program, const QString& socketPath, const QRect& asking,
                                const QString& chromium)
{
    QProcess process;
    process.setProgram(program);
    // Program and arguments are passed separately, without a shell, so a path with blanks needs no
    // quoting.
    if (!chromium.isEmpty())
        process.setArguments({QStringLiteral("--chromium"), chromium});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(DdeProtocol::kSocketVariable), socketPath);
    // A value inherited from this program's own environment is removed first, so that the fetcher
    // gets a position only when asking is valid.
    environment.remove(QString::fromLatin1(DdeProtocol::kBesideVariable));
    if (asking.isValid())
        environment.insert(QString::fromLatin1(DdeProtocol::kBesideVariable), WindowPlacement::frameText(asking));
    process.setProcessEnvironment(environment);
    // True means only that the process was launched; whether it joined the conversation is found
    // out by WaitForReply().
    return process.startDetached();
}

// Waits until the item's text is exactly word; false after limitSeconds or when the program is
// ending. The text is tested before the limit, so a reply that is already there counts even in the
// last round.
bool FetchHandoff::WaitForReply(const QString& word, int limitSeconds)
{
    const qint64 start = ClockSeconds::now();
    // Asleep until a client pokes the item or the clock's next second, when the limit is
    // counted again.
    EventWait::Waiter waiter;
    waiter.wakeOn(m_server, &DdeServer::itemPoked);
    for (;;) {
        if (m_server->itemText() == word)
            return true;
        if (EventWait::programEnding() || ClockSeconds::howLong(start, ClockSeconds::now()) >= limitSeconds)
            return false;
        const qint64 ms = QTime::currentTime().msecsSinceStartOfDay();
        // Sleeps to the next half-second mark of the clock: at 200 ms past a second it is 1000 -
        // 700 = 300, at 700 ms it is 1000 - 200 = 800. The result lies between 1 and 1000, so the
        // loop never spins on a zero sleep.
        waiter.sleep(1000 - (ms + 500) % 1000);
    }
}

void FetchHandoff::enableCommands(bool enabled)
{
    if (setCommandsEnabled)
        setCommandsEnabled(enabled);
}

// The order matters: the checks that can refuse a job come before the index file is touched, and
// the heading is written before the fetcher starts, so it precedes what the job adds.
FetchHandoff::Result FetchHandoff::run(const Job& job)
{
    // Cleared at once, so a job refused early does not leave the previous job's request and
    // program behind.
    m_request.clear();
    m_fetcher.clear();
    if (job.rows.isEmpty()) {
        Dialogs::message(QStringLiteral("No links to fetch"));
        return Result::NoLinks;
    }
    QString value;
    const QString field = FetchRequest::fieldHoldingSeparator(job.directory, job.options, &value);
    if (!field.isEmpty()) {
        Dialogs::message(QStringLiteral("The %1 must not contain \"|\": %2").arg(field, value));
        return Result::FieldHasBar;
    }
    m_request = FetchRequest::build(job.directory, job.options, job.rows);
    // The limit counts UTF-8 bytes, not characters: an "é" is one unit in the QString but two
    // bytes in the message.
    const qsizetype length = m_request.toUtf8().size();
    if (length > DdeProtocol::kMaxBodyLength) {
        Dialogs::message(QStringLiteral("The links list is too long to hand to the fetcher (%1 bytes, at most %2)"
                                        "\rPlease remove some links")
                             .arg(length)
                             .arg(DdeProtocol::kMaxBodyLength));
        m_request.clear();
        return Result::TooLong;
    }

    const QString program = FindFetcher(job.fetcherProgram, job.programDir, job.currentDir);
    if (program.isEmpty()) {
        Dialogs::message(QStringLiteral("Fetcher program cannot be found\rPlease set 'Fetcher program' in configuration popup"));
        return Result::NoFetcher;
    }
    // A program found in one of the fallback folders is reported back through the optional
    // callback, so it can be kept as the configured one.
    if (program != job.fetcherProgram && storeFetcherProgram)
        storeFetcherProgram(program);
    m_fetcher = program;

    // The fetcher takes the folder for its job alone; while another job has it, this one
    // would be refused after its index heading was written.
    if (QFileInfo::exists(job.directory)) {
        // The lock is only a test and lives in this block, so it is gone before the fetcher starts
        // and wants the folder itself. A folder that does not exist yet cannot be in use and is
        // not probed.
        FolderLock probe;
        QString lockError;
        if (!probe.acquire(job.directory, &lockError)) {
            Dialogs::message(QStringLiteral("The folder %1 cannot be used: %2\rPlease wait for that job to end, or choose another folder")
                                 .arg(job.directory, lockError));
            return Result::FolderInUse;
        }
    }
    const QString header = IndexHeader(job.pageTitle, job.pageUrl,
                                       job.when.isValid() ? job.when : QDateTime::currentDateTime());
    const QString indexPath = IndexFilePath(job.directory, job.options.indexFileName);
    QString error;
    if (!AppendTextToFile(indexPath, header, &error)) {
        Dialogs::message(QStringLiteral("Could not open index file ") + indexPath + QStringLiteral(". ") + error);
        return Result::IndexFileFailed;
    }

    // A fetcher started without a conversation to join could only give up; the message
    // says why the conversation could not be offered (the socket folder, mostly).
    if (!m_server->isListening() && !m_server->listen()) {
        Dialogs::message(QStringLiteral("Fetcher program ") + program + QStringLiteral(" failed to communicate\r")
                         + m_server->errorString());
        return Result::NoStart;
    }
    if (!StartFetcher(program, m_server->socketPath(), job.asking, job.chromium)) {
        Dialogs::message(QStringLiteral("Fetcher program ") + program + QStringLiteral(" cannot be started"));
        return Result::StartFailed;
    }

    // The waits below keep the event loop running, so commands are switched off to keep the user
    // from starting another job meanwhile; each way out from here must switch them on again.
    enableCommands(false);
    if (!WaitForReply(QStringLiteral("started"), replySeconds)) {
        Dialogs::message(QStringLiteral("Fetcher program ") + program + QStringLiteral(" failed to communicate"));
        enableCommands(true);
        return Result::NoStart;
    }
    // The length was checked above, so the item takes the whole request.
    m_server->setItemText(m_request);
    const bool acknowledged = WaitForReply(QStringLiteral("done"), replySeconds);
    // A missing "done" is reported but undoes nothing: the request has already been handed over,
    // and m_request and m_fetcher keep their values.
    if (!acknowledged)
        Dialogs::message(QStringLiteral("Fetcher program failed to respond"));
    enableCommands(true);
    return acknowledged ? Result::Done : Result::NoDone;
}
