#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class ChromiumSession;
namespace EventWait {
class Waiter;
}

// What a render needs beside the page: how the job or scan reaches servers and how much
// it may take.
struct RenderSettings {
    QString chromium;          // the program to run; "" looks on PATH (findChromium)
    QString proxy;             // "host:port" or "host"; "" for a direct connection
    int timeoutSeconds = 30;   // the job's time-out: a render takes at most this plus kMaxSettleMs
    QString userAgent;         // "" keeps Chromium's own
    QList<QByteArray> cookieLines; // the jar's lines (Netscape format); only the page's sites' are set
    qint64 maxFileBytes = 64 * 1024 * 1024; // per reply Chromium loads, and the page's DOM
    qint64 partBudget = 50 * 1024 * 1024;   // bytes of all the parts one page's render loads
    int maxParts = 1000;                    // replies one page's render loads, beside the page
};

// One reply Chromium loaded for a page, as the server sent it.
struct RenderedPart {
    QString address;       // as Chromium asked it
    int status = 0;
    QByteArray header;     // status line and fields, as the protocol gives them
    QByteArray body;       // decoded of its content coding
    QByteArray mediaType;  // small letters, no parameters
    QString ipAddress;     // the server's, "" when unknown
    bool cut = false;      // larger than maxFileBytes: body is empty, not stored
};

// A page as it stood after its scripts ran.
struct RenderedPage {
    bool ok = false;
    QString error;          // why not, for a log line: "Chromium ended", "no answer in 40 s", ...
    QByteArray html;        // the document serialised, UTF-8, with a <meta charset="utf-8">
    QString title;
    QList<RenderedPart> parts; // every other reply it loaded, in order, each address once
};

// Renders pages in the system's Chromium, headless, driven over the DevTools protocol on a
// pipe. One Chromium per renderer, started at the first render, ended with the renderer
// or stop(); its profile folder is removed then. A Chromium that crashes, hangs or
// misbehaves is ended and the render fails with a reason; the next render starts a new one.
class PageRenderer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kQuietMs = 500;      // the network quiet that ends the settle
    static constexpr int kMaxSettleMs = 10000;
    static constexpr int kMaxScreens = 20;    // scrolled through so lazy pictures load

    explicit PageRenderer(const RenderSettings& settings, QObject* parent = nullptr);
    ~PageRenderer() override;

    // The program setting names, or the first of chromium, chromium-browser, google-chrome,
    // google-chrome-stable on PATH; "" when there is none to run.
    static QString findChromium(const QString& setting);
    // A program to run was found (the render may still fail).
    bool available() const;
    QString program() const;

    // Renders the page at address (http or https only) whose reply the caller loaded
    // already: Chromium is handed status, header and body for that address and asks no
    // server for it; the page's parts it loads itself. Waits, with the event loop
    // running, until the page settled, the time is up, cancel() or the renderer's end.
    // serverIp, the address the page came from when known: Chromium takes a page handed to
    // it for one of the internet, and refuses what it asks of loopback and private hosts
    // unless the page itself came from such a host (a Chromium started for the other kind
    // is started again).
    RenderedPage render(const QString& address, int status, const QByteArray& header, const QByteArray& body,
                        const QString& serverIp = QString());
    // A loopback, private or link-local IPv4 or IPv6 address, as written ("10.0.0.1", "::1").
    static bool isLocalIp(const QString& ip);
    // The cookie jar's lines for the next render (RenderSettings::cookieLines).
    void setCookieLines(const QList<QByteArray>& lines) { m_settings.cookieLines = lines; }
    // Starts Chromium now, when it is not running, for a render that is to come: its start
    // then overlaps the page's own load. A start that fails is told by that render.
    void prepare();
    // Ends the render under way, which fails with "cancelled"; Chromium stays.
    void cancel();
    // Ends Chromium and removes its profile; the next render starts another.
    void stop();
    // The profile folder of the Chromium running now; "" when none runs.
    QString profileFolder() const;

private:
    // Starts the session when none runs; false with the reason when it cannot.
    bool startSession(QString* error);
    bool m_localNetwork = false; // what the running Chromium was started for

    RenderSettings m_settings;
    QString m_program;
    std::unique_ptr<ChromiumSession> m_session;
    EventWait::Waiter* m_waiter = nullptr; // the render's wait, while one is under way
    bool m_cancelled = false;
};
