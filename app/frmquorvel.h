#pragma once

#include <memory>

#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class SettingsStore;
class Webster;
struct LocalPage;

// The main window: the toolbar strip, the page view, the Location box and the
// Load Images box. Its load step opens the settings database and shows the
// start-up page; closing it ends the program.
class frmQuorvel : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kCaption = QStringLiteral("Quorvel - 32 bit version 1.8");

    explicit frmQuorvel(QWidget* parent = nullptr);
    ~frmQuorvel() override;

    // The load step. False when the program must end (the reason has been shown).
    bool Load();

    // Loads s; a text without a scheme gets "http://" in front, and s is changed with it.
    void GetPage(QString& s);
    // Returns once the page view is no longer busy, keeping the window live meanwhile.
    void WaitWhileLoading();
    void ShowLocalPage(const LocalPage& page);
    void CancelLoading();
    // Places the controls for the window's present size; a step that does not fit is skipped.
    void LayoutControls();

    Webster* webster() const { return m_webster; }
    SettingsStore* store() const { return m_store.get(); }
    QWidget* toolbarStrip() const { return m_toolbar; }
    QLabel* stateLight() const { return m_stateLight; }
    QLineEdit* urlBox() const { return m_txtURL; }
    QCheckBox* loadImagesBox() const { return m_chkLoadImages; }
    QTimer* stateLightTimer() { return &m_tmrStateLight; }
    QTimer* toolTipTimer() { return &m_tmrToolTips; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void applyBrowserSettings();
    void centre();
    void onLoadImagesClicked();
    void Unload();

    std::unique_ptr<SettingsStore> m_store;
    QWidget* m_toolbar = nullptr;       // pctToolbar
    QWidget* m_lightHolder = nullptr;   // pctSLC
    QLabel* m_stateLight = nullptr;     // StateLight
    Webster* m_webster = nullptr;       // Webster1
    QLabel* m_lblUrl = nullptr;
    QLineEdit* m_txtURL = nullptr;
    QCheckBox* m_chkLoadImages = nullptr;
    QTimer m_tmrStateLight;
    QTimer m_tmrToolTips;
    bool m_unloaded = false;
};
