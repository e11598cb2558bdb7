/*
 * Loads addresses, shows the replies and keeps the list of visits for a browser component. LoadURL
 * sends the component's own addresses to page makers such as ShowHistory and hands the rest to
 * startLoad, which runs one Transfer at a time. onTransferFinished turns the reply into a Page,
 * showPage makes it m_page and lays it out in the view, and enterHistory then records it in
 * m_visits, so showPage has to come first. A load that means to reuse a visit carries its index in
 * m_pendingHistoryIndex until the page is entered. Moves through the list show a page still held
 * in memory and load the others again.
 */
#include "webster.h"

#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "addressattributes.h"
#include "bookmarkfile.h"
#include "busycursor.h"
#include "characterreferences.h"
#include "desktopopen.h"
#include "dialogs.h"
#include "eventwait.h"
#include "historyfile.h"
#include "htmlmarkup.h"
#include "htmltext.h"
#include "htmlreply.h"
#include "htmltokenizer.h"
#include "outputfile.h"
#include "pageview.h"
#include "paths.h"
#include "printing.h"
#include "siteaddress.h"
#include "transfer.h"
#include "viewlimit.h"
#include "webaddress.h"

namespace {

const QString kInternalScheme = QStringLiteral("Webster://");
// The links of the page that offers a reply the view does not show.
const QString kOpenOffer = QStringLiteral("webster://offer/open");
const QString kSaveOffer = QStringLiteral("webster://offer/save");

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

// The part after "#", "" when there is none.
QString fragmentOf(const QString& address)
{
    // The first "#" starts the fragment, which is percent-decoded: "page.html#a%20b" gives "a b".
    // onTransferFinished encodes it again when it rebuilds the address.
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : QUrl::fromPercentEncoding(address.mid(hash + 1).toUtf8());
}

QString withoutFragment(const QString& address)
{
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    return hash < 0 ? address : address.left(hash);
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
    // An address that does not parse goes on as it was typed, and the transfer reports what is
    // wrong with it.
    const WebAddress parsed = WebAddress::parse(address);
    if (!parsed.isValid())
        return address;
    return parsed.hasFragment() ? parsed.normalForm() + QLatin1Char('#') + parsed.fragment() : parsed.normalForm();
}

// The page's title, read from as much of the page as holds it: the decoded part grows
// from 64 KiB by doubling until the end of the title is in it, so that a big page is
// not decoded whole for its title. Each part ends before a UTF-8 continuation byte, so
// that a cut character never makes a UTF-8 page look like another encoding.
QString titleFromHead(const QByteArray& bytes, const QByteArray& header)
{
    // The loop ends because the part sooner or later covers the page: 200000 bytes are tried at
    // 65536, then at 131072, then whole, since 262144 is past the end.
    for (qsizetype head = 65536;; head *= 2) {
        if (head >= bytes.size())
            return HtmlText::pageTitle(HtmlText::decodePage(bytes, header));
        // The byte at cut is the first one left out, and it is in range because head is below the
        // size here. Stepping back at most four bytes is enough for UTF-8 and bounds the loop on
        // data in other encodings.
        qsizetype cut = head;
        while (cut > head - 4 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        // A title that a part holds whole is the page's: what comes after cannot change it.
        const QString title = HtmlText::pageTitle(HtmlText::decodePage(bytes.left(cut), header));
        // The test is for null, not for empty: a title that is there but empty also ends the
        // search.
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
        if (t.kind == HtmlTokenKind::StartTag && t.element == HtmlElement::A && tokens.attribute(AddressAttributes::kLink))
            ++count;
    }
    return count;
}

} // namespace

// The view is a child of this widget and fills it. Links clicked in it come back through
// followLink, so the checks made there cover the links of every kind of page shown.
Webster::Webster(QWidget* parent)
    : QWidget(parent)
    , m_view(new PageView(this))
    , m_maxPageBytes(Transfer::kMaxPageBytes)
    , m_maxViewCharacters(ViewLimit::kMaxCharacters)
    , m_bookmarkPath(BookmarkFile::defaultPath())
    , m_historyPath(HistoryFile::defaultPath())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &PageView::linkActivated, this, &Webster::followLink);
    connect(m_view, &PageView::linkHovered, this, &Webster::LinkHovered);
    // A picture reply that cannot be read is offered like any other file.
    connect(m_view, &PageView::pictureFailed, this, [this](const QString& reason) {
        // The kind must change along with what is shown: followLink obeys the open and save links
        // only while m_page is of kind Other.
        m_page.kind = ReplyKind::Kind::Other;
        m_view->showPage(offerPage(m_page, reason), viewUrl(m_page.url), false);
    });
}

