#include "pageview.h"

#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include "transfer.h"
#include "viewstyle.h"
#include "webaddress.h"

namespace {

// Images arriving one after another cost one new layout, not one each; a steady
// stream still shows its images at least this often.
constexpr int kRelayoutQuietMs = 100;
constexpr int kRelayoutLatestMs = 1000;
// A large page costs a whole layout each time it is shown: it waits this long for its
// sheets before it is shown without them, so that sheets that come quickly save a layout.
constexpr int kLargePageWaitMs = 250;
constexpr qsizetype kLargePageCharacters = 256 * 1024;
// Past this, a page's sheets give it no backgrounds and borders (ViewStyle::Rules::qtStyleSheet).
constexpr qsizetype kPlainPageCharacters = 2 * 1024 * 1024;

QPixmap missingPictureMark()
{
    // The mark Qt's own rich text shows for a picture it cannot load. Read as PNG and
    // nothing else: a QPixmap given the file name would load every image plugin installed
    // to ask each whether it knows the file, at every start-up.
    QFile file(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    QPixmap mark;
    if (file.open(QIODevice::ReadOnly)) {
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        mark = QPixmap::fromImage(reader.read());
    }
    if (mark.isNull()) {
        mark = QPixmap(16, 16);
        mark.fill(Qt::white);
        QPainter painter(&mark);
        painter.setPen(Qt::gray);
        painter.drawRect(0, 0, 15, 15);
    }
    return mark;
}

} // namespace

PageView::PageView(QWidget* parent)
    : QTextBrowser(parent)
    , m_missing(missingPictureMark())
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &PageView::onAnchorClicked);
    // One decode at a time: a big image costs its memory once, and the window's thread
    // keeps the other core.
    m_decoders.setMaxThreadCount(1);
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(kRelayoutQuietMs);
    connect(&m_relayout, &QTimer::timeout, this, [this] {
        m_relayoutWanted.invalidate();
        document()->markContentsDirty(0, document()->characterCount());
        viewport()->update();
    });
    connect(&m_styles, &PageStyles::loadEnded, this, &PageView::sheetLoadEnded);
    m_firstShow.setSingleShot(true);
    m_firstShow.setInterval(kLargePageWaitMs);
    connect(&m_firstShow, &QTimer::timeout, this, &PageView::showStyled);
    connect(&m_styles, &PageStyles::settled, this, [this] {
        m_firstShow.stop();
        showStyled();
        Q_EMIT stylesSettled();
    });
}

PageView::~PageView()
{
    stopImages();
    // A decode under way calls back into this view; it must end first.
    m_decoders.waitForDone();
}

void PageView::showPage(const QString& html, const QUrl& pageUrl, bool imagesAllowed, const QUrl& baseUrl)
{
    m_imagesAllowed = imagesAllowed;
    stopImages();
    m_requested.clear();
    m_budget.reset();
    m_pageUrl = pageUrl;
    m_baseUrl = baseUrl.isEmpty() ? pageUrl : baseUrl;
    // Drops the last page's images and Qt's own cache of what we answered for it.
    document()->clear();
    document()->setBaseUrl(m_baseUrl);
    m_html = html;
    m_firstShow.stop();
    const bool waits = m_styles.start(html, pageUrl, m_baseUrl, imagesAllowed, m_proxy, styleWidth());
    if (waits && html.size() > kLargePageCharacters)
        m_firstShow.start();
    else
        showStyled();
    if (waits)
        startWaitingImages();
    else
        Q_EMIT stylesSettled();
}

int PageView::styleWidth() const
{
    const int width = viewport()->width();
    return width >= 200 ? width : ViewStyle::kDefaultWidth; // a view not yet laid out has none
}

void PageView::showStyled()
{
    ViewStyle::Rules rules(styleWidth());
    m_styles.addTo(rules);
    ViewStyle::Names used;
    const QString shown = ViewStyle::without(m_html, rules.hiddenRanges(m_html, &used));
    document()->setDefaultStyleSheet(rules.qtStyleSheet(&used, shown.size() <= kPlainPageCharacters));
    // Shown again, the page stays where it was read; the images already in stay too.
    const int scrolled = verticalScrollBar()->value();
    setHtml(shown);
    verticalScrollBar()->setValue(scrolled);
}

void PageView::sheetLoadEnded()
{
    startWaitingImages();
    if (!m_requested.isEmpty() && pendingImages() == 0)
        Q_EMIT imagesSettled();
}

