#include "frmlinks.h"

#include <exception>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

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

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

void paintSilver(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, kSilver);
    widget->setPalette(palette);
}

// The design's widths were measured for a smaller font: a caption never gets less than it needs.
void fitCaption(QWidget* widget)
{
    widget->resize(qMax(widget->width(), widget->sizeHint().width()), widget->height());
}

void fitHeight(QWidget* widget)
{
    widget->resize(widget->width(), qMax(widget->height(), widget->sizeHint().height()));
}

// The platform's fixed-pitch font, so that the captions of short addresses line up.
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(QStringLiteral("iiii")) != metrics.horizontalAdvance(QStringLiteral("MMMM"))) {
        // Some platforms name no fixed font of their own: ask for one by kind.
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    font.setPointSizeF(8.25);
    return font;
}


// A typed character other than 0 to 9; keys that type nothing (arrows, Delete, shortcuts
// such as paste) are not characters and pass.
bool isNonDigitCharacter(const QKeyEvent* key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return true;
    }
    return false;
}

} // namespace

frmLinks::frmLinks(SettingsStore& store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_store(store)
{
    setObjectName(QStringLiteral("frmLinks"));
    setWindowTitle(QStringLiteral("Fetch pages"));
    createControls();
    fitCaptions();
    Load();
}

frmLinks::~frmLinks() = default;

void frmLinks::createControls()
{
    m_lstLinks = new QListWidget(this);
    m_lstLinks->setObjectName(QStringLiteral("lstLinks"));
    m_lstLinks->setGeometry(twipsRect(0, 0, 9375, 3210));
    m_lstLinks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // All rows share one font and height, which lets the list lay out 100,000 rows at once.
    m_lstLinks->setUniformItemSizes(true);
    m_lstLinks->setFont(fixedPitchFont());
    paintSilver(m_lstLinks);
    m_lstLinks->viewport()->installEventFilter(this);

    m_cmdSave = new QPushButton(QStringLiteral("Save Selected Links"), this);
    m_cmdSave->setObjectName(QStringLiteral("Command1"));
    m_cmdSave->setGeometry(twipsRect(7440, 3360, 1935, 375));

    m_chkAdjustImageLinks = new QCheckBox(QStringLiteral("Adjust image links"), this);
    m_chkAdjustImageLinks->setObjectName(QStringLiteral("chkAdjustImageLinks"));
    m_chkAdjustImageLinks->setGeometry(twipsRect(4200, 3360, 1575, 255));
    // The options column below it moved down by this box's height, the window grew by as much.
    m_chkLinkPages = new QCheckBox(QStringLiteral("Link fetched pages to each other"), this);
    m_chkLinkPages->setObjectName(QStringLiteral("chkLinkPages"));
    m_chkLinkPages->setGeometry(twipsRect(4200, 3615, 2535, 255));

    m_fraOriginalPage = new QGroupBox(QStringLiteral("Put \"Original Page\" link"), this);
    m_fraOriginalPage->setObjectName(QStringLiteral("fraOriginalPage"));
    m_fraOriginalPage->setGeometry(twipsRect(4200, 3975, 2055, 855));
    m_optOriginalPage[0] = new QRadioButton(QStringLiteral("At top of page"), m_fraOriginalPage);
    m_optOriginalPage[0]->setObjectName(QStringLiteral("optOriginalPage0"));
    m_optOriginalPage[0]->setGeometry(twipsRect(240, 240, 1335, 255));
    m_optOriginalPage[1] = new QRadioButton(QStringLiteral("At bottom of page"), m_fraOriginalPage);
    m_optOriginalPage[1]->setObjectName(QStringLiteral("optOriginalPage1"));
    m_optOriginalPage[1]->setGeometry(twipsRect(240, 480, 1575, 255));
    m_optOriginalPage[1]->setChecked(true);

    m_cmdRemove = new QPushButton(QStringLiteral("Remove Selected Links"), this);
    m_cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    m_cmdRemove->setGeometry(twipsRect(7440, 3840, 1935, 375));
    m_cmdFetch = new QPushButton(QStringLiteral("Fetch Pages"), this);
    m_cmdFetch->setObjectName(QStringLiteral("cmdFetch"));
    // Fetch Pages takes the height the window grew by, so Done stays at the bottom.
    m_cmdFetch->setGeometry(twipsRect(7440, 4320, 1935, 1230));
    m_cmdDone = new QPushButton(QStringLiteral("Done"), this);
    m_cmdDone->setObjectName(QStringLiteral("cmdDone"));
    m_cmdDone->setGeometry(twipsRect(7440, 5655, 1935, 375));

    m_lblLinkTimeout = new QLabel(QStringLiteral("Link timeout:"), this);
    m_lblLinkTimeout->setGeometry(twipsRect(4200, 4935, 975, 255));
    m_txtLinkTimeout = new QLineEdit(this);
    m_txtLinkTimeout->setObjectName(QStringLiteral("txtLinkTimeout"));
    m_txtLinkTimeout->setGeometry(twipsRect(5520, 4935, 495, 285));
    m_txtLinkTimeout->setMaxLength(4);

    m_lblMaxDLSize = new QLabel(QStringLiteral("Max dload filesize:"), this);
    m_lblMaxDLSize->setGeometry(twipsRect(4200, 5295, 1335, 255));
    m_txtMaxDLSize = new QLineEdit(this);
    m_txtMaxDLSize->setObjectName(QStringLiteral("txtMaxDLSize"));
    m_txtMaxDLSize->setGeometry(twipsRect(5520, 5295, 855, 285));
    m_txtMaxDLSize->setMaxLength(8);
    FieldWidth::fit(m_txtLinkTimeout, QString(m_txtLinkTimeout->maxLength(), QLatin1Char('8')));
    FieldWidth::fit(m_txtMaxDLSize, QString(m_txtMaxDLSize->maxLength(), QLatin1Char('8')));

    m_lblIndexFileName = new QLabel(QStringLiteral("Index file name"), this);
    m_lblIndexFileName->setGeometry(twipsRect(4200, 5655, 1095, 255));
    m_txtIndexFileName = new QLineEdit(this);
    m_txtIndexFileName->setObjectName(QStringLiteral("txtIndexFileName"));
    m_txtIndexFileName->setGeometry(twipsRect(5520, 5655, 1695, 285));
    m_txtIndexFileName->setMaxLength(255);

    for (QLineEdit* box : {m_txtLinkTimeout, m_txtMaxDLSize, m_txtIndexFileName}) {
        paintSilver(box);
        box->installEventFilter(this);
    }

    m_fraDirectory = new QGroupBox(QStringLiteral("Where to put fetched pages"), this);
    m_fraDirectory->setObjectName(QStringLiteral("fraDirectory"));
    // Down to the window's bottom edge, like Done; its directory list takes the extra height.
    m_fraDirectory->setGeometry(twipsRect(0, 3240, 3975, 2790));
    m_dir = new DirectoryList(m_fraDirectory);
    m_dir->setObjectName(QStringLiteral("Dir1"));
    m_dir->setGeometry(twipsRect(120, 360, 3735, 1410));
    paintSilver(m_dir);
    m_drive = new DriveList(m_fraDirectory);
    m_drive->setObjectName(QStringLiteral("Drive1"));
    m_drive->setGeometry(twipsRect(120, 1935, 3735, 315));
    paintSilver(m_drive);
    m_drive->showDriveOf(m_dir->path());
    m_cmdNewFolder = new QPushButton(QStringLiteral("New folder..."), m_fraDirectory);
    m_cmdNewFolder->setObjectName(QStringLiteral("cmdNewFolder"));
    m_cmdNewFolder->setGeometry(twipsRect(120, 2325, 1455, 375));
    m_cmdNewFolder->resize(qMax(m_cmdNewFolder->width(), m_cmdNewFolder->sizeHint().width()), m_cmdNewFolder->height());

    // The item of the conversation with the fetcher; never shown.
    m_txtDDE = DdeItemBox::create(this);
    m_txtDDE->setObjectName(QStringLiteral("txtDDE"));
    m_txtDDE->setGeometry(twipsRect(6720, 5040, 615, 285));
    m_txtDDE->hide();

    // Enter belongs to the text boxes and lists; a button takes it only when it has the focus.
    for (QPushButton* button : {m_cmdSave, m_cmdRemove, m_cmdFetch, m_cmdDone, m_cmdNewFolder})
        button->setDefault(false);

    setTabOrder(m_lstLinks, m_cmdSave);
    setTabOrder(m_cmdSave, m_chkAdjustImageLinks);
    setTabOrder(m_chkAdjustImageLinks, m_chkLinkPages);
    setTabOrder(m_chkLinkPages, m_optOriginalPage[0]);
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
    connect(m_chkAdjustImageLinks, &QCheckBox::clicked, this, &frmLinks::onAdjustImageLinksClicked);
    connect(m_chkLinkPages, &QCheckBox::clicked, this, &frmLinks::onLinkPagesClicked);
    for (int index = 0; index < 2; ++index)
        connect(m_optOriginalPage[index], &QRadioButton::clicked, this, [this, index] { onOriginalPageClicked(index); });
    connect(m_txtLinkTimeout, &QLineEdit::textChanged, this, &frmLinks::onLinkTimeoutChanged);
    connect(m_txtMaxDLSize, &QLineEdit::textChanged, this, &frmLinks::onMaxDLSizeChanged);
    connect(m_txtIndexFileName, &QLineEdit::textChanged, this, &frmLinks::onIndexFileNameChanged);
    connect(m_dir, &DirectoryList::pathChanged, this, &frmLinks::onDirectoryOpened);
    connect(m_drive, &DriveList::driveChosen, this, &frmLinks::onDriveChosen);
    connect(m_cmdNewFolder, &QPushButton::clicked, this, &frmLinks::onNewFolder);

    setFixedSize(twipsToPixels(9450), twipsToPixels(6075));
}

void frmLinks::fitCaptions()
{
    for (QWidget* caption : {static_cast<QWidget*>(m_chkAdjustImageLinks), static_cast<QWidget*>(m_chkLinkPages),
                             static_cast<QWidget*>(m_optOriginalPage[0]),
                             static_cast<QWidget*>(m_optOriginalPage[1]), static_cast<QWidget*>(m_lblLinkTimeout),
                             static_cast<QWidget*>(m_lblMaxDLSize), static_cast<QWidget*>(m_lblIndexFileName)})
        fitCaption(caption);
    const int optionsRight = qMax(m_optOriginalPage[0]->geometry().right(), m_optOriginalPage[1]->geometry().right());
    m_fraOriginalPage->resize(qMax(m_fraOriginalPage->width(), optionsRight + 1 + twipsToPixels(240)),
                              m_fraOriginalPage->height());

    // Buttons keep their right edge and grow to the left when their caption needs it.
    for (QPushButton* button : {m_cmdSave, m_cmdRemove, m_cmdFetch, m_cmdDone}) {
        const int width = qMax(button->width(), button->sizeHint().width());
        const int right = button->geometry().right();
        button->setGeometry(right + 1 - width, button->y(), width, button->height());
    }
    const int buttonsLeft = qMin(m_cmdSave->x(), m_cmdRemove->x());

    // The options column keeps clear of the buttons: when a caption would reach them (the
    // link pages one does in common desktop fonts), the column moves left and the directory
    // frame gives up that width, down to half of it.
    int captionsRight = 0;
    for (QWidget* caption : {static_cast<QWidget*>(m_chkAdjustImageLinks), static_cast<QWidget*>(m_chkLinkPages),
                             static_cast<QWidget*>(m_fraOriginalPage)})
        captionsRight = qMax(captionsRight, caption->geometry().right() + 1);
    const int shift = qBound(0, captionsRight - (buttonsLeft - 6), m_fraDirectory->width() / 2);
    if (shift > 0) {
        for (QWidget* option : {static_cast<QWidget*>(m_chkAdjustImageLinks), static_cast<QWidget*>(m_chkLinkPages),
                                static_cast<QWidget*>(m_fraOriginalPage), static_cast<QWidget*>(m_lblLinkTimeout),
                                static_cast<QWidget*>(m_txtLinkTimeout), static_cast<QWidget*>(m_lblMaxDLSize),
                                static_cast<QWidget*>(m_txtMaxDLSize), static_cast<QWidget*>(m_lblIndexFileName),
                                static_cast<QWidget*>(m_txtIndexFileName)})
            option->move(option->x() - shift, option->y());
        for (QWidget* wide : {static_cast<QWidget*>(m_fraDirectory), static_cast<QWidget*>(m_dir),
                              static_cast<QWidget*>(m_drive)})
            wide->resize(wide->width() - shift, wide->height());
    }

    // The three boxes share one column right of the widest label.
    int labelsRight = 0;
    for (QLabel* label : {m_lblLinkTimeout, m_lblMaxDLSize, m_lblIndexFileName})
        labelsRight = qMax(labelsRight, label->geometry().right() + 1);
    const int column = qMax(m_txtLinkTimeout->x(), labelsRight + 4);
    for (QLineEdit* box : {m_txtLinkTimeout, m_txtMaxDLSize, m_txtIndexFileName}) {
        int width = box->width();
        if (box == m_txtIndexFileName)
            width = qMax(2 * twipsToPixels(495), qMin(width, buttonsLeft - 6 - column));
        box->setGeometry(column, box->y(), width, box->height());
        fitHeight(box);
    }
    fitHeight(m_drive);
}

void frmLinks::Load()
{
    // The values written back here are the stored ones: a failing write loses nothing.
    m_loading = true;
    RecordSet& settings = m_store.settings();
    try {
        const QString downloadDir = settings.Text(ConfigField::DownloadDir);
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
        m_txtIndexFileName->setText(settings.Text(ConfigField::IndexFileName));
    } catch (const std::exception&) {
    }
    m_loading = false;
    WindowPlacement::centre(this);
}

void frmLinks::store(const QString& field, const QVariant& value)
{
    RecordSet& settings = m_store.settings();
    try {
        settings.Edit();
        settings.SetValue(field, value);
        settings.Update();
    } catch (const std::exception& error) {
        try {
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
}

void frmLinks::setRows(const QStringList& rows)
{
    m_lstLinks->setUpdatesEnabled(false);
    m_lstLinks->clear();
    m_lstLinks->addItems(rows);
    m_lstLinks->setUpdatesEnabled(true);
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
    if (!m_writeLinks) {
        m_writeLinks = new frmWriteLinks(this);
        m_writeLinks->setReturnFocus(m_lstLinks);
    }
    m_writeLinks->setLinks(selectedDirectory(), chosen);
    m_writeLinks->setModal(true);
    m_writeLinks->exec();
}

void frmLinks::RemoveSelectedLinks()
{
    const int count = m_lstLinks->count();
    std::vector<bool> selected(size_t(count), false);
    const QModelIndexList indexes = m_lstLinks->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes)
        selected[size_t(index.row())] = true;

    if (indexes.isEmpty()) {
        Dialogs::message(QStringLiteral("No links selected"));
    } else {
        // One rebuild instead of a removal per row, which would move the rows below each time.
        QStringList kept;
        kept.reserve(count - int(indexes.size()));
        for (int i = 0; i < count; ++i) {
            if (!selected[size_t(i)])
                kept.append(m_lstLinks->item(i)->text());
        }
        const int scrolled = m_lstLinks->verticalScrollBar()->value();
        setRows(kept);
        m_lstLinks->verticalScrollBar()->setValue(scrolled);
    }
    m_lstLinks->setFocus();
}

void frmLinks::setCurrentPage(std::function<QString()> title, std::function<QString()> url)
{
    m_pageTitle = std::move(title);
    m_pageUrl = std::move(url);
}

void frmLinks::FetchPages()
{
    if (!m_dde) {
        // The hidden box txtDDE is the conversation's item.
        m_dde = new DdeServer(this);
        m_dde->setItemAccessors([this] { return m_txtDDE->text(); },
                                [this](const QString& text) { m_txtDDE->setText(text); });
    }
    FetchHandoff::Job job;
    try {
        job.options = FetchSettings::read(m_store.settings());
        job.fetcherProgram = m_store.settings().Text(ConfigField::FetcherProgram);
    } catch (const std::exception& error) {
        Dialogs::message(QStringLiteral("Cannot read the settings: ") + QString::fromUtf8(error.what()));
        return;
    }
    job.directory = selectedDirectory();
    job.rows = rows();
    job.programDir = QCoreApplication::applicationDirPath();
    job.currentDir = QDir::currentPath();
    job.pageTitle = m_pageTitle ? m_pageTitle() : QString();
    job.pageUrl = m_pageUrl ? m_pageUrl() : QString();

    FetchHandoff handoff(m_dde);
    handoff.storeFetcherProgram = [this](const QString& path) { store(ConfigField::FetcherProgram, path); };
    handoff.setCommandsEnabled = [this](bool enabled) {
        m_cmdFetch->setEnabled(enabled);
        m_cmdDone->setEnabled(enabled);
    };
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
    m_lstLinks->setFocus();
    hide();
    if (m_returnFocus)
        m_returnFocus->setFocus();
}

void frmLinks::onDirectoryOpened(const QString& path)
{
    m_drive->showDriveOf(path);
    store(ConfigField::DownloadDir, path);
}

void frmLinks::onNewFolder()
{
    const QString name = Dialogs::askText(this, QStringLiteral("Name of the new folder in ") + m_dir->selectedDirectory() + QLatin1Char(':'),
                                          QStringLiteral("New folder"));
    if (name.isNull())
        return;
    QString error;
    if (!m_dir->createFolder(name, &error))
        Dialogs::message(error);
}

void frmLinks::onDriveChosen(const QString& root)
{
    if (!m_dir->setPath(root)) {
        Dialogs::message(QStringLiteral("Directory ") + root + QStringLiteral(" cannot be read"));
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

void frmLinks::onOriginalPageClicked(int index)
{
    store(ConfigField::OriginalPage, index);
}

void frmLinks::onLinkTimeoutChanged()
{
    const QString limited = FetchSettings::limitedLinkTimeout(m_txtLinkTimeout->text());
    if (limited != m_txtLinkTimeout->text()) {
        const QSignalBlocker blocker(m_txtLinkTimeout);
        m_txtLinkTimeout->setText(limited);
    }
    store(ConfigField::LinkTimeout, m_txtLinkTimeout->text());
}

void frmLinks::onMaxDLSizeChanged()
{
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

bool frmLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lstLinks->viewport()) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // The right button removes what is selected; it does not select.
            RemoveSelectedLinks();
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && m_cmdFetch->isEnabled()) {
            FetchPages();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress
               && (watched == m_txtLinkTimeout || watched == m_txtMaxDLSize || watched == m_txtIndexFileName)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FocusChain::isEnter(key)) {
            FocusChain::moveToNext(static_cast<QWidget*>(watched));
            return true;
        }
        if (watched != m_txtIndexFileName && isNonDigitCharacter(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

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
    Done();
}
