#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "imagebudget.h"
#include "pagestyles.h"

class QImage;
class QWheelEvent;
class Transfer;

// The rich-text view of the browser component. Its images come through the
// component's own transfers (so the proxy applies), only while allowed, and within
// the page's image budget; they are decoded off the window's thread.
class PageView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);
    ~PageView() override;

    // Shows html, the page at pageUrl; relative links and images resolve against baseUrl,
    // the page's own address when empty. Which images may load is decided by pageUrl,
    // whatever base the page declares; whether they load at all is decided now. The page
    // is shown with its style elements' rules at once (PageStyles, ViewStyle: what they
    // hide left out, the rest as Qt's rich text reads it), and once more when its linked
    // sheets are in or PageStyles::kMaxWaitMs have passed. A large page that links sheets
    // waits a quarter of a second for them first, and is shown once when they come by then.
    void showPage(const QString& html, const QUrl& pageUrl, bool imagesAllowed, const QUrl& baseUrl = QUrl());
    void setProxy(const QString& proxy) { m_proxy = proxy; }
    // Shows the picture in bytes alone on a page titled title, scaled down to fit the view,
    // read off the window's thread within the image budget (an SVG rebuilt first); the page
    // says so, and pictureFailed comes, when it cannot be read.
    void showPicture(const QByteArray& bytes, const QUrl& pageUrl, const QString& title);
    bool showsPicture() const { return !m_picture.isNull(); }
    // The page on view is to be shown at the anchor named fragment (an <a name> or an id),
    // else, when y is not negative, scrolled down y pixels: now, and again whenever its
    // layout grows (pictures arriving) until the user scrolls. showPage forgets it.
    void setWantedPlace(const QString& fragment, int y);
    QUrl baseUrl() const { return m_baseUrl; }

    QVariant loadResource(int type, const QUrl& name) override;

    // Images and style sheets of this page still waiting, loading or being decoded.
    int pendingImages() const { return m_budget.waiting() + m_budget.loading(); }
    const ImageBudget& imageBudget() const { return m_budget; }
    // What an image that is not (or not yet) shown looks like.
    const QPixmap& missingPicture() const { return m_missing; }
    // The text's size in percent of the usual one, held within Zoom::kMin and kMax, pictures
    // without a size of their own scaled alike; it stays for the pages shown after. Ctrl
    // with the wheel steps it (Zoom::larger, Zoom::smaller).
    void setZoom(int percent);
    int zoom() const { return m_zoom; }

Q_SIGNALS:
    // A clicked link, already made absolute.
    void linkActivated(const QString& address);
    // The page's last pending image was shown or refused.
    void imagesSettled();
    // The picture of showPicture cannot be shown.
    void pictureFailed(const QString& reason);
    // The address of the link under the pointer as a click would follow it; "" once the
    // pointer has left it.
    void linkHovered(const QString& address);
    void zoomChanged(int percent);
    // The page is shown with every style sheet it will have (at once for a page that
    // links none).
    void stylesSettled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // A clicked reference resolved against the page's base as the scan and the fetcher
    // resolve it (WebAddress), its fragment kept; an empty address when it leads nowhere.
    QUrl resolvedAgainstBase(const QUrl& reference) const;
    void pictureDecoded(quint64 generation, QImage image, const QString& reason);
    // Lays the picture out at the size that fits the view now.
    void layOutPicture();
    void applyWantedPlace();
    void onAnchorClicked(const QUrl& link);
    void startWaitingImages();
    void imageArrived(Transfer* transfer, const QUrl& key);
    void imagePrepared(quint64 generation, const QUrl& key, ImageBudget::Prepared prepared);
    void imageDecoded(quint64 generation, const QUrl& key, QImage image);
    void imageDone(const QUrl& key);
    void stopImages();
    void scheduleRelayout();
    // The width of the screen the page's @media are read for, in CSS px: the view's own,
    // its frame and scroll bar included.
    int styleWidth() const;
    // Lays the page out again with the rules of its sheets that are in.
    void showStyled();
    void sheetLoadEnded();

    QUrl m_pageUrl;
    QUrl m_baseUrl;
    QString m_proxy;
    bool m_imagesAllowed = true;
    QPixmap m_missing;
    ImageBudget m_budget;
    QSet<QUrl> m_requested;
    QList<Transfer*> m_imageTransfers;
    // Results of an earlier page carry an older number and are dropped.
    quint64 m_generation = 0;
    QThreadPool m_decoders;
    QTimer m_relayout;
    QElapsedTimer m_relayoutWanted;
    QPixmap m_picture;
    QString m_pictureTitle;
    QString m_wantedAnchor;
    int m_wantedY = -1;
    QFont m_normalFont; // the font at 100 %
    int m_zoom = 100;
    int m_wheelAngle = 0; // a turn of the wheel not yet a whole step
    QString m_html; // the page as given; the view shows it without what its sheets hide
    QTimer m_firstShow; // a large page's first show, unless its sheets come first
    PageStyles m_styles{m_budget};
};
