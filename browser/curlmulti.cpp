/*
 * Carries events between curl and the Qt event loop, and gives finished transfers their result.
 * Curl's two callbacks only set up socket notifiers and the timer. When one of those fires, act
 * passes the event to curl, and afterAction then collects what has finished and calls the
 * transfers. The list holds them by QPointer, so one deleted elsewhere reads as null.
 */
#include "curlmulti.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "curllibrary.h"
#include "transfer.h"

CurlMulti* CurlMulti::instance()
{
    // Parented to the application so that its notifiers and timer go before the event loop does.
    static QPointer<CurlMulti> multi;
    // Once the application has deleted the object the pointer reads null, so it never dangles.
    if (!multi)
        multi = new CurlMulti(QCoreApplication::instance());
    return multi;
}

CurlMulti::CurlMulti(QObject* parent)
    : QObject(parent)
    , m_curl(CurlLibrary::load())
{
    m_multi = m_curl->multi_init();
    m_curl->multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    m_curl->multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl->multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    m_curl->multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT tells curl that its time-out has passed; no socket is involved, hence
    // the empty mask.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    // The easy handles stay with their transfers: they are detached here, not freed, before the
    // multi handle goes.
    for (const QPointer<Transfer>& t : std::as_const(m_transfers)) {
        if (t)
            m_curl->multi_remove_handle(m_multi, t->handle());
    }
    m_curl->multi_cleanup(m_multi);
}

void CurlMulti::add(Transfer* transfer)
{
    m_transfers.append(transfer);
    m_curl->multi_add_handle(m_multi, transfer->handle());
}

void CurlMulti::remove(Transfer* transfer)
{
    m_transfers.removeAll(transfer);
    m_transfers.removeAll(nullptr);
    m_curl->multi_remove_handle(m_multi, transfer->handle());
}

int CurlMulti::socketCallback(CURL*, curl_socket_t socket, int what, void* userp, void* socketp)
{
    auto* self = static_cast<CurlMulti*>(userp);
    auto* existing = static_cast<SocketWatch*>(socketp);
    // The pointer kept for the socket is cleared along with the watch, or curl could hand back
    // freed memory.
    if (what == CURL_POLL_REMOVE) {
        if (existing)
            self->unwatch(existing);
        self->m_curl->multi_assign(self->m_multi, socket, nullptr);
    } else {
        self->watch(socket, what, existing);
    }
    return 0;
}

int CurlMulti::timerCallback(CURLM*, long timeoutMs, void* userp)
{
    auto* self = static_cast<CurlMulti*>(userp);
    // A negative time-out means curl wants no timer; 0 fires on the next turn of the event loop.
    // Starting again replaces the earlier time-out.
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(timeoutMs));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what, SocketWatch* existing)
{
    SocketWatch* w = existing;
    if (!w) {
        w = new SocketWatch;
        w->socket = socket;
        // Curl gives this pointer back as socketp in later callbacks for the socket.
        m_curl->multi_assign(m_multi, socket, w);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w->read) {
        w->read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(w->read, &QSocketNotifier::activated, this, [this, socket] { act(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w->write) {
        w->write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(w->write, &QSocketNotifier::activated, this, [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    // Notifiers are kept and switched: going from CURL_POLL_IN to CURL_POLL_OUT turns the read one
    // off and the new write one on.
    if (w->read)
        w->read->setEnabled(wantRead);
    if (w->write)
        w->write->setEnabled(wantWrite);
}

void CurlMulti::unwatch(SocketWatch* w)
{
    // The notifier may be the one whose signal is running now: disable it at once, delete it later.
    for (QSocketNotifier* n : {w->read, w->write}) {
        if (n) {
            n->setEnabled(false);
            n->disconnect(this);
            n->deleteLater();
        }
    }
    delete w;
}

void CurlMulti::act(curl_socket_t socket, int eventBitmask)
{
    int running = 0;
    m_curl->multi_socket_action(m_multi, socket, eventBitmask, &running);
    afterAction();
}

void CurlMulti::afterAction()
{
    // Everything that may reach user code happens here, outside curl's callbacks,
    // so that a handler may cancel or delete transfers freely.
    QList<QPair<QPointer<Transfer>, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = m_curl->multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // The result is copied out with its transfer, since curl's message does not outlive the
        // removal of its handle.
        for (const QPointer<Transfer>& t : std::as_const(m_transfers)) {
            if (t && t->handle() == msg->easy_handle) {
                done.append({t, msg->data.result});
                break;
            }
        }
    }
    for (const auto& d : std::as_const(done)) {
        if (d.first)
            remove(d.first);
    }
    // A copy, because handlers run by refreshState may change m_transfers. Finished transfers have
    // already left it.
    const QList<QPointer<Transfer>> active = m_transfers;
    for (const QPointer<Transfer>& t : active) {
        if (t)
            t->refreshState();
    }
    // Tested again: a handler run above may have deleted the transfer.
    for (const auto& d : std::as_const(done)) {
        if (d.first)
            d.first->finish(d.second);
    }
}