Webster::~Webster()
{
    // The transfer is a child of this object. Disconnecting it first keeps its signals from
    // reaching a Webster that is being destroyed.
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
    // The same range as Transfer::setMaxBytes: 1000000 is kept, while 0, -1 or a figure above the
    // ceiling gives the ceiling. It counts from the next load, when startLoad passes it on.
    m_maxPageBytes = bytes > 0 && bytes < Transfer::kMaxPageBytes ? bytes : Transfer::kMaxPageBytes;
}

void Webster::setLoadImages(bool load)
{
    m_loadImages = load; // for pages loaded from now on
}

void Webster::setProxyServer(const QString& host)
{
    // The view gets the combined text from both proxy setters, so host and port may be set in
    // either order. A transfer already under way keeps the proxy it was made with.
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
    // Without a host the port means nothing and the connection is direct. Host "proxy" with port
    // 8080 gives "proxy:8080"; with port 0 it gives "proxy".
    if (m_proxyHost.isEmpty())
        return QString();
    return m_proxyPort > 0 ? m_proxyHost + QLatin1Char(':') + QString::number(m_proxyPort) : m_proxyHost;
}

bool Webster::SaveToFile(const QString& path) const
{
    // Whole or not at all, and never through a link at the chosen name.
    QString error;
    // The bytes are written as m_page holds them, not the decoded text, so the file keeps the
    // page's own encoding. The reason for a failure is dropped here; the caller learns only that
    // it failed.
    return OutputFile::replace(path, m_page.bytes, nullptr, &error);
}

void Webster::CancelLoad()
{
    if (m_transfer && m_transfer->isBusy())
        m_transfer->cancel(); // finishes at once through onTransferFinished
}

// The unit changes when a load ends: bytes received so far while the transfer is busy, characters
// of the decoded text afterwards. A UTF-8 euro sign counts 3 at first and 1 later. The first call
// after a load may decode the page.
qsizetype Webster::ContentLength(const QString&) const
{
    if (m_transfer && m_transfer->isBusy())
        return m_transfer->body().size();
    return pageText().size();
}

qsizetype Webster::LinkCount(const QString&) const
{
    // Counts over the whole text, including what lies past the part the view lays out.
    return m_page.kind == ReplyKind::Kind::Html ? countLinks(pageText()) : 0;
}

QString Webster::GetContent(const QString&, qsizetype offset, qsizetype count) const
{
    const QString& text = pageText();
    // A start outside the text gives an empty string, while a count that runs past the end gives
    // what is left: of 10 characters, offset 8 and count 5 give the last 2.
    if (offset < 0 || count <= 0 || offset >= text.size())
        return QString();
    // The whole text is handed over without a copy.
    return offset == 0 && count >= text.size() ? text : text.mid(offset, count);
}

// Decodes the page on first use and keeps the result in m_page. The reference points into m_page,
// so it must not be used after showPage or releasePage has replaced the text.
const QString& Webster::pageText() const
{
    if (!m_page.hasText) {
        // A picture or a file the view does not show has no characters.
        if (m_page.kind == ReplyKind::Kind::Html || m_page.kind == ReplyKind::Kind::Text)
            m_page.text = HtmlText::decodePage(m_page.bytes, m_page.header);
        // Set for pictures and files as well: their text stays empty and the question is not asked
        // again.
        m_page.hasText = true;
    }
    return m_page.text;
}

// Looks for the page's declared base once and keeps the answer. A null string is an answer too,
// that the page declares none, which is why hasBase is a flag of its own.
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

