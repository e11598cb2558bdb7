#include "frmquorvel.h"

#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSize>
#include <QToolTip>

#include "bookmarkfile.h"
#include "browsercommands.h"
#include "browsersettings.h"
#include "busycursor.h"
#include "busyindicator.h"
#include "buttonpicture.h"
#include "databaselocator.h"
#include "dberror.h"
#include "deliveredfiles.h"
#include "dialogs.h"
#include "eventwait.h"
#include "findbar.h"
#include "frmbookmarks.h"
#include "cookiejar.h"
#include "frmconfig.h"
#include "frmfilters.h"
#include "frmlinks.h"
#include "historyfile.h"
#include "keyboardshortcuts.h"
#include "linkparser.h"
#include "localpage.h"
#include "pagekeys.h"
#include "pagesaver.h"
#include "pageview.h"
#include "pagescan.h"
#include "pageview.h"
#include "paths.h"
#include "picturebox.h"
#include "scanrender.h"
#include "searchresultspage.h"
#include "settingsstore.h"
#include "siteaddress.h"
#include "subbutton.h"
#include "toolbar.h"
#include "tooltips.h"
#include "twips.h"
#include "typedaddress.h"
#include "webster.h"
#include "webstercommands.h"
#include "windowplacement.h"

namespace {

// The narrowest the Location box gets: an address still reads in it.
constexpr int kMinUrlWidth = 160;
// The search box: room for a few words.
constexpr int kSearchWidth = 180;
// A page's title in the caption: enough to tell pages apart, never a whole page of text.
constexpr int kMaxCaptionTitle = 120;

const QColor kFace(0xC0, 0xC0, 0xC0);
const QColor kShadow(0x80, 0x80, 0x80);

// Both roles are set because a plain widget fills itself with Window and a text box with Base.
void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A one-pixel line across the top of parent (white) or at a given row (shadow).
QFrame* addLine(QWidget* parent, const QColor& colour, int y, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    paintBackground(line, colour);
    // The width is far beyond the parent's; the parent clips the line, so it needs no resizing
    // with the window.
    line->setGeometry(0, y, 10000, 1);
    return line;
}

} // namespace

frmQuorvel::frmQuorvel(QWidget* parent)
    : QWidget(parent)
    , m_store(std::make_unique<SettingsStore>())
    , m_scanRender(std::make_unique<ScanRender>())
{
    setObjectName(QStringLiteral("frmQuorvel"));
    createControls();
    m_websterCommands = std::make_unique<WebsterCommands>(m_webster);
    m_browser = m_websterCommands.get();
    m_busy = std::make_unique<BusyIndicator>(m_stateLight);
    m_toolTips = std::make_unique<ToolTips>(this, m_toolbar, &m_tmrToolTips);

    m_tmrStateLight.setInterval(50);
    m_tmrToolTips.setInterval(ToolTips::kSlowInterval);
    connect(&m_tmrStateLight, &QTimer::timeout, this, &frmQuorvel::StateLightTick);
    // The light's clock runs while a load is under way and stops once the light is at
    // rest, so that a window at rest wakes for nothing.
    connect(m_webster, &Webster::loadStateChanged, this, [this](int state) {
        if (m_lightClockRuns && !m_unloaded && BusyIndicator::IsBusy(state) && !m_tmrStateLight.isActive())
            m_tmrStateLight.start();
    });
    connect(&m_tmrToolTips, &QTimer::timeout, this, [this] { m_toolTips->Tick(); });
    connect(m_toolbar, &Toolbar::subButtonReleased, this, &frmQuorvel::onSubButtonReleased);
    connect(m_webster, &Webster::DocumentChanged, this, [this] {
        m_lblStatus->hide(); // the link it named is gone with its page
        UpdateLinksButton();
        ShowPageAddress();
        ShowPageTitle();
    });
    connect(m_webster, &Webster::LinkHovered, this, &frmQuorvel::showHoveredLink);
    m_webster->view()->viewport()->installEventFilter(this);
    connect(m_txtURL, &QLineEdit::returnPressed, this, &frmQuorvel::onUrlEntered);
    connect(m_txtURL, &QLineEdit::textChanged, this, [this] { m_txtURL->setToolTip(QString()); });
    connect(m_txtSearch, &QLineEdit::returnPressed, this, &frmQuorvel::onSearchEntered);
    m_webster->setSearchPageMaker([](const QString& address, QString* title) {
        return SearchResultsPage::body(address, title);
    });
    createShortcuts();
}

