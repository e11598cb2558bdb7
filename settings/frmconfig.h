#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;

// The configuration dialog ("Configuration"): the paths and proxy settings of the
// settings record, and the Chromium the scan runs page scripts in. Each showing starts from the stored record; Save stores every
// box at once, Cancel stores nothing.
class frmconfig : public QDialog
{
    Q_OBJECT

public:
    explicit frmconfig(SettingsStore& store, QWidget* parent = nullptr);
    ~frmconfig() override;

    // The load step: centres the dialog on the screen.
    void Load();
    // The control that gets the focus when the dialog is closed (the main window's address box).
    void setReturnFocus(QWidget* control);

    // What "Import cookies..." and "Forget cookies" do, at once and apart from Save: each
    // returns what the user is told, an error beginning "Cannot". Without them the
    // buttons are not shown.
    struct CookieActions {
        std::function<QString(const QString& file)> import;
        std::function<QString()> forget;
    };
    void setCookieActions(const CookieActions& actions);
    // What "Forget history" does, after the user agrees, apart from Save: returns what the
    // user is told, an error beginning "Cannot". Without it the button is not shown.
    void setHistoryAction(const std::function<QString()>& forget);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void createControls();
    void fill();
    void finish(int result);
    void cmdOkClick();
    void Command1Click();
    void importCookies();
    void forgetCookies();
    void forgetHistory();
    void browseChromium();

    SettingsStore& m_store;
    QPointer<QWidget> m_returnFocus;

    QLineEdit* m_txtHomePage = nullptr;
    QLineEdit* m_txtHelpPage = nullptr;
    QLineEdit* m_txtProxyName = nullptr;
    QLineEdit* m_txtProxyPort = nullptr;
    QLineEdit* m_txtFetcher = nullptr;
    QLineEdit* m_txtStartupFile = nullptr;
    QLineEdit* m_txtChromium = nullptr;
    QPushButton* m_cmdBrowseChromium = nullptr;
    QPushButton* m_cmdOk = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_cmdImportCookies = nullptr;
    QPushButton* m_cmdForgetCookies = nullptr;
    CookieActions m_cookieActions;
    QPushButton* m_cmdForgetHistory = nullptr;
    std::function<QString()> m_forgetHistory;
    QCheckBox* m_chkFetchImages = nullptr;
    QCheckBox* m_chkOwnLinks = nullptr;
    QCheckBox* m_chkRenderScan = nullptr;
    QCheckBox* m_chkUseProxy = nullptr;
};