// Gives up the page's bytes and text but keeps its address, title and header. Afterwards
// GetRawContent and SaveToFile have no bytes to hand on.
void Webster::releasePage()
{
    m_page.bytes = QByteArray();
    m_page.text = QString();
    // Marked as read although they are empty, so that pageText and PageBase return the empty
    // strings instead of working on bytes that are gone.
    m_page.hasText = true;
    m_page.base = QString();
    m_page.hasBase = true;
    // The visit's held copy shares the same data, so the memory is freed only when that goes too;
    // a later move back then loads the address again. The addresses are compared because the page
    // on view may not be the one the visit names.
    if (m_historyIndex >= 0 && m_historyIndex < m_visits.size() && m_visits.at(m_historyIndex).url == m_page.url)
        m_visits[m_historyIndex].held.reset();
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
    // Latin-1 maps each byte to one character, so no byte of the header is lost or merged,
    // whatever encoding the server used.
    return QString::fromLatin1(m_page.header);
}

// The component's own addresses are answered here without a transfer; anything else starts a load
// as a new visit.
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
        // An internal address with no page behind it ends here too: the page on view and a load
        // under way are left alone.
        return;
    }
    startLoad(address, -1);
}

// Decides from the two addresses alone. A page from http or https is refused a link that begins
// with "file:" in any letter case, also after leading spaces; a local page or one of the
// component's own, such as the history, may lead to files.
bool Webster::mayFollow(const QString& pageAddress, const QString& link)
{
    // A web page must not make the program read the user's files; the user still may.
    return !(isWebAddress(pageAddress) && link.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive));
}

void Webster::followLink(const QString& address)
{
    // The two offer links count only while a reply is being offered. In an ordinary page the same
    // addresses reach LoadURL, which has no page for them and does nothing.
    if (m_page.kind == ReplyKind::Kind::Other) {
        if (address.compare(kOpenOffer, Qt::CaseInsensitive) == 0) {
            OpenWithDesktop();
            return;
        }
        if (address.compare(kSaveOffer, Qt::CaseInsensitive) == 0) {
            SaveReplyAs();
            return;
        }
    }
    if (!mayFollow(m_page.url, address)) {
        Dialogs::message(QStringLiteral("A web page cannot open a local file.\rTo open a local file, type its address in Location."));
        return;
    }
    LoadURL(address, 0);
}

void Webster::startLoad(const QString& address, int historyIndex)
{
    // The old transfer goes first, so that it cannot finish into the new load. The scroll position
    // is read while m_page is still the page on view, since rememberPlace compares its address
    // with the visit's.
    dropTransfer();
    rememberPlace();
    m_loadError.clear();
    m_connectionLost = false;
    // -1 asks for a new visit; any other value is the visit that the page will take when the load
    // succeeds. m_historyIndex itself does not move before then.
    m_pendingHistoryIndex = historyIndex;
    // The fragment names a place in the page, never part of what is asked for; a file's
    // name may hold a "#" of its own.
    QString fetched = address;
    m_pendingFragment.clear();
    if (address.contains(QLatin1Char('#'))
        && !(isFileAddress(address) && QFileInfo::exists(address.mid(7)))) {
        m_pendingFragment = fragmentOf(address);
        fetched = withoutFragment(address);
    }
    m_transfer = new Transfer(curlAddress(fetched), proxyText(), this);
    m_transfer->setMaxBytes(m_maxPageBytes);
    // The validators belong to one load. They are cleared as soon as they are handed over, so that
    // the next address is not asked for with another page's.
    m_transfer->setValidators(m_nextEtag, m_nextLastModified);
    m_nextEtag.clear();
    m_nextLastModified.clear();
    // The transfer may have been given a percent-encoded form. The address as given travels with
    // it, so that onTransferFinished names the page by the plain path that viewUrl expects.
    if (isFileAddress(address))
        m_transfer->setProperty("givenAddress", fetched);
    // An ending state is taken in onTransferFinished, once what it shows is in place.
    connect(m_transfer, &Transfer::stateChanged, this, [this](int state) {
        if (state >= Transfer::Connecting && state <= Transfer::Receiving)
            setLoadState(state);
    });
    connect(m_transfer, &Transfer::received, this, [this] { Q_EMIT contentLengthChanged(ContentLength()); });
    connect(m_transfer, &Transfer::finished, this, &Webster::onTransferFinished);
    // Reported before start(), so that listeners see the load begin first. When the transfer
    // reports Connecting itself, signalLoadState drops the repeat.
    setLoadState(Transfer::Connecting);
    m_transfer->start();
}

