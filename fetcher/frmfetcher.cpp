#include "frmfetcher.h"

#include <cerrno>

#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "clockseconds.h"
#include "ddeclient.h"
#include "ddeitembox.h"
#include "dialogs.h"
#include "eventwait.h"
#include "fetchrequest.h"
#include "outputfile.h"
#include "progresspaint.h"
#include "serverreply.h"
#include "storedpage.h"
#include "twips.h"
#include "webster.h"
#include "windowplacement.h"

namespace {

const QColor kGrey(0xC0, 0xC0, 0xC0);
const QString kCrLf = QStringLiteral("\r\n");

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

// A name already taken in the download directory, also by a link that points nowhere.
// ": " and the reason a load failed, for the end of its log line; "" without one.
QString withReason(const QString& reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

bool nameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

frmFetcher::frmFetcher(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_client(new DdeClient(this))
{
    setObjectName(QStringLiteral("frmFetcher"));
    createControls();
    connect(m_client, &DdeClient::notified, this, &frmFetcher::onNotified);
    connect(m_webster, &Webster::DocumentChanged, this, [this] { m_pageArrived = true; });
}

frmFetcher::~frmFetcher() = default;

void frmFetcher::createControls()
{
    paintBackground(this, kGrey);
    // A fixed single border of the design's 8670 x 2970 twips.
    setFixedSize(twipsToPixels(8670), twipsToPixels(2970));

    m_pctProgress = new QWidget(this);
    m_pctProgress->setObjectName(QStringLiteral("pctProgress"));
    m_pctProgress->setGeometry(twipsRect(240, 240, 8415, 255));
    m_pctProgress->installEventFilter(this);

    m_cmdSkip = new QPushButton(QStringLiteral("Skip"), this);
    m_cmdSkip->setObjectName(QStringLiteral("cmdSkip"));
    m_cmdSkip->setGeometry(twipsRect(2400, 720, 1695, 375));
    connect(m_cmdSkip, &QPushButton::clicked, this, &frmFetcher::onSkip);

    m_cmdQuit = new QPushButton(QStringLiteral("Quit"), this);
    m_cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    m_cmdQuit->setGeometry(twipsRect(4560, 720, 1575, 375));
    connect(m_cmdQuit, &QPushButton::clicked, this, &frmFetcher::onQuit);
    for (QPushButton* button : {m_cmdSkip, m_cmdQuit})
        button->resize(qMax(button->width(), button->sizeHint().width()), button->height());

    // The log: nothing can be typed into it, but it can be read, scrolled and copied.
    m_text1 = new QPlainTextEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(twipsRect(120, 1320, 8415, 1215));
    m_text1->setReadOnly(true);
    m_text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    paintBackground(m_text1, kGrey);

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

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setGeometry(0, height() - twipsToPixels(345), width(), twipsToPixels(345));
    m_statusText = new QLabel(m_statusBar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusBar->addWidget(m_statusText, 1);
}

bool frmFetcher::Load(const QString& socketPath)
{
    setWindowTitle(kCaption);
    m_skipRequested = false;
    WindowPlacement::centre(this);
    if (!m_client->connectToServer(socketPath) || !m_client->advise()) {
        Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
        return false;
    }
    m_txtDDE->setText(QStringLiteral("started"));
    if (!m_client->poke(m_txtDDE->text())) {
        Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
        return false;
    }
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

void frmFetcher::onNotified()
{
    if (!m_loaded) {
        m_notifiedWhileLoading = true;
        return;
    }
    QString req;
    if (!m_client->request(&req)) {
        // Without its request a fetcher has nothing to do; during a job the job goes on.
        if (!m_working && !m_finished && !ending()) {
            Dialogs::message(QStringLiteral("Cannot communicate with parent program"), QString(), Dialogs::Icon::Information);
            onQuit();
        }
        return;
    }
    m_txtDDE->setText(req);
    if (req == QLatin1String("done")) {
        // The echo of our own acknowledgement: nothing more is wanted from the main program.
        m_client->unadvise();
        m_client->disconnectFromServer();
        return;
    }
    if (req == QLatin1String("started"))
        return;
    if (m_working || m_finished)
        return; // one job per fetcher
    m_working = true;
    m_txtDDE->setText(QStringLiteral("done"));
    m_client->poke(m_txtDDE->text());

    FetchJob job;
    QString field;
    if (!FetchRequest::decode(req, &job, &field)) {
        DisplayError(QStringLiteral("Internal error - Parsing failure in getting ") + field);
        onQuit();
        return;
    }
    m_timeoutSeconds = job.timeoutSeconds;
    m_maxDownloadBytes = job.maxDownloadBytes;
    m_originalPagePosition = job.originalPagePosition;
    if (job.useProxy) {
        m_webster->setProxyServer(job.proxyName);
        m_webster->setProxyServerPort(int(job.proxyPort));
    }
    RunJob(job);
}

void frmFetcher::RunJob(const FetchJob& job)
{
    m_working = true;
    m_timeoutSeconds = job.timeoutSeconds;
    m_maxDownloadBytes = job.maxDownloadBytes;
    m_originalPagePosition = job.originalPagePosition;
    // The limit holds while the bytes arrive, so a page (however it is compressed, or an
    // endless one) never takes more memory or disk than the limit, whatever the polling
    // below sees of it.
    m_webster->setMaxPageBytes(qMax<qint64>(m_maxDownloadBytes, 1));
    const QString& req = job.addresses;
    qint64 pagesDone = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype bar = req.indexOf(QLatin1Char('|'), pos);
        if (bar < 0)
            break;
        const QString address = req.mid(pos, bar - pos);
        pos = bar + 1;
        const bool ok = LoadWebPage(address);
        if (ending())
            return;
        if (ok && !ServerError(m_webster->GetHeader())) {
            const qint64 length = m_webster->GetRawContent().size();
            StorePage(address, job.directory, length, job.adjustImageLinks, job.indexFileName);
            if (ending())
                return;
        }
        ++pagesDone;
        m_progressPercent = job.linkCount > 0 ? pagesDone * 100 / job.linkCount : 100;
        ShowProgress();
        if (m_skipRequested)
            m_skipRequested = false;
        else
            Delay(m_pagePause);
        if (ending())
            return;
    }
    finishJob();
}

void frmFetcher::finishJob()
{
    WriteStatus(QStringLiteral("Done"), 0);
    m_cmdSkip->setEnabled(false);
    // A minimised window is brought back, so that "Done" is seen.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    m_cmdQuit->setFocus();
    m_working = false;
    m_finished = true;
}

bool frmFetcher::LoadWebPage(const QString& p)
{
    int previousState = 0;
    qint64 lastLength = 0;
    WriteStatus(QStringLiteral("Loading ") + p, 0);
    const qint64 start = ClockSeconds::now();
    m_pageArrived = false;
    m_loadingAddress = p;
    m_webster->LoadURL(p, 0);
    // Connecting and waiting have a time limit; once the page arrives only its size has.
    auto timedOut = [&]() {
        if (HowLong(start, ClockSeconds::now()) < m_timeoutSeconds)
            return false;
        m_webster->CancelLoad();
        WriteStatus(p + QStringLiteral(" timed out"), 1);
        WriteToTextbox(p + QStringLiteral(" did not respond"));
        return true;
    };
    for (;;) {
        EventWait::processEventsFor(10);
        if (ending())
            return false;
        const int state = m_webster->LoadState();
        switch (state) {
        case 0:
            WriteStatus(QStringLiteral("Loaded ") + p, 0);
            WriteToTextbox(QStringLiteral("Loaded ") + p);
            return true;
        case 1:
            if (previousState != 1)
                WriteStatus(QStringLiteral("Connecting to ") + p, 0);
            if (timedOut())
                return false;
            break;
        case 2:
            if (previousState != 2)
                WriteStatus(QStringLiteral("Waiting for ") + p, 0);
            if (timedOut())
                return false;
            break;
        case 3: {
            const qint64 n = m_webster->ContentLength();
            if (n != lastLength)
                WriteStatus(QStringLiteral("Loaded ") + QString::number(n) + QStringLiteral(" bytes for ") + p, 0);
            if (n >= m_maxDownloadBytes) {
                m_webster->CancelLoad();
                return reachedMax();
            }
            lastLength = n;
            break;
        }
        case 5:
            WriteStatus(QStringLiteral("Load failed"), 0);
            WriteToTextbox(QStringLiteral("Load failed for ") + p + withReason(m_webster->LoadError()));
            return false;
        case 6:
            // The browser component stopped the page at the limit itself.
            if (m_pageArrived && m_webster->PageWasCut())
                return reachedMax();
            WriteStatus(QStringLiteral("Load canceled"), 0);
            WriteToTextbox(QStringLiteral("Load canceled for ") + p);
            // The page on view is still the previous one unless this load brought content.
            return m_pageArrived && m_webster->ContentLength() > 0;
        case 7:
            WriteStatus(QStringLiteral("Unknown error - load failed"), 0);
            WriteToTextbox(QStringLiteral("Unknown error - load failed for ") + p + withReason(m_webster->LoadError()));
            return false;
        default:
            break;
        }
        if (ending())
            return false;
        previousState = m_webster->LoadState();
    }
}

bool frmFetcher::reachedMax()
{
    WriteStatus(QStringLiteral("Loaded max number of bytes"), 0);
    WriteToTextbox(QStringLiteral("Loaded max number of bytes for ") + m_loadingAddress);
    // What arrived is stored; with nothing at all there is no page of this address.
    return m_pageArrived;
}

void frmFetcher::Delay(qint64 seconds)
{
    if (seconds == 0)
        return;
    const qint64 start = ClockSeconds::now();
    for (;;) {
        EventWait::processEventsFor(10);
        if (m_skipRequested || ending())
            return;
        if (HowLong(start, ClockSeconds::now()) >= seconds)
            return;
    }
}

qint64 frmFetcher::HowLong(qint64 start, qint64 now)
{
    return ClockSeconds::howLong(start, now);
}

void frmFetcher::WriteStatus(const QString& s, qint64 d)
{
    m_statusText->setText(s);
    m_statusBar->repaint();
    Q_EMIT statusWritten(s);
    Delay(d);
}

void frmFetcher::WriteToTextbox(const QString& s)
{
    if (!m_logStarted) {
        m_text1->setPlainText(s);
        m_logStarted = true;
    } else {
        m_text1->appendPlainText(s);
    }
    QTextCursor caret = m_text1->textCursor();
    caret.movePosition(QTextCursor::End);
    m_text1->setTextCursor(caret);
    m_text1->ensureCursorVisible();
}

void frmFetcher::ShowProgress()
{
    m_pctProgress->update();
    Q_EMIT progressShown(m_progressPercent);
}

bool frmFetcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pctProgress && event->type() == QEvent::Paint) {
        QPainter painter(m_pctProgress);
        paintProgress(painter, m_pctProgress->size(), m_progressPercent);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool frmFetcher::ServerError(const QString& httpHeader)
{
    const QString reason = ServerErrorReason(httpHeader);
    if (reason.isEmpty())
        return false;
    const QString message = QStringLiteral("Server reports: \"") + reason + QLatin1Char('"');
    WriteStatus(message, 0);
    WriteToTextbox(message);
    return true;
}

QString frmFetcher::CreateFilename(const QString& direct)
{
    for (;;) {
        const QString name = direct + QStringLiteral("quorvel") + QString::number(m_fileCounter) + QStringLiteral(".htm");
        if (!nameTaken(name))
            return name;
        ++m_fileCounter;
    }
}

bool frmFetcher::fileOpenQuestion(const QString& path, const QString& error)
{
    const QString text = QStringLiteral("Cannot open '") + path + QStringLiteral("' for output - ") + error
                         + QStringLiteral("\r\rTerminate program?");
    if (!Dialogs::askYesNo(text))
        return false;
    onQuit();
    return true;
}

void frmFetcher::StorePage(const QString& address, const QString& directory, qint64 length, bool adjust,
                           const QString& indexName)
{
    QString name = CreateFilename(directory);
    QFile file(name);
    // Never over an existing file: a name taken since it was chosen makes us choose again.
    while (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (nameTaken(name)) {
            name = CreateFilename(directory);
            file.setFileName(name);
            continue;
        }
        const QString error = file.errorString();
        if (fileOpenQuestion(name, error))
            return;
        WriteToTextbox(QStringLiteral("Could not open '") + name + QStringLiteral("' for output - ") + error);
        return;
    }
    // Only a page that is wholly on disk is reported as written and gets its index entry.
    qint64 written = 0;
    QString error;
    bool whole = true;
    if (m_originalPagePosition == 0) {
        const QByteArray line = (StoredPage::topLink(address) + kCrLf).toUtf8();
        whole = OutputFile::write(file, line, &error);
        written += line.size();
    }
    if (whole) {
        const QByteArray page = m_webster->GetRawContent();
        errno = 0;
        const qint64 body = StoredPage::writePageBody(&file, page.left(length), adjust, address, m_webster->PageBase());
        whole = body >= 0;
        if (!whole)
            error = OutputFile::failureReason(file);
        written += body;
    }
    if (whole && m_originalPagePosition == 1) {
        const QByteArray line = (StoredPage::bottomLink(address) + kCrLf).toUtf8();
        whole = OutputFile::write(file, line, &error);
        written += line.size();
    }
    if (whole)
        whole = OutputFile::finish(file, &error);
    else
        file.close();
    if (!whole) {
        writeFailed(name, error);
        return;
    }

    const QString message = QStringLiteral("Wrote ") + QString::number(written) + QStringLiteral(" bytes to file '") + name
                            + QLatin1Char('\'');
    WriteStatus(message, 0);
    WriteToTextbox(message);

    QString path = name;
    if (QFileInfo(path).isRelative())
        path = QFileInfo(path).absoluteFilePath();
    AppToFile(directory + indexName,
              StoredPage::indexEntry(path, m_webster->GetTitle(), address, QDate::currentDate()));
}

void frmFetcher::AppToFile(const QString& fname, const QString& s)
{
    QFile file;
    QString error;
    // A link planted in a shared folder is not followed: it is refused like a file that
    // cannot be opened.
    if (!OutputFile::openForAppending(file, fname, &error)) {
        if (fileOpenQuestion(fname, error))
            return;
        WriteToTextbox(QStringLiteral("Could not open '") + fname + QStringLiteral("' for output - ") + error);
        return;
    }
    if (!OutputFile::write(file, (s + kCrLf).toUtf8(), &error) || !OutputFile::finish(file, &error)) {
        file.close();
        writeFailed(fname, error);
    }
}

void frmFetcher::writeFailed(const QString& path, const QString& error)
{
    const QString message = QStringLiteral("Could not write '") + path + QStringLiteral("' - ") + error;
    WriteStatus(message, 0);
    WriteToTextbox(message);
}

void frmFetcher::DisplayError(const QString& s)
{
    Dialogs::message(s, QString(), Dialogs::Icon::Warning);
}

void frmFetcher::onSkip()
{
    m_skipRequested = true;
    m_webster->CancelLoad();
}

void frmFetcher::onQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    m_webster->CancelLoad();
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
