/*
 * Decides whether a page is to be rendered, and keeps one PageRenderer between renders so that its
 * Chromium can be reused. The renderer is made on demand by prepare or render from the settings
 * last given, and dropped when those change. While a render runs, setSettings and stop do not
 * delete it but leave a mark, which render acts on once it has its result. A render that does not
 * succeed gives a reason, and the caller falls back on the page as sent.
 */
#include "scanrender.h"

#include "browsersettings.h"
#include "cookiejar.h"
#include "htmlreply.h"
#include "recordset.h"
#include "settingsstore.h"
#include "transfer.h"
#include "webaddress.h"

namespace {

// cookieLines is left out on purpose, as cookies can be changed on a running renderer. A new field
// that Chromium is started with has to be compared here, or setSettings would take a change to it
// for none and drop it.
bool sameSettings(const RenderSettings& a, const RenderSettings& b)
{
    return a.chromium == b.chromium && a.proxy == b.proxy && a.timeoutSeconds == b.timeoutSeconds
        && a.userAgent == b.userAgent && a.maxFileBytes == b.maxFileBytes
        && a.partBudget == b.partBudget && a.maxParts == b.maxParts;
}

} // namespace

ScanRender::Choice ScanRender::choose(bool renderOn, const QString& program, const QString& pageUrl,
                                      QByteArrayView header, QByteArrayView body)
{
    if (!renderOn)
        return Choice::Off;
    // The order matters to the user: a local file or an image gives NotWeb, so a missing Chromium
    // is not reported for a page that would not be rendered anyway.
    if (!WebAddress::parse(pageUrl).isWeb() || header.isEmpty()
        || !HtmlReply::isHtml(header, body))
        return Choice::NotWeb;
    return program.isEmpty() ? Choice::NoChromium : Choice::Render;
}

QString ScanRender::notFoundMessage()
{
    return QStringLiteral("Chromium was not found: links are read from the page as the server sent it");
}

QString ScanRender::notRunMessage(const QString& reason)
{
    return QStringLiteral("Page scripts not run: ") + reason;
}

RenderSettings ScanRender::settingsFrom(RecordSet& settings, const QString& chromium)
{
    RenderSettings render;
    render.chromium = chromium.isNull() ? SettingsStore::addedText(settings, ConfigField::Chromium).trimmed()
                                        : chromium;
    // Host "proxy.example" with port 8080 gives "proxy.example:8080"; a port of 0, or one that is
    // no number, gives the host alone. A blank host leaves the proxy unset even when the flag is
    // on.
    if (settings.Flag(ConfigField::UseProxy)) {
        const QString host = settings.Text(ConfigField::ProxyName).trimmed();
        const int port = settings.Value(ConfigField::ProxyPort).toInt();
        if (!host.isEmpty())
            render.proxy = port > 0 ? host + QLatin1Char(':') + QString::number(port) : host;
    }
    render.timeoutSeconds = int(BrowserSettings::linkTimeoutSeconds(settings));
    render.cookieLines = CookieJar::instance()->cookieLines();
    // No reply Chromium loads is larger than a page the browser takes.
    render.maxFileBytes = Transfer::kMaxPageBytes;
    return render;
}

ScanRender::ScanRender() = default;

ScanRender::~ScanRender() = default;

void ScanRender::setSettings(const RenderSettings& settings)
{
    // Cookies are set for each render's page: new ones need no new Chromium.
    if (m_renderer)
        m_renderer->setCookieLines(settings.cookieLines);
    if (sameSettings(settings, m_settings)) {
        m_settings.cookieLines = settings.cookieLines;
        return;
    }
    // The program found belongs to the old setting, so program() has to look again. Other changes
    // keep the answer.
    if (settings.chromium != m_settings.chromium)
        m_programKnown = false;
    // Stored before the old renderer goes, since the next one is built from m_settings.
    m_settings = settings;
    // A Chromium started with other settings is ended before the next render, not under one.
    if (m_renderer && !m_rendering)
        m_renderer.reset();
    else if (m_renderer)
        m_stopWhenDone = true;
}

QString ScanRender::program()
{
    // An empty result is remembered too: after a failed search, PATH is not searched again until
    // the chromium setting changes.
    if (!m_programKnown) {
        m_program = PageRenderer::findChromium(m_settings.chromium);
        m_programKnown = true;
    }
    return m_program;
}

ScanRender::Choice ScanRender::choose(bool renderOn, const QString& pageUrl, QByteArrayView header,
                                      QByteArrayView body)
{
    // PATH is looked through only for a page that would be rendered.
    const Choice choice = choose(renderOn, QStringLiteral("(to be found)"), pageUrl, header, body);
    // The program text passed above is not empty, so NoChromium cannot come back from that call,
    // and the real search follows only for a page worth rendering.
    if (choice != Choice::Render)
        return choice;
    return program().isEmpty() ? Choice::NoChromium : Choice::Render;
}

QString ScanRender::noteFor(Choice choice)
{
    // Said once in the life of this object, however many pages are scanned.
    if (choice != Choice::NoChromium || m_notFoundSaid)
        return QString();
    m_notFoundSaid = true;
    return notFoundMessage();
}

bool ScanRender::render(const QString& pageUrl, const QByteArray& header, const QByteArray& body, QByteArray* html,
                        QString* reason, const QString& serverIp)
{
    // A second call can arrive while the first still waits inside the renderer. It is turned away,
    // as both would share one renderer.
    if (m_rendering) {
        *reason = QStringLiteral("another render is under way");
        return false;
    }
    if (!m_renderer)
        m_renderer = std::make_unique<PageRenderer>(m_settings);
    // While this is set, setSettings and stop leave the renderer alive, because the call below is
    // still running in it.
    m_rendering = true;
    RenderedPage page = m_renderer->render(pageUrl, HtmlReply::statusCode(header), header, body, serverIp);
    m_rendering = false;
    // The result is already in page, a value of its own, so the renderer can go before it is read.
    if (m_stopWhenDone) {
        m_stopWhenDone = false;
        m_renderer.reset();
    }
    if (!page.ok) {
        *reason = page.error.isEmpty() ? QStringLiteral("Chromium failed") : page.error;
        return false;
    }
    *html = std::move(page.html);
    return true;
}

void ScanRender::prepare(const QString& pageUrl)
{
    // Starts nothing for an address that would not be rendered or when no Chromium is found;
    // render then works without this call.
    if (!WebAddress::parse(pageUrl).isWeb() || program().isEmpty())
        return;
    if (!m_renderer)
        m_renderer = std::make_unique<PageRenderer>(m_settings);
    m_renderer->prepare();
}

void ScanRender::cancel()
{
    if (m_rendering && m_renderer)
        m_renderer->cancel();
}

void ScanRender::stop()
{
    if (!m_renderer)
        return;
    if (m_rendering) {
        // Deleting the renderer now would pull it from under the running render. cancel() asks
        // that render to end, and render drops the renderer on its way out.
        m_stopWhenDone = true;
        m_renderer->cancel();
        return;
    }
    m_renderer.reset();
}
