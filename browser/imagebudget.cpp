#include "imagebudget.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "svgsanitizer.h"
#include "webaddress.h"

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

namespace {

// The header's size and pixel format, read with the format fixed: Qt never guesses again.
ImageBudget::Plan inspect(const QByteArray& data, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    const QImage::Format pixels = reader.imageFormat();
    const int bytesPerPixel = pixels == QImage::Format_Invalid ? 4 : QImage::toPixelFormat(pixels).bitsPerPixel() / 8;
    ImageBudget::Plan result = ImageBudget::plan(size, bytesPerPixel);
    result.format = format;
    return result;
}

} // namespace

ImageBudget::Prepared ImageBudget::prepare(const QByteArray& data)
{
    Prepared result;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format = QImageReader::imageFormat(&buffer);
    // Qt's SVG reader takes any gzip stream for compressed SVG.
    if (SvgSanitizer::isCompressed(data))
        format = "svgz";
    if (format.isEmpty())
        return result;
    qint64 embeddedCost = 0;
    if (format == "svg" || format == "svgz") {
        // Qt's SVG reader opens what an SVG names as local files while it reads; it is given
        // only a rebuilt picture that names nothing outside itself.
        const SvgSanitizer::Result svg = SvgSanitizer::rebuild(data, kMaxImageBytes);
        if (svg.svg.isEmpty())
            return result;
        result.bytes = svg.svg;
        format = "svg";
        embeddedCost = svg.embeddedPixels * 4;
    } else {
        result.bytes = data;
    }
    result.plan = inspect(result.bytes, format);
    result.plan.cost += embeddedCost;
    return result;
}

QImage ImageBudget::decode(const QByteArray& data, const Plan& plan)
{
    if (!plan.ok)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, plan.format);
    reader.setAutoDetectImageFormat(false);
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
    const WebAddress address = WebAddress::parse(url.toString(QUrl::FullyEncoded));
    const int port = address.port() >= 0 ? address.port() : address.scheme() == QLatin1String("https") ? 443 : 80;
    return address.host() + QLatin1Char(':') + QString::number(port);
}
