#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

class Transfer;

// The rich-text view of the browser component. Its images come through the
// component's own transfers (so the proxy applies), and only while allowed.
class PageView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);

    // Shows html; relative links and images resolve against baseUrl. Whether the
    // page's images load is decided now, for this page.
    void showPage(const QString& html, const QUrl& baseUrl, bool imagesAllowed);
    void setProxy(const QString& proxy) { m_proxy = proxy; }
    QUrl baseUrl() const { return m_baseUrl; }

    QVariant loadResource(int type, const QUrl& name) override;

Q_SIGNALS:
    // A clicked link, already made absolute.
    void linkActivated(const QString& address);

private:
    void onAnchorClicked(const QUrl& link);
    void stopImages();
    void imageArrived(Transfer* transfer, const QUrl& key);

    QUrl m_baseUrl;
    QString m_proxy;
    bool m_imagesAllowed = true;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_requested;
    QList<Transfer*> m_imageTransfers;
    QTimer m_relayout;
};
