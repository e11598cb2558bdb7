#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "frmconfig.h"
#include "savedialog.h"

class BrowserCommands;
class BusyIndicator;
class FindBar;
class frmBookmarks;

class frmFilters;
class frmLinks;
class PageSaver;
class PictureBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSize;
class ScanRender;
class SettingsStore;
class Toolbar;
class ToolTips;
class Webster;
enum class ToolbarButton;
struct LocalPage;

// The main window: the toolbar strip with the state light, the page view, the
// Location box and the Load Images box. Its load step opens the settings database
// and shows the start-up page; closing it ends the program.
class frmQuorvel : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kProgramName = QStringLiteral("Quorvel");

    // The window's caption for a page titled title: "TITLE - Quorvel", or "Quorvel" for a
    // page without one. The title is put on one line and cut short when very long.
    static QString captionFor(const QString& title);
    // The client area the window was designed at, its size on a screen too small for more.
    static QSize designSize();

    explicit frmQuorvel(QWidget* parent = nullptr);
    ~frmQuorvel() override;

    // The load step. False when the program must end (the reason has been shown).
    // startAddress, when given, is shown instead of the start-up page.
    bool Load(const QString& startAddress = QString());

    // Loads s; a text without a scheme gets "http://" in front, and s is changed with it.
    void GetPage(QString& s);
    // Returns once the page view is no longer busy, keeping the window live meanwhile.
    void WaitWhileLoading();
    void ShowLocalPage(const LocalPage& page);
    void CancelLoading();
    // Places the controls for the window's present size; a step that does not fit is skipped.
    void LayoutControls();

    // One tick of tmrStateLight: animates the state light while the page view is
    // busy and switches the toolbar between its busy and idle drawings.
    void StateLightTick();
    // Draws the Scan sub-button enabled when the page on view has links, else disabled.
    void UpdateLinksButton();
    // The Location box shows the address of the page on view.
    void ShowPageAddress();
    // The caption names the page on view.
    void ShowPageTitle();
    // The toolbar while a page loads: only Cancel and Exit usable.
    void ShowBusy();
    // The toolbar when the load has ended: everything but Cancel usable, Scan as the page allows.
    void ShowNotBusy();
    // Asks for the file to save the page on view in, and whether complete; an empty name when
    // none was chosen.
    SaveDialog::Choice SavePage();
    // Saves the page on view at path with its parts in a folder beside it (PageSaver); it
    // goes on while the window is used, pageSaved telling when it ends. One at a time.
    void SaveComplete(const QString& path);
    // The complete save under way, else null.
    PageSaver* pageSaver() const { return m_pageSaver; }
    // The actions of the Links button's sub-buttons (scan, filters, configuration).
    void LinksCommand(int k);
    // The links and captions of page, resolved against the address of the page on view;
    // the page text is cleaned in place.
    int Parse(QString& page, QStringList& urlArray, QStringList& captionArray) const;

    // The Chromium the scan runs page scripts in for this run (quorvel --chromium), over the
    // chromium setting; null leaves it to the setting.
    void setChromium(const QString& program);
    // The scan is running the page's scripts in Chromium: the light is busy, the hourglass
    // shows and Cancel (Escape) reads the page as the server sent it instead.
    bool scanRendering() const;

    // The browser commands go to the page view unless a stand-in is set; nullptr
    // puts the page view back. The stand-in stays the caller's.
    void setBrowserCommands(BrowserCommands* commands);
    BrowserCommands* browser() const { return m_browser; }

    Webster* webster() const { return m_webster; }
    SettingsStore* store() const { return m_store.get(); }
    QWidget* toolbarStrip() const;
    Toolbar* toolbar() const { return m_toolbar; }
    PictureBox* stateLight() const { return m_stateLight; }
    BusyIndicator* busyIndicator() const { return m_busy.get(); }
    ToolTips* toolTips() const { return m_toolTips.get(); }
    QLineEdit* urlBox() const { return m_txtURL; }
    QLineEdit* searchBox() const { return m_txtSearch; }
    QCheckBox* loadImagesBox() const { return m_chkLoadImages; }
    // The address of the link under the pointer, over the page's lower left corner; hidden
    // while the pointer is on no link. A scan says there why it read the page as the server
    // sent it.
    QLabel* statusBox() const { return m_lblStatus; }
    FindBar* findBar() const { return m_findBar; }
    QTimer* stateLightTimer() { return &m_tmrStateLight; }
    QTimer* toolTipTimer() { return &m_tmrToolTips; }
    // The filters and configuration dialogs, made at the first call once the settings
    // are open (null before that).
    frmFilters* filtersDialog();
    frmconfig* configDialog();
    // What the configuration dialog's cookie buttons do: on the one cookie jar.
    static frmconfig::CookieActions cookieActions();
    // The links window, created at its first use.
    frmLinks* linksWindow();
    // Opens the Edit bookmarks dialog on the bookmarks file (Ctrl+B, or the Fave button's
    // right-click menu); the one already open is raised.
    void EditBookmarks();
    // The Edit bookmarks dialog while it is open, else null.
    frmBookmarks* bookmarksDialog() const;