void frmQuorvel::createShortcuts()
{
    for (const KeyboardShortcut& key : KeyboardShortcuts()) {
        auto* shortcut = new QShortcut(key.keys, this);
        const ToolbarButton button = key.button;
        const int k = key.k;
        connect(shortcut, &QShortcut::activated, this, [this, button, k] { runEnabled(button, k); });
    }
    auto* bookmarks = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(bookmarks, &QShortcut::activated, this, &frmQuorvel::EditBookmarks);
    ButtonPicture* fave = m_toolbar->button(ToolbarButton::Fave);
    fave->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fave, &QWidget::customContextMenuRequested, this, [this, fave](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Edit bookmarks..."), QKeySequence(Qt::CTRL | Qt::Key_B), this,
                       &frmQuorvel::EditBookmarks);
        menu.exec(fave->mapToGlobal(pos));
    });
    auto* location = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(location, &QShortcut::activated, this, [this] {
        m_txtURL->setFocus(Qt::ShortcutFocusReason);
        m_txtURL->selectAll();
    });
    auto* search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(search, &QShortcut::activated, this, [this] {
        m_txtSearch->setFocus(Qt::ShortcutFocusReason);
        m_txtSearch->selectAll();
    });
    addPageKeys(this, m_findBar, m_webster->view());
}

void frmQuorvel::runEnabled(ToolbarButton button, int k)
{
    if (!SubButtonDisabled(*m_toolbar->button(button), k))
        onSubButtonReleased(button, k);
}

bool frmQuorvel::sideButtonPressed(Qt::MouseButton button)
{
    if (button == Qt::BackButton)
        runEnabled(ToolbarButton::Move, 2);
    else if (button == Qt::ForwardButton)
        runEnabled(ToolbarButton::Move, 3);
    else
        return false;
    return true;
}

void frmQuorvel::mousePressEvent(QMouseEvent* event)
{
    if (!sideButtonPressed(event->button()))
        QWidget::mousePressEvent(event);
}

bool frmQuorvel::eventFilter(QObject* watched, QEvent* event)
{
    // The page view takes every press for itself: its side buttons are seen here first.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton)
            return event->type() == QEvent::MouseButtonRelease || sideButtonPressed(button);
    }
    return QWidget::eventFilter(watched, event);
}

void frmQuorvel::showHoveredLink(const QString& address)
{
    showStatusLine(address);
}

void frmQuorvel::showStatusLine(const QString& text)
{
    if (text.isEmpty()) {
        m_lblStatus->hide();
        return;
    }
    // On one line, never wider than half the page: the page stays readable beside it.
    const int most = qMax(100, m_webster->width() / 2);
    m_lblStatus->setText(m_lblStatus->fontMetrics().elidedText(text.simplified(), Qt::ElideMiddle, most));
    m_lblStatus->adjustSize();
    m_lblStatus->move(m_webster->x(), m_webster->y() + m_webster->height() - m_lblStatus->height());
    m_lblStatus->show();
    m_lblStatus->raise();
}

void frmQuorvel::onSearchEntered()
{
    if (m_txtSearch->text().trimmed().isEmpty())
        return;
    // Results are loaded through an address like other pages; the page maker given to m_webster in
    // the constructor turns such an address into a body and a title.
    m_browser->LoadURL(SearchResultsPage::address(m_txtSearch->text()));
}

frmQuorvel::~frmQuorvel()
{
    // A window destroyed without having been closed has not run Unload, so its store is closed
    // here instead.
    if (!m_unloaded)
        m_store->close();
}

