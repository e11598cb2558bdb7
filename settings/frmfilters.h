#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "filterrows.h"

class DbError;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class SettingsStore;

// The filters dialog ("Create filters"): the sites that have filters, by site key,
// and for the selected site the substrings that keep a link out of the links list.
// Every change is stored at once in the sites and substrings sets of the store.
class frmFilters : public QDialog
{
    Q_OBJECT

public:
    // currentSiteKey gives the site key of the page on view.
    frmFilters(SettingsStore& store, std::function<QString()> currentSiteKey, QWidget* parent = nullptr);
    ~frmFilters() override;

    // The load step: places the dialog 10 twips from the top of the screen, centred across it.
    void Load();
    // The control that gets the focus when the dialog is closed (the main window's address box).
    void setReturnFocus(QWidget* control);

    // The procedures below work on the store and the lists. Failures of the store
    // throw DbError; the buttons and keys report them.

    // Each entry of the lists remembers the stored row it came from (FilterRows::Entry),
    // and site keys below are keys as stored: the url list shows them trimmed.

    // Refuses a site key already listed (exact comparison with the trimmed entries);
    // else stores it, lists it, selects it and empties txtNewUrl.
    void AddNewUrl(const QString& siteKey);
    // The same for a substring of the site key, against the substring list.
    void AddNewSub(const QString& siteKey, const QString& sub);
    // Deletes the url row of the entry.
    void DeleteUrlFromDatabase(const FilterRows::Entry& site);
    void DeleteManySubsFromDatabase(const QString& siteKey);
    // Deletes the substring row of the entry.
    void DeleteOneSubFromDatabase(const FilterRows::Entry& sub);
    void GiveSubsNewUrlValue(const QString& oldUrl, const QString& newUrl);
    // Lists the substrings of the site key and selects the first, or empties txtNewSub.
    void ListSubsForUrl(const QString& siteKey);

    // The question asked before a site (as listed) and its subs substrings are deleted.
    static QString deleteSiteQuestion(const QString& site, qsizetype subs);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void createControls();
    void fill();

    int selectedUrlRow() const;
    int selectedSubRow() const;
    // The site key of the selected url entry as stored; null when none is selected.
    QString selectedUrl() const;
    // Selecting an entry, by the user or by the program, does what a click does.
    void selectUrl(int row);
    void selectSub(int row);
    void urlSelected();
    void subSelected();
    // A click on item of list: when it is the selected entry, its text goes into box.
    void copyClicked(const QListWidget* list, const QListWidgetItem* item, QLineEdit* box);
    void removeEntry(QListWidget* list, int row);

    void addUrlFromBox();
    // False when no site is selected to add the substring to.
    bool addSubFromBox();

    void cmdAddNewUrlClick();
    void cmdRemoveUrlClick();
    void cmdReplaceUrlClick();
    void Command1Click();
    void cmdAddNewSubClick();
    void cmdRemoveSubClick();
    void cmdReplaceSubClick();
    void cmdOkClick();

    // Runs a handler's work; a failure of the store is reported and the lists are
    // read again, keeping what the user typed.
    void guarded(const QString& action, const std::function<void()>& work);
    void resync();

    SettingsStore& m_store;
    std::function<QString()> m_currentSiteKey;
    QPointer<QWidget> m_returnFocus;

    QGroupBox* m_frame1 = nullptr;
    QListWidget* m_lstUrls = nullptr;
    QLineEdit* m_txtNewUrl = nullptr;
    QPushButton* m_cmdRemoveUrl = nullptr;
    QPushButton* m_cmdReplaceUrl = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_cmdAddNewUrl = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QListWidget* m_lstSubs = nullptr;
    QLineEdit* m_txtNewSub = nullptr;
    QPushButton* m_cmdRemoveSub = nullptr;
    QPushButton* m_cmdReplaceSub = nullptr;
    QPushButton* m_cmdAddNewSub = nullptr;
    QPushButton* m_cmdOk = nullptr;
};