Q_SIGNALS:
    // A complete save ended: written says whether the page's file is in place; summary
    // tells what was stored, or why the file was not written.
    void pageSaved(const QString& path, bool written, const QString& summary);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The mouse's back and forward buttons, over the page or anywhere in the window, go
    // back and forward as Alt+Left and Alt+Right do.
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    // The height of the Location row: its tallest control whole, at least the toolbar's.
    int locationRowHeight() const;
    void createShortcuts();
    // Runs a toolbar command as its key does: only while its sub-button is enabled.
    void runEnabled(ToolbarButton button, int k);
    // True when the press was of the back or forward button, and went back or forward.
    bool sideButtonPressed(Qt::MouseButton button);
    void showHoveredLink(const QString& address);
    // The stored proxy and Load Images; both throw when the record cannot be read.
    void applyBrowserSettings();
    void applyProxySettings();
    void onLoadImagesClicked();
    void onUrlEntered();
    // Shows the results page for what the search box holds.
    void onSearchEntered();
    void onSubButtonReleased(ToolbarButton button, int k);
    void FileCommand(int k);
    void MoveCommand(int k);
    void ActCommand(int k);
    void FaveCommand(int k);
    void HelpCommand(int k);
    void ExitCommand(int k);
    void ScanLinks();
    // Renders the page on view for the scan when the settings and the page call for it:
    // true with the document in html; false, with the reason in the status box, when the
    // scan is to read the page as the server sent it.
    bool renderPageOnView(QByteArray* html);
    // One line in the status box, over the page's lower left corner.
    void showStatusLine(const QString& text);
    void Unload();

    std::unique_ptr<SettingsStore> m_store;
    Toolbar* m_toolbar = nullptr;       // pctToolbar
    QWidget* m_lightHolder = nullptr;   // pctSLC
    PictureBox* m_stateLight = nullptr; // StateLight
    Webster* m_webster = nullptr;       // Webster1
    FindBar* m_findBar = nullptr;       // under the toolbar while open
    QLabel* m_lblUrl = nullptr;
    QLineEdit* m_txtURL = nullptr;
    QLineEdit* m_txtSearch = nullptr; // the search over kept pages, beside Location
    QCheckBox* m_chkLoadImages = nullptr;
    QLabel* m_lblStatus = nullptr;
    QTimer m_tmrStateLight;
    bool m_lightClockRuns = false; // from the load step on, a load starts the light's clock
    QTimer m_tmrToolTips;
    std::unique_ptr<BrowserCommands> m_websterCommands;
    BrowserCommands* m_browser = nullptr;
    std::unique_ptr<BusyIndicator> m_busy;
    std::unique_ptr<ToolTips> m_toolTips;
    SaveDialog m_saveDialog;            // dlgFiles
    PageSaver* m_pageSaver = nullptr;
    frmFilters* m_frmFilters = nullptr;
    frmconfig* m_frmconfig = nullptr;
    frmLinks* m_frmLinks = nullptr;
    QPointer<frmBookmarks> m_frmBookmarks;
    bool m_unloaded = false;
    QString m_chromium;                     // --chromium, null without
    std::unique_ptr<ScanRender> m_scanRender; // the scan's Chromium, kept for the window's life
};
