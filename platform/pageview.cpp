/*
 * Shows one HTML page at a time and fetches its images while the text is already on view. When
 * loadResource() is asked for an image it does not hold, it starts a transfer and answers with
 * nothing. imageArrived() stores the decoded result and starts a timer, whose new layout finds the
 * image in the store. showPage() resets that shared state before each page.
 */
#include "pageview.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include "transfer.h"

PageView::PageView(QWidget* parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &PageView::onAnchorClicked);
    // Images arriving one after another cost one new layout, not one each.
    m_relayout.setSingleShot(true);
    // Each arrival restarts the wait: images at 0, 60 and 120 ms give one layout at 220 ms.
    m_relayout.setInterval(100);
    connect(&m_relayout, &QTimer::timeout, this, [this] {
        document()->markContentsDirty(0, document()->characterCount());
        viewport()->update();
    });
}

void PageView::showPage(const QString& html, const QUrl& baseUrl, bool imagesAllowed)
{
    m_imagesAllowed = imagesAllowed;
    stopImages();
    m_images.clear();
    m_requested.clear();
    m_baseUrl = baseUrl;
    // Both base addresses must be in place before setHtml(), which can already ask for images.
    document()->setBaseUrl(baseUrl);
    setHtml(html);
}

QVariant PageView::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource)
        return QVariant(); // style sheets and the like are not fetched
    const QUrl url = m_baseUrl.resolved(name);
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd())
        return it.value();
    const QString scheme = url.scheme().toLower();
    // An address stays in m_requested even when its transfer fails, so later layouts do not fetch
    // it again. The size test still passes at 2000, so a page starts at most 2001 transfers.
    if (!m_imagesAllowed || m_requested.contains(url) || m_requested.size() > 2000
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")))
        return QVariant();
    m_requested.insert(url);
    auto* transfer = new Transfer(url.toString(QUrl::FullyEncoded), m_proxy, this);
    m_imageTransfers.append(transfer);
    connect(transfer, &Transfer::finished, this, [this, transfer, url] { imageArrived(transfer, url); });
    transfer->start();
    return QVariant();
}

void PageView::imageArrived(Transfer* transfer, const QUrl& key)
{
    m_imageTransfers.removeAll(transfer);
    QImage image;
    if (transfer->state() == Transfer::Done && image.loadFromData(transfer->body())) {
        m_images.insert(key, image);
        m_relayout.start();
    }
    transfer->deleteLater();
}

void PageView::stopImages()
{
    const QList<Transfer*> transfers = m_imageTransfers;
    m_imageTransfers.clear();
    for (Transfer* t : transfers) {
        // Without this, a transfer ending before its deletion could put an old page's image into
        // the new page's store.
        t->disconnect(this);
        t->deleteLater();
    }
    m_relayout.stop();
}

void PageView::onAnchorClicked(const QUrl& link)
{
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        scrollToAnchor(link.fragment());
        return;
    }
    Q_EMIT linkActivated(m_baseUrl.resolved(link).toString());
}
