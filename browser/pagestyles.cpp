#include "pagestyles.h"

#include <QDir>
#include <QFileInfo>

#include "imagebudget.h"
#include "stylesheetreader.h"
#include "transfer.h"
#include "viewstyle.h"
#include "webaddress.h"

namespace {

// A sheet's address: reference resolved against base as the scan and the fetcher resolve
// addresses (WebAddress), without its fragment; invalid when it leads nowhere.
QUrl sheetAddress(const QUrl& base, const QString& reference)
{
    const WebAddress resolved = WebAddress::parse(base.toString(QUrl::FullyEncoded)).resolved(reference);
    return resolved.isValid() ? QUrl(resolved.normalForm(), QUrl::StrictMode) : QUrl();
}


// The media after an @import's address, up to its ";": "url(a.css) screen;" gives "screen".
// A layer() or supports() condition before it is left to the sheet (it then counts as
// unconditional).
QByteArray importMedia(const QByteArray& css, const StyleSheetReader::Reference& r)
{
    qsizetype from = r.begin + r.length;
    const qsizetype end = css.indexOf(';', from);
    QByteArray media = css.mid(from, (end < 0 ? css.size() : end) - from).trimmed();
    if (media.startsWith(')'))
        media = media.mid(1).trimmed();
    for (const char* condition : {"layer", "supports("}) {
        if (media.startsWith(condition)) {
            const qsizetype close = media.indexOf(')');
            media = close < 0 ? QByteArray() : media.mid(close + 1).trimmed();
        }
    }
    return media;
}

// Whether the final reply's header says success; a file has none. An error page is no sheet,
// whatever its body says.
bool succeeded(const QByteArray& header)
{
    if (header.isEmpty())
        return true;
    const qsizetype space = header.indexOf(' ');
    return space > 0 && space + 1 < header.size() && header.at(space + 1) == '2';
}

} // namespace

PageStyles::PageStyles(ImageBudget& budget, QObject* parent)
    : QObject(parent)
    , m_budget(budget)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kMaxWaitMs);
    connect(&m_deadline, &QTimer::timeout, this, &PageStyles::settle);
}

PageStyles::~PageStyles()
{
    stop();
}

bool PageStyles::mayLoad(const QUrl& page, const QUrl& sheet, bool localAllowed)
{
    const QString scheme = sheet.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    if (!localAllowed || !ImageBudget::mayLoad(page, sheet))
        return false;
    // Beside the page: in its folder or below, never elsewhere on the disk.
    const QString pagePath = Transfer::localPath(page.toString(QUrl::FullyEncoded));
    const QString sheetPath = Transfer::localPath(sheet.toString(QUrl::FullyEncoded));
    if (pagePath.isEmpty() || sheetPath.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(pagePath).absolutePath());
    return QDir::cleanPath(sheetPath).startsWith(folder + QLatin1Char('/'));
}

bool PageStyles::start(const QString& html, const QUrl& pageUrl, const QUrl& baseUrl, bool localAllowed, const QString& proxy,
                       int width)
{
    stop();
    m_sheets.clear();
    m_top.clear();
    m_loaded.clear();
    m_loads = 0;
    m_pageUrl = pageUrl;
    m_pageBase = baseUrl.isEmpty() ? pageUrl : baseUrl;
    m_proxy = proxy;
    m_localAllowed = localAllowed;
    m_width = width;
    m_settled = false;
    for (const ViewStyle::Sheet& found : ViewStyle::pageSheets(html)) {
        Sheet sheet;
        sheet.media = found.media;
        if (found.href.isNull()) {
            sheet.text = found.text;
        } else {
            sheet.url = sheetAddress(m_pageBase, found.href);
            if (!sheet.url.isValid() || !mayLoad(m_pageUrl, sheet.url, m_localAllowed)
                || !ViewStyle::mediaMatches(sheet.media, m_width))
                continue;
        }
        m_top.append(int(m_sheets.size()));
        m_sheets.append(sheet);
        if (found.href.isNull())
            readImports(int(m_sheets.size()) - 1);
        else
            request(int(m_sheets.size()) - 1);
    }
    if (m_waiting.isEmpty() && m_loading.isEmpty()) {
        m_settled = true;
        return false;
    }
    m_deadline.start();
    return true;
}

void PageStyles::request(int index)
{
    const QUrl url = m_sheets.at(index).url;
    if (const auto known = m_loaded.constFind(url); known != m_loaded.cend()) {
        m_sheets[index].text = known.value().first;
        m_sheets[index].base = known.value().second;
        readImports(index);
        return;
    }
    if (m_waiting.contains(url)) {
        m_waiting[url].append(index);
        return;
    }
    if (m_loading.contains(url)) {
        m_loading[url].append(index);
        return;
    }
    if (m_loads >= kMaxLoads || !m_budget.enqueue(url))
        return;
    ++m_loads;
    m_waiting.insert(url, {index});
}

