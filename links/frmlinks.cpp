/*
 * Builds and runs the window that lists links and starts a fetch of them. Its option controls
 * write to the settings store as they change, and FetchPages() reads the options back from there,
 * taking only the rows and the target directory from the window itself. The constructor must
 * create and connect the controls before Load() fills them, since Load() relies on the same
 * handlers as the user's input. Removing and undoing go through m_removed, which works on whole
 * lists of row texts. Done() hides the window and keeps its rows, so it can be shown again as it
 * was left.
 */
#include "frmlinks.h"

#include <exception>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ddeitembox.h"
#include "ddeserver.h"
#include "dialogs.h"
#include "directorylist.h"
#include "drivelist.h"
#include "fetchhandoff.h"
#include "fetchrequest.h"
#include "fetchsettings.h"
#include "fieldwidth.h"
#include "focuschain.h"
#include "frmwritelinks.h"
#include "linkrows.h"
#include "recordset.h"
#include "settingsstore.h"
#include "twips.h"
#include "windowplacement.h"

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
// The links window's size and place in windows.ini.
const QString kPlaceName = QStringLiteral("links");

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

void paintSilver(QWidget* widget)
{
    // The palette is copied and given back with one colour changed, so the widget keeps its other
    // colours. Base is the background behind text and list rows.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, kSilver);
    widget->setPalette(palette);
}

// The platform's fixed-pitch font, so that the captions of short addresses line up.
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    // In a fixed-pitch font four narrow letters are as wide as four wide ones; a difference means
    // the platform handed out a proportional font.
    if (metrics.horizontalAdvance(QStringLiteral("iiii")) != metrics.horizontalAdvance(QStringLiteral("MMMM"))) {
        // Some platforms name no fixed font of their own: ask for one by kind.
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    // Set after the family is settled, so that either font gets the same size.
    font.setPointSizeF(8.25);
    return font;
}


// A typed character other than 0 to 9; keys that type nothing (arrows, Delete, shortcuts
// such as paste) are not characters and pass.
bool isNonDigitCharacter(const QKeyEvent* key)
{
    // Shift is left out of the test on purpose: a shifted key still types a character and has to
    // be looked at, while Ctrl+V or Alt with a letter passes.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Backspace and Enter carry a control character as their text, which is not printable, so they
    // pass as well.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return true;
    }
    return false;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, and only the title is asked for again.