void frmQuorvel::createControls()
{
    // Only the window's own face: the page view keeps the usual white page background.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFace);
    setPalette(palette);
    setAutoFillBackground(true);
    resize(designSize());

    m_toolbar = new Toolbar(this);
    m_toolbar->setGeometry(0, 0, twipsToPixels(8415), twipsToPixels(450));

    m_lightHolder = new QWidget(this);
    m_lightHolder->setObjectName(QStringLiteral("pctSLC"));
    paintBackground(m_lightHolder, kFace);
    m_lightHolder->setGeometry(twipsToPixels(8400), 0, twipsToPixels(495), twipsToPixels(450));
    addLine(m_lightHolder, Qt::white, 0, "lneSLCHiLite");
    addLine(m_lightHolder, kShadow, twipsToPixels(435), "lneSLCShadow");
    m_stateLight = new PictureBox(QSize(25, 25), m_lightHolder);
    m_stateLight->setObjectName(QStringLiteral("StateLight"));
    m_stateLight->move(twipsToPixels(60), twipsToPixels(30));

    m_webster = new Webster(this);
    m_webster->setObjectName(QStringLiteral("Webster1"));
    m_webster->setGeometry(0, twipsToPixels(480), twipsToPixels(8895), twipsToPixels(4095));
    m_findBar = new FindBar(m_webster->view(), this);
    connect(m_findBar, &FindBar::shownChanged, this, &frmQuorvel::LayoutControls);

    m_lblUrl = new QLabel(QStringLiteral("Location:"), this);
    m_lblUrl->setObjectName(QStringLiteral("lblUrl"));
    m_lblUrl->setGeometry(0, twipsToPixels(4680), twipsToPixels(735), twipsToPixels(255));

    // The design's sizes were measured for a smaller font: a control never gets less than it
    // needs, or the font's lower edge is cut off under the Location row.
    const auto wholeSize = [](QWidget* control) {
        control->resize(qMax(control->width(), control->sizeHint().width()),
                        qMax(control->height(), control->sizeHint().height()));
    };
    wholeSize(m_lblUrl);

    m_txtURL = new QLineEdit(this);
    m_txtURL->setObjectName(QStringLiteral("txtURL"));
    paintBackground(m_txtURL, kFace);
    m_txtURL->setGeometry(qMax(twipsToPixels(840), m_lblUrl->width() + 4), twipsToPixels(4680), twipsToPixels(4215),
                          twipsToPixels(285));
    m_txtURL->resize(m_txtURL->width(), qMax(m_txtURL->height(), m_txtURL->sizeHint().height()));

    m_txtSearch = new QLineEdit(this);
    m_txtSearch->setObjectName(QStringLiteral("txtSearch"));
    m_txtSearch->setPlaceholderText(QStringLiteral("Search kept pages"));
    m_txtSearch->setToolTip(QStringLiteral("Search the pages of your fetch jobs and your saved links (Ctrl+K)"));
    m_txtSearch->resize(kSearchWidth, m_txtURL->height());

    m_chkLoadImages = new QCheckBox(QStringLiteral("Load Images"), this);
    m_chkLoadImages->setObjectName(QStringLiteral("chkLoadImages"));
    m_chkLoadImages->setChecked(true);
    m_chkLoadImages->setGeometry(twipsToPixels(7680), twipsToPixels(4680), twipsToPixels(1215), twipsToPixels(255));
    wholeSize(m_chkLoadImages);

    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setFrameShape(QFrame::Box);
    m_lblStatus->setMargin(2);
    m_lblStatus->setTextFormat(Qt::PlainText);
    paintBackground(m_lblStatus, kFace);
    m_lblStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lblStatus->hide();

    // Below this nothing overlaps: the toolbar's pictures beside the light, the Location
    // row whole, and a strip of page.
    const int toolbarHeight = m_toolbar->height();
    setMinimumSize(qMax(twipsToPixels(8415) + m_lightHolder->width(),
                        m_txtURL->x() + kMinUrlWidth + 2 * twipsToPixels(120) + kSearchWidth
                            + m_chkLoadImages->width()),
                   2 * toolbarHeight + locationRowHeight() + twipsToPixels(1500));
    connect(m_chkLoadImages, &QCheckBox::clicked, this, &frmQuorvel::onLoadImagesClicked);
}

bool frmQuorvel::Load(const QString& startAddress)
{
    try {
        setWindowTitle(kProgramName);
        const QString path = DatabaseLocator::OpenableDatabase(QDir::currentPath(), DeliveredFiles::folder());
        if (path.isEmpty()) {
            Dialogs::message(QStringLiteral("Can't find database ") + DatabaseLocator::kDatabaseName);
            return false;
        }
        m_store->open(path);
        // The filters and configuration dialogs are made when first asked for, not here:
        // the window comes up sooner.
        applyBrowserSettings();
        m_busy->ShowAtRest();
        if (!WindowPlacement::restore(this, QStringLiteral("main")))
            WindowPlacement::placeFirst(this, designSize());
        // The start state: everything usable but Cancel, and Scan until a page with links is on view.
        m_toolbar->InitToolbar();
        m_toolbar->DrawSubButton(ToolbarButton::Act, 3, SubButtonState::Disabled);
        m_toolbar->DrawSubButton(ToolbarButton::Links, 1, SubButtonState::Disabled);
    } catch (const std::exception& error) {
        Dialogs::message(QStringLiteral("Load failure: ") + QString::fromUtf8(error.what()));
        return false;
    }
    // Running from here, the light animates and Cancel works while the start-up page loads.
    m_lightClockRuns = true;
    m_tmrStateLight.start();
    m_tmrToolTips.start();
    if (startAddress.isEmpty()) {
        ShowLocalPage(LocalPage::startup());
    } else {
        QString address = startAddress;
        GetPage(address);
    }
    return true;
}

void frmQuorvel::applyProxySettings()
{
    BrowserSettings::applyProxy(m_store->settings(), *m_webster);
}

// A failing read is not caught here; it travels up to Load, which reports it and gives up.
void frmQuorvel::applyBrowserSettings()
{
    applyProxySettings();
    RecordSet& settings = m_store->settings();
    const bool showImages = settings.Flag(ConfigField::ShowImages);
    m_chkLoadImages->setChecked(showImages);
    m_webster->setLoadImages(showImages);
}