void Webster::dropTransfer()
{
    if (!m_transfer)
        return;
    // Once disconnected, the old transfer can no longer report anything here. It is deleted later
    // and not at once, because this also runs inside the transfer's own finished signal, where
    // deleting the sender would pull it away from under the emission.
    m_transfer->disconnect(this);
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

void Webster::setLoadState(int state)
{
    m_loadState = state;
    signalLoadState();
}

// Emits only when the state differs from the last one emitted. This lets callers set m_loadState
// early and leave the signal to showPage, so that a listener told of Done finds the page in place.
void Webster::signalLoadState()
{
    if (m_signalledState == m_loadState)
        return;
    // Noted before the signal goes out: a handler may start another load, which comes back through
    // here and must find the current figure.
    m_signalledState = m_loadState;
    Q_EMIT loadStateChanged(m_loadState);
}

void Webster::onTransferFinished()
{
    Transfer* transfer = m_transfer;
    if (!transfer)
        return;
    const Transfer::State state = transfer->state();
    // Taken and cleared before anything is shown, so that a page made later, the error page
    // included, does not claim this visit.
    const int historyIndex = m_pendingHistoryIndex;
    m_pendingHistoryIndex = -1;
    const QString given = transfer->property("givenAddress").toString();
    // The address after redirects replaces the one asked for, and the fragment asked for is put
    // back below, encoded: "a b" returns as "a%20b".
    QString url = given.isEmpty() ? withoutFragment(transfer->effectiveUrl()) : given;
    const QString fragment = m_pendingFragment;
    if (!fragment.isEmpty())
        url += QLatin1Char('#') + QString::fromLatin1(QUrl::toPercentEncoding(fragment));

    if (EventWait::programEnding()) {
        // The program is ending: laying out what arrived would only hold it up.
        dropTransfer();
        setLoadState(state);
        return;
    }
    // A cancelled load with some body is shown as far as it came. A reply that passes the size
    // limit also ends as Cancelled and takes this way.
    if (state == Transfer::Done || (state == Transfer::Cancelled && !transfer->body().isEmpty())) {
        Page page;
        page.url = url;
        page.bytes = transfer->body();
        page.header = transfer->header();
        page.hops = transfer->hops();
        page.decoded = transfer->bodyDecoded();
        page.kind = ReplyKind::of(page.header, page.bytes, url);
        // Only a page has a title of its own; anything else is known by its name.
        page.title = page.kind == ReplyKind::Kind::Html ? titleFromHead(page.bytes, page.header)
                                                        : ReplyKind::fileName(withoutFragment(url));
        page.cut = transfer->wasCut();
        dropTransfer();
        m_loadState = state; // signalled once the page is on view
        showPage(page);
        // Only a complete page becomes a visit and goes into the history file. A partial one is on
        // view without a visit of its own, yet still opens at its fragment.
        if (state == Transfer::Done) {
            enterHistory(historyIndex, fragment);
            keepInHistoryFile();
        } else if (m_showPages && !fragment.isEmpty()) {
            m_view->setWantedPlace(fragment, -1);
        }
        return;
    }

    const QString reason = transfer->errorText();
    m_loadError = reason;
    m_connectionLost = transfer->connectionLost();
    dropTransfer();
    if (state != Transfer::Cancelled) { // a cancelled load with nothing received leaves the page on view
        // Address and reason are escaped, since the body is put in as markup. The page is not
        // remembered, so PreviousPage leads back to the visit the load was started from.
        showInternalPage(QStringLiteral("error"), QStringLiteral("Page not loaded"),
                         QStringLiteral("<h2>The page could not be loaded</h2><p><b>%1</b></p><p>%2</p>")
                             .arg(CharacterReferences::escape(url), CharacterReferences::escape(reason)),
                         false, state);
    }
    // After an error page this state has already been signalled and nothing more is sent. For a
    // load cancelled before any body came, this is the only report.
    setLoadState(state);
}

void Webster::showPage(const Page& page)
{
    // m_page is set even when m_showPages is off: such a component lays nothing out, but it
    // answers for the page and emits the same signals.
    m_page = page;
    if (m_showPages) {
        // Laying out a big page takes a while.
        BusyCursor hourglass(m_page.bytes.size() > 500000);
        const QUrl pageUrl = viewUrl(m_page.url);
        switch (m_page.kind) {
        case ReplyKind::Kind::Html: {
            // The page's base as the scan and the fetcher read it: one a browser ignores
            // (data:, javascript:, nothing to resolve against) leaves the page's own address.
            const QString base = PageBase();
            const QString usable = base.isNull() ? m_page.url : UsableBase(base, m_page.url);
            // When the base is the page's own address, the URL made by viewUrl is used again.
            // Parsing a file address as a URL instead would give a "%" or "#" in its path another
            // meaning.
            const QUrl baseUrl = usable == m_page.url ? pageUrl : QUrl(usable, QUrl::TolerantMode);
            m_view->showPage(ViewLimit::shownPart(pageText(), m_maxViewCharacters), pageUrl, m_loadImages, baseUrl);
            break;
        }
        case ReplyKind::Kind::Text: {
            // Escaped and in the fixed-pitch font: text is never read as markup. Only the
            // part the view lays out is escaped.
            const QString& text = pageText();
            // With a limit of 4194304, a text of 5000000 characters is cut there and followed by a
            // note giving both figures; a text within the limit gets no note.
            const qsizetype shown = qMin(text.size(), m_maxViewCharacters);
            QString html = QStringLiteral("<html><head><title>%1</title></head><body><pre>%2</pre>")
                               .arg(CharacterReferences::escape(m_page.title),
                                    CharacterReferences::escape(text.left(shown)));
            if (shown < text.size())
                html += QStringLiteral("<p><i>The first %1 of %2 characters are shown.</i></p>")
                            .arg(shown)
                            .arg(text.size());
            m_view->showPage(html + QStringLiteral("</body></html>"), pageUrl, false);
            break;
        }
        case ReplyKind::Kind::Picture:
            m_view->showPicture(m_page.bytes, pageUrl, m_page.title);
            break;
        case ReplyKind::Kind::Other:
            m_view->showPage(offerPage(m_page, QString()), pageUrl, false);
            break;
        }
    }
    // The state is signalled last, after the page is stored, laid out and announced, so its
    // listeners can ask for title or content at once.
    Q_EMIT DocumentChanged(0, 0);
    signalLoadState();
}

QString Webster::offerPage(const Page& page, const QString& reason) const
{
    const QString name = page.title.isEmpty() ? QStringLiteral("(no name)") : page.title;
    QString size = QStringLiteral("%1 bytes").arg(page.bytes.size());
    if (page.cut)
        size += QStringLiteral(" (cut: the rest was not loaded)");
    // The values go in through one arg() call, which replaces the markers in a single pass: a "%2"
    // in a file's name stays as it is. An empty reason just leaves an empty paragraph.
    return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2><p>%4</p>"
                          "<p>This file is not shown here.</p><table cellpadding=\"3\">"
                          "<tr><td><b>Type</b></td><td>%2</td></tr><tr><td><b>Size</b></td><td>%3</td></tr></table>"
                          "<p><a href=\"%5\">Open with the desktop's program</a> &nbsp; "
                          "<a href=\"%6\">Save as\u2026</a></p></body></html>")
        .arg(CharacterReferences::escape(name), CharacterReferences::escape(ReplyKind::typeText(page.header, page.kind)),
             size, CharacterReferences::escape(reason), kOpenOffer, kSaveOffer);
}

