#include "pagerun.h"

#include <QJsonArray>
#include <QJsonValue>

#include "chromiumsession.h"
#include "htmlreply.h"

namespace {

// Read from a response body's stream at a time.
constexpr int kReadBytes = 1024 * 1024;
// Larger replies of these kinds are read a piece at a time and not handed back to the page,
// whose document does not need their bytes to be made; its scripts and sheets always are.
constexpr qint64 kWholeBodyBytes = 2 * 1024 * 1024;

bool needlessToPage(const QJsonObject& params)
{
    const QString type = params.value(QStringLiteral("resourceType")).toString();
    return type == QLatin1String("Image") || type == QLatin1String("Media") || type == QLatin1String("Font");
}

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// The status line and fields of a paused response, as a reply header reads.
QByteArray headerOf(const QJsonObject& params)
{
    QByteArray header = "HTTP/1.1 " + QByteArray::number(params.value(QStringLiteral("responseStatusCode")).toInt());
    const QString reason = text(params, "responseStatusText");
    if (!reason.isEmpty())
        header += ' ' + reason.toUtf8();
    header += "\r\n";
    const QJsonArray fields = params.value(QStringLiteral("responseHeaders")).toArray();
    for (const QJsonValue& field : fields) {
        const QJsonObject pair = field.toObject();
        header += text(pair, "name").toUtf8() + ": " + text(pair, "value").toUtf8() + "\r\n";
    }
    return header + "\r\n";
}

// The fields of a reply header for Fetch.fulfillRequest, without those that describe the
// body as it came over the wire: the body given is decoded already.
QJsonArray responseHeaders(const QByteArray& header)
{
    QJsonArray fields;
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QByteArray line = lines.at(k).trimmed();
        if (line.isEmpty() || (k == 0 && line.startsWith("HTTP/")))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray lower = name.toLower();
        if (lower == "content-encoding" || lower == "transfer-encoding" || lower == "content-length")
            continue;
        fields.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                                  {QStringLiteral("value"), QString::fromLatin1(line.mid(colon + 1).trimmed())}});
    }
    return fields;
}

} // namespace

PageRun::PageRun(ChromiumSession* session, const RenderSettings& settings, const WebAddress& page,
                 const PageReply& reply, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(settings)
    , m_page(page)
    , m_reply(reply)
{
    m_quietTimer.setSingleShot(true);
    // A coarse timer may end up to 5 % early: the quiet is a promise to the job's pause.
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    m_quietTimer.setInterval(PageRenderer::kQuietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        m_quiet = true;
        Q_EMIT changed();
    });
    connect(session, &ChromiumSession::eventReceived, this, &PageRun::onEvent);
}

QJsonObject PageRun::fetchParams()
{
    const QJsonArray patterns{
        QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}, {QStringLiteral("requestStage"), QStringLiteral("Request")}},
        QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}, {QStringLiteral("requestStage"), QStringLiteral("Response")}},
    };
    return {{QStringLiteral("patterns"), patterns}};
}

QJsonObject PageRun::autoAttachParams()
{
    return {{QStringLiteral("autoAttach"), true},
            {QStringLiteral("waitForDebuggerOnStart"), true},
            {QStringLiteral("flatten"), true}};
}

void PageRun::attach(const QString& sessionId)
{
    m_sessions.insert(sessionId);
}

void PageRun::restartQuiet(int quietMs)
{
    m_quiet = false;
    m_quietTimer.setInterval(quietMs);
    if (m_inFlight.isEmpty())
        m_quietTimer.start();
}

void PageRun::onEvent(const QString& method, const QString& sessionId, const QJsonObject& params)
{
    if (!m_sessions.contains(sessionId))
        return;
    if (method == QLatin1String("Fetch.requestPaused")) {
        onRequestPaused(params, sessionId);
    } else if (method == QLatin1String("Target.attachedToTarget")) {
        onFrameAttached(params);
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        requestStarted(text(params, "requestId"));
    } else if (method == QLatin1String("Network.loadingFinished") || method == QLatin1String("Network.loadingFailed")) {
        requestEnded(text(params, "requestId"));
    } else if (method == QLatin1String("Network.responseReceived")) {
        const auto part = m_partOfRequest.constFind(text(params, "requestId"));
        if (part != m_partOfRequest.constEnd())
            m_parts[*part].ipAddress = text(params.value(QStringLiteral("response")).toObject(), "remoteIPAddress");
    } else if (method == QLatin1String("Page.loadEventFired")) {
        m_loaded = true;
        Q_EMIT changed();
    }
}

