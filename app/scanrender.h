#pragma once

#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "pagerenderer.h"

class RecordSet;

// Whether the scan reads a page as Chromium shows it once the page's scripts ran, and
// that reading, for the window's Scan command and quorvel --scan. One Chromium at most:
// started at the first page that needs it, kept for the next scans until stop() or the
// end of this object; settings that changed meanwhile start another at the next render.
class ScanRender
{
public:
    // What the scan of a page reads.
    enum class Choice {
        Render,     // the page as Chromium shows it
        Off,        // rendering is off: the page as the server sent it
        NotWeb,     // no http or https address, or no HTML: the page as the server sent it
        NoChromium, // rendering is on, no Chromium is found: the page as the server sent it
    };
    // The choice for the page at pageUrl whose reply is header (status line first, "" for
    // a file) and body, program being the Chromium found ("" for none).
    static Choice choose(bool renderOn, const QString& program, const QString& pageUrl, QByteArrayView header,
                         QByteArrayView body);

    // The line that says a scan reads pages as the server sent them for want of a Chromium.
    static QString notFoundMessage();
    // The line that says why a render failed and the page was read as the server sent it.
    static QString notRunMessage(const QString& reason);

    // What a render of the settings record takes: its proxy when it is on, its link
    // time-out, and the program chromium names (the --chromium of the run) or, when that is
    // null, the record's chromium field; the cookie jar's cookies. Reads throw as the
    // record set's do.
    static RenderSettings settingsFrom(RecordSet& settings, const QString& chromium);

    ScanRender();
    ~ScanRender();
    ScanRender(const ScanRender&) = delete;
    ScanRender& operator=(const ScanRender&) = delete;

    // The settings of the next render; a change ends the Chromium started with others.
    void setSettings(const RenderSettings& settings);
    // The Chromium the settings name, or the first on PATH (PageRenderer::findChromium);
    // "" for none. Looked up once for each program setting.
    QString program();
    // choose() with the program of the settings.
    Choice choose(bool renderOn, const QString& pageUrl, QByteArrayView header, QByteArrayView body);
    // The line a scan that chose choice shows: notFoundMessage() the first time Chromium
    // was not found, "" for every other choice and afterwards.
    QString noteFor(Choice choice);

    // Renders the page at pageUrl from the reply the caller holds (header and body; the
    // server is not asked again), with the event loop running: true with the document as
    // it stood after its scripts, UTF-8, in html; false with the reason when Chromium
    // failed, took too long or cancel() came first.
    // serverIp: where the page came from, when known (PageRenderer::render).
    bool render(const QString& pageUrl, const QByteArray& header, const QByteArray& body, QByteArray* html,
                QString* reason, const QString& serverIp = QString());
    // A render is under way: render() has not returned yet.
    bool rendering() const { return m_rendering; }
    // Ends the render under way, which returns false; Chromium stays for the next one.
    void cancel();
    // Starts Chromium for a render of pageUrl to come, when one would be made of it (http
    // or https, a Chromium found), so that it starts while the page loads.
    void prepare(const QString& pageUrl);
    // Ends Chromium. A render under way is cancelled first and Chromium ends once it returned.
    void stop();

private:
    RenderSettings m_settings;
    bool m_programKnown = false;
    QString m_program;
    std::unique_ptr<PageRenderer> m_renderer;
    bool m_rendering = false;
    bool m_stopWhenDone = false;
    bool m_notFoundSaid = false;
};