void Webster::showInternalPage(const QString& name, const QString& title, const QString& body, bool remember, int state)
{
    // Showing one of the component's own pages ends a load under way, which would otherwise
    // replace it when it finished.
    dropTransfer();
    // Set by goToVisit when it has a page made again: the new page then takes the old visit's
    // place instead of being added at the end.
    const int historyIndex = m_pendingHistoryIndex;
    m_pendingHistoryIndex = -1;
    rememberPlace();
    Page page;
    page.url = kInternalScheme + name;
    page.title = title;
    // The title is escaped here but the body goes in as markup, so callers escape whatever they
    // put into it. The charset named matches the UTF-8 bytes made below, which are what SaveToFile
    // writes.
    page.text = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2</body></html>")
                    .arg(CharacterReferences::escape(title), body);
    page.bytes = page.text.toUtf8();
    page.hasText = true;
    m_loadState = state; // signalled once the page is on view
    showPage(page);
    if (remember)
        enterHistory(historyIndex, QString());
}

QStringList Webster::history() const
{
    QStringList list;
    for (const Visit& v : m_visits)
        list.append(v.url);
    return list;
}

int Webster::heldPages() const
{
    int held = 0;
    for (const Visit& v : m_visits)
        held += v.held ? 1 : 0;
    return held;
}