// Picks the page's file from the stored path and the known folders, records the choice, loads it
// and waits for the load to end. The wait matters because images are forced on for this page and
// the earlier setting is put back on the last line; without it the setting would change back while
// the page is still loading. Events run during the wait, so clicks and timers can enter other
// methods meanwhile.
void frmQuorvel::ShowLocalPage(const LocalPage& page)
{
    const bool imagesBefore = m_webster->LoadImages();
    m_webster->setLoadImages(true); // a local page shows its images whatever the user chose
    try {
        RecordSet& settings = m_store->settings();
        const QVariant stored = settings.Value(page.field);
        const QString path = page.choosePath(stored.toString(), DeliveredFiles::folder(), QDir::currentPath());
        if (path.isEmpty()) {
            Dialogs::message(page.missingMessage());
        } else {
            // Recording the path is a step of its own: a file that cannot take it
            // still shows the page.
            if (stored.isNull() || stored.toString() != path) {
                try {
                    settings.Edit();
                    settings.SetValue(page.field, path);
                    settings.Update();
                } catch (const std::exception&) {
                    // Drops the edit begun above, which would otherwise stay open on the record
                    // set that the window's other settings code also uses.
                    settings.CancelUpdate();
                }
            }
            BusyCursor hourglass(page.field != LocalPage::startup().field);
            QString address = Paths::fileUrl(path);
            GetPage(address);
            WaitWhileLoading();
        }
    } catch (const std::exception&) {
        // A page that cannot be recorded or shown leaves the window as it was.
    }
    m_webster->setLoadImages(imagesBefore);
}

// On return s holds the address that was really asked for, so callers pass a string they can
// afford to have changed. An empty one starts no load and leaves the present page alone.
void frmQuorvel::GetPage(QString& s)
{
    if (s.isEmpty())
        return;
    s = TypedAddress::fromLocation(s);
    m_browser->LoadURL(s);
}

void frmQuorvel::WaitWhileLoading()
{
    // Asleep until the component's state moves or the program ends.
    EventWait::Waiter waiter;
    waiter.wakeOn(m_webster, &Webster::loadStateChanged);
    waiter.waitUntil([this] { return !BusyIndicator::IsBusy(m_browser->LoadState()); });
}

void frmQuorvel::CancelLoading()
{
    if (m_scanRender->rendering()) {
        // The page is loaded already: only the scan's render ends.
        m_scanRender->cancel();
        return;
    }
    m_browser->CancelLoad();
    m_txtURL->setFocus();
}

void frmQuorvel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

void frmQuorvel::LayoutControls()
{
    const int innerWidth = width();
    const int innerHeight = height();
    const int toolbarHeight = m_toolbar->height();

    const int rowHeight = locationRowHeight();
    // The find bar, while open, stands between the toolbar and the page.
    int viewTop = toolbarHeight;
    if (!m_findBar->isHidden()) {
        m_findBar->setGeometry(0, toolbarHeight, innerWidth, m_findBar->height());
        viewTop += m_findBar->height();
    }
    const int viewHeight = innerHeight - viewTop - rowHeight;
    if (innerWidth > 0 && viewHeight > 0)
        m_webster->setGeometry(0, viewTop, innerWidth, viewHeight);

    // The row's controls are centred on one line, each whole, down to the window's bottom edge.
    const int rowTop = viewTop + m_webster->height();
    const auto centreInRow = [rowTop, rowHeight](QWidget* control, int x) {
        control->move(x, rowTop + (rowHeight - control->height()) / 2);
    };
    centreInRow(m_txtURL, m_txtURL->x());
    centreInRow(m_lblUrl, m_lblUrl->x());
    const int checkLeft = innerWidth - m_chkLoadImages->width();
    if (checkLeft >= 0)
        centreInRow(m_chkLoadImages, checkLeft);
    // The search box stands before Load Images; the Location box takes the width between
    // its caption and the search box.
    const int searchLeft = checkLeft - twipsToPixels(120) - m_txtSearch->width();
    centreInRow(m_txtSearch, qMax(m_txtURL->x() + kMinUrlWidth + twipsToPixels(120), searchLeft));
    m_txtURL->resize(qMax(kMinUrlWidth, searchLeft - twipsToPixels(120) - m_txtURL->x()), m_txtURL->height());

    const int lightLeft = innerWidth - m_lightHolder->width();
    if (lightLeft >= 0)
        m_lightHolder->move(lightLeft, m_lightHolder->y());
    if (m_lightHolder->x() > 0)
        m_toolbar->resize(m_lightHolder->x(), m_toolbar->height());
}

// Shared by the minimum size and the layout so that the two agree. The row is at least as high as
// the toolbar, and higher when a control with its margins needs it: with a toolbar of 30, a
// tallest control of 26 and margins of 4 it is 34.
int frmQuorvel::locationRowHeight() const
{
    const int tallest = qMax(m_txtURL->height(), qMax(m_lblUrl->height(), m_chkLoadImages->height()));
    return qMax(m_toolbar->height(), tallest + 2 * twipsToPixels(60));
}

