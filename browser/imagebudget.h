#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtGlobal>

class QImage;

// What the images of one page may take, so that a small page cannot take gigabytes or
// hold the window: how many images, how many load at once, how big each may be, and
// how many decoded bytes they share. It also keeps the queue of images waiting to load.
// No window is needed; the page view asks it and follows its answers.
class ImageBudget
{
public:
    // Bytes of one image as they arrive (decoded bytes): past it the image is not shown.
    static constexpr qint64 kMaxImageBytes = 8 * 1024 * 1024;
    // Pixels of one image, read from its header before anything is decoded. The largest
    // image, read whole and then scaled, fits the page's decoded bytes on its own.
    static constexpr qint64 kMaxImagePixels = 32 * 1000 * 1000;
    // An image longer than this on a side is scaled down while it is read.
    static constexpr int kMaxSide = 4096;
    // Decoded bytes of all of one page's images together (counted at the decoder's size).
    static constexpr qint64 kMaxPageDecodedBytes = 192 * 1024 * 1024;
    // Images one page may ask for; the rest show the missing-picture mark.
    static constexpr int kMaxImages = 2000;
    // Images loading at once, from one host (host and port) and in all.
    static constexpr int kMaxTransfersPerHost = 6;
    static constexpr int kMaxTransfers = 16;
    static_assert(kMaxImagePixels * 4 + qint64(kMaxSide) * kMaxSide * 4 <= kMaxPageDecodedBytes,
                  "the largest image must fit a page's decoded bytes");

    // Whether a page at page may load an image at image: a web page only ever loads
    // http and https images; a local page may also load local images.
    static bool mayLoad(const QUrl& page, const QUrl& image);

    // What decoding an image of a given size takes, decided before any decoding.
    struct Plan {
        bool ok = false;
        QSize size;     // as the header says
        QSize scaledTo; // the size it is read at (size unless a side is over kMaxSide)
        qint64 cost = 0; // bytes the decoder holds at its peak
        QByteArray format; // the reader's format, as Qt told it from the bytes; never guessed again
    };
    static Plan plan(const QSize& size, int bytesPerPixel = 4);
    // A picture ready for decode: the bytes the decoder reads and what reading them takes.
    struct Prepared {
        QByteArray bytes;
        Plan plan;
    };
    // Tells the picture's format from its bytes as Qt's readers would and reads only its
    // header. An SVG (compressed or not) is rebuilt first by SvgSanitizer, so that reading
    // it opens nothing else, and is read from the rebuilt bytes; its inline pictures count
    // in the cost. A picture that cannot be read gives a plan that is not ok.
    // Safe on any thread, and slow for an SVG: not for the window's thread.
    static Prepared prepare(const QByteArray& data);
    // Decodes prepared bytes (from prepare, never others: the format is not guessed again)
    // at plan.scaledTo; a null image when it fails or comes out other than planned.
    // Safe on any thread.
    static QImage decode(const QByteArray& data, const Plan& plan);

    // A new page: nothing queued, nothing loading, nothing spent.
    void reset();
    // Queues an image; false when the page already has kMaxImages.
    bool enqueue(const QUrl& url);
    // The queued images that may start now; each counts as loading until done().
    QList<QUrl> takeStartable();
    void done(const QUrl& url);
    // Takes cost bytes from the page's decoded bytes; false (nothing taken) when they do not fit.
    bool charge(qint64 cost);

    int loading() const { return m_loading; }
    int waiting() const { return m_waiting; }
    int images() const { return m_images; }
    qint64 decodedBytes() const { return m_decodedBytes; }

    // Images of one host share its limit: host and port, as connections are made.
    static QString hostKey(const QUrl& url);

private:
    QHash<QString, QQueue<QUrl>> m_queues;
    QList<QString> m_hostsWaiting; // hosts with queued images, oldest first
    QHash<QString, int> m_loadingPerHost;
    int m_loading = 0;
    int m_waiting = 0;
    int m_images = 0;
    qint64 m_decodedBytes = 0;
};