// Notes how far the page is scrolled, for a later return. It must run before m_page changes. The
// addresses are compared so that an error page or a partial one does not overwrite the place of
// the visit it was reached from.
void Webster::rememberPlace()
{
    if (m_showPages && m_historyIndex >= 0 && m_historyIndex < m_visits.size()
        && m_visits.at(m_historyIndex).url == m_page.url)
        m_visits[m_historyIndex].scrollY = m_view->verticalScrollBar()->value();
}

// Records m_page, so showPage must have run. A valid historyIndex updates that visit, whose
// address may have changed through a redirect. Otherwise a new visit is added, unless the current
// one already has this address. In each case m_historyIndex is a valid index afterwards.
void Webster::enterHistory(int historyIndex, const QString& fragment)
{
    int scrollY = -1;
    if (historyIndex >= 0 && historyIndex < m_visits.size()) {
        m_historyIndex = historyIndex;
        m_visits[historyIndex].url = m_page.url;
        scrollY = m_visits.at(historyIndex).scrollY;
    } else if (m_historyIndex < 0 || m_historyIndex >= m_visits.size()
               || m_visits.at(m_historyIndex).url != m_page.url) {
        // A new page drops the visits ahead of the current one: with A, B, C and B current,
        // loading D leaves A, B, D. With no current visit (-1) the list is emptied first.
        while (m_visits.size() > m_historyIndex + 1)
            m_visits.removeLast();
        m_visits.append(Visit{m_page.url, -1, nullptr});
        // The oldest visit goes when the list is full. The index is worked out after that, because
        // the removal shifts every position.
        if (m_visits.size() > kMaxVisits)
            m_visits.removeFirst();
        m_historyIndex = int(m_visits.size()) - 1;
    }
    if (!m_showPages)
        return; // a component that only stores pages neither holds nor places them
    // The copy shares its byte array and strings with m_page, so holding a page just shown costs
    // little until m_page moves on.
    m_visits[m_historyIndex].held = std::make_shared<const Page>(m_page);
    trimHeld();
    // A move back shows the page where it was left; a new page at its fragment.
    m_view->setWantedPlace(historyIndex >= 0 && scrollY >= 0 ? QString() : fragment, scrollY);
}

// Decides which visits keep their pages in memory, within a number of pages and a number of bytes.
// A visit that loses its page stays on the list and is loaded or made again when it is wanted.
void Webster::trimHeld()
{
    // Nearest first, the page on view before all.
    QList<int> order{m_historyIndex};
    // With five visits and index 3 the order is 3, 2, 4, 1, 5, 0, 6, -1, 7. Positions outside the
    // list are skipped below, and at equal distance the earlier visit comes first.
    for (int distance = 1; distance < m_visits.size(); ++distance)
        order << m_historyIndex - distance << m_historyIndex + distance;
    int count = 0;
    qint64 bytes = 0;
    for (const int i : order) {
        if (i < 0 || i >= m_visits.size() || !m_visits.at(i).held)
            continue;
        const Page& page = *m_visits.at(i).held;
        // Text counts twice its length, as a QString holds two bytes per character. A page not yet
        // decoded costs only its bytes.
        const qint64 cost = page.bytes.size() + (page.hasText ? page.text.size() * 2 : 0);
        // A page that does not fit is let go, but the walk goes on, so a smaller one farther away
        // may still be kept. Even the page on view is not held when it alone exceeds the byte
        // limit.
        if (count < kMaxHeldPages && bytes + cost <= kMaxHeldBytes) {
            ++count;
            bytes += cost;
        } else {
            m_visits[i].held.reset();
        }
    }
}

