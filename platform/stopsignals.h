#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl+C (SIGINT) and SIGTERM for a program run from a shell, delivered on the event loop
// instead of ending the program wherever it stands, so that it can stop between two
// steps and leave every file it wrote whole. Only one may exist at a time; the default
// handling comes back when it is destroyed.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The signal that came last (SIGINT or SIGTERM), 0 before any.
    int received() const { return m_received; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};
