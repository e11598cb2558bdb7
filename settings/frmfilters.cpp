/*
 * Edits link filters in two linked lists: the site selected in the upper one decides which
 * substrings the lower one shows. Each text box works both ways, receiving the text of a selected
 * entry and supplying the text to add or replace. A change goes to the store first and is then
 * made in the list by inserting or taking out single entries, without reading everything again.
 * Code that selects an entry blocks the list's signals and calls the selection handler itself, so
 * a store error reaches the caller. Store work started by buttons or Enter runs inside guarded,
 * which reports a failure and rebuilds the lists.
 */
#include "frmfilters.h"

#include <algorithm>
#include <exception>

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "busycursor.h"
#include "caseorder.h"
#include "dialoglook.h"
#include "dialogs.h"
#include "filterrows.h"
#include "focuschain.h"
#include "settingsstore.h"
#include "windowplacement.h"

namespace {

const QString kError = QStringLiteral("Error");
// What each list entry keeps of the stored row it shows.
const int kBookmarkRole = Qt::UserRole;
// The stored text needs a role of its own because a site's entry shows it trimmed: a key stored as
// " a.com " is listed as "a.com", yet its substrings are looked up with the stored form.
const int kStoredRole = Qt::UserRole + 1;

QStringList entries(const QListWidget* list)
{
    QStringList texts;
    texts.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// A list entry showing text for the stored row.
QListWidgetItem* makeEntry(const QString& text, const FilterRows::Entry& row)
{
    auto* item = new QListWidgetItem(text);
    item->setData(kBookmarkRole, row.bookmark);
    item->setData(kStoredRole, row.stored);
    return item;
}

// Returns copies, so the result outlives the item: resync still needs the bookmark after fill has
// discarded the old entries.
FilterRows::Entry rowOf(const QListWidgetItem* item)
{
    return {item->data(kBookmarkRole).toLongLong(), item->data(kStoredRole).toString()};
}

// Fills list with one entry per row, sorted by what it shows: site keys trimmed,
// substrings as stored.
void fillList(QListWidget* list, QList<FilterRows::Entry> rows, bool trimmed)
{
    // Sorting and display share this function, so the order follows what the user sees: " b.com"
    // among the sites is placed as "b.com", not by its leading blank. AddNewUrl and AddNewSub
    // later insert by the shown text too.
    auto shown = [trimmed](const FilterRows::Entry& row) { return trimmed ? row.stored.trimmed() : row.stored; };
    // Stable, so rows whose shown texts compare equal keep the order in which they were read.
    std::stable_sort(rows.begin(), rows.end(), [&](const FilterRows::Entry& a, const FilterRows::Entry& b) {
        return CaseOrder::less(shown(a), shown(b));
    });
    // Clearing a list that has a selected entry changes the selection, and the handlers must not
    // run on a half-filled list. The caller selects an entry afterwards.
    const QSignalBlocker blocker(list);
    list->clear();
    for (const FilterRows::Entry& row : std::as_const(rows))
        list->addItem(makeEntry(shown(row), row));
}

// The first entry whose trimmed text is exactly text, or -1.
int findTrimmed(const QListWidget* list, const QString& text)
{
    // Only the entry's side is trimmed, so the caller must pass text that is already trimmed:
    // "a.com " would match nothing.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().trimmed() == text)
            return i;
    }
    return -1;
}

// The entry of the stored row with that bookmark, or -1.
int findRow(const QListWidget* list, qint64 bookmark)
{
    // A bookmark of -1 is how resync says that nothing was selected; the test on it ends the loop
    // before the first entry.
    for (int i = 0; bookmark >= 0 && i < list->count(); ++i) {
        if (list->item(i)->data(kBookmarkRole).toLongLong() == bookmark)
            return i;
    }
    return -1;
}


} // namespace

QString frmFilters::deleteSiteQuestion(const QString& site, qsizetype subs)
{
    // "and its 0 substrings" would only make the user stop and count.
    if (subs == 0)
        return QStringLiteral("Delete site %1?").arg(site);
    if (subs == 1)
        return QStringLiteral("Delete site %1 and its 1 substring?").arg(site);
    return QStringLiteral("Delete site %1 and its %2 substrings?").arg(site).arg(subs);
}