void Webster::goToVisit(int index)
{
    // A copy, not a reference: its shared pointer keeps the page alive while showPage and
    // enterHistory change m_visits and trimHeld lets pages go.
    const Visit visit = m_visits.at(index);
    if (visit.held) {
        dropTransfer();
        rememberPlace();
        m_loadError.clear();
        m_connectionLost = false;
        m_loadState = Transfer::Done;
        showPage(*visit.held);
        enterHistory(index, fragmentOf(visit.url));
        return;
    }
    if (isInternal(visit.url)) {
        // Made again: the component's own pages are not fetched.
        m_pendingHistoryIndex = index;
        LoadURL(visit.url, 0);
        // showInternalPage clears this itself, but LoadURL may show nothing, as for a search with
        // no page maker set. Left standing, the index would attach the next internal page to the
        // wrong visit.
        m_pendingHistoryIndex = -1;
        return;
    }
    startLoad(visit.url, index);
}

void Webster::keepInHistoryFile()
{
    // Three things stay out of the file: pages of a component that only stores them, pages when no
    // path is set, and the component's own pages.
    if (!m_showPages || m_historyPath.isEmpty() || isInternal(m_page.url))
        return;
    // A history that cannot be written only loses this visit: the page is on view all the same.
    HistoryFile(m_historyPath).add({m_page.url, m_page.title, QDateTime::currentSecsSinceEpoch()});
}

void Webster::OpenWithDesktop()
{
    const QString folder = downloadFolder();
    if (folder.isEmpty()) {
        Dialogs::message(QStringLiteral("There is no downloads folder to save the file in."));
        return;
    }
    QDir().mkpath(folder);
    // A new file, never over another: "name", then "name (2)" and so on.
    const QFileInfo wanted(ReplyKind::saveName(m_page.title, HtmlReply::mediaType(m_page.header)));
    // Only the last suffix is split off: "notes.tar.gz" becomes "notes.tar (2).gz" when the first
    // name is taken.
    const QString suffix = wanted.suffix().isEmpty() ? QString() : QLatin1Char('.') + wanted.suffix();
    QString path;
    QString error;
    QFile file;
    OutputFile::Identity identity;
    for (int n = 1; n <= 100 && path.isEmpty(); ++n) {
        const QString name = n == 1 ? wanted.fileName()
                                    : QStringLiteral("%1 (%2)%3").arg(wanted.completeBaseName()).arg(n).arg(suffix);
        const QString candidate = QDir(folder).filePath(name);
        bool taken = false;
        // Only a name that is taken leads to the next number. Any other failure would be the same
        // for every name, so it ends the search with its reason in error.
        if (OutputFile::createNew(file, candidate, &identity, &taken, &error))
            path = candidate;
        else if (!taken)
            break;
    }
    // The steps run in order and stop at the first that fails. If the file had been created it is
    // discarded, so no half-written file stays behind; with no path there is nothing to remove.
    if (path.isEmpty() || !OutputFile::write(file, m_page.bytes, &error) || !OutputFile::finish(file, &error)) {
        if (!path.isEmpty())
            OutputFile::discardNew(path, identity);
        Dialogs::message(QStringLiteral("Cannot save the file in %1: %2")
                             .arg(folder, error.isEmpty() ? QStringLiteral("every name is taken") : error));
        return;
    }
    // An opener set on the component takes the place of the desktop's. The saved file stays even
    // when no program starts, and the message says where it is.
    const bool started = m_desktopOpener ? m_desktopOpener(path) : DesktopOpen::open(path);
    if (!started)
        Dialogs::message(
            QStringLiteral("The file was saved as %1, but the desktop's program could not be started.").arg(path));
}

void Webster::SaveReplyAs()
{
    const QString name = ReplyKind::saveName(m_page.title, HtmlReply::mediaType(m_page.header));
    const QString path = Dialogs::saveFileName(this, QStringLiteral("Save as"), QDir(downloadFolder()).filePath(name),
                                               QStringLiteral("All files (*)"));
    if (path.isEmpty())
        return;
    if (!SaveToFile(path))
        Dialogs::message(QStringLiteral("Cannot write the file ") + path);
}

