#include "imagebudget.h"

#include <algorithm>
#include <cctype>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

bool ImageBudget::mayLoad(const QUrl& page, const QUrl& image)
{
    const QString scheme = image.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    // A local image only for a local page: a web page never makes us read a file.
    return scheme == QLatin1String("file") && page.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

ImageBudget::Plan ImageBudget::plan(const QSize& size, int bytesPerPixel)
{
    Plan result;
    result.size = size;
    if (size.width() <= 0 || size.height() <= 0)
        return result;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxImagePixels)
        return result;
    // Shown images become 32-bit pixmaps whatever they were read as.
    result.cost = pixels * std::max(bytesPerPixel, 4);
    result.scaledTo = size;
    if (size.width() > kMaxSide || size.height() > kMaxSide) {
        result.scaledTo = size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // The whole image is read first, then scaled: both are held for a moment.
        result.cost += qint64(result.scaledTo.width()) * result.scaledTo.height() * 4;
    }
    result.ok = true;
    return result;
}

bool ImageBudget::readsOnlyItself(const QByteArray& data)
{
    // Compressed SVG cannot be looked into before Qt reads it.
    if (data.startsWith("\x1f\x8b"))
        return false;
    const QByteArray head = data.left(4096).toLower();
    if (!head.contains("<svg") && !head.contains("<?xml"))
        return true;
    // An <image> element (any namespace prefix, any letter case) must hold its picture
    // itself: Qt's SVG reader opens any other reference as a file while it reads.
    const QByteArray lower = data.toLower();
    const auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
    };
    for (qsizetype i = lower.indexOf("image"); i >= 0; i = lower.indexOf("image", i + 5)) {
        qsizetype start = i;
        while (start > 0 && isNameChar(lower[start - 1]))
            --start;
        const QByteArray prefix = lower.mid(start, i - start);
        // "<image" or "<svg:image"; not "<myimage" nor text that merely holds the word.
        if (start == 0 || lower[start - 1] != '<' || (!prefix.isEmpty() && !prefix.endsWith(':')))
            continue;
        const qsizetype end = lower.indexOf('>', i);
        const QByteArray tag = lower.mid(i, end < 0 ? -1 : end - i);
        if (tag.contains("href") && !tag.contains("href=\"data:") && !tag.contains("href='data:"))
            return false;
    }
    return true;
}

ImageBudget::Plan ImageBudget::inspect(const QByteArray& data)
{
    if (!readsOnlyItself(data))
        return Plan();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const int bytesPerPixel = format == QImage::Format_Invalid ? 4 : QImage::toPixelFormat(format).bitsPerPixel() / 8;
    return plan(size, bytesPerPixel);
}

QImage ImageBudget::decode(const QByteArray& data, const Plan& plan)
{
    if (!plan.ok)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Our own limits were checked from the header; the reader's guard stays just above them.
    reader.setAllocationLimit(int(kMaxPageDecodedBytes >> 20) + 1);
    if (reader.size() != plan.size)
        return QImage(); // not the image that was planned
    if (plan.scaledTo != plan.size)
        reader.setScaledSize(plan.scaledTo);
    QImage image = reader.read();
    if (image.isNull() || image.width() > plan.scaledTo.width() || image.height() > plan.scaledTo.height())
        return QImage();
    return image;
}

void ImageBudget::reset()
{
    m_queues.clear();
    m_hostsWaiting.clear();
    m_loadingPerHost.clear();
    m_loading = 0;
    m_waiting = 0;
    m_images = 0;
    m_decodedBytes = 0;
}

bool ImageBudget::enqueue(const QUrl& url)
{
    if (m_images >= kMaxImages)
        return false;
    ++m_images;
    const QString host = hostKey(url);
    QQueue<QUrl>& queue = m_queues[host];
    if (queue.isEmpty())
        m_hostsWaiting.append(host);
    queue.enqueue(url);
    ++m_waiting;
    return true;
}

QList<QUrl> ImageBudget::takeStartable()
{
    QList<QUrl> started;
    // Hosts take turns, so one busy host does not hold back the others. A host at its
    // limit is passed over; at most kMaxTransfers / kMaxTransfersPerHost of them are.
    bool progress = true;
    while (progress && m_loading < kMaxTransfers) {
        progress = false;
        for (qsizetype i = 0; i < m_hostsWaiting.size() && m_loading < kMaxTransfers;) {
            const QString host = m_hostsWaiting.at(i);
            int& busy = m_loadingPerHost[host];
            if (busy >= kMaxTransfersPerHost) {
                ++i;
                continue;
            }
            QQueue<QUrl>& queue = m_queues[host];
            started.append(queue.dequeue());
            ++busy;
            ++m_loading;
            --m_waiting;
            progress = true;
            if (queue.isEmpty()) {
                m_queues.remove(host);
                m_hostsWaiting.removeAt(i);
            } else {
                ++i;
            }
        }
    }
    return started;
}

void ImageBudget::done(const QUrl& url)
{
    const auto it = m_loadingPerHost.find(hostKey(url));
    if (it == m_loadingPerHost.end() || it.value() <= 0)
        return;
    if (--it.value() == 0)
        m_loadingPerHost.erase(it);
    --m_loading;
}

bool ImageBudget::charge(qint64 cost)
{
    if (cost < 0 || cost > kMaxPageDecodedBytes - m_decodedBytes)
        return false;
    m_decodedBytes += cost;
    return true;
}

QString ImageBudget::hostKey(const QUrl& url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}
