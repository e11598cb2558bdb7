#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "removedrows.h"

class DirectoryList;
class DriveList;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class SettingsStore;
class frmWriteLinks;

// The links window ("Fetch pages"): the links list that a scan fills, the options of a
// download job, the download directory, and the ways out (save chosen links, fetch all).
// Every option is written to the settings record the moment it changes. Created hidden
// at first use (its load step runs in the constructor), shown modally by each scan with
// exec(), hidden again by Done. It can be resized (the links list takes the extra room);
// its size and place are kept between runs.
class DdeServer;

class frmLinks : public QDialog
{
    Q_OBJECT

public:
    explicit frmLinks(SettingsStore& store, QWidget* parent = nullptr);
    ~frmLinks() override;

    // The title and address of the page on view, for the index file's job header.
    void setCurrentPage(std::function<QString()> title, std::function<QString()> url);
    // The conversation the fetcher joins; it listens from the first Fetch Pages on.
    DdeServer* ddeServer() const { return m_dde; }

    // The links list. setRows replaces all rows in one batch, without a repaint per row.
    void clearRows();
    void setRows(const QStringList& rows);
    void scrollToTop();
    int rowCount() const;
    QStringList rows() const;
    QStringList selectedRows() const;     // top to bottom
    QStringList rowAddresses() const;     // of every row: the text before its first space

    // The full path of the directory highlighted in the directory list (normally the
    // open one, which is also the stored download directory).
    QString selectedDirectory() const;

    // The control that gets the focus when Done hides the window (the main window's URL box).
    void setReturnFocus(QWidget* widget);

    void SaveSelectedLinks();
    // Removes the selected rows (the Remove button, the right button, the Delete key); Ctrl+Z
    // puts back what was removed last.
    void RemoveSelectedLinks();
    void UndoRemove();
    // "N links": the count below the list.
    QString countText() const;
    void FetchPages();
    void Done();

    QListWidget* linksList() const { return m_lstLinks; }
    DirectoryList* directoryList() const { return m_dir; }
    DriveList* driveList() const { return m_drive; }
    QPushButton* fetchButton() const { return m_cmdFetch; }
    QPushButton* doneButton() const { return m_cmdDone; }
    QPushButton* newFolderButton() const { return m_cmdNewFolder; }
    QLineEdit* ddeItemBox() const { return m_txtDDE; }
    // Null until Save Selected Links first opens it.
    frmWriteLinks* writeLinksDialog() const { return m_writeLinks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void createControls();
    // Shows rows in the list, its scroll kept, the count with them.
    void showRows(const QStringList& rows);
    void showCount();
    // The design's size: the least the window takes and the base of its first size.
    static QSize designSize();
    void Load();
    void store(const QString& field, const QVariant& value);

    void onDirectoryOpened(const QString& path);
    void onDriveChosen(const QString& root);
    // Asks for a name and makes that folder inside the selected one, which then opens.
    void onNewFolder();
    void onAdjustImageLinksClicked();
    void onLinkPagesClicked();
    void onRequisitesClicked();
    void onScriptsChosen(int index);
    void onWarcClicked();
    void onOriginalPageClicked(int index);
    void onLinkTimeoutChanged();
    void onMaxDLSizeChanged();
    void onIndexFileNameChanged();

    SettingsStore& m_store;

    QListWidget* m_lstLinks = nullptr;
    QLabel* m_lblCount = nullptr;
    RemovedRows m_removed;
    QPushButton* m_cmdSave = nullptr;          // Command1
    QCheckBox* m_chkAdjustImageLinks = nullptr;
    QCheckBox* m_chkLinkPages = nullptr;
    QCheckBox* m_chkRequisites = nullptr;
    QLabel* m_lblScripts = nullptr;
    QComboBox* m_cboScripts = nullptr;         // run, keep, drop
    QCheckBox* m_chkWarc = nullptr;
    QGroupBox* m_fraOriginalPage = nullptr;
    QRadioButton* m_optOriginalPage[2] = {nullptr, nullptr};
    QPushButton* m_cmdRemove = nullptr;
    QPushButton* m_cmdFetch = nullptr;
    QPushButton* m_cmdDone = nullptr;
    QPushButton* m_cmdNewFolder = nullptr;
    DdeServer* m_dde = nullptr;
    std::function<QString()> m_pageTitle;
    std::function<QString()> m_pageUrl;
    QLabel* m_lblLinkTimeout = nullptr;
    QLineEdit* m_txtLinkTimeout = nullptr;
    QLabel* m_lblMaxDLSize = nullptr;
    QLineEdit* m_txtMaxDLSize = nullptr;
    QLabel* m_lblIndexFileName = nullptr;
    QLineEdit* m_txtIndexFileName = nullptr;
    QGroupBox* m_fraDirectory = nullptr;
    DirectoryList* m_dir = nullptr;            // Dir1
    DriveList* m_drive = nullptr;              // Drive1
    QLineEdit* m_txtDDE = nullptr;

    frmWriteLinks* m_writeLinks = nullptr;
    QPointer<QWidget> m_returnFocus;
    bool m_loading = false;
};
