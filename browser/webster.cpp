#include "webster.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "bookmarkfile.h"
#include "busycursor.h"
#include "characterreferences.h"
#include "dialogs.h"
#include "eventwait.h"
#include "htmlmarkup.h"
#include "htmltext.h"
#include "htmltokenizer.h"
#include "outputfile.h"
#include "pageview.h"
#include "paths.h"
#include "printing.h"
#include "siteaddress.h"
#include "transfer.h"
#include "viewlimit.h"

namespace {

const QString kInternalScheme = QStringLiteral("Webster://");

bool isInternal(const QString& address)
{
    return address.startsWith(kInternalScheme, Qt::CaseInsensitive);
}

bool isFileAddress(const QString& address)
{
    return address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

bool isWebAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QUrl viewUrl(const QString& address)
{
    if (isFileAddress(address))
        return QUrl::fromLocalFile(address.mid(7));
    return QUrl(address, QUrl::TolerantMode);
}

// curl wants a well-formed address: a typed one may hold spaces or non-ASCII letters,
// and a file address is "file://" followed by a plain path.
QString curlAddress(const QString& address)
{
    if (isFileAddress(address)) {
        const QString path = address.mid(7);
        if (QFileInfo::exists(path))
            return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
        return address;
    }
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() ? QString::fromLatin1(url.toEncoded()) : address;
}

// The page's title, read from as much of the page as holds it: the decoded part grows
// from 64 KiB by doubling until the end of the title is in it, so that a big page is
// not decoded whole for its title. Each part ends before a UTF-8 continuation byte, so
// that a cut character never makes a UTF-8 page look like another encoding.
QString titleFromHead(const QByteArray& bytes, const QByteArray& header)
{
    for (qsizetype head = 65536;; head *= 2) {
        if (head >= bytes.size())
            return HtmlText::pageTitle(HtmlText::decodePage(bytes, header));
        qsizetype cut = head;
        while (cut > head - 4 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        // A title that a part holds whole is the page's: what comes after cannot change it.
        const QString title = HtmlText::pageTitle(HtmlText::decodePage(bytes.left(cut), header));
        if (!title.isNull())
            return title;
    }
}

// Counts the anchors' start tags that carry an href, read by HtmlTokenizer as the link
// scan reads them, in one pass.
qsizetype countLinks(const QString& html)
{
    qsizetype count = 0;
    HtmlTokenizer<char16_t> tokens(reinterpret_cast<const char16_t*>(html.constData()), html.size());
    HtmlToken t;
    while (tokens.next(t)) {
        if (t.kind == HtmlTokenKind::StartTag && t.element == HtmlElement::A && tokens.attribute("href"))
            ++count;
    }
    return count;
}

} // namespace

Webster::Webster(QWidget* parent)
    : QWidget(parent)
    , m_view(new PageView(this))
    , m_maxPageBytes(Transfer::kMaxPageBytes)
    , m_maxViewCharacters(ViewLimit::kMaxCharacters)
    , m_bookmarkPath(BookmarkFile::defaultPath())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &PageView::linkActivated, this, &Webster::followLink);
}

Webster::~Webster()
{
    dropTransfer();
}

QString Webster::PageURL() const
{
    return m_page.url;
}

QString Webster::PageTitle() const
{
    return m_page.title;
}

void Webster::setMaxPageBytes(qint64 bytes)
{
    m_maxPageBytes = bytes > 0 && bytes < Transfer::kMaxPageBytes ? bytes : Transfer::kMaxPageBytes;
}

void Webster::setLoadImages(bool load)
{
    m_loadImages = load; // for pages loaded from now on
}

void Webster::setProxyServer(const QString& host)
{
    m_proxyHost = host.trimmed();
    m_view->setProxy(proxyText());
}

void Webster::setProxyServerPort(int port)
{
    m_proxyPort = port;
    m_view->setProxy(proxyText());
}

QString Webster::proxyText() const
{
    if (m_proxyHost.isEmpty())
        return QString();
    return m_proxyPort > 0 ? m_proxyHost + QLatin1Char(':') + QString::number(m_proxyPort) : m_proxyHost;
}

bool Webster::SaveToFile(const QString& path) const
{
    // Whole or not at all, and never through a link at the chosen name.
    QString error;
    return OutputFile::replace(path, m_page.bytes, nullptr, &error);
}