void PageStyles::readImports(int index)
{
    if (m_sheets.at(index).depth >= kMaxImportDepth)
        return;
    const QByteArray css = m_sheets.at(index).text;
    const QUrl base = m_sheets.at(index).base;
    const StyleSheetReader::Result found = StyleSheetReader::read(css, kMaxLoads);
    for (const StyleSheetReader::Reference& r : found.references) {
        if (!r.import)
            continue;
        Sheet sheet;
        // A style element's imports resolve as its links do: against the page's base.
        sheet.url = sheetAddress(base.isEmpty() ? m_pageBase : base, QString::fromUtf8(r.value).trimmed());
        sheet.media = importMedia(css, r);
        sheet.depth = m_sheets.at(index).depth + 1;
        if (!sheet.url.isValid() || !mayLoad(m_pageUrl, sheet.url, m_localAllowed)
            || !ViewStyle::mediaMatches(sheet.media, m_width))
            continue;
        const int child = int(m_sheets.size());
        m_sheets.append(sheet);
        m_sheets[index].imports.append(child);
        request(child);
    }
}

void PageStyles::load(const QUrl& url)
{
    if (m_dropped.remove(url)) {
        m_budget.done(url);
        // The view is in the middle of starting what the budget gave; it looks again after.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT loadEnded(); }, Qt::QueuedConnection);
        return;
    }
    const QList<int> indexes = m_waiting.take(url);
    m_loading.insert(url, indexes);
    auto* transfer = new Transfer(url.toString(QUrl::FullyEncoded), m_proxy, this);
    transfer->setMaxBytes(kMaxSheetBytes);
    m_transfers.append(transfer);
    connect(transfer, &Transfer::finished, this, [this, transfer, url] { arrived(transfer, url); });
    transfer->start();
}

void PageStyles::arrived(Transfer* transfer, const QUrl& url)
{
    m_transfers.removeAll(transfer);
    const bool whole = transfer->state() == Transfer::Done && !transfer->wasCut() && succeeded(transfer->header());
    QByteArray text = whole ? transfer->body() : QByteArray();
    const QUrl base = transfer->effectiveUrl().isEmpty() ? url : QUrl(transfer->effectiveUrl(), QUrl::TolerantMode);
    transfer->disconnect(this);
    transfer->deleteLater();
    m_budget.done(url);
    // A sheet's text is held while the page is on view, as a picture's pixels are.
    if (!text.isEmpty() && !m_budget.charge(text.size()))
        text.clear();
    m_loaded.insert(url, {text, base});
    for (const int index : m_loading.take(url)) {
        m_sheets[index].text = text;
        m_sheets[index].base = base;
        readImports(index);
    }
    Q_EMIT loadEnded();
    settleIfDone();
}

void PageStyles::settleIfDone()
{
    if (!m_settled && m_waiting.isEmpty() && m_loading.isEmpty())
        settle();
}

void PageStyles::settle()
{
    if (m_settled)
        return;
    m_deadline.stop();
    // What has not come by now is not waited for; the queued ones leave the budget when it
    // lets them start.
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        m_dropped.insert(it.key());
    m_waiting.clear();
    const QList<Transfer*> transfers = m_transfers;
    m_transfers.clear();
    for (Transfer* t : transfers) {
        t->disconnect(this);
        t->deleteLater();
    }
    for (auto it = m_loading.cbegin(); it != m_loading.cend(); ++it)
        m_budget.done(it.key());
    m_loading.clear();
    m_settled = true;
    Q_EMIT settled();
}

void PageStyles::stop()
{
    m_deadline.stop();
    const QList<Transfer*> transfers = m_transfers;
    m_transfers.clear();
    for (Transfer* t : transfers) {
        t->disconnect(this);
        t->deleteLater();
    }
    // The budget is reset with the page; nothing is handed back to it here.
    m_waiting.clear();
    m_loading.clear();
    m_dropped.clear();
    m_settled = true;
}

void PageStyles::addTo(ViewStyle::Rules& rules) const
{
    for (const int index : m_top)
        addRules(rules, index, 0);
}

void PageStyles::addRules(ViewStyle::Rules& rules, int index, int depth) const
{
    const Sheet& sheet = m_sheets.at(index);
    if (depth > kMaxImportDepth || !ViewStyle::mediaMatches(sheet.media, rules.width()))
        return;
    for (const int child : sheet.imports)
        addRules(rules, child, depth + 1);
    rules.add(sheet.text);
}
