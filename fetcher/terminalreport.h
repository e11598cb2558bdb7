#pragma once

#include <cstdio>

#include <QObject>
#include <QString>
#include <QStringList>

class FetchJobRunner;

// What a fetch job run from a shell says on standard error: one line a page, made of
// the log lines the window would show for it ("1/3 Loaded ADDRESS; Wrote N bytes to file
// 'PATH'"), and, when the stream is a terminal, a progress bar under them that shows
// the status text.
class TerminalReport : public QObject
{
    Q_OBJECT

public:
    TerminalReport(FetchJobRunner* runner, qint64 pageCount, std::FILE* stream, bool terminal, QObject* parent = nullptr);

    // Ends the bar's line; the next output starts on a line of its own.
    void finish();

private:
    void onStatus(const QString& text);
    void onLog(const QString& line);
    void onPageDone(qint64 percent);
    void drawBar();
    void clearBar();
    void write(const QString& text);

    std::FILE* m_stream;
    bool m_terminal;
    qint64 m_pageCount;
    qint64 m_pagesDone = 0;
    qint64 m_percent = 0;
    QString m_status;
    QStringList m_pageLog;
    bool m_barShown = false;
};
