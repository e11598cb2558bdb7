#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "replykind.h"
#include "transfer.h"
#include "viewlimit.h"

class PageView;
class Transfer;

// The browser component: loads pages over libcurl, shows them in a rich-text view,
// and keeps this run's history, the pages viewed across runs and the user's bookmarks.
// A reply that is no HTML is shown for what it is: a picture alone and scaled to fit,
// text as text, anything else offered to be opened or saved. A page address of ""
// means the page on view.
class Webster : public QWidget
{
    Q_OBJECT

public:
    explicit Webster(QWidget* parent = nullptr);
    ~Webster() override;

    QString PageURL() const;
    QString PageTitle() const;
    // Why the last load failed, in a few words ("" when it did not fail).
    QString LoadError() const { return m_loadError; }
    // Whether the last load failed because the server broke the connection (reset it, or
    // closed it before or in the middle of the reply); see Transfer::connectionLost.
    bool ConnectionWasLost() const { return m_connectionLost; }
    // The href of the page's first <base> that has one (references decoded), null when the
    // page declares none: relative links and images of the page resolve against it.
    QString PageBase() const;
    bool LoadImages() const { return m_loadImages; }
    void setLoadImages(bool load);
    void setProxyServer(const QString& host);
    void setProxyServerPort(int port);
    QString ProxyServer() const { return m_proxyHost; }
    int ProxyServerPort() const { return m_proxyPort; }

    // 0 loaded, 1 connecting, 2 waiting for the server, 3 receiving,
    // 5 failed to reach the server, 6 cancelled, 7 other failure.
    int LoadState() const { return m_loadState; }

    // Lets go of the page on view (its bytes and text), for a component that has stored
    // it and has no more use for it; the address and title stay.
    void releasePage();
    // Writes the page's bytes exactly as they arrived, in place of path at once (see
    // OutputFile::replace: a link or anything but a file at path is refused); false when
    // the file cannot be written, and then path is as it was.
    bool SaveToFile(const QString& path) const;
    void CancelLoad();
    // While a page arrives: the bytes received so far; once it is on view: its characters.
    qsizetype ContentLength(const QString& url = QString()) const;
    // Positive when the page has links.
    qsizetype LinkCount(const QString& url = QString()) const;
    // That stretch of the page's text, from offset 0.
    QString GetContent(const QString& url, qsizetype offset, qsizetype count) const;
    // The page's bytes as they arrived, for storing a page unchanged.
    QByteArray GetRawContent(const QString& url = QString()) const;
    QString GetTitle(const QString& url = QString()) const;
    // The final reply's header exactly as the server sent it; empty for a file.
    QString GetHeader(const QString& url = QString()) const;
    // The requests the page's load sent and the replies to them, redirects first, as they
    // crossed the wire (Transfer::hops); none for a file or a page made here.
    const QList<Transfer::Hop>& GetHops() const { return m_page.hops; }
    // The page's bytes were decoded of the content coding its reply named.
    bool PageWasDecoded() const { return m_page.decoded; }

    void LoadURL(const QString& address, int flags = 0);
    // Makes the body of the page Webster://search?... from its whole address (the
    // program's search over kept pages); title receives the page's title. Without one,
    // that address shows nothing.
    using SearchPageMaker = std::function<QString(const QString& address, QString* title)>;
    void setSearchPageMaker(SearchPageMaker maker) { m_searchPageMaker = std::move(maker); }
    void ShowHistory();
    void ShowStatus();
    void PreviousPage();
    void NextPage();
    void Reload();
    void OpenSavedFile();
    // Where the next OpenSavedFile dialog starts: the window tells it where a page was saved.
    void setOpenDir(const QString& dir) { m_openDir = dir; }
    // Prints the page on view; 0 on failure or cancel.
    // 1 printed; 0 the print job failed; kPrintCancelled the user cancelled the print
    // dialog, which is no failure; kPrintUnavailable the printing module could not be
    // loaded, which a message has said already.
    static constexpr int kPrintCancelled = -1;
    static constexpr int kPrintUnavailable = -2;
    int PrintPage(bool prompt, int from = 0, int to = 0);
    void AddBookmark(const QString& url = QString(), bool ask = true);
    void ShowBookmarks();
    // How the reply on view is shown (ReplyKind::Kind).
    ReplyKind::Kind PageKind() const { return m_page.kind; }
    // For a reply that is not shown: saves its bytes under its name (ReplyKind::saveName) as
    // a new file in the download folder, never over another, and has the desktop's program
    // open that file (xdg-open, no shell); a message says why when either fails.
    void OpenWithDesktop();
    // Asks where to save the reply on view and saves it there (SaveToFile); a message says
    // why when it cannot be written.
    void SaveReplyAs();
    // Where OpenWithDesktop saves: the user's downloads folder unless set.
    void setDownloadFolder(const QString& folder) { m_downloadFolder = folder; }
    QString downloadFolder() const;
    // What opens a saved file with the desktop's program; true when it was started. Tests
    // put a recorder in place of xdg-open.
    using DesktopOpener = std::function<bool(const QString& path)>;
    void setDesktopOpener(DesktopOpener opener) { m_desktopOpener = std::move(opener); }

