#pragma once

#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

class ImageBudget;
class Transfer;
namespace ViewStyle {
class Rules;
}

// The style sheets of the page on view: its style elements at once, and the sheets it
// links (and theirs @import) loaded through the component's own transfers within the
// page's image-and-part budget (ImageBudget: its count, its transfers per host, its bytes),
// each of them capped in size, all of them in count and in the time the view waits. It
// hands the page view the rules (ViewStyle::Rules) in the cascade's order.
class PageStyles : public QObject
{
    Q_OBJECT

public:
    // Bytes of one sheet as it arrives; a longer one counts for nothing.
    static constexpr qint64 kMaxSheetBytes = 2 * 1024 * 1024;
    // Sheets one page loads, linked and imported together; the rest are not loaded.
    static constexpr int kMaxLoads = 32;
    // @import inside imported sheets: deeper ones are not loaded.
    static constexpr int kMaxImportDepth = 4;
    // How long the view waits for the page's sheets before it shows what has come.
    static constexpr int kMaxWaitMs = 3000;

    explicit PageStyles(ImageBudget& budget, QObject* parent = nullptr);
    ~PageStyles() override;

    // Whether a page at page may use the sheet at sheet: a web page only http and https
    // sheets; a local page also local sheets in its own folder or below it, and those
    // only when localAllowed (the view loads the page's local pictures).
    static bool mayLoad(const QUrl& page, const QUrl& sheet, bool localAllowed);

    // A new page: the last page's loads end, html's sheets are read and those to load are
    // queued in the budget; a sheet whose media does not hold for a screen width CSS px
    // wide (a print sheet) is not loaded. True when some are to load: settled() follows once.
    bool start(const QString& html, const QUrl& pageUrl, const QUrl& baseUrl, bool localAllowed, const QString& proxy,
               int width);
    // Ends every load; nothing more is signalled for this page.
    void stop();
    // Whether an address the budget lets start is one of this page's sheets.
    bool owns(const QUrl& url) const { return m_waiting.contains(url) || m_dropped.contains(url); }
    // Starts loading that sheet; the budget counts it as loading until it ends. One no
    // longer waited for is handed back to the budget at once.
    void load(const QUrl& url);
    bool isSettled() const { return m_settled; }

    // Adds to rules the page's sheets that are in, in the cascade's order (each sheet after
    // those it imports), read for the rules' screen width; sheets whose media does not
    // hold, and those that did not come, count for nothing.
    void addTo(ViewStyle::Rules& rules) const;

Q_SIGNALS:
    // A sheet's load ended: the budget may let another image or sheet start.
    void loadEnded();
    // Every sheet came or failed, or the wait ran out; once a page.
    void settled();

private:
    struct Sheet {
        QUrl url;          // empty for a style element
        QUrl base;         // what its @import resolve against: where it came from after redirects
        QByteArray text;   // when in
        QByteArray media;  // of its link, style element or @import
        QList<int> imports; // into m_sheets, in order
        int depth = 0;
    };

    // Queues the sheet at url for sheet index (a new entry of m_sheets).
    void request(int index);
    void arrived(Transfer* transfer, const QUrl& url);
    // Queues the @import of the sheet at index, now that its text is in.
    void readImports(int index);
    void settleIfDone();
    void settle();
    void addRules(ViewStyle::Rules& rules, int index, int depth) const;

    ImageBudget& m_budget;
    QUrl m_pageUrl;
    QUrl m_pageBase; // what the page's links and its style elements' @import resolve against
    QString m_proxy;
    bool m_localAllowed = false;
    int m_width = 0;
    bool m_settled = true;
    QList<Sheet> m_sheets;
    QList<int> m_top; // the page's own sheets, in the page's order
    QHash<QUrl, QList<int>> m_waiting; // queued in the budget, not yet started
    QHash<QUrl, QList<int>> m_loading;
    QHash<QUrl, std::pair<QByteArray, QUrl>> m_loaded; // text and base: a sheet named twice is loaded once
    QSet<QUrl> m_dropped; // still queued in the budget after the wait ran out
    QList<Transfer*> m_transfers;
    int m_loads = 0;
    QTimer m_deadline;
};
