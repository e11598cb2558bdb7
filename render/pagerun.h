#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include "pagerenderer.h"
#include "webaddress.h"

class ChromiumSession;

// What goes on in one page's target while it renders: every request Chromium pauses
// (Fetch.requestPaused) is answered here, the page's own from the caller's reply, the
// others from the network within the page's counts, and their replies kept as parts;
// requests in flight are counted for the settle. It sends only commands that need no
// wait, so it never runs a nested wait inside an event.
class PageRun : public QObject
{
    Q_OBJECT

public:
    struct PageReply {
        int status = 200;
        QByteArray header;
        QByteArray body;
    };

    PageRun(ChromiumSession* session, const RenderSettings& settings, const WebAddress& page,
            const PageReply& reply, QObject* parent = nullptr);

    // Fetch.enable's parameters: every request paused at both stages.
    static QJsonObject fetchParams();
    // Target.setAutoAttach's: the frames and workers of a target wait for the same watch.
    static QJsonObject autoAttachParams();

    // Events of the target's session sessionId, and of the frames and workers attached
    // to it, are followed from now on.
    void attach(const QString& sessionId);
    // The page's load event came.
    bool loaded() const { return m_loaded; }
    // No request was in flight for the quiet time set last (restartQuiet).
    bool quiet() const { return m_quiet; }
    // Starts counting the quiet again, to be reached after quietMs without a request.
    void restartQuiet(int quietMs);
    QList<RenderedPart> parts() const { return m_parts; }

Q_SIGNALS:
    // The load event came or the quiet was reached.
    void changed();

private:
    // A response body being read from its stream.
    struct BodyRead {
        QJsonObject params; // of the paused response
        QString address;
        QString sessionId;
        QString stream;     // the IO handle
        QByteArray bytes;
        // A large picture, film or font is kept but not handed back to the page: handing it
        // back would hold it several times over in one message (base64 in JSON text).
        bool giveBack = true;
    };

    void onEvent(const QString& method, const QString& sessionId, const QJsonObject& params);
    void onFrameAttached(const QJsonObject& params);
    void onRequestPaused(const QJsonObject& params, const QString& sessionId);
    void onResponsePaused(const QJsonObject& params, const QString& address, const QString& sessionId);
    void readBody(const std::shared_ptr<BodyRead>& body);
    void onBodyRead(const std::shared_ptr<BodyRead>& body, const QJsonObject& result, const QString& error);
    void keep(const QJsonObject& params, const QString& address, const QByteArray& body, bool cut);
    void fulfillPage(const QString& requestId, const QString& sessionId);
    void answer(const QString& method, const QJsonObject& params, const QString& sessionId);
    void requestStarted(const QString& requestId);
    void requestEnded(const QString& requestId);

    QPointer<ChromiumSession> m_session;
    RenderSettings m_settings;
    WebAddress m_page;
    PageReply m_reply;
    QSet<QString> m_sessions;        // the page's and its frames' and workers'
    bool m_loaded = false;
    bool m_quiet = false;
    QTimer m_quietTimer;
    QSet<QString> m_inFlight;        // Network request ids
    int m_asked = 0;                 // requests let through to the network
    qint64 m_bytes = 0;              // of the parts kept
    QSet<QString> m_kept;            // their addresses, normal form
    QList<RenderedPart> m_parts;
    QHash<QString, qsizetype> m_partOfRequest; // Network request id -> m_parts index, for its IP
};