QVariant PageView::loadResource(int type, const QUrl& name)
{
    // Every answer is a value: an empty answer would let Qt read the address itself as a
    // local file (any page could name a file, a FIFO or a device), on the window's thread.
    if (type != QTextDocument::ImageResource)
        return QString(); // style sheets and the like are not fetched
    // The document hands over the address already resolved against the page; it is also
    // the key under which the image replaces the mark.
    const QUrl url = m_baseUrl.resolved(name);
    if (!m_imagesAllowed || !ImageBudget::mayLoad(m_pageUrl, url) || m_requested.contains(url))
        return m_missing;
    if (!m_budget.enqueue(url))
        return m_missing;
    m_requested.insert(url);
    startWaitingImages();
    // The mark stands in until the image comes; it then replaces it as a document resource.
    return m_missing;
}

void PageView::startWaitingImages()
{
    const QList<QUrl> urls = m_budget.takeStartable();
    for (const QUrl& url : urls) {
        if (m_styles.owns(url)) {
            m_styles.load(url);
            continue;
        }
        auto* transfer = new Transfer(url.toString(QUrl::FullyEncoded), m_proxy, this);
        transfer->setMaxBytes(ImageBudget::kMaxImageBytes);
        m_imageTransfers.append(transfer);
        connect(transfer, &Transfer::finished, this, [this, transfer, url] { imageArrived(transfer, url); });
        transfer->start();
    }
}

void PageView::imageArrived(Transfer* transfer, const QUrl& key)
{
    m_imageTransfers.removeAll(transfer);
    const bool whole = transfer->state() == Transfer::Done && !transfer->wasCut();
    const QByteArray data = whole ? transfer->body() : QByteArray();
    transfer->disconnect(this);
    transfer->deleteLater();
    if (!whole) {
        imageDone(key);
        return;
    }
    // Telling what the picture is (and rebuilding an SVG) reads outside bytes at length:
    // not on the window's thread.
    const quint64 generation = m_generation;
    m_decoders.start([this, generation, key, data] {
        ImageBudget::Prepared prepared = ImageBudget::prepare(data);
        QMetaObject::invokeMethod(
            this, [this, generation, key, prepared = std::move(prepared)]() mutable { imagePrepared(generation, key, std::move(prepared)); },
            Qt::QueuedConnection);
    });
}

void PageView::imagePrepared(quint64 generation, const QUrl& key, ImageBudget::Prepared prepared)
{
    if (generation != m_generation)
        return; // of a page no longer on view
    // The header says how big the picture is before any of it is decoded.
    if (!prepared.plan.ok || !m_budget.charge(prepared.plan.cost)) {
        imageDone(key);
        return;
    }
    m_decoders.start([this, generation, key, prepared = std::move(prepared)] {
        QImage image = ImageBudget::decode(prepared.bytes, prepared.plan);
        QMetaObject::invokeMethod(
            this, [this, generation, key, image = std::move(image)]() mutable { imageDecoded(generation, key, std::move(image)); },
            Qt::QueuedConnection);
    });
}

void PageView::imageDecoded(quint64 generation, const QUrl& key, QImage image)
{
    if (generation != m_generation)
        return; // of a page no longer on view
    if (!image.isNull()) {
        document()->addResource(QTextDocument::ImageResource, key, QPixmap::fromImage(std::move(image)));
        scheduleRelayout();
    }
    imageDone(key);
}

void PageView::imageDone(const QUrl& key)
{
    m_budget.done(key);
    startWaitingImages();
    if (pendingImages() == 0)
        Q_EMIT imagesSettled();
}

void PageView::scheduleRelayout()
{
    if (!m_relayoutWanted.isValid())
        m_relayoutWanted.start();
    if (m_relayoutWanted.elapsed() < kRelayoutLatestMs || !m_relayout.isActive())
        m_relayout.start();
}

void PageView::stopImages()
{
    ++m_generation;
    m_decoders.clear(); // decodes not yet begun are dropped with their data
    const QList<Transfer*> transfers = m_imageTransfers;
    m_imageTransfers.clear();
    for (Transfer* t : transfers) {
        t->disconnect(this);
        t->deleteLater();
    }
    m_relayout.stop();
    m_relayoutWanted.invalidate();
}

void PageView::onAnchorClicked(const QUrl& link)
{
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        scrollToAnchor(link.fragment());
        return;
    }
    const QUrl resolved = resolvedAgainstBase(link);
    Q_EMIT linkActivated(resolved.isEmpty() ? link.toString() : resolved.toString());
}

QUrl PageView::resolvedAgainstBase(const QUrl& reference) const
{
    const WebAddress address = WebAddress::parse(m_baseUrl.toString(QUrl::FullyEncoded))
                                   .resolved(reference.toString(QUrl::FullyEncoded));
    if (!address.isValid())
        return QUrl();
    QString text = address.normalForm();
    if (address.hasFragment())
        text += QLatin1Char('#') + address.fragment();
    return QUrl(text, QUrl::StrictMode);
}
