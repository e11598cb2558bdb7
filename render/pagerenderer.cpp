/*
 * Starts Chromium when needed, opens a fresh tab for each render, hands it the page the caller
 * already loaded and reads the document back once the page has settled. render() sends protocol
 * commands one at a time and waits for each reply, while a PageRun on its stack answers the page's
 * requests and collects the parts. The waits run the event loop, so cancel(), stop() or the
 * renderer's destruction can happen in the middle of a render; they wake it through m_waiter.
 * Chromium outlives a render and serves the next one, unless it hung or was started for the other
 * kind of network.
 */
#include "pagerenderer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

#include "chromiumsession.h"
#include "cookieparams.h"
#include "eventwait.h"
#include "pagerun.h"
#include "webaddress.h"

namespace {

// The quiet after each screen's scroll, counted once the page drew that screen (the scroll
// script waits for two frames, when lazy pictures have started): what they bring in flight
// holds it longer.
constexpr int kScrollQuietMs = 50;
// Protocol framing and JSON escapes around the largest body a message may carry.
constexpr qint64 kMessageOverhead = 64 * 1024 * 1024;

// The document as it stands, with its doctype, a <meta charset="utf-8"> in place of any
// other character set it names (the text leaves as UTF-8), and its title; none of it
// when it is longer than %1 characters.
const char* const kDocumentScript = R"((() => {
  const root = document.documentElement;
  if (!root) return {html: '', title: document.title || ''};
  for (const m of Array.from(document.querySelectorAll('meta[charset], meta[http-equiv]'))) {
    if (m.hasAttribute('charset') || (m.httpEquiv || '').toLowerCase() === 'content-type') m.remove();
  }
  let head = document.head;
  if (!head) { head = document.createElement('head'); root.insertBefore(head, root.firstChild); }
  const meta = document.createElement('meta');
  meta.setAttribute('charset', 'utf-8');
  head.insertBefore(meta, head.firstChild);
  const d = document.doctype;
  let text = '';
  if (d) {
    text = '<!DOCTYPE ' + d.name;
    if (d.publicId) text += ' PUBLIC "' + d.publicId + '"';
    else if (d.systemId) text += ' SYSTEM';
    if (d.systemId) text += ' "' + d.systemId + '"';
    text += '>\n';
  }
  text += root.outerHTML;
  if (text.length > %1) return {tooLarge: true, title: document.title};
  return {html: text, title: document.title};
})())";

// Scrolls one screen down when there is more below, and settles once the page drew it
// twice (at most 200 ms: a page that draws no frames is not waited for); whether it did.
const char* const kScrollScript = R"((() => {
  const height = Math.max(document.documentElement ? document.documentElement.scrollHeight : 0,
                          document.body ? document.body.scrollHeight : 0);
  if (window.scrollY + window.innerHeight >= height - 1) return false;
  window.scrollBy(0, window.innerHeight);
  return new Promise(done => {
    setTimeout(() => done(true), 200);
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  });
})())";

// Scrolls back to the top and settles once the page drew it twice (at most 200 ms).
const char* const kTopScript = R"((() => {
  window.scrollTo(0, 0);
  return new Promise(done => {
    setTimeout(() => done(true), 200);
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  });
})())";

// What a command's callback fills in for the wait in render(). An empty error with done still
// false means that the wait ended because the render itself was stopped.
struct Reply {
    bool done = false;
    QJsonObject result;
    QString error;
};

RenderedPage failed(const QString& error)
{
    RenderedPage page;
    page.error = error;
    return page;
}

} // namespace

