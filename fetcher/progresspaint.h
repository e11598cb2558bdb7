#pragma once

#include <QtGlobal>

class QPainter;
class QSize;

// The fetcher's progress bar: grey, blue for the share done from the left, and the
// percentage in white, centred along the top.
void paintProgress(QPainter& painter, const QSize& size, qint64 percent);
