#include "pagerender.h"

#include <QObject>
#include <QStringDecoder>

#include "cookiejar.h"
#include "fetchedreply.h"
#include "fetchrequest.h"
#include "jobcontrol.h"
#include "scriptremover.h"
#include "webaddress.h"

PageRender::PageRender(JobControl* control)
    : m_control(control)
{
}

PageRender::~PageRender() = default;

void PageRender::setUp(const FetchJob& job, qint64 maxBytes, qint64 partBudget, int maxParts)
{
    m_scripts = job.scripts;
    m_missingTold = false;
    m_settings = RenderSettings();
    if (job.useProxy && !job.proxyName.isEmpty())
        m_settings.proxy = job.proxyName + QLatin1Char(':') + QString::number(job.proxyPort);
    m_settings.timeoutSeconds = int(qBound<qint64>(1, job.timeoutSeconds, FetchRequest::kMaxTimeoutSeconds));
    m_settings.maxFileBytes = maxBytes;
    m_settings.partBudget = partBudget;
    m_settings.maxParts = maxParts;
}

QList<RenderedPart> PageRender::treat(FetchedReply* reply)
{
    m_quietMs = 0;
    if (!reply->html)
        return {};
    reply->scripts = m_scripts;
    if (m_scripts != QLatin1String("run")) {
        if (m_scripts == QLatin1String("drop"))
            dropScripts(reply);
        return {};
    }
    // What cannot be rendered is stored as "drop" has it: the job asked for copies that
    // contact no one.
    reply->scripts = QStringLiteral("drop");
    const QString address = reply->finalAddress.isEmpty() ? reply->address : reply->finalAddress;
    if (!WebAddress::parse(address).isWeb()) {
        dropScripts(reply);
        return {};
    }
    if (reply->cut) {
        // Its scripts would run on a page without its end.
        m_control->log(QStringLiteral("The scripts of %1 did not run (the page was cut at the size limit): stored "
                                      "without them").arg(address));
        dropScripts(reply);
        return {};
    }
    if (!m_renderer) {
        RenderSettings settings = m_settings;
        settings.chromium = m_program;
        // The jar as it stands at the job's first render: what the page loads sends them.
        settings.cookieLines = CookieJar::instance()->cookieLines();
        m_renderer = std::make_unique<PageRenderer>(settings);
        QObject::connect(m_control, &JobControl::stopRequested, m_renderer.get(), &PageRenderer::cancel);
    }
    if (!m_renderer->available()) {
        if (!m_missingTold)
            m_control->log(QStringLiteral("Chromium was not found: page scripts are dropped, not run"));
        m_missingTold = true;
        dropScripts(reply);
        return {};
    }
    m_control->status(QStringLiteral("Running the scripts of ") + address);
    const QString serverIp = reply->hops.isEmpty() ? QString() : reply->hops.last().ip;
    const RenderedPage page = m_renderer->render(address, reply->status, reply->headerBytes, reply->bytes, serverIp);
    if (!page.ok || page.html.isEmpty()) {
        const QString reason = page.error.isEmpty() ? QStringLiteral("no page came back") : page.error;
        m_control->log(QStringLiteral("The scripts of %1 did not run (%2): stored as the server sent it, without them")
                           .arg(address, reason));
        dropScripts(reply);
        return {};
    }
    if (reply->received.isNull())
        reply->received = reply->bytes;
    reply->rendered = page.html;
    reply->bytes = ScriptRemover::removeScripts(page.html);
    reply->charset = QByteArrayLiteral("utf-8");
    if (!page.title.isEmpty())
        reply->title = page.title;
    reply->scripts = QStringLiteral("run");
    // Less a little for the clocks' rounding: the pause never comes out short.
    m_quietMs = PageRenderer::kQuietMs - 20;
    return page.parts;
}

void PageRender::endJob()
{
    if (m_renderer)
        m_renderer->stop();
    m_renderer.reset();
}

void PageRender::dropScripts(FetchedReply* reply)
{
    if (reply->received.isNull())
        reply->received = reply->bytes;
    // The remover reads one character per byte: a UTF-16 page is read as UTF-8, which its
    // own declaration then names as browsers read it.
    if (reply->charset.toLower().startsWith("utf-16")) {
        QStringDecoder decoder(reply->charset.constData());
        if (decoder.isValid()) {
            reply->bytes = QString(decoder(reply->bytes)).toUtf8();
            reply->charset = QByteArrayLiteral("utf-8");
        }
    }
    reply->bytes = ScriptRemover::removeScripts(reply->bytes);
}
