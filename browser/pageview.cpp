#include "pageview.h"

#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include "characterreferences.h"
#include "transfer.h"
#include "viewstyle.h"
#include "webaddress.h"
#include "zoom.h"

namespace {

// Images arriving one after another cost one new layout, not one each; a steady
// stream still shows its images at least this often.
constexpr int kRelayoutQuietMs = 100;
constexpr int kRelayoutLatestMs = 1000;
// The picture of a picture reply, as the page that shows it names it.
const QString kPictureKey = QStringLiteral("quorvel-picture:shown");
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
    , m_normalFont(font())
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
    // Pictures that arrive move the place asked for; the user's own scrolling ends the wish.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { applyWantedPlace(); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        m_wantedAnchor.clear();
        m_wantedY = -1;
    });
    connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& link) {
        const QUrl resolved = link.isEmpty() ? QUrl() : resolvedAgainstBase(link);
        Q_EMIT linkHovered(link.isEmpty() ? QString() : resolved.isEmpty() ? link.toString() : resolved.toString());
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
    m_picture = QPixmap();
    m_wantedAnchor.clear();
    m_wantedY = -1;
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
    // A browser's @media width counts its window's scroll bar: the view's whole width, not
    // its viewport's, so that a window 1024 px wide gets a theme's rules for 1024 px.
    const int wide = width();
    return wide >= 200 ? wide : ViewStyle::kDefaultWidth; // a view not yet laid out has none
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
    if (name == QUrl(kPictureKey) && !m_picture.isNull())
        return m_picture;
    // The document hands over the address already resolved against the page (it looks
    // its resources up so); it is also the key under which the image replaces the mark.
    const QUrl& url = name;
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
        QPixmap picture = QPixmap::fromImage(std::move(image));
        // The layout sizes a picture by its pixels over their ratio: so it follows the zoom.
        picture.setDevicePixelRatio(100.0 / m_zoom);
        document()->addResource(QTextDocument::ImageResource, key, picture);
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

void PageView::setZoom(int percent)
{
    percent = Zoom::bounded(percent);
    if (percent == m_zoom)
        return;
    m_zoom = percent;
    // The document takes the view's font as its own: text without a size of its own
    // follows, and the font stays through the pages shown after.
    QFont zoomed = m_normalFont;
    if (m_normalFont.pointSizeF() > 0)
        zoomed.setPointSizeF(m_normalFont.pointSizeF() * percent / 100.0);
    else
        zoomed.setPixelSize(qMax(1, m_normalFont.pixelSize() * percent / 100));
    setFont(zoomed);
    // The pictures shown are scaled with the text: each is given again with a new ratio,
    // which copies one picture at a time.
    for (const QUrl& url : std::as_const(m_requested)) {
        const QVariant shown = document()->resource(QTextDocument::ImageResource, url);
        if (shown.typeId() != QMetaType::QPixmap)
            continue;
        QPixmap picture = shown.value<QPixmap>();
        if (picture.cacheKey() == m_missing.cacheKey())
            continue;
        picture.setDevicePixelRatio(100.0 / m_zoom);
        document()->addResource(QTextDocument::ImageResource, url, picture);
    }
    if (!m_requested.isEmpty())
        document()->markContentsDirty(0, document()->characterCount());
    Q_EMIT zoomChanged(m_zoom);
}

void PageView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        m_wheelAngle = 0;
        QTextBrowser::wheelEvent(event);
        return;
    }
    // Qt's own zoom by the wheel knows no bounds and forgets itself at the next page.
    constexpr int kNotch = 120;
    m_wheelAngle += event->angleDelta().y();
    while (m_wheelAngle >= kNotch) {
        m_wheelAngle -= kNotch;
        setZoom(Zoom::larger(m_zoom));
    }
    while (m_wheelAngle <= -kNotch) {
        m_wheelAngle += kNotch;
        setZoom(Zoom::smaller(m_zoom));
    }
    event->accept();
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

void PageView::showPicture(const QByteArray& bytes, const QUrl& pageUrl, const QString& title)
{
    showPage(QStringLiteral("<html><head><title>%1</title></head><body></body></html>")
                 .arg(CharacterReferences::escape(title)),
             pageUrl, false);
    m_pictureTitle = title;
    // Read as the page's images are: off the window's thread, within the same bounds.
    const quint64 generation = m_generation;
    m_decoders.start([this, generation, bytes] {
        const ImageBudget::Prepared prepared = ImageBudget::prepare(bytes);
        QImage image;
        QString reason;
        if (!prepared.plan.ok)
            reason = QStringLiteral("The picture cannot be read.");
        else if (prepared.plan.cost > ImageBudget::kMaxPageDecodedBytes)
            reason = QStringLiteral("The picture is too big to show.");
        else if ((image = ImageBudget::decode(prepared.bytes, prepared.plan)).isNull())
            reason = QStringLiteral("The picture cannot be read.");
        QMetaObject::invokeMethod(
            this,
            [this, generation, image = std::move(image), reason]() mutable {
                pictureDecoded(generation, std::move(image), reason);
            },
            Qt::QueuedConnection);
    });
}

void PageView::pictureDecoded(quint64 generation, QImage image, const QString& reason)
{
    if (generation != m_generation)
        return; // another page is on view
    if (image.isNull()) {
        Q_EMIT pictureFailed(reason);
        return;
    }
    m_picture = QPixmap::fromImage(std::move(image));
    layOutPicture();
}

void PageView::layOutPicture()
{
    // Never larger than it is, and never larger than the view (the page's margins aside).
    const int margin = 2 * int(document()->documentMargin()) + 4;
    QSize size = m_picture.size();
    const QSize room(qMax(16, viewport()->width() - margin), qMax(16, viewport()->height() - margin));
    if (size.width() > room.width() || size.height() > room.height())
        size.scale(room, Qt::KeepAspectRatio);
    const QPixmap picture = m_picture;
    document()->clear();
    document()->setBaseUrl(m_baseUrl);
    setHtml(QStringLiteral("<html><head><title>%1</title></head><body><p align=\"center\">"
                           "<img src=\"%2\" width=\"%3\" height=\"%4\"></p></body></html>")
                .arg(CharacterReferences::escape(m_pictureTitle), kPictureKey)
                .arg(qMax(1, size.width()))
                .arg(qMax(1, size.height())));
    m_picture = picture;
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    if (!m_picture.isNull())
        layOutPicture();
}

void PageView::mousePressEvent(QMouseEvent* event)
{
    // A click in the page is the user's own move: the page stays where it is from now on.
    m_wantedAnchor.clear();
    m_wantedY = -1;
    QTextBrowser::mousePressEvent(event);
}

void PageView::setWantedPlace(const QString& fragment, int y)
{
    m_wantedAnchor = fragment;
    m_wantedY = y;
    applyWantedPlace();
}

void PageView::applyWantedPlace()
{
    if (!m_wantedAnchor.isEmpty()) {
        scrollToAnchor(m_wantedAnchor);
        return;
    }
    if (m_wantedY >= 0)
        verticalScrollBar()->setValue(m_wantedY);
}
