#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "pagerenderer.h"

class JobControl;
struct FetchedReply;
struct FetchJob;

// The page-scripts stage of a job, between the page load and the store: a job whose
// scripts are "run" has each HTML page of http or https rendered in Chromium (one
// renderer for the job, started at the first page that needs it) and stores the page as
// its scripts left it; "run" and "drop" store pages without scripts (ScriptRemover), so
// that such a copy never contacts anyone; "keep" leaves the page as it is.
class PageRender
{
public:
    explicit PageRender(JobControl* control);
    ~PageRender();

    // The job's scripts setting, and what a render may take: the job's proxy and
    // time-out, the jar's cookies, the size limit per reply and the bounds of a page's
    // parts. Set before the job.
    void setUp(const FetchJob& job, qint64 maxBytes, qint64 partBudget, int maxParts);
    // The program to run as Chromium; "" (the default) finds it on PATH. For tests.
    void setProgram(const QString& program) { m_program = program; }

    // Makes reply, an HTML page just loaded, the page to store and marks how its scripts
    // are stored. For "run" it is the rendered page, UTF-8, and the replies the render
    // loaded come back, for the page's parts. A render that fails is logged with its
    // reason and the page is stored as the server sent it, without scripts; so are all
    // the job's pages when Chromium is not found (logged once). Returns at once for
    // another reply.
    QList<RenderedPart> treat(FetchedReply* reply);
    // How long no request went to a server before the last treat() ended: the settle's
    // quiet after a render, else 0. The pause before the next page counts it.
    qint64 quietMs() const { return m_quietMs; }
    // Ends the job's Chromium, if it started one; the next job starts another.
    void endJob();

private:
    // reply's bytes without scripts, UTF-8 when they were UTF-16.
    static void dropScripts(FetchedReply* reply);

    JobControl* m_control;
    QString m_scripts = QStringLiteral("keep");
    RenderSettings m_settings;
    QString m_program;
    qint64 m_quietMs = 0;
    std::unique_ptr<PageRenderer> m_renderer;
    bool m_missingTold = false;
};