void frmQuorvel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Override cursors form a stack, and one restore would merely uncover the next. The loop
        // empties it whenever the window becomes active, so no override cursor outlasts the return
        // to the window.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

void frmQuorvel::onLoadImagesClicked()
{
    const bool load = m_chkLoadImages->isChecked();
    // The view gets the choice before it is stored, so a failing write still leaves it in force
    // for this run.
    m_webster->setLoadImages(load);
    try {
        RecordSet& settings = m_store->settings();
        settings.Edit();
        settings.SetValue(ConfigField::ShowImages, load);
        settings.Update();
    } catch (const std::exception& error) {
        Dialogs::message(QStringLiteral("Cannot store the Load Images setting: ") + QString::fromUtf8(error.what()));
    }
}

void frmQuorvel::closeEvent(QCloseEvent* event)
{
    Unload();
    event->accept();
}

void frmQuorvel::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    WindowPlacement::save(this, QStringLiteral("main"));
    m_tmrToolTips.stop();
    m_tmrStateLight.stop();
    // Said first, so that the load cancelled now is not laid out on the way out.
    EventWait::endProgram(0);
    CancelLoading();
    m_scanRender->stop(); // a render under way ends, and Chromium once it returned
    if (m_pageSaver)
        m_pageSaver->cancel(); // the page is written with the parts stored so far
    m_store->close();
    delete m_frmLinks;
    m_frmLinks = nullptr;
    delete m_frmFilters;
    m_frmFilters = nullptr;
    delete m_frmBookmarks;
    m_toolTips->Unload();
    delete m_frmconfig;
    m_frmconfig = nullptr;
}

QWidget* frmQuorvel::toolbarStrip() const
{
    return m_toolbar;
}

// Null puts the window's own commands back. m_browser merely points at the object given, so the
// caller keeps ownership and has to keep it alive while it is set. Proxy and image settings go to
// m_webster directly and do not reach a replacement.
void frmQuorvel::setBrowserCommands(BrowserCommands* commands)
{
    m_browser = commands ? commands : m_websterCommands.get();
}

void frmQuorvel::onUrlEntered()
{
    // The box keeps what the user typed; only the copy gets a scheme put in front. A text
    // that names no address is said at the box, to be mended there.
    const TypedAddress::Reading reading = TypedAddress::read(m_txtURL->text(), QDir::currentPath());
    if (!reading.error.isEmpty()) {
        m_txtURL->setToolTip(reading.error);
        QToolTip::showText(m_txtURL->mapToGlobal(QPoint(0, m_txtURL->height())), reading.error, m_txtURL);
        return;
    }
    QString address = reading.address;
    GetPage(address);
}

void frmQuorvel::ShowPageAddress()
{
    // After a failed load the box keeps the address that failed, to be mended and tried again.
    const QString address = m_browser->PageURL();
    if (address.isEmpty() || address.startsWith(QLatin1String("Webster://error"), Qt::CaseInsensitive))
        return;
    m_txtURL->setText(address);
}

// Makes one clean line of a page's title. Control and format characters, such as direction marks,
// become spaces, and the second simplified folds those away again. A title with nothing left gives
// the program's name alone.
QString frmQuorvel::captionFor(const QString& title)
{
    QString shown = title.simplified();
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    shown = shown.simplified();
    if (shown.isEmpty())
        return kProgramName;
    if (shown.size() > kMaxCaptionTitle) {
        shown.truncate(kMaxCaptionTitle);
        // The limit counts UTF-16 units, so the cut can fall inside a surrogate pair. If unit 120
        // is the first half of one it is dropped, leaving 119 units and the ellipsis.
        if (shown.back().isHighSurrogate())
            shown.chop(1);
        shown += QChar(0x2026);
    }
    return shown + QStringLiteral(" - ") + kProgramName;
}

QSize frmQuorvel::designSize()
{
    // 8895 x 4995 twips.
    return QSize(twipsToPixels(8895), twipsToPixels(4995));
}

void frmQuorvel::ShowPageTitle()
{
    setWindowTitle(captionFor(m_browser->PageTitle()));
}

void frmQuorvel::UpdateLinksButton()
{
    const bool hasLinks = m_browser->LinkCount() > 0;
    m_toolbar->DrawSubButton(ToolbarButton::Links, 1, hasLinks ? SubButtonState::Normal : SubButtonState::Disabled);
}

void frmQuorvel::StateLightTick()
{
    // A scan's render is drawn as a page arriving: busy light, Cancel usable.
    const int state = m_scanRender->rendering() ? 3 : m_browser->LoadState();
    switch (m_busy->Tick(state)) {
    case BusyIndicator::Drawing::Busy:
        ShowBusy();
        break;
    case BusyIndicator::Drawing::NotBusy:
        ShowNotBusy();
        break;
    case BusyIndicator::Drawing::None:
        // At rest, and drawn so: the next load starts the clock again.
        if (!BusyIndicator::IsBusy(state))
            m_tmrStateLight.stop();
        break;
    }
}