// The program is looked up once, here: a Chromium installed later is not noticed by this renderer.
PageRenderer::PageRenderer(const RenderSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_program(findChromium(settings.chromium))
{
}

// A render may still be waiting further up the stack. It finds its QPointer to this object null
// afterwards and returns without touching a member.
PageRenderer::~PageRenderer()
{
    stop();
}

QString PageRenderer::findChromium(const QString& setting)
{
    // A setting that leads to no program gives "" and does not fall back to the names below, so
    // available() is then false.
    if (!setting.isEmpty()) {
        if (QFileInfo(setting).isAbsolute()) {
            const QFileInfo file(setting);
            return file.isFile() && file.isExecutable() ? setting : QString();
        }
        return QStandardPaths::findExecutable(setting);
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

bool PageRenderer::available() const
{
    return !m_program.isEmpty();
}

QString PageRenderer::program() const
{
    return m_program;
}

// The flag is set before the wake, because the woken wait reads it through stopped(). With no
// render under way it has no effect: render() clears it at its start.
void PageRenderer::cancel()
{
    m_cancelled = true;
    if (m_waiter)
        m_waiter->wake();
}

// Reads m_localNetwork into the options, so render() must set that first. A session that has ended
// is replaced here.
bool PageRenderer::startSession(QString* error)
{
    if (m_session && m_session->isRunning())
        return true;
    ChromiumSession::Options options;
    options.program = m_program;
    options.proxy = m_settings.proxy;
    options.userAgent = m_settings.userAgent;
    // With the default file limit this is 64 + 64 = 128 MiB, which leaves room for base64: a body
    // of 64 MiB takes about 85.3 MiB in that form.
    options.maxMessageBytes = kMessageOverhead + m_settings.maxFileBytes;
    options.localNetwork = m_localNetwork;
    m_session = std::make_unique<ChromiumSession>(options);
    if (!m_session->start(error)) {
        m_session.reset();
        return false;
    }
    return true;
}

// Leaves the session alone while a render uses it. It starts Chromium for the kind of network the
// last render had (at first, not local), so a page of the other kind still makes render() start it
// again. The error is dropped because render() tries the start anew.
void PageRenderer::prepare()
{
    QString error;
    if (available() && !m_waiter)
        startSession(&error);
}

// The session goes before the wake, so that the woken render finds it gone and fails with
// "Chromium ended".
void PageRenderer::stop()
{
    m_session.reset();
    if (m_waiter)
        m_waiter->wake();
}

QString PageRenderer::profileFolder() const
{
    return m_session ? m_session->profileFolder() : QString();
}

bool PageRenderer::isLocalIp(const QString& ip)
{
    const QString text = ip.trimmed().toLower();
    if (text.contains(QLatin1Char(':'))) {
        // IPv6: loopback, unique local (fc00::/7), link-local (fe80::/10), or IPv4 within.
        if (text == QLatin1String("::1"))
            return true;
        // The /7 leaves one bit of the first byte open, hence fc and fd; the /10 leaves two bits
        // of the third digit open, hence 8, 9, a and b.
        if (text.startsWith(QLatin1String("fc")) || text.startsWith(QLatin1String("fd"))
            || text.startsWith(QLatin1String("fe8")) || text.startsWith(QLatin1String("fe9"))
            || text.startsWith(QLatin1String("fea")) || text.startsWith(QLatin1String("feb")))
            return true;
        if (text.startsWith(QLatin1String("::ffff:")))
            return isLocalIp(text.mid(7));
        return false;
    }
    // An unknown server's "" splits into one part, so it counts as not local.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int octet[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octet[i] = parts.at(i).toInt(&ok);
        if (!ok || octet[i] < 0 || octet[i] > 255)
            return false;
    }
    return octet[0] == 127 || octet[0] == 10 || (octet[0] == 172 && octet[1] >= 16 && octet[1] <= 31)
        || (octet[0] == 192 && octet[1] == 168) || (octet[0] == 169 && octet[1] == 254);
}

RenderedPage PageRenderer::render(const QString& address, int status, const QByteArray& header, const QByteArray& body,
                                  const QString& serverIp)
{
    const WebAddress page = WebAddress::parse(address);
    if (!page.isValid() || !page.isWeb())
        return failed(QStringLiteral("not an http or https page"));
    if (!available())
        return failed(QStringLiteral("no Chromium to run"));
    // A handler run by the event loop during a wait may call render() again; the second call is
    // refused, as m_waiter can point to one wait only.
    if (m_waiter)
        return failed(QStringLiteral("a render is under way"));
    m_cancelled = false;

    // A time-out of 30 s gives each command up to 30000 ms and the whole render 40000 ms, hence
    // "no answer in 40 s". Zero or less counts as 1 s. The deadline starts before Chromium does,
    // so a slow start uses up part of it.
    const qint64 commandMs = qint64(qMax(1, m_settings.timeoutSeconds)) * 1000;
    const qint64 totalMs = commandMs + kMaxSettleMs;
    const QDeadlineTimer deadline(totalMs);
    const QString noAnswer = QStringLiteral("no answer in %1 s").arg(totalMs / 1000);

    const bool localNetwork = isLocalIp(serverIp);
    // The kind of network is fixed when Chromium starts, so a change needs a new process. The old
    // one must go before startSession(), which keeps any session still running.
    if (m_session && m_session->isRunning() && localNetwork != m_localNetwork)
        m_session.reset();
    m_localNetwork = localNetwork;
    QString startError;
    if (!startSession(&startError))
        return failed(startError);

    QPointer<PageRenderer> self(this);
    QPointer<ChromiumSession> session(m_session.get());
    // Lives on this stack while m_waiter points to it, so every return from here on must clear
    // m_waiter first, unless the renderer itself is gone.
    EventWait::Waiter waiter;
    m_waiter = &waiter;
    waiter.wakeOn(session.data(), &ChromiumSession::replied);
    waiter.wakeOn(session.data(), &ChromiumSession::ended);
    waiter.wakeOn(this, &QObject::destroyed);
    // Why the render stops before its end: "" while it goes on. Checked after every wait.
    auto stopped = [&]() -> QString {
        // Comes first, since the checks below read members. The deadline comes last, so that a
        // cancel or a crash is named rather than the time-out.
        if (!self)
            return QStringLiteral("the renderer ended");
        if (m_cancelled)
            return QStringLiteral("cancelled");
        if (!session || !session->isRunning())
            return session ? session->failure() : QStringLiteral("Chromium ended");
        if (deadline.hasExpired())
            return noAnswer;
        return QString();
    };
    // Sends a command and waits for its reply, the time the job gives one, or the render's end.
    auto call = [&](const QString& method, const QJsonObject& params, const QString& sessionId) -> Reply {
        // Shared with the callback, because a reply may arrive after this call has given up
        // waiting and returned.
        auto reply = std::make_shared<Reply>();
        if (!session) {
            reply->error = QStringLiteral("Chromium ended");
            return *reply;
        }
        session->send(method, params, sessionId, [reply](const QJsonObject& result, const QString& error) {
            reply->done = true;
            reply->result = result;
            reply->error = error;
        });
        // When 35 s of 40 are gone, a command gets the 5 s left rather than its full 30.
        const qint64 ms = qMin(commandMs, deadline.remainingTime());
        waiter.waitUntil([&] { return reply->done || !stopped().isEmpty(); }, ms);
        // Set only when the command's own time ran out; a stopped render leaves error empty, which
        // is why callers test stopped() as well. Seconds are rounded up: 4200 ms reads as 5 s.
        if (!reply->done && stopped().isEmpty())
            reply->error = QStringLiteral("no answer in %1 s").arg((ms + 999) / 1000);
        return *reply;
    };
    // Ends the render with error; Chromium with it when it hung or misbehaved.
    QString targetId;
    auto finish = [&](const QString& error, bool endChromium) -> RenderedPage {
        if (!self)
            return failed(error);
        m_waiter = nullptr;
        // A Chromium that stays must lose this render's tab, or tabs would pile up from page to
        // page. The close is sent without waiting for its reply.
        if (session && session->isRunning()) {
            if (endChromium)
                m_session.reset();
            else if (!targetId.isEmpty())
                session->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), targetId}}, QString());
        }
        return failed(error);
    };
    // The reason a step failed: the render's end, else the command's own.
    auto fault = [&](const Reply& reply) -> RenderedPage {
        // The render's end outranks the command's error. Of those ends only the deadline takes
        // Chromium down: after a cancel it stays for the next render.
        const QString why = stopped();
        if (!why.isEmpty())
            return finish(why, why == noAnswer);
        // No reply within the job's time: Chromium hangs.
        const bool hung = reply.error.startsWith(QLatin1String("no answer"));
        return finish(reply.error, hung);
    };

    Reply reply = call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, QString());
    if (!reply.error.isEmpty() || !stopped().isEmpty())
        return fault(reply);
    // From here on finish() can close the tab.
    targetId = reply.result.value(QStringLiteral("targetId")).toString();
    reply = call(QStringLiteral("Target.attachToTarget"),
                 {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}}, QString());
    if (!reply.error.isEmpty() || !stopped().isEmpty())
        return fault(reply);
    const QString sessionId = reply.result.value(QStringLiteral("sessionId")).toString();

    PageRun run(session.data(), m_settings, page, {status, header, body});
    // PageRun drops events of sessions it does not know, so this must come before the commands
    // that turn events on.
    run.attach(sessionId);
    waiter.wakeOn(&run, &PageRun::changed);

    const QJsonArray cookies = CookieParams::forSite(m_settings.cookieLines, page);
    struct Step {
        QString method;
        QJsonObject params;
    };
    // All of these must be answered before the navigation: without Fetch.enable the page would be
    // asked of its server instead of being answered from body, and without Page.enable no load
    // event would arrive.
    QList<Step> steps = {
        {QStringLiteral("Page.enable"), {}},
        {QStringLiteral("Network.enable"), {}},
    };
    if (!cookies.isEmpty())
        steps.append({QStringLiteral("Network.setCookies"), {{QStringLiteral("cookies"), cookies}}});
    steps.append({QStringLiteral("Fetch.enable"), PageRun::fetchParams()});
    steps.append({QStringLiteral("Target.setAutoAttach"), PageRun::autoAttachParams()});
    for (const Step& step : steps) {
        reply = call(step.method, step.params, sessionId);
        if (!reply.error.isEmpty() || !stopped().isEmpty())
            return fault(reply);
    }

    // The same normal form by which PageRun recognises the page's own request. That request is
    // paused and answered while this call waits.
    reply = call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), page.normalForm()}}, sessionId);
    if (!reply.error.isEmpty() || !stopped().isEmpty())
        return fault(reply);
    // A navigation that fails still gets a successful reply, with the reason in errorText.
    // Chromium is not to blame and stays.
    const QString navigateError = reply.result.value(QStringLiteral("errorText")).toString();
    if (!navigateError.isEmpty())
        return finish(QStringLiteral("Chromium could not open the page: %1").arg(navigateError), false);

    // The settle: the load event, then the network quiet, then a screen at a time to the
    // bottom, all within kMaxSettleMs (and the render's own deadline).
    const QDeadlineTimer settle(qMin<qint64>(kMaxSettleMs, deadline.remainingTime()));
    // Starts the timer even if nothing is in flight, so a page without parts grows quiet too.
    run.restartQuiet(kQuietMs);
    // Running out of settle time is no error: a page that never grows quiet is taken as it stands.
    waiter.waitUntil([&] { return (run.loaded() && run.quiet()) || !stopped().isEmpty(); }, settle.remainingTime());
    if (!stopped().isEmpty())
        return fault(Reply());
    const QJsonObject scroll{{QStringLiteral("expression"), QLatin1String(kScrollScript)},
                             {QStringLiteral("returnByValue"), true},
                             {QStringLiteral("awaitPromise"), true}};
    // A page 3000 pixels high in a window of 800 scrolls to 800, 1600 and 2200; the fourth run
    // finds 2200 + 800 at the bottom and returns false. The limits end a page that grows as it is
    // scrolled.
    for (int screen = 0; screen < kMaxScreens && !settle.hasExpired(); ++screen) {
        reply = call(QStringLiteral("Runtime.evaluate"), scroll, sessionId);
        if (!reply.error.isEmpty() || !stopped().isEmpty())
            return fault(reply);
        // A script that threw has no boolean here, which reads as false and ends the scrolling
        // without failing the render.
        if (!reply.result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toBool())
            break;
        run.restartQuiet(kScrollQuietMs);
        waiter.waitUntil([&] { return run.quiet() || !stopped().isEmpty(); }, settle.remainingTime());
        if (!stopped().isEmpty())
            return fault(Reply());
    }
    // Back at the top, the page's own scroll handlers run before the document is taken
    // (a header that shrinks once scrolled grows again).
    reply = call(QStringLiteral("Runtime.evaluate"),
                 {{QStringLiteral("expression"), QLatin1String(kTopScript)},
                  {QStringLiteral("awaitPromise"), true}},
                 sessionId);
    if (!reply.error.isEmpty() || !stopped().isEmpty())
        return fault(reply);

    // arg() replaces every %1, so the script must hold no other.
    const QString script = QString::fromLatin1(kDocumentScript).arg(m_settings.maxFileBytes);
    reply = call(QStringLiteral("Runtime.evaluate"),
                 {{QStringLiteral("expression"), script}, {QStringLiteral("returnByValue"), true}}, sessionId);
    if (!reply.error.isEmpty() || !stopped().isEmpty())
        return fault(reply);
    // A script that throws is no protocol error: the command succeeds and carries these details.
    if (reply.result.contains(QStringLiteral("exceptionDetails")))
        return finish(QStringLiteral("the page's document could not be read"), false);
    const QJsonObject value = reply.result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toObject();
    RenderedPage rendered;
    rendered.html = value.value(QStringLiteral("html")).toString().toUtf8();
    // The script counts UTF-16 units, this counts bytes: 30 million characters of three bytes each
    // pass the default limit there, but their 90 million bytes fail here.
    if (value.value(QStringLiteral("tooLarge")).toBool() || rendered.html.size() > m_settings.maxFileBytes)
        return finish(QStringLiteral("the page's document is larger than %1 bytes").arg(m_settings.maxFileBytes), false);
    rendered.ok = true;
    rendered.title = value.value(QStringLiteral("title")).toString();
    rendered.parts = run.parts();
    m_waiter = nullptr;
    // session is still valid: stopped() was empty after the last wait, and the event loop has not
    // run since.
    session->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), targetId}}, QString());
    return rendered;
}