QString Webster::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The last choice: a folder set on the component comes first, then the desktop's download
    // folder, then the home folder.
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void Webster::ShowHistory()
{
    QString body;
    // With no path set or nothing in the file, the list of this session's visits is shown instead.
    const QList<HistoryFile::Visit> kept = HistoryFile(m_historyPath).read();
    if (!m_historyPath.isEmpty() && !kept.isEmpty()) {
        // Every run's pages, newest first.
        body = QStringLiteral("<h2>Pages viewed</h2><table cellpadding=\"3\">");
        for (const HistoryFile::Visit& v : kept) {
            const QString address = CharacterReferences::escape(v.url);
            // A blank title is replaced by the address, which is already escaped and must not be
            // escaped again.
            const QString title = v.title.trimmed().isEmpty() ? address : CharacterReferences::escape(v.title);
            body += QStringLiteral("<tr><td>%1</td><td><a href=\"%2\">%3</a><br><small>%2</small></td></tr>")
                        .arg(QDateTime::fromSecsSinceEpoch(v.seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm")), address,
                             title);
        }
        body += QStringLiteral("</table>");
    } else {
        body = QStringLiteral("<h2>Pages viewed this session</h2>");
        const QStringList list = history();
        if (list.isEmpty())
            body += QStringLiteral("<p>No pages have been viewed yet.</p>");
        body += QStringLiteral("<ol>");
        for (int i = 0; i < list.size(); ++i) {
            const QString escaped = CharacterReferences::escape(list.at(i));
            body += QStringLiteral("<li><a href=\"%1\">%1</a>%2</li>")
                        .arg(escaped, i == m_historyIndex ? QStringLiteral(" (current)") : QString());
        }
        body += QStringLiteral("</ol>");
    }
    // The page is shown only after the list has been built, so it does not list itself, and
    // "(current)" marks the visit from which it was asked for.
    showInternalPage(QStringLiteral("history"), QStringLiteral("History"), body);
}

void Webster::ShowStatus()
{
    const Page shown = m_page;
    QString body = QStringLiteral("<h2>Status of the page on view</h2><table cellpadding=\"3\">");
    auto row = [&body](const QString& name, const QString& value) {
        // Values are escaped here, so the calls below pass plain text; the names are fixed words
        // and go in as they are.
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
    // A page that is not on the list (a load that failed) goes back to the page it was
    // reached from.
    const bool offList = m_historyIndex >= 0 && m_historyIndex < m_visits.size()
        && m_visits.at(m_historyIndex).url != m_page.url;
    // With visits A and B and B current, this goes to A; but when a failed load covers B, it goes
    // to B.
    const int target = offList ? m_historyIndex : m_historyIndex - 1;
    if (target >= 0 && target < m_visits.size())
        goToVisit(target);
}

void Webster::NextPage()
{
    if (m_historyIndex >= 0 && m_historyIndex + 1 < m_visits.size())
        goToVisit(m_historyIndex + 1);
}

void Webster::Reload()
{
    if (m_page.url.isEmpty())
        return;
    // An internal page is laid out again from m_page. It is not made anew, so a history list shows
    // the same entries as before.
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

// Gives 1 when printed, 0 when printing failed, and a constant of its own for printing that cannot
// be had or was cancelled in the dialog. Only prompt is used; the two numbers are ignored.
int Webster::PrintPage(bool prompt, int, int)
{
    QString error;
    const Printing::Functions* printing = Printing::load(&error);
    if (!printing) {
        Dialogs::message(QStringLiteral("Cannot print: ") + error);
        return kPrintUnavailable;
    }
    // The printer is made and deleted through the same function table, and the pointer sees to the
    // deletion on each way out.
    const std::unique_ptr<QPrinter, void (*)(QPrinter*)> printer(printing->newPrinter(), printing->deletePrinter);
    if (prompt && !Dialogs::printSetup(printer.get(), this))
        return kPrintCancelled;
    // What is printed is the view's document, so a page too large for the view is printed as far
    // as it is shown, with the note at its end.
    return printing->print(m_view->document(), printer.get()) ? 1 : 0;
}

// Takes the page on view whatever the arguments say. The component's own pages, the error page
// among them, are not bookmarked, and a page without a title is listed by its address.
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
    // Read from the file at each call, so bookmarks added since the last time are included.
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