void Webster::CancelLoad()
{
    if (m_transfer && m_transfer->isBusy())
        m_transfer->cancel(); // finishes at once through onTransferFinished
}

qsizetype Webster::ContentLength(const QString&) const
{
    if (m_transfer && m_transfer->isBusy())
        return m_transfer->body().size();
    return pageText().size();
}

qsizetype Webster::LinkCount(const QString&) const
{
    return countLinks(pageText());
}

QString Webster::GetContent(const QString&, qsizetype offset, qsizetype count) const
{
    const QString& text = pageText();
    if (offset < 0 || count <= 0 || offset >= text.size())
        return QString();
    // The whole text is handed over without a copy.
    return offset == 0 && count >= text.size() ? text : text.mid(offset, count);
}

const QString& Webster::pageText() const
{
    if (!m_page.hasText) {
        m_page.text = HtmlText::decodePage(m_page.bytes, m_page.header);
        m_page.hasText = true;
    }
    return m_page.text;
}

QString Webster::PageBase() const
{
    if (!m_page.hasBase) {
        // Read without decoding the page where nothing else asked for its text.
        m_page.base = m_page.hasText ? HtmlMarkup::declaredBase(m_page.text)
                                     : HtmlText::declaredBase(m_page.bytes, m_page.header);
        m_page.hasBase = true;
    }
    return m_page.base;
}

void Webster::releasePage()
{
    m_page.bytes = QByteArray();
    m_page.text = QString();
    m_page.hasText = true;
    m_page.base = QString();
    m_page.hasBase = true;
}

QByteArray Webster::GetRawContent(const QString&) const
{
    return m_page.bytes;
}

QString Webster::GetTitle(const QString&) const
{
    return m_page.title;
}

QString Webster::GetHeader(const QString&) const
{
    return QString::fromLatin1(m_page.header);
}

void Webster::LoadURL(const QString& address, int)
{
    const QString lower = address.toLower();
    if (isInternal(address)) {
        if (lower.startsWith(QLatin1String("webster://history")))
            ShowHistory();
        else if (lower.startsWith(QLatin1String("webster://bookmarks")))
            ShowBookmarks();
        else if (lower.startsWith(QLatin1String("webster://status")))
            ShowStatus();
        else if (lower.startsWith(QLatin1String("webster://search")) && m_searchPageMaker) {
            QString title;
            const QString body = m_searchPageMaker(address, &title);
            showInternalPage(address.mid(kInternalScheme.size()), title, body);
        }
        return;
    }
    startLoad(address, -1);
}

bool Webster::mayFollow(const QString& pageAddress, const QString& link)
{
    // A web page must not make the program read the user's files; the user still may.
    return !(isWebAddress(pageAddress) && link.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive));
}

void Webster::followLink(const QString& address)
{
    if (!mayFollow(m_page.url, address)) {
        Dialogs::message(QStringLiteral("A web page cannot open a local file.\rTo open a local file, type its address in Location."));
        return;
    }
    LoadURL(address, 0);
}

void Webster::startLoad(const QString& address, int historyIndex)
{
    dropTransfer();
    m_loadError.clear();
    m_connectionLost = false;
    m_pendingHistoryIndex = historyIndex;
    m_transfer = new Transfer(curlAddress(address), proxyText(), this);
    m_transfer->setMaxBytes(m_maxPageBytes);
    m_transfer->setValidators(m_nextEtag, m_nextLastModified);
    m_nextEtag.clear();
    m_nextLastModified.clear();
    if (isFileAddress(address))
        m_transfer->setProperty("givenAddress", address);
    // An ending state is taken in onTransferFinished, once what it shows is in place.
    connect(m_transfer, &Transfer::stateChanged, this, [this](int state) {
        if (state >= Transfer::Connecting && state <= Transfer::Receiving)
            setLoadState(state);
    });
    connect(m_transfer, &Transfer::received, this, [this] { Q_EMIT contentLengthChanged(ContentLength()); });
    connect(m_transfer, &Transfer::finished, this, &Webster::onTransferFinished);
    setLoadState(Transfer::Connecting);
    m_transfer->start();
}