// The dialog keeps a reference to the store, which must therefore outlive it. CustomizeWindowHint
// with only the title hint asks for a title bar without the usual system menu and close button.
frmFilters::frmFilters(SettingsStore& store, std::function<QString()> currentSiteKey, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_store(store)
    , m_currentSiteKey(std::move(currentSiteKey))
{
    setObjectName(QStringLiteral("frmFilters"));
    setWindowTitle(QStringLiteral("Create filters"));
    createControls();
}

frmFilters::~frmFilters() = default;

void frmFilters::createControls()
{
    using DialogLook::leastSize;
    using DialogLook::px;

    auto button = [](const QString& caption, const char* name, QWidget* parent) {
        auto* cmd = new QPushButton(caption, parent);
        cmd->setObjectName(QLatin1String(name));
        // Enter presses the button that has the focus and no other: the text boxes
        // give it a meaning of their own.
        cmd->setAutoDefault(false);
        return cmd;
    };
    auto textBox = [](const char* name, QWidget* parent) {
        auto* txt = new QLineEdit(parent);
        txt->setObjectName(QLatin1String(name));
        DialogLook::paintGrey(txt);
        return txt;
    };
    auto listBox = [](const char* name, QWidget* parent) {
        auto* lst = new QListWidget(parent);
        lst->setObjectName(QLatin1String(name));
        lst->setSelectionMode(QAbstractItemView::SingleSelection);
        DialogLook::paintGrey(lst);
        return lst;
    };

    m_frame1 = new QGroupBox(QStringLiteral("For this Url"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_lstUrls = listBox("lstUrls", m_frame1);
    m_txtNewUrl = textBox("txtNewUrl", m_frame1);
    m_cmdRemoveUrl = button(QStringLiteral("Delete selected Url"), "cmdRemoveUrl", m_frame1);
    m_cmdReplaceUrl = button(QStringLiteral("Replace selected Url"), "cmdReplaceUrl", m_frame1);
    m_command1 = button(QStringLiteral("Display current  url"), "Command1", m_frame1);
    m_cmdAddNewUrl = button(QStringLiteral("Add new Url"), "cmdAddNewUrl", m_frame1);

    m_frame2 = new QGroupBox(QStringLiteral("Filter out links containing these substrings"), this);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    m_lstSubs = listBox("lstSubs", m_frame2);
    m_txtNewSub = textBox("txtNewSub", m_frame2);
    m_cmdRemoveSub = button(QStringLiteral("Delete selected substring"), "cmdRemoveSub", m_frame2);
    m_cmdReplaceSub = button(QStringLiteral("Replace selected substring"), "cmdReplaceSub", m_frame2);
    m_cmdAddNewSub = button(QStringLiteral("Add new substring"), "cmdAddNewSub", m_frame2);

    m_cmdOk = button(QStringLiteral("Ok"), "cmdOk", this);

    DialogLook::boldCaption(m_frame1, font());
    DialogLook::boldCaption(m_frame2, font());

    // Each frame: its list above its text box, and a column of buttons at their right,
    // the last one beside the text box. The list takes what the frame has beyond the
    // buttons' needs.
    auto frameGrid = [](QGroupBox* frame, QListWidget* list, QLineEdit* box, const QList<QPushButton*>& upper,
                        QPushButton* add) {
        leastSize(list, 5175, 1230);
        leastSize(box, 5175, 375);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(px(120), px(60), px(120), px(120));
        grid->setHorizontalSpacing(px(105));
        grid->setVerticalSpacing(px(105));
        // In the Url frame the three upper buttons take rows 0 to 2, row 3 is the stretching gap,
        // the list spans rows 0 to 3, and the box and the add button share row 4. The substring
        // frame has two upper buttons, so there the gap is row 2 and the box is in row 3.
        int row = 0;
        for (QPushButton* cmd : upper)
            grid->addWidget(cmd, row++, 1);
        grid->setRowStretch(row, 1);
        grid->addWidget(list, 0, 0, row + 1, 1);
        grid->addWidget(box, row + 1, 0);
        grid->addWidget(add, row + 1, 1);
        grid->setColumnStretch(0, 1);
    };

    // The buttons of both frames keep one column width, the widest caption's.
    const QList<QPushButton*> column{m_cmdRemoveUrl, m_cmdReplaceUrl, m_command1, m_cmdAddNewUrl,
                                     m_cmdRemoveSub, m_cmdReplaceSub, m_cmdAddNewSub};
    // The designed width is the floor; a caption that needs more in the current font widens the
    // column for all seven buttons.
    int columnWidth = px(2175);
    for (QPushButton* cmd : column)
        columnWidth = qMax(columnWidth, cmd->minimumSizeHint().width());
    // expandedTo also raises the height above the designed one where a caption needs it, so text
    // is not cut off with a large font.
    for (QPushButton* cmd : column)
        cmd->setMinimumSize(QSize(columnWidth, px(375)).expandedTo(cmd->minimumSizeHint()));
    // Display current url was drawn lower than the others: its text's height is its least.
    m_command1->setMinimumHeight(m_command1->minimumSizeHint().height());
    frameGrid(m_frame1, m_lstUrls, m_txtNewUrl, {m_cmdRemoveUrl, m_cmdReplaceUrl, m_command1}, m_cmdAddNewUrl);
    frameGrid(m_frame2, m_lstSubs, m_txtNewSub, {m_cmdRemoveSub, m_cmdReplaceSub}, m_cmdAddNewSub);
    // The two frames are as tall as each other, as designed.
    const int frameHeight = qMax(m_frame1->minimumSizeHint().height(), m_frame2->minimumSizeHint().height());
    m_frame1->setMinimumHeight(frameHeight);
    m_frame2->setMinimumHeight(frameHeight);
    leastSize(m_cmdOk, 855, 375);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(px(120), px(120), px(165), px(75));
    form->setSpacing(px(105));
    form->addWidget(m_frame1, 1);
    form->addSpacing(px(120));
    form->addWidget(m_frame2, 1);
    form->addWidget(m_cmdOk, 0, Qt::AlignRight);
    // The design's 7980 x 5970 twips, or what the layout needs for the text when that is
    // more. A list's own size hint is far larger than the design, so the least is taken.
    setFixedSize(minimumSizeHint().expandedTo(QSize(px(7980), px(5970))));

    const QList<QWidget*> tabOrder{m_txtNewUrl,    m_txtNewSub,     m_cmdRemoveUrl, m_cmdReplaceUrl,
                                   m_command1,     m_cmdAddNewUrl,  m_cmdRemoveSub, m_cmdReplaceSub,
                                   m_cmdAddNewSub, m_lstUrls,       m_lstSubs,      m_cmdOk};
    // setTabOrder links two widgets at a time, so the twelve controls take eleven calls. They must
    // run in list order, since each call puts its second widget directly after its first.
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    // The filter sees a key press before the box does, which is how Enter comes to add the text
    // instead of reaching the dialog.
    m_txtNewUrl->installEventFilter(this);
    m_txtNewSub->installEventFilter(this);

    // Selecting a site reads its substrings from the store, and an exception must not escape from
    // a slot into Qt's event loop, hence guarded.
    connect(m_lstUrls, &QListWidget::itemSelectionChanged, this,
            [this] { guarded(QStringLiteral("Cannot read the filters"), [this] { urlSelected(); }); });
    // Needs no guarded: it only copies text from the list to the box and does not touch the store.
    connect(m_lstSubs, &QListWidget::itemSelectionChanged, this, &frmFilters::subSelected);
    // A click on the entry already selected changes no selection, yet the user still
    // wants it in the box to edit it again.
    connect(m_lstUrls, &QListWidget::itemClicked, this,
            [this](const QListWidgetItem* item) { copyClicked(m_lstUrls, item, m_txtNewUrl); });
    connect(m_lstSubs, &QListWidget::itemClicked, this,
            [this](const QListWidgetItem* item) { copyClicked(m_lstSubs, item, m_txtNewSub); });
    connect(m_cmdAddNewUrl, &QPushButton::clicked, this, &frmFilters::cmdAddNewUrlClick);
    connect(m_cmdRemoveUrl, &QPushButton::clicked, this, &frmFilters::cmdRemoveUrlClick);
    connect(m_cmdReplaceUrl, &QPushButton::clicked, this, &frmFilters::cmdReplaceUrlClick);
    connect(m_command1, &QPushButton::clicked, this, &frmFilters::Command1Click);
    connect(m_cmdAddNewSub, &QPushButton::clicked, this, &frmFilters::cmdAddNewSubClick);
    connect(m_cmdRemoveSub, &QPushButton::clicked, this, &frmFilters::cmdRemoveSubClick);
    connect(m_cmdReplaceSub, &QPushButton::clicked, this, &frmFilters::cmdReplaceSubClick);
    connect(m_cmdOk, &QPushButton::clicked, this, &frmFilters::cmdOkClick);
}

void frmFilters::Load()
{
    WindowPlacement::centreHorizontally(this, DialogLook::px(10));
}

void frmFilters::setReturnFocus(QWidget* control)
{
    m_returnFocus = control;
}

// ---- The public procedures ----

void frmFilters::AddNewUrl(const QString& siteKey)
{
    // The key is expected trimmed, as both callers pass it. On a duplicate the listed entry is
    // selected, which also shows its substrings, and nothing is stored.
    const int duplicate = findTrimmed(m_lstUrls, siteKey);
    if (duplicate >= 0) {
        selectUrl(duplicate);
        Dialogs::message(QStringLiteral("Duplicate url found"), kError);
        return;
    }
    // Stored before it is listed: if this throws, the list has not gained an entry without a row
    // behind it. The returned Entry ties the new list entry to that row.
    const FilterRows::Entry stored = FilterRows::addSite(m_store.sites(), siteKey);
    const QString shown = siteKey.trimmed();
    // Relies on the list being in CaseOrder already, as fillList leaves it; inserting at this
    // position keeps it so.
    const int row = CaseOrder::insertPosition(entries(m_lstUrls), shown);
    {
        const QSignalBlocker blocker(m_lstUrls);
        m_lstUrls->insertItem(row, makeEntry(shown, stored));
    }
    // Selecting comes before clearing, because urlSelected writes the new key into the box. It
    // also replaces the lower list with the substrings of the new site.
    selectUrl(row);
    m_txtNewUrl->clear();
}

void frmFilters::AddNewSub(const QString& siteKey, const QString& sub)
{
    // Looks only at the listed substrings, so the list must be showing those of siteKey when this
    // is called. Entries keep their blanks on view but are compared without them: a stored " ad "
    // makes "ad" a duplicate.
    const int duplicate = findTrimmed(m_lstSubs, sub);
    if (duplicate >= 0) {
        selectSub(duplicate);
        Dialogs::message(QStringLiteral("Duplicate Sub found"), kError);
        return;
    }
    const FilterRows::Entry stored = FilterRows::addSub(m_store.substrings(), siteKey, sub);
    const int row = CaseOrder::insertPosition(entries(m_lstSubs), sub);
    {
        const QSignalBlocker blocker(m_lstSubs);
        m_lstSubs->insertItem(row, makeEntry(sub, stored));
    }
    // As with a site, selecting puts the text into the box, so the box can only be emptied
    // afterwards.
    selectSub(row);
    m_txtNewSub->clear();
}

void frmFilters::DeleteUrlFromDatabase(const FilterRows::Entry& site)
{
    // A false result is reported but does not stop the caller, which goes on to take the entry out
    // of the list. An exception from the store, by contrast, abandons the rest of the caller's
    // work.
    if (!FilterRows::deleteSite(m_store.sites(), site))
        Dialogs::message(QStringLiteral("Possible corruption of database in deleting url string"));
}

void frmFilters::DeleteManySubsFromDatabase(const QString& siteKey)
{
    FilterRows::deleteSubsOfSite(m_store.sites(), m_store.substrings(), siteKey);
}

void frmFilters::DeleteOneSubFromDatabase(const FilterRows::Entry& sub)
{
    if (!FilterRows::deleteSub(m_store.substrings(), sub))
        Dialogs::message(QStringLiteral("Possible corruption of database in deleting filter string"));
}

void frmFilters::GiveSubsNewUrlValue(const QString& oldUrl, const QString& newUrl)
{
    FilterRows::moveSubs(m_store.sites(), m_store.substrings(), oldUrl, newUrl);
}

void frmFilters::ListSubsForUrl(const QString& siteKey)
{
    {
        // Emptied before the read: if the read throws, the list is blank rather than showing
        // another site's substrings under the newly selected one.
        const QSignalBlocker blocker(m_lstSubs);
        m_lstSubs->clear();
    }
    // False keeps the blanks on view, since in a substring they are part of what is stored.
    fillList(m_lstSubs, FilterRows::subsOfSite(m_store.sites(), m_store.substrings(), siteKey), false);
    if (m_lstSubs->count() == 0)
        m_txtNewSub->clear();
    else
        selectSub(0);
}

// ---- Showing and closing ----

void frmFilters::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Filling again then would throw away the selection and what the user has typed.
    if (event->spontaneous())
        return;
    // Qt does not support exceptions leaving an event handler, so they end here. This does not go
    // through guarded, whose resync would only call fill again.
    try {
        fill();
    } catch (const std::exception& error) {
        // Nothing of an earlier showing may pass for what the store holds.
        const QSignalBlocker urlBlocker(m_lstUrls);
        const QSignalBlocker subBlocker(m_lstSubs);
        m_lstUrls->clear();
        m_lstSubs->clear();
        Dialogs::message(QStringLiteral("Cannot read the filters: ") + QString::fromUtf8(error.what()));
    }
}

void frmFilters::fill()
{
    const BusyCursor busy;
    // Everything is read before the lists change, so a failed read leaves them as they were.
    RecordSet& sites = m_store.sites();
    const bool hasRows = sites.RecordCount() != 0;
    QList<FilterRows::Entry> rows;
    if (hasRows)
        rows = FilterRows::sites(sites);
    {
        // Whatever is listed here belongs to the earlier selection. When there are no sites
        // nothing refills this list, so it has to be emptied in any case.
        const QSignalBlocker subBlocker(m_lstSubs);
        m_lstSubs->clear();
    }
    fillList(m_lstUrls, rows, true);
    if (!hasRows)
        return;
    if (!rows.isEmpty())
        selectUrl(0);
    m_txtNewUrl->setFocus();
}

void frmFilters::cmdOkClick()
{
    // The dialog is hidden first, and only then is the focus moved to a control outside it.
    // m_returnFocus is a QPointer and turns null if that control is destroyed, so the test below
    // covers both an unset and a deleted control.
    done(QDialog::Accepted);
    if (m_returnFocus)
        m_returnFocus->setFocus();
}

// Closing the window by other means is the same as Ok.
void frmFilters::reject()
{
    // Changes are stored as they are made, so there is nothing to cancel, and Escape also ends
    // with the result Accepted.
    cmdOkClick();
}

void frmFilters::keyPressEvent(QKeyEvent* event)
{
    if (!DialogLook::handleKey(this, event))
        QDialog::keyPressEvent(event);
}

bool frmFilters::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first because the cast to QKeyEvent holds only for key events.
    if (event->type() == QEvent::KeyPress && FocusChain::isEnter(static_cast<QKeyEvent*>(event))) {
        if (watched == m_txtNewUrl) {
            guarded(QStringLiteral("Cannot store the Url"), [this] { addUrlFromBox(); });
            // True ends the handling of the key, so neither the box nor the dialog acts on Enter
            // as well.
            return true;
        }
        if (watched == m_txtNewSub) {
            addSubFromBox();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Selection ----

int frmFilters::selectedUrlRow() const
{
    // In Qt the current item and the selected item are separate: an entry can be current without
    // being selected. Only one that is both counts, otherwise a button could act on an entry that
    // is not highlighted.
    const QListWidgetItem* item = m_lstUrls->currentItem();
    return item && item->isSelected() ? m_lstUrls->row(item) : -1;
}

int frmFilters::selectedSubRow() const
{
    const QListWidgetItem* item = m_lstSubs->currentItem();
    return item && item->isSelected() ? m_lstSubs->row(item) : -1;
}

QString frmFilters::selectedUrl() const
{
    const int row = selectedUrlRow();
    return row >= 0 ? rowOf(m_lstUrls->item(row)).stored : QString();
}

void frmFilters::selectUrl(int row)
{
    {
        // With the signal blocked and the handler called directly, the follow-up runs exactly
        // once, even when row was current already and no signal would come. An exception also
        // passes to the caller, whose remaining steps are then skipped, instead of being caught in
        // the signal's own guarded call.
        const QSignalBlocker blocker(m_lstUrls);
        m_lstUrls->setCurrentRow(row);
    }
    urlSelected();
}

void frmFilters::selectSub(int row)
{
    {
        const QSignalBlocker blocker(m_lstSubs);
        m_lstSubs->setCurrentRow(row);
    }
    subSelected();
}

void frmFilters::urlSelected()
{
    // Losing the selection leaves the substring list and the box as they are; code that wants them
    // empty clears them itself, as cmdRemoveUrlClick does.
    const int row = selectedUrlRow();
    if (row < 0)
        return;
    const QListWidgetItem* item = m_lstUrls->item(row);
    // The lookup takes the stored key, while the box below gets the trimmed text. If the read
    // throws, the box keeps what it had.
    ListSubsForUrl(rowOf(item).stored);
    m_txtNewUrl->setText(item->text());
}

void frmFilters::subSelected()
{
    const int row = selectedSubRow();
    if (row >= 0)
        m_txtNewSub->setText(m_lstSubs->item(row)->text());
}

void frmFilters::copyClicked(const QListWidget* list, const QListWidgetItem* item, QLineEdit* box)
{
    // Only refreshes the box. Listing the substrings is left to the selection handler, so a
    // repeated click does not read the store.
    if (item && item->isSelected() && list->currentItem() == item)
        box->setText(item->text());
}

void frmFilters::removeEntry(QListWidget* list, int row)
{
    const QSignalBlocker blocker(list);
    // takeItem hands the item over to the caller, who must delete it. Qt may make a neighbour
    // current when the current entry goes, which the lines below undo so that callers find no
    // selected row.
    delete list->takeItem(row);
    // Nothing is selected until the caller selects an entry.
    list->setCurrentItem(nullptr);
    list->clearSelection();
}

// ---- Buttons and keys ----

void frmFilters::addUrlFromBox()
{
    // Trimming here is what AddNewUrl's duplicate test depends on. A box holding only blanks is
    // ignored without a message.
    const QString siteKey = m_txtNewUrl->text().trimmed();
    if (!siteKey.isEmpty())
        AddNewUrl(siteKey);
}

bool frmFilters::addSubFromBox()
{
    const QString sub = m_txtNewSub->text().trimmed();
    // True although nothing was added: the result only tells cmdAddNewSubClick whether to return
    // the focus to the box. A store failure, already reported by guarded, also gives true.
    if (sub.isEmpty())
        return true;
    if (selectedUrlRow() < 0) {
        Dialogs::message(QStringLiteral("Need to select a Url in the box above"));
        return false;
    }
    guarded(QStringLiteral("Cannot store the substring"), [&] { AddNewSub(selectedUrl(), sub); });
    return true;
}

void frmFilters::cmdAddNewUrlClick()
{
    guarded(QStringLiteral("Cannot store the Url"), [this] { addUrlFromBox(); });
    m_txtNewUrl->setFocus();
}

void frmFilters::cmdRemoveUrlClick()
{
    const int row = selectedUrlRow();
    if (row < 0)
        return;
    // Answering No leaves only this lambda, so the focus still goes to the list at the end.
    guarded(QStringLiteral("Cannot delete the Url"), [&] {
        const FilterRows::Entry site = rowOf(m_lstUrls->item(row));
        // Counted in the store just before asking, so the number in the question does not depend
        // on what the lower list shows.
        const qsizetype subs = FilterRows::subsOfSite(m_store.sites(), m_store.substrings(), site.stored).size();
        if (!Dialogs::askYesNo(deleteSiteQuestion(m_lstUrls->item(row)->text(), subs), QString(), Dialogs::Answer::No))
            return;
        DeleteUrlFromDatabase(site);
        DeleteManySubsFromDatabase(site.stored);
        removeEntry(m_lstUrls, row);
        // The entry that moved up takes the selection, or the new last one. With three entries,
        // removing row 0 selects row 0 again, and removing row 2 gives qMin(2, 1) = 1. Removing
        // the only entry gives qMin(0, -1) = -1, and nothing is selected.
        const int next = qMin(row, m_lstUrls->count() - 1);
        if (next >= 0)
            selectUrl(next);
        // True when the last site has gone. Nothing was selected to refresh the boxes and the
        // lower list, so the deleted site's texts are cleared here.
        if (selectedUrlRow() < 0) {
            m_txtNewUrl->clear();
            m_txtNewSub->clear();
            const QSignalBlocker blocker(m_lstSubs);
            m_lstSubs->clear();
        }
    });
    m_lstUrls->setFocus();
}

// A replacement is stored trimmed, as an added key is: a key with blanks around it
// would be listed trimmed and never match a page's site key.
void frmFilters::cmdReplaceUrlClick()
{
    const int row = selectedUrlRow();
    // Read before anything is removed or selected, since selecting an entry overwrites the box.
    const QString newUrl = m_txtNewUrl->text().trimmed();
    if (row >= 0 && !newUrl.isEmpty()) {
        guarded(QStringLiteral("Cannot replace the Url"), [&] {
            const FilterRows::Entry oldUrl = rowOf(m_lstUrls->item(row));
            DeleteUrlFromDatabase(oldUrl);
            // The substrings must move before AddNewUrl runs: it selects the new entry and lists
            // the substrings found under newUrl at that moment.
            GiveSubsNewUrlValue(oldUrl.stored, newUrl);
            // The old entry leaves the list before AddNewUrl checks for duplicates; otherwise
            // putting back the same text would be refused. The row number is still right, as
            // nothing before this line changes the url list.
            removeEntry(m_lstUrls, row);
            AddNewUrl(newUrl);
        });
    }
    m_txtNewUrl->setFocus();
}

void frmFilters::Command1Click()
{
    // An empty std::function throws when called, so without a provider the box is just cleared.
    // Nothing is stored until the user adds or replaces with this text.
    m_txtNewUrl->setText(m_currentSiteKey ? m_currentSiteKey() : QString());
    m_txtNewUrl->setFocus();
}

void frmFilters::cmdAddNewSubClick()
{
    // After the message that a site must be selected first, the focus stays where it is.
    if (addSubFromBox())
        m_txtNewSub->setFocus();
}

void frmFilters::cmdRemoveSubClick()
{
    const int row = selectedSubRow();
    if (row < 0)
        return;
    guarded(QStringLiteral("Cannot delete the substring"), [&] {
        DeleteOneSubFromDatabase(rowOf(m_lstSubs->item(row)));
        removeEntry(m_lstSubs, row);
        // Same choice as for sites: the entry now at this row, else the new last one, else -1 for
        // an empty list, in which case the box is cleared below.
        const int next = qMin(row, m_lstSubs->count() - 1);
        if (next >= 0)
            selectSub(next);
        if (selectedSubRow() < 0)
            m_txtNewSub->clear();
    });
    m_lstSubs->setFocus();
}

void frmFilters::cmdReplaceSubClick()
{
    const int row = selectedSubRow();
    const QString newSub = m_txtNewSub->text().trimmed();
    if (row >= 0 && !newSub.isEmpty()) {
        guarded(QStringLiteral("Cannot replace the substring"), [&] {
            DeleteOneSubFromDatabase(rowOf(m_lstSubs->item(row)));
            // Taken out before AddNewSub for the same reason as a replaced site: its own old text
            // must not count as a duplicate. The selection in the url list is untouched, so
            // selectedUrl still names the right site.
            removeEntry(m_lstSubs, row);
            AddNewSub(selectedUrl(), newSub);
        });
    }
    m_txtNewSub->setFocus();
}

// ---- Failures of the store ----

void frmFilters::guarded(const QString& action, const std::function<void()>& work)
{
    // The work may have stopped between two store operations or before the list was updated, so
    // after the message resync reads again what the store really holds.
    try {
        work();
    } catch (const std::exception& error) {
        Dialogs::message(action + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        resync();
    }
}

void frmFilters::resync()
{
    // Texts and bookmarks are taken first, because fill deletes the entries and overwrites the
    // boxes through its selections. Bookmarks are kept instead of row numbers, which may shift
    // when the lists are rebuilt.
    const QString urlText = m_txtNewUrl->text();
    const QString subText = m_txtNewSub->text();
    const int urlRow = selectedUrlRow();
    const qint64 url = urlRow >= 0 ? rowOf(m_lstUrls->item(urlRow)).bookmark : -1;
    const int subRow = selectedSubRow();
    const qint64 sub = subRow >= 0 ? rowOf(m_lstSubs->item(subRow)).bookmark : -1;
    try {
        fill();
        // If the row no longer exists, the first site, selected by fill, stays selected.
        const int newUrlRow = findRow(m_lstUrls, url);
        if (newUrlRow >= 0)
            selectUrl(newUrlRow);
        // Must follow the selection of the site, since that is what fills the list searched here.
        const int newSubRow = findRow(m_lstSubs, sub);
        if (newSubRow >= 0)
            selectSub(newSubRow);
    } catch (const std::exception&) {
        // Already reported; the lists stay as they were.
    }
    // Done last and also after a failed fill, so the user can correct the typed text or try again
    // without typing it anew.
    m_txtNewUrl->setText(urlText);
    m_txtNewSub->setText(subText);
}