void frmQuorvel::ShowBusy()
{
    m_toolbar->ShowBusy();
}

void frmQuorvel::ShowNotBusy()
{
    // Whether the links button is usable depends on the page and not on the load having ended, so
    // its drawing is handed over as a callback.
    m_toolbar->ShowNotBusy([this] { UpdateLinksButton(); });
}

namespace {

void internalError()
{
    Dialogs::message(QStringLiteral("Internal program error"));
}

} // namespace

// k numbers the sub-button within its group, starting from 1; a number that a group does not know
// ends in the internal error message.
void frmQuorvel::onSubButtonReleased(ToolbarButton button, int k)
{
    switch (button) {
    case ToolbarButton::File: FileCommand(k); break;
    case ToolbarButton::Move: MoveCommand(k); break;
    case ToolbarButton::Act: ActCommand(k); break;
    case ToolbarButton::Links: LinksCommand(k); break;
    case ToolbarButton::Fave: FaveCommand(k); break;
    case ToolbarButton::Help: HelpCommand(k); break;
    case ToolbarButton::Exit: ExitCommand(k); break;
    }
}

void frmQuorvel::FileCommand(int k)
{
    switch (k) {
    case 1: {
        BusyCursor hourglass;
        m_browser->OpenSavedFile();
        break;
    }
    case 2: {
        if (m_browser->PageTitle().isEmpty()) {
            Dialogs::message(QStringLiteral("Nothing to save"));
            return;
        }
        const SaveDialog::Choice choice = SavePage();
        const QString name = choice.fileName;
        if (name.isEmpty())
            return;
        m_webster->setOpenDir(QFileInfo(name).absolutePath()); // the open dialog starts there too
        if (choice.complete) {
            SaveComplete(name);
            break;
        }
        bool saved = false;
        {
            BusyCursor hourglass;
            saved = m_browser->SaveToFile(name);
        }
        if (!saved)
            Dialogs::message(QStringLiteral("Cannot write the file ") + name);
        break;
    }
    case 3: {
        if (m_browser->PageTitle().isEmpty()) {
            Dialogs::message(QStringLiteral("Nothing to print"));
            return;
        }
        int printed = 0;
        {
            BusyCursor hourglass;
            printed = m_browser->PrintPage();
        }
        // A cancelled print dialog is the user's choice, not a failed job; a printing module that
        // cannot be loaded has been named already.
        if (printed == 0)
            Dialogs::message(QStringLiteral("Print job failed"));
        m_txtURL->setFocus();
        break;
    }
    default:
        internalError();
    }
}

SaveDialog::Choice frmQuorvel::SavePage()
{
    const auto downloadDir = [this] {
        try {
            return m_store->settings().Text(ConfigField::DownloadDir);
        } catch (const std::exception&) {
            return QString(); // no folder to start in: the dialog's own choice
        }
    };
    return m_saveDialog.ask(this, downloadDir, SaveDialog::proposedName(m_browser->PageTitle(), m_browser->PageURL()));
}

void frmQuorvel::SaveComplete(const QString& path)
{
    if (m_pageSaver) {
        Dialogs::message(QStringLiteral("A page is being saved already"));
        return;
    }
    PageSaver::Settings settings;
    settings.proxy = m_webster->ProxyServer();
    if (!settings.proxy.isEmpty() && m_webster->ProxyServerPort() > 0)
        settings.proxy += QLatin1Char(':') + QString::number(m_webster->ProxyServerPort());
    m_pageSaver = new PageSaver(settings, this);
    connect(m_pageSaver, &PageSaver::finished, this, [this, path](bool written, const QString& summary) {
        m_pageSaver->deleteLater();
        m_pageSaver = nullptr;
        if (written && !m_unloaded)
            m_toolTips->ShowToolTip(QStringLiteral("Saved: ") + summary);
        else
            Dialogs::message(summary);
        Q_EMIT pageSaved(path, written, summary);
    });
    m_pageSaver->start(path, m_browser->GetRawContent(), m_browser->PageURL(), m_browser->GetHeader().toLatin1());
}

void frmQuorvel::MoveCommand(int k)
{
    switch (k) {
    case 1:
        // ShowLocalPage makes its own hourglass, so none is made here.
        ShowLocalPage(LocalPage::databases());
        break;
    case 2: {
        BusyCursor hourglass;
        m_browser->PreviousPage();
        break;
    }
    case 3: {
        BusyCursor hourglass;
        m_browser->NextPage();
        break;
    }
    default:
        internalError();
    }
}

