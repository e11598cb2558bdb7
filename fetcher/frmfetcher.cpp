/*
 * Runs the window of one fetching program: it receives a single request over the conversation with
 * the main program, has a job runner carry it out, and shows the runner's signals as status, log,
 * progress and caption. The constructor builds the controls and a runner; Load must then join the
 * conversation and announce itself before a request is taken up. A notification leads through
 * decoding to RunJob, which does not return until the job is over, so slots run by the runner's
 * signals act while that call is still on the stack. When the job finishes, the window offers an
 * update of the same folder, which gets a fresh runner but keeps this window's settings and log.
 * The flags for loaded, job taken, job done and quitting decide what a late notification, a click
 * or a caption change may do.
 */
#include "frmfetcher.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include "ddeclient.h"
#include "ddeprotocol.h"
#include "ddeitembox.h"
#include "ddeserver.h"
#include "desktopopen.h"
#include "dialogs.h"
#include "eventwait.h"
#include "fetchhandoff.h"
#include "fetchjobrunner.h"
#include "fetchrequest.h"
#include "jobrecord.h"
#include "logline.h"
#include "outputfile.h"
#include "progresspaint.h"
#include "twips.h"
#include "webster.h"
#include "windowplacement.h"

namespace {

// The end of an index file that its last header block lies in: the main program wrote
// it just before it started the job.
constexpr qint64 kIndexTailBytes = 64 * 1024;

// The title and address of the job's header block in the index, for the job's record;
// both "" when it cannot be read.
void readIndexHeader(const QString& indexPath, QString* title, QString* source)
{
    // An early return leaves both outputs as the caller passed them, so the caller must hand in
    // empty strings.
    QFile file;
    QString error;
    if (!OutputFile::openForReading(file, indexPath, &error))
        return;
    // An index of 100 KiB is read from byte 36864 on, a shorter one than the tail from its start.
    // The cut may fall inside a UTF-8 character, which decodes to a replacement mark at the very
    // front, far from the last header block.
    const qint64 size = file.size();
    if (size > kIndexTailBytes && !file.seek(size - kIndexTailBytes))
        return;
    FetchHandoff::ReadIndexHeader(QString::fromUtf8(file.read(kIndexTailBytes)), title, source);
}

const QColor kGrey(0xC0, 0xC0, 0xC0);

// Plain widgets fill themselves with the Window colour and text boxes with Base, so both are set;
// a child widget does not paint its own background unless autoFillBackground is on.
void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace

frmFetcher::frmFetcher(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_client(new DdeClient(this))
{
    setObjectName(QStringLiteral("frmFetcher"));
    // The controls come first because they create the browser component that makeRunner hands to
    // the runner.
    createControls();
    connect(m_client, &DdeClient::notified, this, &frmFetcher::onNotified);
    makeRunner();
}

// Gives the window a runner with its counts at zero, once at construction and again for each
// update. A new runner starts from its own defaults, so the settings are copied in again from the
// window's members, and each signal is connected anew. The old runner goes through deleteLater, so
// it is destroyed from the event loop and not in the middle of the current call.
void frmFetcher::makeRunner()
{
    if (m_runner)
        m_runner->deleteLater();
    m_runner = new FetchJobRunner(m_webster, this);
    m_runner->setPagePause(m_pagePause);
    m_runner->setBusyWait(m_busyWait);
    m_runner->setChromium(m_chromium);
    connect(m_runner, &FetchJobRunner::statusWritten, this, &frmFetcher::WriteStatus);
    connect(m_runner, &FetchJobRunner::logWritten, this, &frmFetcher::WriteToTextbox);
    // ShowProgress takes no argument: the percentage is dropped here, and each signal counts as
    // one page done.
    connect(m_runner, &FetchJobRunner::progressShown, this, &frmFetcher::ShowProgress);
    connect(m_runner, &FetchJobRunner::finished, this, &frmFetcher::finishJob);
    // Answering yes quits the whole program, not just the job: onQuit has already stopped the
    // runner and hidden the window when true goes back to it.
    m_runner->setTerminateQuestion([this](const QString& text) {
        if (!Dialogs::askYesNo(text))
            return false;
        onQuit();
        return true;
    });
}

// Defined here because the header merely declares QLockFile, and the unique_ptr holding one needs
// the complete type to delete it.
frmFetcher::~frmFetcher() = default;

void frmFetcher::createControls()
{
    paintBackground(this, kGrey);
    // The design's 8670 x 2970 twips is the least it takes; the log takes what the window grows by.
    setMinimumSize(twipsToPixels(8670), twipsToPixels(2970));
    resize(minimumSize());

    m_pctProgress = new QWidget(this);
    m_pctProgress->setObjectName(QStringLiteral("pctProgress"));
    // The bar grows with the font, so that the "N of M" text fits when the font is taller than the
    // design's height.
    m_pctProgress->setFixedHeight(qMax(twipsToPixels(255), fontMetrics().height() + 4));
    // The bar is a bare QWidget with no painting of its own; eventFilter draws it.
    m_pctProgress->installEventFilter(this);

    m_cmdSkip = new QPushButton(QStringLiteral("Skip"), this);
    m_cmdSkip->setObjectName(QStringLiteral("cmdSkip"));
    m_cmdSkip->setMinimumWidth(twipsToPixels(1695));
    connect(m_cmdSkip, &QPushButton::clicked, this, &frmFetcher::onSkip);

    m_cmdQuit = new QPushButton(QStringLiteral("Quit"), this);
    m_cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    m_cmdQuit->setMinimumWidth(twipsToPixels(1575));
    connect(m_cmdQuit, &QPushButton::clicked, this, &frmFetcher::onQuit);

    m_cmdAgain = new QPushButton(QStringLiteral("Fetch Again"), this);
    m_cmdAgain->setObjectName(QStringLiteral("cmdAgain"));
    m_cmdAgain->setToolTip(QStringLiteral("Fetch the pages again, only where they changed, keeping the earlier copies"));
    m_cmdAgain->setVisible(false);
    connect(m_cmdAgain, &QPushButton::clicked, this, &frmFetcher::onFetchAgain);

    m_cmdOpenFolder = new QPushButton(QStringLiteral("Open folder"), this);
    m_cmdOpenFolder->setObjectName(QStringLiteral("cmdOpenFolder"));
    m_cmdOpenFolder->setVisible(false);
    connect(m_cmdOpenFolder, &QPushButton::clicked, this, &frmFetcher::onOpenFolder);
    m_cmdOpenIndex = new QPushButton(QStringLiteral("Open index"), this);
    m_cmdOpenIndex->setObjectName(QStringLiteral("cmdOpenIndex"));
    m_cmdOpenIndex->setVisible(false);
    connect(m_cmdOpenIndex, &QPushButton::clicked, this, &frmFetcher::onOpenIndex);

    // The log: nothing can be typed into it, but it can be read, scrolled and copied.
    m_text1 = new QPlainTextEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setReadOnly(true);
    m_text1->setUndoRedoEnabled(false); // lines let go must not live on in the undo stack
    m_text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text1->setMinimumHeight(3 * m_text1->fontMetrics().lineSpacing());
    paintBackground(m_text1, kGrey);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusText = new QLabel(m_statusBar);
    // The status names pages' addresses: as rich text, an <img> in one would be read as a local file.
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    // The Ignored width keeps a long address in the status from forcing the window wider; the text
    // is cut off at the edge instead.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusBar->addWidget(m_statusText, 1);

    auto* buttons = new QHBoxLayout;
    // Equal stretches at both ends keep the row centred, also when the hidden buttons appear after
    // the job and take their room in it.
    buttons->addStretch(1);
    buttons->addWidget(m_cmdSkip);
    buttons->addSpacing(twipsToPixels(465));
    buttons->addWidget(m_cmdQuit);
    buttons->addSpacing(twipsToPixels(465));
    buttons->addWidget(m_cmdAgain);
    buttons->addWidget(m_cmdOpenFolder);
    buttons->addWidget(m_cmdOpenIndex);
    buttons->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(twipsToPixels(120));
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(twipsToPixels(120), twipsToPixels(240), twipsToPixels(120), 0);
    inner->setSpacing(twipsToPixels(225));
    inner->addWidget(m_pctProgress);
    inner->addLayout(buttons);
    inner->addWidget(m_text1, 1);
    column->addLayout(inner, 1);
    column->addWidget(m_statusBar);

    // Out of the layout: the conversation's box is never on view.
    m_txtDDE = DdeItemBox::create(this);
    m_txtDDE->setObjectName(QStringLiteral("txtDDE"));
    m_txtDDE->setGeometry(twipsRect(240, 840, 615, 285));
    m_txtDDE->hide();

    // Loads the pages; at this size it shows nothing readable, so it fetches no pictures.
    m_webster = new Webster(this);
    m_webster->setObjectName(QStringLiteral("Webster1"));
    m_webster->setGeometry(twipsRect(5160, 240, 135, 135));
    m_webster->setLoadImages(false);
    m_webster->setShowPages(false); // pages are stored, never looked at here
    m_webster->lower(); // under the progress bar rather than a speck on it
}

// The window is placed first, then the conversation is joined. Each placing step refines the one
// before: the saved or first position, then beside the asking window, then a cascade step.
bool frmFetcher::Load(const QString& socketPath)
{
    showCaption();
    if (!WindowPlacement::restore(this, QStringLiteral("fetcher")))
        WindowPlacement::placeFirst(this, minimumSize());
    // Beside the links window that asked for the job, rather than over it.
    const QRect asking = WindowPlacement::frameFromText(qEnvironmentVariable(DdeProtocol::kBesideVariable));
    if (asking.isValid())
        WindowPlacement::placeBeside(this, asking);
    // Jobs run side by side: each further fetcher window steps clear of the ones before it.
    const QString folder = DdeServer::defaultFolder();
    // Without a usable private folder the window simply takes no cascade step. The lock returned
    // stays in m_place, so the place remains taken for as long as this window lives.
    if (DdeServer::preparePrivateFolder(folder, nullptr)) {
        int place = 0;
        m_place = WindowPlacement::takeCascadePlace(folder, QStringLiteral("fetcher"), &place);
        WindowPlacement::cascade(this, place);
    }
    // The advice is asked for before "started" is poked, so that a notification prompted by that
    // poke is not missed.
    if (!m_client->connectToServer(socketPath) || !m_client->advise()) {
        Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
        return false;
    }
    m_txtDDE->setText(QStringLiteral("started"));
    if (!m_client->poke(m_txtDDE->text())) {
        Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
        return false;
    }
    // Until this is set, onNotified merely remembers that it was called; the zero timer below
    // replays that call from the event loop, after Load has returned.
    m_loaded = true;
    // A notification that came during the load step is taken once the window is up.
    if (m_notifiedWhileLoading)
        QTimer::singleShot(0, this, &frmFetcher::onNotified);
    return true;
}

bool frmFetcher::ending() const
{
    return m_quitting || EventWait::programEnding();
}

// Each notification means that the conversation's item changed, so its present text is fetched and
// sorted: "done" ends the conversation, "started" is this window's own announcement coming back,
// and other text is the request, taken once.
void frmFetcher::onNotified()
{
    if (!m_loaded) {
        m_notifiedWhileLoading = true;
        return;
    }
    QString req;
    if (!m_client->request(&req)) {
        // Without its request a fetcher has nothing to do; during a job the job goes on.
        if (!m_jobTaken && !ending()) {
            Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
            onQuit();
        }
        return;
    }
    m_txtDDE->setText(req);
    // This is tested before m_jobTaken, because the acknowledgement comes back after the job has
    // been taken and would otherwise be dropped with the conversation left open.
    if (req == QLatin1String("done")) {
        // The echo of our own acknowledgement: nothing more is wanted from the main program.
        m_client->unadvise();
        m_client->disconnectFromServer();
        return;
    }
    if (req == QLatin1String("started"))
        return;
    if (m_jobTaken)
        return; // one job per fetcher
    // Set before the poke, so that a notification arriving during it or during the job cannot take
    // the request a second time.
    m_jobTaken = true;
    m_txtDDE->setText(QStringLiteral("done"));
    m_client->poke(m_txtDDE->text());

    FetchJob job;
    QString field;
    QString outOfRange;
    // A value out of range comes with a complete message of its own; for other failures the name
    // of the field is put into the general message. Either way the program ends, since its one
    // request is used up.
    if (!FetchRequest::decode(req, &job, &field, &outOfRange)) {
        DisplayError(outOfRange.isEmpty() ? QStringLiteral("Internal error - Parsing failure in getting ") + field : outOfRange);
        onQuit();
        return;
    }
    if (job.useProxy) {
        m_webster->setProxyServer(job.proxyName);
        m_webster->setProxyServerPort(int(job.proxyPort));
    }
    // Proxy settings must be in place by now, as this call loads the pages and returns when the
    // job is over.
    RunJob(job);
}

void frmFetcher::RunJob(const FetchJob& job)
{
    // Set here as well as in onNotified, because RunJob is public and may be called without a
    // conversation; the caption and the bar depend on it.
    m_jobTaken = true;
    m_pagesDone = 0;
    // A negative count becomes 0, and with 0 the caption leaves out "N of M".
    m_pagesInJob = qMax<qint64>(job.linkCount, 0);
    QString title;
    QString source;
    // Folder and file name are joined as they stand, so the directory must end with its separator.
    readIndexHeader(job.directory + job.indexFileName, &title, &source);
    m_runner->setJobHeading(title, source);
    m_jobTitle = title;
    showCaption();
    // The copy is kept before the run starts, because finishJob reads it while the runner's RunJob
    // has not yet returned.
    m_job = std::make_unique<FetchJob>(job);
    m_runner->RunJob(job);
}

// Starts an update of the finished job from the record in its folder. If the record cannot be
// read, the reason is logged and the window stays as it was, so the button can be pressed again.
void frmFetcher::onFetchAgain()
{
    if (!m_job)
        return;
    JobRecord record;
    QString error;
    if (!record.readFolder(m_job->directory, &error)) {
        WriteToTextbox(error);
        return;
    }
    // The job as requested is the base; the settings and index name in the record are laid over
    // this copy, and m_job itself is left alone.
    FetchJob job = *m_job;
    record.settings().applyTo(&job);
    job.indexFileName = record.indexFileName();
    // Disabled for the length of the update, so that a second click cannot start another inside
    // it; finishJob enables it again.
    m_cmdAgain->setEnabled(false);
    m_cmdSkip->setEnabled(true);
    m_jobDone = false;
    m_pagesDone = 0;
    m_pagesInJob = record.updateCount();
    // The new runner must exist before the caption and RunUpdate, since progress is read from
    // m_runner. The job and record are locals, which live until RunUpdate returns.
    makeRunner();
    showCaption();
    m_runner->RunUpdate(job, record);
}

void frmFetcher::finishJob()
{
    m_jobDone = true;
    showCaption();
    m_cmdSkip->setEnabled(false);
    // An empty record path means that no record was written, and an update has nothing to start
    // from.
    m_cmdAgain->setVisible(!m_runner->recordPath().isEmpty());
    m_cmdAgain->setEnabled(true);
    if (m_job) {
        m_cmdOpenFolder->setVisible(QFileInfo(m_job->directory).isDir());
        m_cmdOpenIndex->setVisible(QFileInfo(m_job->directory + m_job->indexFileName).isFile());
    }
    // A minimised window is brought back, so that "Done" is seen.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    m_cmdQuit->setFocus();
}

void frmFetcher::WriteStatus(const QString& s)
{
    m_statusText->setText(s);
    // Repaints at once instead of waiting for the event loop, so the text shows even if the job's
    // next step keeps the program busy.
    m_statusBar->repaint();
    Q_EMIT statusWritten(s);
}

void frmFetcher::WriteToTextbox(const QString& s)
{
    const QString line = s.size() > kLogLineLength ? s.left(kLogLineLength) : s;
    if (!m_logStarted) {
        m_text1->setPlainText(line);
        m_logStarted = true;
    } else {
        m_text1->appendPlainText(line);
    }
    {
        // A failure stands out from the lines around it; every other line keeps the plain look.
        QTextCursor last(m_text1->document()->lastBlock());
        last.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // An empty format is applied to ordinary lines too, so that the red and bold of a failure
        // cannot carry over to the line after it.
        QTextCharFormat look;
        if (LogLine::isFailure(line)) {
            look.setForeground(QColor(0x9c, 0x00, 0x06));
            look.setFontWeight(QFont::Bold);
        }
        last.setCharFormat(look);
    }
    QTextDocument* log = m_text1->document();
    // The note is not counted as a line. At 10001 lines with no note yet, the first line's text is
    // replaced by the note, leaving the note and 10000 lines. The next line makes 10002 blocks,
    // 10001 without the note, so the block below the note is removed.
    while (log->blockCount() - (m_logCut ? 1 : 0) > kLogLines) {
        // The oldest line goes; the note above the rest says that lines went.
        QTextCursor oldest(m_logCut ? log->firstBlock().next() : log->firstBlock());
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        if (m_logCut) {
            oldest.removeSelectedText();
        } else {
            // Stepping back one character leaves the line break out of the selection, so the note
            // keeps a block of its own instead of merging with the next line.
            oldest.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            oldest.insertText(kLogNote);
            m_logCut = true;
        }
    }
    // Moving the caret to the end makes the view follow the newest line.
    QTextCursor caret = m_text1->textCursor();
    caret.movePosition(QTextCursor::End);
    m_text1->setTextCursor(caret);
    m_text1->ensureCursorVisible();
}

void frmFetcher::ShowProgress()
{
    // Counted before the bar and caption are refreshed, as both read this number.
    ++m_pagesDone;
    m_pctProgress->update();
    showCaption();
    Q_EMIT progressShown(m_runner->progressPercent());
}

void frmFetcher::showCaption()
{
    // A page's title may be long and hold anything: the caption keeps a line of it.
    constexpr int kTitleLength = 80;
    // Line breaks and runs of blanks become single spaces. A title of 100 characters is then cut
    // to its first 79 plus an ellipsis, 80 in all.
    QString title = m_jobTitle.simplified();
    if (title.size() > kTitleLength)
        title = title.left(kTitleLength - 1) + QChar(0x2026);
    const QString caption = title.isEmpty() ? kCaption : title + QStringLiteral(" - ") + kCaption;
    // Done is tested first because m_jobTaken stays true after the job; onFetchAgain clears
    // m_jobDone to bring the count back.
    if (m_jobDone)
        setWindowTitle(QStringLiteral("Done - ") + caption);
    else if (m_jobTaken && m_pagesInJob > 0)
        setWindowTitle(progressText() + QStringLiteral(" - ") + caption);
    else
        setWindowTitle(caption);
}

void frmFetcher::onOpenFolder()
{
    if (m_job && !DesktopOpen::open(m_job->directory))
        WriteToTextbox(QStringLiteral("Cannot open the folder '%1': no program of the desktop started").arg(m_job->directory));
}

void frmFetcher::onOpenIndex()
{
    if (!m_job)
        return;
    const QString index = m_job->directory + m_job->indexFileName;
    if (!DesktopOpen::open(index))
        WriteToTextbox(QStringLiteral("Cannot open the index '%1': no program of the desktop started").arg(index));
}

QString frmFetcher::progressText() const
{
    return progressLabel(m_pagesDone, m_pagesInJob);
}

bool frmFetcher::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true marks the paint event as handled, so the bar's own paint handler does not
    // run; other events pass on as usual.
    if (watched == m_pctProgress && event->type() == QEvent::Paint) {
        QPainter painter(m_pctProgress);
        if (m_jobTaken)
            paintProgress(painter, m_pctProgress->size(), m_pagesDone, m_pagesInJob);
        else
            painter.fillRect(m_pctProgress->rect(), kGrey); // no job yet: nothing to count

        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmFetcher::DisplayError(const QString& s)
{
    Dialogs::message(s, QString(), Dialogs::Icon::Warning);
}

void frmFetcher::onSkip()
{
    m_runner->skip();
}

// The Quit button, the close box, a failed request and a yes to the terminate question all end
// here, and the flag lets just the first call through.
void frmFetcher::onQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // The placement is saved while the window is still on view, and not at all if Load failed, so
    // a window that never came into use does not replace the saved one.
    if (m_loaded)
        WindowPlacement::save(this, QStringLiteral("fetcher"));
    m_runner->quit();
    hide();
    EventWait::endProgram(0);
}

void frmFetcher::closeEvent(QCloseEvent* event)
{
    // The close box ends the program like Quit.
    onQuit();
    event->accept();
}

QString frmFetcher::statusText() const
{
    return m_statusText->text();
}

QString frmFetcher::logText() const
{
    return m_text1->toPlainText();
}

void frmFetcher::setChromium(const QString& program)
{
    // Kept in the window as well as passed on, because makeRunner reads it for the next runner;
    // the pause and the busy wait below work the same way.
    m_chromium = program;
    m_runner->setChromium(program);
}

void frmFetcher::setPagePause(qint64 seconds)
{
    m_pagePause = seconds;
    m_runner->setPagePause(seconds);
}

void frmFetcher::setBusyWait(qint64 seconds)
{
    m_busyWait = seconds;
    m_runner->setBusyWait(seconds);
}

qint64 frmFetcher::progressPercent() const
{
    // This is the current runner's figure, so it starts again from 0 when an update replaces the
    // runner.
    return m_runner->progressPercent();
}

bool frmFetcher::isWorking() const
{
    return m_runner->isWorking();
}

bool frmFetcher::isFinished() const
{
    return m_runner->isFinished();
}
