#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "viewlimit.h"

class PageView;
class Transfer;

// The browser component: loads pages over libcurl, shows them in a rich-text view,
// and keeps this run's history and the user's bookmarks. A page address of ""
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
    QStringList history() const { return m_history; }
    PageView* view() const { return m_view; }

Q_SIGNALS:
    void DocumentChanged(int, int);

private:
    struct Page {
        QString url;
        QByteArray bytes;
        QByteArray header;
        QString title;
        bool cut = false;
        // Read from the bytes on first use (pageText, PageBase): a component that only
        // stores pages never holds the page a second time as text.
        mutable QString text;
        mutable QString base;
        mutable bool hasText = false;
        mutable bool hasBase = false;
    };

    // The page's characters, decoded from its bytes the first time they are asked for.
    const QString& pageText() const;

    void followLink(const QString& address);
    void startLoad(const QString& address, int historyIndex);
    void onTransferFinished();
    void showPage(const Page& page);
    void showInternalPage(const QString& name, const QString& title, const QString& body);
    QString proxyText() const;
    void dropTransfer();

    SearchPageMaker m_searchPageMaker;
    PageView* m_view = nullptr;
    Transfer* m_transfer = nullptr;
    Page m_page;
    int m_loadState = 0;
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
    QStringList m_history;
    int m_historyIndex = -1;
    // Where a load started from the history moves the history position; -1 for a new page.
    int m_pendingHistoryIndex = -1;
    QString m_bookmarkPath;
};