void frmQuorvel::ActCommand(int k)
{
    switch (k) {
    case 1: {
        BusyCursor hourglass;
        m_browser->ShowStatus();
        break;
    }
    case 2: {
        // The component's own pages (status, history, bookmarks) are not reloaded.
        if (m_browser->PageURL().contains(QLatin1String("Webster://")))
            return;
        BusyCursor hourglass;
        m_browser->Reload();
        break;
    }
    case 3: {
        BusyCursor hourglass;
        CancelLoading();
        break;
    }
    default:
        internalError();
    }
}

void frmQuorvel::LinksCommand(int k)
{
    switch (k) {
    case 1:
        // The hourglass is the main window's own, so the links window shown meanwhile keeps its arrow.
        setCursor(Qt::WaitCursor);
        ScanLinks();
        unsetCursor();
        break;
    case 2:
        // Null means that the store is not open; the click then does nothing.
        if (frmFilters* filters = filtersDialog()) {
            WindowPlacement::centre(filters);
            filters->exec();
        }
        break;
    case 3:
        if (frmconfig* config = configDialog()) {
            WindowPlacement::centre(config);
            config->exec();
            try {
                applyProxySettings(); // a changed proxy serves the next load, without a restart
            } catch (const std::exception&) {
                // A record that cannot be read leaves the proxy as it was.
            }
        }
        break;
    default:
        internalError();
    }
}

int frmQuorvel::Parse(QString& page, QStringList& urlArray, QStringList& captionArray) const
{
    // The leading colons are needed: inside the class the plain name finds this method, not the
    // free function that takes the page's address as well.
    return ::Parse(page, m_browser->PageURL(), urlArray, captionArray);
}

// Builds the dialog on first use and keeps it until Unload; null while the store is closed.
// configDialog works the same way.
frmFilters* frmQuorvel::filtersDialog()
{
    // The dialogs work on the record sets of the open store, so only once it is open.
    if (!m_frmFilters && m_store->isOpen()) {
        // The site key is passed as a function because the dialog outlives the page: a call gives
        // the key of the page on view at that time.
        m_frmFilters = new frmFilters(*m_store, [this] { return GetSiteKey(m_browser->PageURL()); }, this);
        m_frmFilters->Load();
        m_frmFilters->setReturnFocus(m_txtURL);
    }
    return m_frmFilters;
}

// Both actions return text whatever happens, a sentence on success or the error otherwise, so the
// caller has one string to show.
frmconfig::CookieActions frmQuorvel::cookieActions()
{
    frmconfig::CookieActions actions;
    actions.import = [](const QString& file) {
        QString error;
        qsizetype added = 0;
        CookieJar* jar = CookieJar::instance();
        // save runs only after addFile has succeeded, and a failure of either returns the text it
        // left in error.
        if (!jar->addFile(file, &error, &added) || !jar->save(&error))
            return error;
        // The file name is filled in last, since a later arg would replace a %1 or %2 that
        // happened to be part of it.
        return added == 1 ? QStringLiteral("Imported 1 cookie from '%1'.").arg(file)
                          : QStringLiteral("Imported %1 cookies from '%2'.").arg(added).arg(file);
    };
    actions.forget = [] {
        QString error;
        return CookieJar::instance()->forget(&error) ? QStringLiteral("Every cookie is forgotten.") : error;
    };
    return actions;
}

frmconfig* frmQuorvel::configDialog()
{
    if (!m_frmconfig && m_store->isOpen()) {
        m_frmconfig = new frmconfig(*m_store, this);
        m_frmconfig->setCookieActions(cookieActions());
        m_frmconfig->setHistoryAction([this] {
            QString error;
            return HistoryFile(m_webster->historyPath()).forget(&error)
                ? QStringLiteral("The pages you have viewed are forgotten.")
                : QStringLiteral("Cannot forget the pages viewed: ") + error;
        });
        m_frmconfig->Load();
        m_frmconfig->setReturnFocus(m_txtURL);
    }
    return m_frmconfig;
}

frmLinks* frmQuorvel::linksWindow()
{
    if (!m_frmLinks) {
        m_frmLinks = new frmLinks(*m_store, this);
        m_frmLinks->setReturnFocus(m_txtURL);
        // Functions again, not texts: the window is kept between scans, while the title and
        // address change with the page.
        m_frmLinks->setCurrentPage([this] { return m_browser->PageTitle(); }, [this] { return m_browser->PageURL(); });
    }
    return m_frmLinks;
}

void frmQuorvel::setChromium(const QString& program)
{
    m_chromium = program;
}

bool frmQuorvel::scanRendering() const
{
    return m_scanRender->rendering();
}