    // A component that only fetches (the fetcher's) need not lay pages out; a large
    // page would spend most of its time there.
    void setShowPages(bool show) { m_showPages = show; }
    // The most bytes one page may bring (decoded, counted while they arrive); past it the
    // load ends as cancelled (6) with the part that arrived on view. Never more than
    // Transfer::kMaxPageBytes; a figure that is not positive means that.
    void setMaxPageBytes(qint64 bytes);
    qint64 maxPageBytes() const { return m_maxPageBytes; }
    // The next load asks for the page only when it changed since the copy these
    // validators came with (Transfer::setValidators); later loads ask plainly again.
    void setRequestValidators(const QByteArray& etag, const QByteArray& lastModified)
    {
        m_nextEtag = etag;
        m_nextLastModified = lastModified;
    }
    // The most characters of a page's HTML the view lays out (see ViewLimit); the page
    // itself stays whole. Tests set a small figure.
    void setMaxViewCharacters(qsizetype characters) { m_maxViewCharacters = characters; }
    // The page on view stopped at the limit; its size is its bytes' size.
    bool PageWasCut() const { return m_page.cut; }
    // Whether a link clicked on the page at pageAddress may be followed: a web page's
    // links to local files are not.
    static bool mayFollow(const QString& pageAddress, const QString& link);
    // Where bookmarks are kept; tests point it elsewhere.
    void setBookmarkPath(const QString& path) { m_bookmarkPath = path; }
    // Where the pages viewed are kept across runs (HistoryFile); "" keeps none. Only a
    // component that shows pages keeps them.
    void setHistoryPath(const QString& path) { m_historyPath = path; }
    QString historyPath() const { return m_historyPath; }
    // This run's Back and Forward list: the addresses in the order they were viewed, the
    // component's own pages among them.
    QStringList history() const;
    int historyIndex() const { return m_historyIndex; }
    // Back and Forward show a page of the list from the component's own copy while it still
    // holds one, without asking the server again: the pages nearest the one on view, at most
    // kMaxHeldPages of them and kMaxHeldBytes together. The list itself keeps kMaxVisits.
    static constexpr int kMaxHeldPages = 20;
    static constexpr qint64 kMaxHeldBytes = 48 * 1024 * 1024;
    static constexpr int kMaxVisits = 500;
    // Pages of the list held now.
    int heldPages() const;
    PageView* view() const { return m_view; }

Q_SIGNALS:
    void DocumentChanged(int, int);
    // The address of the link under the pointer; "" once the pointer has left it.
    void LinkHovered(const QString& address);
    // LoadState() has changed to state; every change, in order. A load's end is signalled
    // once its page (or the page that says why it failed) is in place.
    void loadStateChanged(int state);
    // While a page arrives: ContentLength() has grown to length.
    void contentLengthChanged(qint64 length);

private:
    struct Page {
        QString url;
        QByteArray bytes;
        QByteArray header;
        QList<Transfer::Hop> hops;
        bool decoded = false;
        QString title;
        bool cut = false;
        ReplyKind::Kind kind = ReplyKind::Kind::Html;
        // Read from the bytes on first use (pageText, PageBase): a component that only
        // stores pages never holds the page a second time as text.
        mutable QString text;
        mutable QString base;
        mutable bool hasText = false;
        mutable bool hasBase = false;
    };

    // The page's characters, decoded from its bytes the first time they are asked for.
    const QString& pageText() const;

    // One entry of the Back and Forward list: where the page was left, and the page itself
    // while it is held.
    struct Visit {
        QString url;
        int scrollY = -1;
        std::shared_ptr<const Page> held;
    };

    void followLink(const QString& address);
    void startLoad(const QString& address, int historyIndex);
    void onTransferFinished();
    void showPage(const Page& page);
    // Shows the component's own page; remember puts it in the Back and Forward list; state
    // is the load state the page is shown at (a failed load's page that says why shows at
    // the failure).
    void showInternalPage(const QString& name, const QString& title, const QString& body, bool remember = true,
                          int state = 0);
    // The page on view enters the list where the load or the move put it, and is held;
    // fragment is the place to show.
    void enterHistory(int historyIndex, const QString& fragment);
    // Keeps where the page on view was scrolled to, for a move back to it.
    void rememberPlace();
    // Shows entry index of the list: its held copy, else loaded again.
    void goToVisit(int index);
    // Lets go of held copies beyond the bounds, farthest from the page on view first.
    void trimHeld();
    void keepInHistoryFile();
    // The page that offers a reply the view does not show.
    QString offerPage(const Page& page, const QString& reason) const;
    QString proxyText() const;
    void dropTransfer();
    // Takes state and signals it; signalLoadState() signals a state taken before, once
    // the page it shows is in place.
    void setLoadState(int state);
    void signalLoadState();

    SearchPageMaker m_searchPageMaker;
    PageView* m_view = nullptr;
    Transfer* m_transfer = nullptr;
    Page m_page;
    int m_loadState = 0;
    int m_signalledState = 0; // the last loadStateChanged
    bool m_loadImages = true;
    bool m_showPages = true;
    QString m_openDir; // where the open dialog starts: the folder last used
    QString m_loadError;
    bool m_connectionLost = false;
    QString m_proxyHost;
    int m_proxyPort = 0;
    qint64 m_maxPageBytes;
    QByteArray m_nextEtag;
    QByteArray m_nextLastModified;
    qsizetype m_maxViewCharacters;
    QList<Visit> m_visits;
    int m_historyIndex = -1;
    // Where a load started from the history moves the history position; -1 for a new page.
    int m_pendingHistoryIndex = -1;
    // The fragment of the address being loaded, shown once the page is.
    QString m_pendingFragment;
    QString m_bookmarkPath;
    QString m_historyPath;
    QString m_downloadFolder;
    DesktopOpener m_desktopOpener;
};