// A frame of another site (its own process) or a worker of the page: it waits until its
// requests are watched as the page's are.
void PageRun::onFrameAttached(const QJsonObject& params)
{
    const QString child = text(params, "sessionId");
    if (child.isEmpty() || !m_session)
        return;
    m_sessions.insert(child);
    // A kind of target that has no such domain refuses the command, which does no harm.
    m_session->send(QStringLiteral("Network.enable"), {}, child);
    m_session->send(QStringLiteral("Fetch.enable"), fetchParams(), child);
    m_session->send(QStringLiteral("Target.setAutoAttach"), autoAttachParams(), child);
    m_session->send(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, child);
}

void PageRun::onRequestPaused(const QJsonObject& params, const QString& sessionId)
{
    const QString requestId = text(params, "requestId");
    const WebAddress address = WebAddress::parse(text(params.value(QStringLiteral("request")).toObject(), "url"));
    const bool response = params.contains(QStringLiteral("responseStatusCode"))
        || params.contains(QStringLiteral("responseErrorReason"));
    if (!address.isValid() || !address.isWeb()) {
        // file:, ftp:, chrome: and the like: a page reaches nothing but the web.
        answer(QStringLiteral("Fetch.failRequest"),
               {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("AccessDenied")}}, sessionId);
        return;
    }
    if (response) {
        onResponsePaused(params, address.normalForm(), sessionId);
        return;
    }
    if (address.normalForm() == m_page.normalForm()) {
        fulfillPage(requestId, sessionId);
        return;
    }
    if (m_asked >= m_settings.maxParts || m_bytes >= m_settings.partBudget) {
        answer(QStringLiteral("Fetch.failRequest"),
               {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}}, sessionId);
        return;
    }
    ++m_asked;
    answer(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}}, sessionId);
}

void PageRun::onResponsePaused(const QJsonObject& params, const QString& address, const QString& sessionId)
{
    const QString requestId = text(params, "requestId");
    const QJsonObject go{{QStringLiteral("requestId"), requestId}};
    const int status = params.value(QStringLiteral("responseStatusCode")).toInt();
    if (params.contains(QStringLiteral("responseErrorReason")) || m_kept.contains(address)) {
        answer(QStringLiteral("Fetch.continueRequest"), go, sessionId);
        return;
    }
    m_kept.insert(address);
    // A redirect, or a reply that has no body to ask for.
    if ((status >= 300 && status < 400) || status == 204 || status < 200) {
        keep(params, address, QByteArray(), false);
        answer(QStringLiteral("Fetch.continueRequest"), go, sessionId);
        return;
    }
    const QByteArray length = HtmlReply::fieldValue(headerOf(params), "Content-Length");
    bool known = false;
    const qint64 bytes = length.toLongLong(&known);
    if (known && (bytes > m_settings.maxFileBytes || m_bytes + bytes > m_settings.partBudget)) {
        keep(params, address, QByteArray(), true);
        answer(QStringLiteral("Fetch.continueRequest"), go, sessionId);
        return;
    }
    if (!m_session)
        return;
    // A coded body may decode to far more than its length says.
    const QByteArray coding = HtmlReply::fieldValue(headerOf(params), "Content-Encoding").trimmed().toLower();
    QPointer<PageRun> self(this);
    const bool large = known && bytes > kWholeBodyBytes && needlessToPage(params);
    if (known && !large && (coding.isEmpty() || coding == "identity")) {
        // Within the bounds already: asked whole, and the reply goes on as it came (with the
        // server's address, which Network.responseReceived tells).
        m_session->send(QStringLiteral("Fetch.getResponseBody"), go, sessionId,
                        [self, params, address, go, sessionId](const QJsonObject& result, const QString& error) {
                            if (!self)
                                return;
                            QByteArray body;
                            if (error.isEmpty()) {
                                const QByteArray data = result.value(QStringLiteral("body")).toString().toUtf8();
                                body = result.value(QStringLiteral("base64Encoded")).toBool() ? QByteArray::fromBase64(data) : data;
                            }
                            const bool cut = body.size() > self->m_settings.maxFileBytes
                                || self->m_bytes + body.size() > self->m_settings.partBudget;
                            self->keep(params, address, cut ? QByteArray() : body, cut);
                            self->answer(QStringLiteral("Fetch.continueRequest"), go, sessionId);
                        });
        return;
    }
    // Of unknown length, or a large picture, film or font: read as a stream, a piece at a
    // time, so that one larger than the bounds is never whole in a message; the page then
    // gets the same bytes, but for such a large one.
    m_session->send(QStringLiteral("Fetch.takeResponseBodyAsStream"), go, sessionId,
                    [self, params, address, sessionId, large, bytes](const QJsonObject& result, const QString& error) {
                        if (!self)
                            return;
                        auto body = std::make_shared<BodyRead>();
                        body->params = params;
                        body->address = address;
                        body->sessionId = sessionId;
                        body->stream = result.value(QStringLiteral("stream")).toString();
                        body->giveBack = !large;
                        // Its length is known: the pieces are gathered without moving it as it grows.
                        if (large)
                            body->bytes.reserve(qMin(bytes, self->m_settings.maxFileBytes));
                        if (!error.isEmpty() || body->stream.isEmpty()) {
                            // No body to read (the request went): nothing to keep.
                            self->answer(QStringLiteral("Fetch.continueRequest"),
                                         {{QStringLiteral("requestId"), text(params, "requestId")}}, sessionId);
                            return;
                        }
                        self->readBody(body);
                    });
}