bool frmQuorvel::renderPageOnView(QByteArray* html)
{
    bool renderOn = true;
    try {
        RecordSet& settings = m_store->settings();
        renderOn = SettingsStore::addedFlag(settings, ConfigField::RenderScan);
        if (renderOn)
            m_scanRender->setSettings(ScanRender::settingsFrom(settings, m_chromium));
    } catch (const std::exception& error) {
        showStatusLine(ScanRender::notRunMessage(QStringLiteral("the settings cannot be read: ")
                                                 + QString::fromUtf8(error.what())));
        return false;
    }
    const QString address = m_browser->PageURL();
    const QByteArray header = m_browser->GetHeader().toLatin1();
    const QByteArray body = m_browser->GetRawContent();
    const ScanRender::Choice choice = m_scanRender->choose(renderOn, address, header, body);
    if (choice != ScanRender::Choice::Render) {
        const QString note = m_scanRender->noteFor(choice);
        if (!note.isEmpty())
            showStatusLine(note);
        return false;
    }
    QString reason;
    bool rendered = false;
    {
        BusyCursor hourglass;
        // The render waits with the event loop running; the light's clock shows it busy and
        // Cancel, drawn usable at once, ends it.
        QMetaObject::invokeMethod(this, [this] { StateLightTick(); }, Qt::QueuedConnection);
        if (m_lightClockRuns && !m_unloaded)
            m_tmrStateLight.start();
        const QList<Transfer::Hop>& hops = m_webster->GetHops();
        rendered = m_scanRender->render(address, header, body, html, &reason, hops.isEmpty() ? QString() : hops.last().ip);
    }
    if (!m_unloaded)
        StateLightTick(); // the toolbar as the page view's state has it again
    if (!rendered)
        showStatusLine(ScanRender::notRunMessage(reason));
    return rendered;
}

void frmQuorvel::ScanLinks()
{
    frmLinks* links = linksWindow();
    links->clearRows();
    // Read as Chromium shows the page once its scripts ran, or as the server sent it.
    PageText page;
    QByteArray rendered;
    if (renderPageOnView(&rendered))
        page = PageText::fromBytes(std::move(rendered), QByteArrayLiteral("UTF-8"));
    else
        page = m_browser->GetContent(0, m_browser->ContentLength());
    if (m_unloaded)
        return; // the window closed during the render
    PageScan scan;
    try {
        scan = ScanPage(std::move(page), m_browser->PageURL(), *m_store);
    } catch (const std::exception& error) {
        Dialogs::message(QStringLiteral("Cannot read the filters: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (scan.linkCount == 0)
        return;
    links->setRows(scan.rows);
    m_txtURL->setFocus();
    links->scrollToTop();
    links->exec();
}

void frmQuorvel::FaveCommand(int k)
{
    switch (k) {
    case 1: {
        BusyCursor hourglass;
        m_browser->ShowBookmarks();
        break;
    }
    case 2: {
        BusyCursor hourglass;
        // The page view writes the bookmark and reports a failure; the window says when
        // one was added, where the pointer that clicked is.
        const BookmarkFile file(BookmarkFile::defaultPath());
        const QString url = m_browser->PageURL();
        // AddBookmark returns nothing, so success is worked out from the file: the address was
        // absent before and is present after. One that was there already gives no tip.
        const bool had = file.contains(url);
        m_browser->AddBookmark();
        if (!had && file.contains(url)) {
            const QString title = m_browser->PageTitle().isEmpty() ? url : m_browser->PageTitle();
            m_toolTips->ShowToolTip(QStringLiteral("Bookmark added: ") + BookmarkFile::displayText(title.simplified()));
            if (m_frmBookmarks)
                m_frmBookmarks->refresh();
        }
        break;
    }
    default:
        internalError();
    }
}

frmBookmarks* frmQuorvel::bookmarksDialog() const
{
    return m_frmBookmarks;
}

void frmQuorvel::EditBookmarks()
{
    if (!m_frmBookmarks) {
        m_frmBookmarks = new frmBookmarks(BookmarkFile::defaultPath(), this);
        // Closing deletes this dialog, while the filters, configuration and links windows are kept
        // for reuse. It is also shown without exec, so the main window stays usable beside it,
        // which is why FaveCommand refreshes it after adding a bookmark.
        m_frmBookmarks->setAttribute(Qt::WA_DeleteOnClose);
        WindowPlacement::centre(m_frmBookmarks);
    }
    m_frmBookmarks->show();
    // Raising and activating bring forward a dialog that is already open behind another window,
    // where show alone would change nothing.
    m_frmBookmarks->raise();
    m_frmBookmarks->activateWindow();
}

void frmQuorvel::HelpCommand(int k)
{
    switch (k) {
    case 1: {
        BusyCursor hourglass;
        m_browser->ShowHistory();
        break;
    }
    case 2:
        ShowLocalPage(LocalPage::help());
        break;
    default:
        internalError();
    }
}

void frmQuorvel::ExitCommand(int k)
{
    // close leads to closeEvent and so to Unload, the same way out as the window's own close
    // button.
    if (k == 1)
        close(); // the unload step ends the program
    else
        internalError();
}
