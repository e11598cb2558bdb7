#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "curllibrary.h"

class QSocketNotifier;
class Transfer;

// libcurl's multi interface driven by the Qt event loop: curl tells us which
// sockets to watch and when to time out, and QSocketNotifiers plus one single-shot
// QTimer call it back. No thread, no polling. Only made once libcurl has loaded.
class CurlMulti : public QObject
{
    Q_OBJECT

public:
    static CurlMulti* instance();

    void add(Transfer* transfer);
    void remove(Transfer* transfer);

private:
    struct SocketWatch {
        curl_socket_t socket;
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    explicit CurlMulti(QObject* parent);
    ~CurlMulti() override;

    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
    static int timerCallback(CURLM* multi, long timeoutMs, void* userp);

    void watch(curl_socket_t socket, int what, SocketWatch* existing);
    void unwatch(SocketWatch* watch);
    void act(curl_socket_t socket, int eventBitmask);
    void afterAction();

    const CurlLibrary::Functions* m_curl;
    CURLM* m_multi = nullptr;
    QTimer m_timer;
    QList<QPointer<Transfer>> m_transfers;
};
