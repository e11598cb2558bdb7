/*
 * Turns a job's status, log and progress signals into text on a stream. Log lines are held until
 * progress is reported, which joins them into one numbered line. On a terminal a bar is redrawn
 * below, and erased before the next page line. Calling finish after the job prints the log lines
 * still held.
 */
#include "terminalreport.h"

#include "fetchjobrunner.h"
#include "terminaltext.h"

namespace {

constexpr int kBarWidth = 20;
// The bar's line never wraps on an 80-column terminal.
constexpr int kLineWidth = 79;

} // namespace

TerminalReport::TerminalReport(FetchJobRunner* runner, qint64 pageCount, std::FILE* stream, bool terminal,
                               QObject* parent)
    : QObject(parent)
    , m_stream(stream)
    , m_terminal(terminal)
    , m_pageCount(pageCount)
{
    connect(runner, &FetchJobRunner::statusWritten, this, &TerminalReport::onStatus);
    connect(runner, &FetchJobRunner::logWritten, this, &TerminalReport::onLog);
    connect(runner, &FetchJobRunner::progressShown, this, &TerminalReport::onPageDone);
}

void TerminalReport::onStatus(const QString& text)
{
    m_status = text;
    if (m_terminal)
        drawBar();
}

void TerminalReport::onLog(const QString& line)
{
    m_pageLog.append(line);
}

void TerminalReport::onPageDone(qint64 percent)
{
    ++m_pagesDone;
    m_percent = percent;
    clearBar();
    // The log text goes in last: a later arg() would replace a "%1" inside an address.
    write(QStringLiteral("%1/%2 %3\n").arg(m_pagesDone).arg(m_pageCount).arg(TerminalText::printable(m_pageLog.join(QStringLiteral("; ")))));
    m_pageLog.clear();
    if (m_terminal)
        drawBar();
}

void TerminalReport::finish()
{
    clearBar();
    // What the job said after its last page (linking its pages) has a line of its own.
    for (const QString& line : std::as_const(m_pageLog))
        write(TerminalText::printable(line) + QLatin1Char('\n'));
    m_pageLog.clear();
    std::fflush(m_stream);
}

void TerminalReport::drawBar()
{
    // Bounded so that neither run of characters gets a negative length; 37 percent fills 37 * 20 /
    // 100 = 7 cells.
    const int filled = int(qBound(qint64(0), m_percent, qint64(100)) * kBarWidth / 100);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'))
                   + QStringLiteral("] %1% ").arg(m_percent, 3) + TerminalText::printable(m_status);
    if (line.size() > kLineWidth)
        line = line.left(kLineWidth - 3) + QStringLiteral("...");
    // Erases the old line first, or a shorter status would leave its tail.
    write(QStringLiteral("\r\x1b[K") + line);
    m_barShown = true;
}

void TerminalReport::clearBar()
{
    // Without a terminal no bar is drawn, so this keeps the erase sequence out of a redirected
    // stream.
    if (!m_barShown)
        return;
    write(QStringLiteral("\r\x1b[K"));
    m_barShown = false;
}

void TerminalReport::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}