void PageRun::readBody(const std::shared_ptr<BodyRead>& body)
{
    if (!m_session)
        return;
    QPointer<PageRun> self(this);
    m_session->send(QStringLiteral("IO.read"), {{QStringLiteral("handle"), body->stream}, {QStringLiteral("size"), kReadBytes}},
                    body->sessionId, [self, body](const QJsonObject& result, const QString& error) {
                        if (self)
                            self->onBodyRead(body, result, error);
                    });
}

void PageRun::onBodyRead(const std::shared_ptr<BodyRead>& body, const QJsonObject& result, const QString& error)
{
    const QString requestId = text(body->params, "requestId");
    if (error.isEmpty()) {
        const QByteArray data = result.value(QStringLiteral("data")).toString().toUtf8();
        body->bytes += result.value(QStringLiteral("base64Encoded")).toBool() ? QByteArray::fromBase64(data) : data;
    }
    const bool cut = body->bytes.size() > m_settings.maxFileBytes || m_bytes + body->bytes.size() > m_settings.partBudget;
    if (body->bytes.size() > kWholeBodyBytes && needlessToPage(body->params))
        body->giveBack = false;
    const bool end = !error.isEmpty() || cut || result.value(QStringLiteral("eof")).toBool();
    if (!end && m_session) {
        readBody(body);
        return;
    }
    if (m_session)
        m_session->send(QStringLiteral("IO.close"), {{QStringLiteral("handle"), body->stream}}, body->sessionId);
    if (!error.isEmpty() || cut) {
        // What was taken cannot be given back: the page goes without it.
        if (cut)
            keep(body->params, body->address, QByteArray(), true);
        answer(QStringLiteral("Fetch.failRequest"),
               {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
               body->sessionId);
        return;
    }
    keep(body->params, body->address, body->bytes, false);
    if (!body->giveBack) {
        answer(QStringLiteral("Fetch.failRequest"),
               {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
               body->sessionId);
        return;
    }
    answer(QStringLiteral("Fetch.fulfillRequest"),
           {{QStringLiteral("requestId"), requestId},
            {QStringLiteral("responseCode"), body->params.value(QStringLiteral("responseStatusCode")).toInt()},
            {QStringLiteral("responseHeaders"), responseHeaders(headerOf(body->params))},
            {QStringLiteral("body"), QString::fromLatin1(body->bytes.toBase64())}},
           body->sessionId);
}

void PageRun::keep(const QJsonObject& params, const QString& address, const QByteArray& body, bool cut)
{
    RenderedPart part;
    part.address = address;
    part.status = params.value(QStringLiteral("responseStatusCode")).toInt();
    part.header = headerOf(params);
    part.body = body;
    part.mediaType = HtmlReply::mediaType(part.header);
    part.cut = cut;
    m_bytes += body.size();
    const QString networkId = text(params, "networkId");
    if (!networkId.isEmpty())
        m_partOfRequest.insert(networkId, m_parts.size());
    m_parts.append(part);
}

void PageRun::fulfillPage(const QString& requestId, const QString& sessionId)
{
    answer(QStringLiteral("Fetch.fulfillRequest"),
           {{QStringLiteral("requestId"), requestId},
            {QStringLiteral("responseCode"), m_reply.status},
            {QStringLiteral("responseHeaders"), responseHeaders(m_reply.header)},
            {QStringLiteral("body"), QString::fromLatin1(m_reply.body.toBase64())}}, sessionId);
}

void PageRun::answer(const QString& method, const QJsonObject& params, const QString& sessionId)
{
    // A request that is gone by now (its frame left) refuses the answer, which is no fault.
    if (m_session)
        m_session->send(method, params, sessionId);
}

void PageRun::requestStarted(const QString& requestId)
{
    m_inFlight.insert(requestId);
    m_quiet = false;
    m_quietTimer.stop();
}

void PageRun::requestEnded(const QString& requestId)
{
    if (!m_inFlight.remove(requestId))
        return;
    if (m_inFlight.isEmpty())
        m_quietTimer.start();
}
