#pragma once

#include <QtGlobal>

class QPainter;
class QSize;
class QString;

// The words on the progress bar: "N of M" pages done of pages in the job.
QString progressLabel(qint64 done, qint64 total);

// The fetcher's progress bar: grey, blue from the left for the share of the job's pages
// done, and progressLabel in white, centred. A job of no pages is drawn full.
void paintProgress(QPainter& painter, const QSize& size, qint64 done, qint64 total);
