#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "devtoolsmessagereader.h"

class QProcess;
class QSocketNotifier;

// The two descriptors of Chromium's --remote-debugging-pipe: Chromium reads commands on
// its descriptor 3 and writes replies and events on its descriptor 4. Both ends here are
// non-blocking and watched by socket notifiers; writes are queued while the channel is
// full. No thread, no polling.
class DevToolsPipe : public QObject
{
    Q_OBJECT

public:
    // The reason failed() gives when Chromium closed its end.
    static const QString kClosed;

    explicit DevToolsPipe(qint64 maxMessageBytes, QObject* parent = nullptr);
    ~DevToolsPipe() override;

    // Makes the channels and has process give the child its ends as descriptors 3 and 4
    // (and a process group of its own); call before process->start(). False, with a
    // reason, when the system gives no descriptors.
    bool prepare(QProcess* process, QString* error);
    // The child started: its ends are closed here, so that its end is seen as ours.
    void childStarted();
    // Queues message, written as JSON and a NUL. Nothing happens once the pipe is closed.
    void send(const QJsonObject& message);
    // Closes every end; no signal comes after.
    void close();
    bool isOpen() const { return m_readFd >= 0; }

Q_SIGNALS:
    void messageReceived(const QJsonObject& message);
    // The channel broke: Chromium closed it, or sent a malformed or oversized message. Once.
    void failed(const QString& reason);

private:
    void onReadable();
    void onWritable();
    void flush();
    void fail(const QString& reason);

    DevToolsMessageReader m_reader;
    int m_readFd = -1;       // replies and events from the child's descriptor 4
    int m_writeFd = -1;      // commands to the child's descriptor 3
    int m_childRead = -1;    // the child's ends, until it started
    int m_childWrite = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_out;        // queued, not yet written
    qsizetype m_outPos = 0;
};