void Webster::dropTransfer()
{
    if (!m_transfer)
        return;
    m_transfer->disconnect(this);
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

void Webster::setLoadState(int state)
{
    m_loadState = state;
    signalLoadState();
}

void Webster::signalLoadState()
{
    if (m_signalledState == m_loadState)
        return;
    m_signalledState = m_loadState;
    Q_EMIT loadStateChanged(m_loadState);
}

void Webster::onTransferFinished()
{
    Transfer* transfer = m_transfer;
    if (!transfer)
        return;
    const Transfer::State state = transfer->state();
    const QString given = transfer->property("givenAddress").toString();
    const QString url = given.isEmpty() ? transfer->effectiveUrl() : given;

    if (EventWait::programEnding()) {
        // The program is ending: laying out what arrived would only hold it up.
        dropTransfer();
        setLoadState(state);
        return;
    }
    if (state == Transfer::Done || (state == Transfer::Cancelled && !transfer->body().isEmpty())) {
        Page page;
        page.url = url;
        page.bytes = transfer->body();
        page.header = transfer->header();
        page.title = titleFromHead(page.bytes, page.header);
        page.cut = transfer->wasCut();
        if (state == Transfer::Done) {
            if (m_pendingHistoryIndex >= 0) {
                m_historyIndex = m_pendingHistoryIndex;
            } else if (m_historyIndex < 0 || m_history.value(m_historyIndex) != url) {
                while (m_history.size() > m_historyIndex + 1)
                    m_history.removeLast();
                m_history.append(url);
                m_historyIndex = int(m_history.size()) - 1;
            }
        }
        dropTransfer();
        m_loadState = state; // signalled once the page is on view
        showPage(page);
        return;
    }

    const QString reason = transfer->errorText();
    m_loadError = reason;
    m_connectionLost = transfer->connectionLost();
    dropTransfer();
    if (state != Transfer::Cancelled) { // a cancelled load with nothing received leaves the page on view
        showInternalPage(QStringLiteral("error"), QStringLiteral("Page not loaded"),
                         QStringLiteral("<h2>The page could not be loaded</h2><p><b>%1</b></p><p>%2</p>")
                             .arg(CharacterReferences::escape(url), CharacterReferences::escape(reason)),
                         state);
    }
    setLoadState(state);
}

void Webster::showPage(const Page& page)
{
    m_page = page;
    if (m_showPages) {
        // Laying out a big page takes a while.
        BusyCursor hourglass(m_page.bytes.size() > 500000);
        const QUrl pageUrl = viewUrl(m_page.url);
        // The page's base as the scan and the fetcher read it: one a browser ignores
        // (data:, javascript:, nothing to resolve against) leaves the page's own address.
        const QString base = PageBase();
        const QString usable = base.isNull() ? m_page.url : UsableBase(base, m_page.url);
        const QUrl baseUrl = usable == m_page.url ? pageUrl : QUrl(usable, QUrl::TolerantMode);
        m_view->showPage(ViewLimit::shownPart(pageText(), m_maxViewCharacters), pageUrl, m_loadImages, baseUrl);
    }
    Q_EMIT DocumentChanged(0, 0);
    signalLoadState();
}

void Webster::showInternalPage(const QString& name, const QString& title, const QString& body, int state)
{
    dropTransfer();
    Page page;
    page.url = kInternalScheme + name;
    page.title = title;
    page.text = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2</body></html>")
                    .arg(CharacterReferences::escape(title), body);
    page.bytes = page.text.toUtf8();
    page.hasText = true;
    m_loadState = state; // signalled once the page is on view
    showPage(page);
}

void Webster::ShowHistory()
{
    QString body = QStringLiteral("<h2>Pages viewed this session</h2>");
    if (m_history.isEmpty())
        body += QStringLiteral("<p>No pages have been viewed yet.</p>");
    body += QStringLiteral("<ol>");
    for (int i = 0; i < m_history.size(); ++i) {
        const QString escaped = CharacterReferences::escape(m_history.at(i));
        body += QStringLiteral("<li><a href=\"%1\">%1</a>%2</li>")
                    .arg(escaped, i == m_historyIndex ? QStringLiteral(" (current)") : QString());
    }
    body += QStringLiteral("</ol>");
    showInternalPage(QStringLiteral("history"), QStringLiteral("History"), body);
}

void Webster::ShowStatus()
{
    const Page shown = m_page;
    QString body = QStringLiteral("<h2>Status of the page on view</h2><table cellpadding=\"3\">");
    auto row = [&body](const QString& name, const QString& value) {
        body += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(name, CharacterReferences::escape(value));
    };
    row(QStringLiteral("Address"), shown.url.isEmpty() ? QStringLiteral("(none)") : shown.url);
    row(QStringLiteral("Title"), shown.title);
    row(QStringLiteral("Size"), QStringLiteral("%1 bytes").arg(shown.bytes.size()));
    if (shown.cut)
        row(QStringLiteral("Cut"), QStringLiteral("The page was cut at %1 bytes; the rest was not loaded")
                                       .arg(shown.bytes.size()));
    row(QStringLiteral("Links"), QString::number(countLinks(shown.text)));
    row(QStringLiteral("Proxy"), proxyText().isEmpty() ? QStringLiteral("none") : proxyText());
    // The source is shown up to what the view lays out: escaped, a large page would take
    // several times its own size here.
    const qsizetype sourceShown = qMin(shown.text.size(), m_maxViewCharacters);
    const QString sourceNote = sourceShown < shown.text.size()
        ? QStringLiteral(" (the first %1 of %2 characters)").arg(sourceShown).arg(shown.text.size())
        : QString();
    body += QStringLiteral("</table><h3>Reply header</h3><pre>%1</pre><h3>Source%2</h3><pre>%3</pre>")
                .arg(CharacterReferences::escape(QString::fromLatin1(shown.header)), sourceNote,
                     CharacterReferences::escape(shown.text.left(sourceShown)));
    showInternalPage(QStringLiteral("status"), QStringLiteral("Status"), body);
}

void Webster::PreviousPage()
{
    if (m_historyIndex > 0)
        startLoad(m_history.at(m_historyIndex - 1), m_historyIndex - 1);
}

void Webster::NextPage()
{
    if (m_historyIndex >= 0 && m_historyIndex + 1 < m_history.size())
        startLoad(m_history.at(m_historyIndex + 1), m_historyIndex + 1);
}

void Webster::Reload()
{
    if (m_page.url.isEmpty())
        return;
    if (isInternal(m_page.url)) {
        showPage(m_page);
        return;
    }
    startLoad(m_page.url, m_historyIndex);
}

void Webster::OpenSavedFile()
{
    if (m_openDir.isEmpty())
        m_openDir = QDir::homePath();
    const QString path = Dialogs::openFileName(this, QStringLiteral("Open a saved page"), m_openDir,
                                               QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
    if (path.isEmpty())
        return;
    m_openDir = QFileInfo(path).absolutePath(); // the next one starts where this one went
    LoadURL(Paths::fileUrl(QFileInfo(path).absoluteFilePath()), 0);
}

int Webster::PrintPage(bool prompt, int, int)
{
    QString error;
    const Printing::Functions* printing = Printing::load(&error);
    if (!printing) {
        Dialogs::message(QStringLiteral("Cannot print: ") + error);
        return kPrintUnavailable;
    }
    const std::unique_ptr<QPrinter, void (*)(QPrinter*)> printer(printing->newPrinter(), printing->deletePrinter);
    if (prompt && !Dialogs::printSetup(printer.get(), this))
        return kPrintCancelled;
    return printing->print(m_view->document(), printer.get()) ? 1 : 0;
}

void Webster::AddBookmark(const QString&, bool)
{
    if (m_page.url.isEmpty() || isInternal(m_page.url))
        return;
    BookmarkFile file(m_bookmarkPath);
    if (!file.add(m_page.url, m_page.title.isEmpty() ? m_page.url : m_page.title))
        Dialogs::message(QStringLiteral("Cannot write the bookmarks file ") + m_bookmarkPath);
}

void Webster::ShowBookmarks()
{
    const QList<BookmarkFile::Bookmark> marks = BookmarkFile(m_bookmarkPath).read();
    QString body = QStringLiteral("<h2>Bookmarks</h2>");
    if (marks.isEmpty())
        body += QStringLiteral("<p>There are no bookmarks yet.</p>");
    body += QStringLiteral("<ul>");
    for (const BookmarkFile::Bookmark& b : marks) {
        body += QStringLiteral("<li><a href=\"%1\">%2</a><br><small>%1</small></li>")
                    .arg(CharacterReferences::escape(b.url), CharacterReferences::escape(b.title));
    }
    body += QStringLiteral("</ul>");
    showInternalPage(QStringLiteral("bookmarks"), QStringLiteral("Bookmarks"), body);
}