frmLinks::frmLinks(SettingsStore& store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_store(store)
{
    setObjectName(QStringLiteral("frmLinks"));
    setWindowTitle(QStringLiteral("Fetch pages"));
    createControls();
    Load();
}

frmLinks::~frmLinks() = default;

void frmLinks::createControls()
{
    m_lstLinks = new QListWidget(this);
    m_lstLinks->setObjectName(QStringLiteral("lstLinks"));
    m_lstLinks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // All rows share one font and height, which lets the list lay out 100,000 rows at once.
    m_lstLinks->setUniformItemSizes(true);
    m_lstLinks->setFont(fixedPitchFont());
    // At least four lines of text stay visible, or the list's own minimum where that is larger.
    m_lstLinks->setMinimumHeight(qMax(4 * m_lstLinks->fontMetrics().lineSpacing(), m_lstLinks->minimumSizeHint().height()));
    paintSilver(m_lstLinks);
    // Mouse events in a list arrive at its viewport, not at the list, so the filter for the right
    // button and the double-click has to sit there.
    m_lstLinks->viewport()->installEventFilter(this);
    // WidgetShortcut limits Delete and Undo to the time the list itself has the focus; in the text
    // boxes both keys keep their editing meaning.
    auto* remove = new QShortcut(QKeySequence::Delete, m_lstLinks, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &frmLinks::RemoveSelectedLinks);
    auto* undo = new QShortcut(QKeySequence::Undo, m_lstLinks, nullptr, nullptr, Qt::WidgetShortcut);
    connect(undo, &QShortcut::activated, this, &frmLinks::UndoRemove);
    m_lblCount = new QLabel(this);
    m_lblCount->setObjectName(QStringLiteral("lblCount"));

    m_cmdSave = new QPushButton(QStringLiteral("Save Selected Links"), this);
    m_cmdSave->setObjectName(QStringLiteral("Command1"));

    m_chkAdjustImageLinks = new QCheckBox(QStringLiteral("Adjust image links"), this);
    m_chkAdjustImageLinks->setObjectName(QStringLiteral("chkAdjustImageLinks"));
    m_chkLinkPages = new QCheckBox(QStringLiteral("Link fetched pages to each other"), this);
    m_chkLinkPages->setObjectName(QStringLiteral("chkLinkPages"));
    m_chkRequisites = new QCheckBox(QStringLiteral("Store pictures and style sheets"), this);
    m_chkRequisites->setObjectName(QStringLiteral("chkRequisites"));
    m_lblScripts = new QLabel(QStringLiteral("Page scripts:"), this);
    m_cboScripts = new QComboBox(this);
    m_cboScripts->setObjectName(QStringLiteral("cboScripts"));
    // The second text of each entry is what the settings record stores. Load() finds the entry by
    // it and onScriptsChosen() writes it, so a caption can change freely, but these words must
    // stay those FetchRequest knows.
    m_cboScripts->addItem(QStringLiteral("Run them, then keep the page as shown"), QStringLiteral("run"));
    m_cboScripts->addItem(QStringLiteral("Keep them"), QStringLiteral("keep"));
    m_cboScripts->addItem(QStringLiteral("Drop them"), QStringLiteral("drop"));
    // The longest choice shows in the open list; closed, the box is as wide as the options
    // column beside it needs, not as its longest text.
    m_cboScripts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cboScripts->setMinimumContentsLength(14);
    m_cboScripts->setToolTip(QStringLiteral("Run: the page is stored as it stood after its scripts ran in Chromium, "
                                            "without them. Keep: its scripts are stored with it. Drop: stored without them."));
    m_lblScripts->setBuddy(m_cboScripts);
    m_chkWarc = new QCheckBox(QStringLiteral("Keep a web archive (WARC)"), this);
    m_chkWarc->setObjectName(QStringLiteral("chkWarc"));

    m_fraOriginalPage = new QGroupBox(QStringLiteral("Put \"Original Page\" link"), this);
    m_fraOriginalPage->setObjectName(QStringLiteral("fraOriginalPage"));
    m_optOriginalPage[0] = new QRadioButton(QStringLiteral("At top of page"), m_fraOriginalPage);
    m_optOriginalPage[0]->setObjectName(QStringLiteral("optOriginalPage0"));
    m_optOriginalPage[1] = new QRadioButton(QStringLiteral("At bottom of page"), m_fraOriginalPage);
    m_optOriginalPage[1]->setObjectName(QStringLiteral("optOriginalPage1"));
    // The start state, which stays when Load() finds neither 0 nor 1 in the record.
    m_optOriginalPage[1]->setChecked(true);
    auto* originalPage = new QVBoxLayout(m_fraOriginalPage);
    originalPage->setContentsMargins(twipsToPixels(240), twipsToPixels(60), twipsToPixels(240), twipsToPixels(60));
    originalPage->setSpacing(0);
    originalPage->addWidget(m_optOriginalPage[0]);
    originalPage->addWidget(m_optOriginalPage[1]);

    m_cmdRemove = new QPushButton(QStringLiteral("Remove Selected Links"), this);
    m_cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    m_cmdFetch = new QPushButton(QStringLiteral("Fetch Pages"), this);
    m_cmdFetch->setObjectName(QStringLiteral("cmdFetch"));
    // Fetch Pages takes the column's spare height, so Done stays at the bottom.
    m_cmdFetch->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_cmdDone = new QPushButton(QStringLiteral("Done"), this);
    m_cmdDone->setObjectName(QStringLiteral("cmdDone"));

    m_lblLinkTimeout = new QLabel(QStringLiteral("Link timeout:"), this);
    m_txtLinkTimeout = new QLineEdit(this);
    m_txtLinkTimeout->setObjectName(QStringLiteral("txtLinkTimeout"));
    // Four characters admit up to 9999; what lies above the limit in seconds is cut by
    // onLinkTimeoutChanged().
    m_txtLinkTimeout->setMaxLength(4);

    m_lblMaxDLSize = new QLabel(QStringLiteral("Max dload filesize:"), this);
    m_txtMaxDLSize = new QLineEdit(this);
    m_txtMaxDLSize->setObjectName(QStringLiteral("txtMaxDLSize"));
    m_txtMaxDLSize->setMaxLength(8);
    // The label keeps its old words; what the limit does to a larger page is said here.
    const QString cuts = QStringLiteral("Pages larger than this are stored cut at this size, and marked so in the log, "
                                        "the index and the record");
    m_lblMaxDLSize->setToolTip(cuts);
    m_txtMaxDLSize->setToolTip(cuts);
    // The number boxes are as wide as their largest value, no wider.
    for (QLineEdit* box : {m_txtLinkTimeout, m_txtMaxDLSize}) {
        box->resize(twipsToPixels(495), box->sizeHint().height());
        // The sample text is as many eights as the box takes characters: "8888" for the time-out,
        // eight of them for the size.
        FieldWidth::fit(box, QString(box->maxLength(), QLatin1Char('8')));
        box->setFixedWidth(box->width());
    }

    m_lblIndexFileName = new QLabel(QStringLiteral("Index file name"), this);
    m_txtIndexFileName = new QLineEdit(this);
    m_txtIndexFileName->setObjectName(QStringLiteral("txtIndexFileName"));
    m_txtIndexFileName->setMaxLength(255);
    m_txtIndexFileName->setMinimumWidth(2 * twipsToPixels(495));

    for (QLineEdit* box : {m_txtLinkTimeout, m_txtMaxDLSize, m_txtIndexFileName}) {
        paintSilver(box);
        // eventFilter() handles Enter in all three boxes and keeps typed non-digits out of the two
        // number boxes.
        box->installEventFilter(this);
    }

    m_fraDirectory = new QGroupBox(QStringLiteral("Where to put fetched pages"), this);
    m_fraDirectory->setObjectName(QStringLiteral("fraDirectory"));
    m_dir = new DirectoryList(m_fraDirectory);
    m_dir->setObjectName(QStringLiteral("Dir1"));
    m_dir->setMinimumHeight(qMax(4 * m_dir->fontMetrics().lineSpacing(), m_dir->minimumSizeHint().height()));
    paintSilver(m_dir);
    m_drive = new DriveList(m_fraDirectory);
    m_drive->setObjectName(QStringLiteral("Drive1"));
    paintSilver(m_drive);
    // The directory list already has a directory open here. Its signal is connected only further
    // down, so this starting directory is not stored over the user's download directory.
    m_drive->showDriveOf(m_dir->path());
    m_cmdNewFolder = new QPushButton(QStringLiteral("New folder..."), m_fraDirectory);
    m_cmdNewFolder->setObjectName(QStringLiteral("cmdNewFolder"));
    m_cmdNewFolder->setMinimumWidth(twipsToPixels(1455));
    auto* directory = new QVBoxLayout(m_fraDirectory);
    directory->setContentsMargins(twipsToPixels(120), twipsToPixels(120), twipsToPixels(120), twipsToPixels(120));
    directory->setSpacing(twipsToPixels(90));
    directory->addWidget(m_dir, 1);
    directory->addWidget(m_drive);
    directory->addWidget(m_cmdNewFolder, 0, Qt::AlignLeft);

    // The item of the conversation with the fetcher; never shown, so out of the layout.
    m_txtDDE = DdeItemBox::create(this);
    m_txtDDE->setObjectName(QStringLiteral("txtDDE"));
    m_txtDDE->setGeometry(twipsRect(6720, 5040, 615, 285));
    m_txtDDE->hide();

    // Enter belongs to the text boxes and lists; a button takes it only when it has the focus.
    for (QPushButton* button : {m_cmdSave, m_cmdRemove, m_cmdFetch, m_cmdDone, m_cmdNewFolder})
        button->setDefault(false);

    // The list on top takes what the window grows by in height; below it the directory
    // frame takes the spare width, the options and the buttons keep what they need.
    auto* numbers = new QGridLayout;
    numbers->setContentsMargins(0, 0, 0, 0);
    numbers->setHorizontalSpacing(twipsToPixels(90));
    numbers->setVerticalSpacing(twipsToPixels(60));
    numbers->addWidget(m_lblLinkTimeout, 0, 0);
    numbers->addWidget(m_txtLinkTimeout, 0, 1, Qt::AlignLeft);
    numbers->addWidget(m_lblMaxDLSize, 1, 0);
    numbers->addWidget(m_txtMaxDLSize, 1, 1, Qt::AlignLeft);
    numbers->addWidget(m_lblIndexFileName, 2, 0);
    numbers->addWidget(m_txtIndexFileName, 2, 1);
    // The second column takes the spare width, which widens the index file name box; the two
    // number boxes have a fixed width and stay at the left.
    numbers->setColumnStretch(1, 1);

    auto* options = new QVBoxLayout;
    options->setSpacing(0);
    options->addWidget(m_chkAdjustImageLinks);
    options->addWidget(m_chkLinkPages);
    options->addWidget(m_chkRequisites);
    // The label above its choice, so that the longest choice alone sets the column's width.
    options->addSpacing(twipsToPixels(60));
    options->addWidget(m_lblScripts);
    options->addWidget(m_cboScripts);
    options->addWidget(m_chkWarc);
    options->addSpacing(twipsToPixels(105));
    options->addWidget(m_fraOriginalPage);
    options->addSpacing(twipsToPixels(105));
    options->addLayout(numbers);
    // The stretch takes the spare height, so the options stay together at the top.
    options->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(twipsToPixels(105));
    buttons->addWidget(m_cmdSave);
    buttons->addWidget(m_cmdRemove);
    buttons->addWidget(m_cmdFetch, 1);
    buttons->addWidget(m_cmdDone);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(twipsToPixels(225));
    lower->addWidget(m_fraDirectory, 1);
    lower->addLayout(options);
    lower->addLayout(buttons);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(twipsToPixels(45), twipsToPixels(45), twipsToPixels(45), twipsToPixels(45));
    column->setSpacing(twipsToPixels(120));
    column->addWidget(m_lstLinks, 1);
    column->addWidget(m_lblCount);
    column->addLayout(lower);

    // Each call puts its second widget right after its first, so the pairs form one chain and have
    // to run in this order. A new control needs its own link between two neighbours.
    setTabOrder(m_lstLinks, m_cmdSave);
    setTabOrder(m_cmdSave, m_chkAdjustImageLinks);
    setTabOrder(m_chkAdjustImageLinks, m_chkLinkPages);
    setTabOrder(m_chkLinkPages, m_chkRequisites);
    setTabOrder(m_chkRequisites, m_cboScripts);
    setTabOrder(m_cboScripts, m_chkWarc);
    setTabOrder(m_chkWarc, m_optOriginalPage[0]);
    setTabOrder(m_optOriginalPage[0], m_optOriginalPage[1]);
    setTabOrder(m_optOriginalPage[1], m_cmdRemove);
    setTabOrder(m_cmdRemove, m_cmdFetch);
    setTabOrder(m_cmdFetch, m_cmdDone);
    setTabOrder(m_cmdDone, m_txtLinkTimeout);
    setTabOrder(m_txtLinkTimeout, m_txtMaxDLSize);
    setTabOrder(m_txtMaxDLSize, m_txtIndexFileName);
    setTabOrder(m_txtIndexFileName, m_dir);
    setTabOrder(m_dir, m_drive);
    setTabOrder(m_drive, m_cmdNewFolder);

    connect(m_cmdSave, &QPushButton::clicked, this, &frmLinks::SaveSelectedLinks);
    connect(m_cmdRemove, &QPushButton::clicked, this, &frmLinks::RemoveSelectedLinks);
    connect(m_cmdFetch, &QPushButton::clicked, this, &frmLinks::FetchPages);
    connect(m_cmdDone, &QPushButton::clicked, this, &frmLinks::Done);
    // clicked() comes from a click and not from setChecked(), which is why Load() calls these
    // handlers itself after it ticks a box.
    connect(m_chkAdjustImageLinks, &QCheckBox::clicked, this, &frmLinks::onAdjustImageLinksClicked);
    connect(m_chkLinkPages, &QCheckBox::clicked, this, &frmLinks::onLinkPagesClicked);
    connect(m_chkRequisites, &QCheckBox::clicked, this, &frmLinks::onRequisitesClicked);
    // Only the user's choice is stored: the default shown for "" stays the default.
    connect(m_cboScripts, &QComboBox::activated, this, &frmLinks::onScriptsChosen);
    connect(m_chkWarc, &QCheckBox::clicked, this, &frmLinks::onWarcClicked);
    for (int index = 0; index < 2; ++index)
        connect(m_optOriginalPage[index], &QRadioButton::clicked, this, [this, index] { onOriginalPageClicked(index); });
    // textChanged() also comes from setText(), unlike textEdited(), so the texts Load() puts in
    // pass through the same limits and are written back.
    connect(m_txtLinkTimeout, &QLineEdit::textChanged, this, &frmLinks::onLinkTimeoutChanged);
    connect(m_txtMaxDLSize, &QLineEdit::textChanged, this, &frmLinks::onMaxDLSizeChanged);
    connect(m_txtIndexFileName, &QLineEdit::textChanged, this, &frmLinks::onIndexFileNameChanged);
    connect(m_dir, &DirectoryList::pathChanged, this, &frmLinks::onDirectoryOpened);
    connect(m_drive, &DriveList::driveChosen, this, &frmLinks::onDriveChosen);
    connect(m_cmdNewFolder, &QPushButton::clicked, this, &frmLinks::onNewFolder);

    // Gives the count label its text before the layout is asked for its minimum size below.
    showCount();

    // The design's 9450 x 6075 twips is the least the window takes, unless its text needs more.
    setMinimumSize(minimumSizeHint().expandedTo(designSize()));
    resize(minimumSize());
}

// The size in pixels at the current scale. It serves both as the lower bound of the window and as
// the size handed to the first placement.
QSize frmLinks::designSize()
{
    return {twipsToPixels(9450), twipsToPixels(6075)};
}

// Each field has its own try block, so one that cannot be read leaves its control in its start
// state and the others still load.
void frmLinks::Load()
{
    // The values written back here are the stored ones: a failing write loses nothing.
    m_loading = true;
    RecordSet& settings = m_store.settings();
    try {
        const QString downloadDir = settings.Text(ConfigField::DownloadDir);
        // A path that cannot be opened leaves the list where it was, and the empty path then opens
        // the current working directory. When the open directory changes, onDirectoryOpened() runs
        // from here, moves the drive list along and stores the path.
        if (!m_dir->setPath(downloadDir)) {
            Dialogs::message(QStringLiteral("Download directory ") + downloadDir + QStringLiteral(" is invalid"));
            m_dir->setPath(QString());
        }
    } catch (const std::exception&) {
    }
    try {
        m_txtLinkTimeout->setText(settings.Text(ConfigField::LinkTimeout));
    } catch (const std::exception&) {
    }
    try {
        const QVariant stored = settings.Value(ConfigField::OriginalPage);
        bool isNumber = false;
        const int index = stored.toInt(&isNumber);
        // Only these two values may index the pair of radio buttons; text that is no number or any
        // other number is passed over.
        if (isNumber && (index == 0 || index == 1)) {
            m_optOriginalPage[index]->setChecked(true);
            onOriginalPageClicked(index);
        }
    } catch (const std::exception&) {
    }
    try {
        m_txtMaxDLSize->setText(settings.Text(ConfigField::MaxDLFilesize));
    } catch (const std::exception&) {
    }
    try {
        // The box starts unticked, so only a stored true needs any action. The same holds for the
        // other tick boxes below.
        if (settings.Flag(ConfigField::AdjustImageLinks)) {
            m_chkAdjustImageLinks->setChecked(true);
            onAdjustImageLinksClicked();
        }
    } catch (const std::exception&) {
    }
    try {
        if (settings.Flag(ConfigField::LinkPages)) {
            m_chkLinkPages->setChecked(true);
            onLinkPagesClicked();
        }
    } catch (const std::exception&) {
    }
    try {
        if (settings.Flag(ConfigField::Requisites)) {
            m_chkRequisites->setChecked(true);
            onRequisitesClicked();
        }
    } catch (const std::exception&) {
    }
    try {
        // findData() gives -1 for a word the box does not have; the first entry is then shown
        // instead of an empty box.
        m_cboScripts->setCurrentIndex(qMax(0, m_cboScripts->findData(FetchSettings::scripts(settings))));
    } catch (const std::exception&) {
    }
    try {
        if (SettingsStore::addedFlag(settings, ConfigField::Warc)) {
            m_chkWarc->setChecked(true);
            onWarcClicked();
        }
    } catch (const std::exception&) {
    }
    try {
        m_txtIndexFileName->setText(settings.Text(ConfigField::IndexFileName));
    } catch (const std::exception&) {
    }
    // From here on store() reports a failed write to the user.
    m_loading = false;
    // Where the user left it, else the main window's first-size rule, centred.
    if (!WindowPlacement::restore(this, kPlaceName))
        WindowPlacement::placeFirst(this, designSize());
}

// Writes one field as an edit of its own. No std::exception leaves this function, so the signal
// handlers that call it need no try block; the price is that a caller cannot tell whether the
// write succeeded.
void frmLinks::store(const QString& field, const QVariant& value)
{
    RecordSet& settings = m_store.settings();
    try {
        settings.Edit();
        settings.SetValue(field, value);
        settings.Update();
    } catch (const std::exception& error) {
        try {
            // Ends the edit that failed, so the next store() does not start inside it. An
            // exception from the cancelling itself is swallowed, so the message shows the first
            // error, the one that matters.
            settings.CancelUpdate();
        } catch (const std::exception&) {
        }
        if (!m_loading)
            Dialogs::message(QStringLiteral("Cannot store ") + field + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void frmLinks::clearRows()
{
    m_lstLinks->clear();
    // The removed rows belonged to the list just emptied, so they must not come back through Undo.
    m_removed.clear();
    showCount();
}

void frmLinks::setRows(const QStringList& rows)
{
    // With updates off the view is not repainted between the emptying and the filling.
    m_lstLinks->setUpdatesEnabled(false);
    m_lstLinks->clear();
    m_lstLinks->addItems(rows);
    m_lstLinks->setUpdatesEnabled(true);
    m_removed.clear(); // a new list: what was removed from the earlier one is not put back
    showCount();
}

void frmLinks::scrollToTop()
{
    m_lstLinks->scrollToTop();
}

int frmLinks::rowCount() const
{
    return m_lstLinks->count();
}

QStringList frmLinks::rows() const
{
    QStringList all;
    all.reserve(m_lstLinks->count());
    for (int i = 0; i < m_lstLinks->count(); ++i)
        all.append(m_lstLinks->item(i)->text());
    return all;
}

QStringList frmLinks::selectedRows() const
{
    // Selected indexes come in no promised order. One flag per row, read back from the top, gives
    // the rows in list order and takes a single pass even with everything selected in a long list.
    std::vector<bool> selected(size_t(m_lstLinks->count()), false);
    const QModelIndexList indexes = m_lstLinks->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes)
        selected[size_t(index.row())] = true;
    QStringList chosen;
    for (int i = 0; i < m_lstLinks->count(); ++i) {
        if (selected[size_t(i)])
            chosen.append(m_lstLinks->item(i)->text());
    }
    return chosen;
}

// Gives the same rows as rows(), in the same order, but each reduced by LinkRowAddress().
QStringList frmLinks::rowAddresses() const
{
    QStringList addresses;
    addresses.reserve(m_lstLinks->count());
    for (int i = 0; i < m_lstLinks->count(); ++i)
        addresses.append(LinkRowAddress(m_lstLinks->item(i)->text()));
    return addresses;
}

QString frmLinks::selectedDirectory() const
{
    return m_dir->selectedDirectory();
}

// Names the widget that Done() gives the focus to once this window is hidden; with null the focus
// is left alone.
void frmLinks::setReturnFocus(QWidget* widget)
{
    m_returnFocus = widget;
}

void frmLinks::SaveSelectedLinks()
{
    const QStringList chosen = selectedRows();
    if (chosen.isEmpty()) {
        Dialogs::message(QStringLiteral("No links selected"));
        m_lstLinks->setFocus();
        return;
    }
    // Made at the first use and kept for later ones, so directory and links have to be set anew
    // before each exec().
    if (!m_writeLinks) {
        m_writeLinks = new frmWriteLinks(this);
        m_writeLinks->setReturnFocus(m_lstLinks);
    }
    m_writeLinks->setLinks(selectedDirectory(), chosen);
    m_writeLinks->setModal(true);
    m_writeLinks->exec();
}

// Reached from the button, from Delete and from the right mouse button. The flags and rows() share
// their index, and m_removed.remove() gives back the list to show next.
void frmLinks::RemoveSelectedLinks()
{
    const int count = m_lstLinks->count();
    std::vector<bool> selected(size_t(count), false);
    const QModelIndexList indexes = m_lstLinks->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes)
        selected[size_t(index.row())] = true;

    // An empty selection never reaches m_removed, so it cannot become a step that Undo would have
    // to take back.
    if (indexes.isEmpty())
        Dialogs::message(QStringLiteral("No links selected"));
    else
        showRows(m_removed.remove(rows(), selected)); // one rebuild instead of a removal per row
    // Back to the list, also after a click on the button, because Delete and Undo work only while
    // the list has the focus.
    m_lstLinks->setFocus();
}

// Works on the rows as they are now and shows what m_removed.undo() makes of them; with nothing to
// undo only the focus moves.
void frmLinks::UndoRemove()
{
    if (m_removed.canUndo())
        showRows(m_removed.undo(rows()));
    m_lstLinks->setFocus();
}

// Replaces the rows after a removal or its undoing. Unlike setRows() it leaves m_removed alone, as
// clearing it here would end Undo after one use. The items are new, so no selection survives.
void frmLinks::showRows(const QStringList& rows)
{
    // Read before the list is emptied, so that the user's place can be asked for again once the
    // rows are in.
    const int scrolled = m_lstLinks->verticalScrollBar()->value();
    m_lstLinks->setUpdatesEnabled(false);
    m_lstLinks->clear();
    m_lstLinks->addItems(rows);
    m_lstLinks->setUpdatesEnabled(true);
    m_lstLinks->verticalScrollBar()->setValue(scrolled);
    showCount();
}

QString frmLinks::countText() const
{
    return m_lblCount->text();
}

// Has to be called after every change of the rows, since nothing ties the label to the list. Gives
// "0 links", "1 link" and "1,200 links", grouped in the English way whatever the system's locale.
void frmLinks::showCount()
{
    const int count = m_lstLinks->count();
    m_lblCount->setText(count == 1 ? QStringLiteral("1 link") : QLocale(QLocale::English).toString(count) + QStringLiteral(" links"));
}

// Keeps the functions and does not call them: FetchPages() asks for title and address when a job
// starts, so it gets those of that moment. Whatever they capture must live as long as they are set
// here.
void frmLinks::setCurrentPage(std::function<QString()> title, std::function<QString()> url)
{
    m_pageTitle = std::move(title);
    m_pageUrl = std::move(url);
}

void frmLinks::FetchPages()
{
    // One server is made at the first fetch and serves every later one. Its accessors read and
    // write the hidden text box, so the box must not be removed although it is never seen.
    if (!m_dde) {
        // The hidden box txtDDE is the conversation's item.
        m_dde = new DdeServer(this);
        m_dde->setItemAccessors([this] { return m_txtDDE->text(); },
                                [this](const QString& text) { m_txtDDE->setText(text); });
    }
    const qint64 pages = rowCount();
    // 1,000 pages start without a question, 1,001 ask first, with No as the default answer. The
    // question is left out while the button is disabled.
    if (pages > FetchSettings::kAskAbovePages && m_cmdFetch->isEnabled()
        && !Dialogs::askYesNo(FetchSettings::bigJobQuestion(pages, FetchRequest::kPagePauseSeconds), QString(), Dialogs::Answer::No)) {
        m_lstLinks->setFocus();
        return;
    }
    FetchHandoff::Job job;
    // These values come from the store, not from the controls, which works because each control's
    // handler has already written its value. If a read throws, the job ends here before anything
    // is started.
    try {
        job.options = FetchSettings::read(m_store.settings());
        job.fetcherProgram = m_store.settings().Text(ConfigField::FetcherProgram);
        job.chromium = FetchSettings::chromium(m_store.settings());
    } catch (const std::exception& error) {
        Dialogs::message(QStringLiteral("Cannot read the settings: ") + QString::fromUtf8(error.what()));
        return;
    }
    // This is the highlighted entry, which can differ from the open directory: a single click
    // highlights a subdirectory without opening it, and only an opened one is stored as the
    // download directory.
    job.directory = selectedDirectory();
    job.rows = rows();
    job.programDir = QCoreApplication::applicationDirPath();
    job.currentDir = QDir::currentPath();
    // Calling an empty std::function would throw, so a window without a current page sends empty
    // texts.
    job.pageTitle = m_pageTitle ? m_pageTitle() : QString();
    job.pageUrl = m_pageUrl ? m_pageUrl() : QString();
    // The rectangle includes the window's frame and is in screen coordinates.
    job.asking = frameGeometry();

    FetchHandoff handoff(m_dde);
    // Both callbacks capture this window and belong to the local handoff object, so they do not
    // outlive this call.
    handoff.storeFetcherProgram = [this](const QString& path) { store(ConfigField::FetcherProgram, path); };
    handoff.setCommandsEnabled = [this](bool enabled) {
        // Disabling the button also turns off the double-click in the list, because eventFilter()
        // looks at the same state.
        m_cmdFetch->setEnabled(enabled);
        m_cmdDone->setEnabled(enabled);
    };
    // Without links the user is sent back to the list; after a job, or an attempt at one, Done is
    // the likely next step and gets the focus. Any other result leaves the focus where it is.
    switch (handoff.run(job)) {
    case FetchHandoff::Result::NoLinks:
        m_lstLinks->setFocus();
        break;
    case FetchHandoff::Result::NoStart:
    case FetchHandoff::Result::NoDone:
    case FetchHandoff::Result::Done:
        m_cmdDone->setFocus();
        break;
    default:
        break;
    }
}

void frmLinks::Done()
{
    // Saved before hide(), while the window still stands where the user put it.
    WindowPlacement::save(this, kPlaceName);
    // The focus is put on the list before hiding, so the next showing starts there; the window is
    // not destroyed in between.
    m_lstLinks->setFocus();
    hide();
    if (m_returnFocus)
        m_returnFocus->setFocus();
}

// Runs for every change of the open directory, whether by the list, the drive list, a new folder
// or Load(). showDriveOf() does not emit driveChosen, so this cannot call back into
// onDriveChosen().
void frmLinks::onDirectoryOpened(const QString& path)
{
    m_drive->showDriveOf(path);
    store(ConfigField::DownloadDir, path);
}

void frmLinks::onNewFolder()
{
    const QString name = Dialogs::askText(this, QStringLiteral("Name of the new folder in ") + m_dir->selectedDirectory() + QLatin1Char(':'),
                                          QStringLiteral("New folder"));
    // A null name ends this without a message, while an empty one goes on to createFolder(), which
    // refuses it with a reason.
    if (name.isNull())
        return;
    QString error;
    // On success there is nothing more to do: the new folder is opened, and pathChanged brings
    // onDirectoryOpened() to store it.
    if (!m_dir->createFolder(name, &error))
        Dialogs::message(error);
}

void frmLinks::onDriveChosen(const QString& root)
{
    if (!m_dir->setPath(root)) {
        Dialogs::message(QStringLiteral("Directory ") + root + QStringLiteral(" cannot be read"));
        // The drive list already shows the new choice, but the old directory is still open; this
        // puts the two in step again.
        m_drive->showDriveOf(m_dir->path());
    }
}

void frmLinks::onAdjustImageLinksClicked()
{
    store(ConfigField::AdjustImageLinks, m_chkAdjustImageLinks->isChecked());
}

void frmLinks::onLinkPagesClicked()
{
    store(ConfigField::LinkPages, m_chkLinkPages->isChecked());
}

void frmLinks::onRequisitesClicked()
{
    store(ConfigField::Requisites, m_chkRequisites->isChecked());
}

void frmLinks::onScriptsChosen(int index)
{
    // Stores the entry's data word, such as "keep", and not the caption the user sees.
    store(ConfigField::Scripts, m_cboScripts->itemData(index).toString());
}

void frmLinks::onWarcClicked()
{
    store(ConfigField::Warc, m_chkWarc->isChecked());
}

void frmLinks::onOriginalPageClicked(int index)
{
    // 0 is the top of the page and 1 the bottom, the order in which the radio buttons were made;
    // Load() reads the number back as the same index.
    store(ConfigField::OriginalPage, index);
}

void frmLinks::onLinkTimeoutChanged()
{
    // Typing a fourth digit that makes "9999" turns the box to "3600"; "3600" itself and an empty
    // box stay as they are.
    const QString limited = FetchSettings::limitedLinkTimeout(m_txtLinkTimeout->text());
    if (limited != m_txtLinkTimeout->text()) {
        // Without the blocker setText() would run this handler again inside itself and the value
        // would be stored twice.
        const QSignalBlocker blocker(m_txtLinkTimeout);
        m_txtLinkTimeout->setText(limited);
    }
    // Runs at every keystroke, so typing "360" stores "3", "36" and "360" in turn.
    store(ConfigField::LinkTimeout, m_txtLinkTimeout->text());
}

void frmLinks::onMaxDLSizeChanged()
{
    // The same steps as for the time-out, with the size limit in bytes.
    const QString limited = FetchSettings::limitedMaxDownloadSize(m_txtMaxDLSize->text());
    if (limited != m_txtMaxDLSize->text()) {
        const QSignalBlocker blocker(m_txtMaxDLSize);
        m_txtMaxDLSize->setText(limited);
    }
    store(ConfigField::MaxDLFilesize, m_txtMaxDLSize->text());
}

void frmLinks::onIndexFileNameChanged()
{
    store(ConfigField::IndexFileName, m_txtIndexFileName->text());
}

// Returning true keeps the event from the widget it was meant for; whatever is not handled goes on
// to QDialog. The casts rely on the event type having been tested first.
bool frmLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lstLinks->viewport()) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // The right button removes what is selected; it does not select.
            RemoveSelectedLinks();
            // Passed on, the press would let the list change its selection after the rows are
            // already gone.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && m_cmdFetch->isEnabled()) {
            // The whole list is fetched, not just the row that was double-clicked. While the
            // button is disabled the double-click goes to the list as usual.
            FetchPages();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress
               && (watched == m_txtLinkTimeout || watched == m_txtMaxDLSize || watched == m_txtIndexFileName)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FocusChain::isEnter(key)) {
            // Enter is used up here, so the dialog does not take it for a press of one of its
            // buttons.
            FocusChain::moveToNext(static_cast<QWidget*>(watched));
            return true;
        }
        // The index file name may hold any character. Only typed characters are stopped: pasted
        // letters get through, and the limits then go by the leading digits alone.
        if (watched != m_txtIndexFileName && isNonDigitCharacter(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A spontaneous event comes from the window system, such as a close key of the desktop, and is
// refused. A close() from the program goes through, but without Done() and so without saving the
// window's place.
void frmLinks::closeEvent(QCloseEvent* event)
{
    // The window has no close box: Done is its way out.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);   // QDialog's would ask reject(), which keeps it open
}

// Escape is Done.
void frmLinks::reject()
{
    // QDialog's own reject() is not called, so Escape also saves the place and hands the focus
    // back.
    Done();
}
