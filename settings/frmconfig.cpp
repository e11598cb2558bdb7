#include "frmconfig.h"

#include <exception>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "configrecord.h"
#include "dialoglook.h"
#include "dialogs.h"
#include "fieldwidth.h"
#include "focuschain.h"
#include "settingsstore.h"
#include "windowplacement.h"

namespace {

// Most a path or name box takes, and the port box.
const int kTextLimit = 255;
const int kPortLimit = 4;


// A key that would put a character other than a digit into the box. Backspace,
// Delete and the arrows type no printable character and keep working, and so do
// shortcuts such as select-all and paste, whose text the validator still checks.
bool typesNonDigit(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    for (const QChar c : event->text()) {
        if (c.isPrint() && !(c >= u'0' && c <= u'9'))
            return true;
    }
    return false;
}

// A stored text longer than the box's limit is shown whole, so that Save never
// cuts it short.
void showText(QLineEdit* box, const QString& text, int limit)
{
    box->setMaxLength(qMax(limit, int(text.size())));
    box->setText(text);
}

} // namespace

frmconfig::frmconfig(SettingsStore& store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_store(store)
{
    setObjectName(QStringLiteral("frmconfig"));
    setWindowTitle(QStringLiteral("Configuration"));
    createControls();
}

frmconfig::~frmconfig() = default;

void frmconfig::createControls()
{
    using DialogLook::leastSize;
    using DialogLook::px;

    struct Row {
        QLineEdit** box;
        const char* name;
        const char* label;
        int width;
    };
    const Row rows[] = {
        {&m_txtHomePage, "txtHomePage", "Databases file:", 2655},
        {&m_txtHelpPage, "txtHelpPage", "Help file:", 2655},
        {&m_txtProxyName, "txtProxyName", "Proxy name:", 2655},
        {&m_txtProxyPort, "txtProxyPort", "Proxy port:", 495},
        {&m_txtFetcher, "txtFetcher", "Fetcher program:", 2655},
        {&m_txtStartupFile, "txtStartupFile", "Startup file:", 2655},
        {&m_txtChromium, "txtChromium", "Chromium program:", 2655},
    };

    // Labels left of their boxes; the boxes' column starts where the widest label leaves
    // room, so larger text moves it rather than running the two together.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(px(240), px(240), px(240), px(75));
    grid->setHorizontalSpacing(px(60));
    grid->setVerticalSpacing(px(60));
    int line = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(QLatin1String(row.label), this);
        label->setObjectName(QLatin1String("lbl") + QLatin1String(row.name + 3));

        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(row.name));
        box->setMaxLength(kTextLimit);
        DialogLook::paintGrey(box);
        leastSize(box, row.width, 285);
        box->installEventFilter(this);
        *row.box = box;
        grid->addWidget(label, line, 0);
        grid->addWidget(box, line, 1, 1, 2);
        ++line;
    }
    // The port box is as wide as its four digits need, and no wider.
    m_txtProxyPort->setMaxLength(kPortLimit);
    m_txtProxyPort->resize(m_txtProxyPort->minimumSize());
    FieldWidth::fit(m_txtProxyPort, QString(kPortLimit, QLatin1Char('8')));
    m_txtProxyPort->setFixedWidth(m_txtProxyPort->width());
    grid->removeWidget(m_txtProxyPort);
    grid->addWidget(m_txtProxyPort, 3, 1, 1, 2, Qt::AlignLeft);
    // Keys are filtered as they are typed; the validator also keeps pasted or dropped
    // text to digits.
    m_txtProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_txtProxyPort));
    // The program box leaves room for its Browse button.
    m_cmdBrowseChromium = new QPushButton(QStringLiteral("Browse..."), this);
    m_cmdBrowseChromium->setObjectName(QStringLiteral("cmdBrowseChromium"));
    m_cmdBrowseChromium->setAutoDefault(false);
    const int chromiumRow = line - 1;
    grid->removeWidget(m_txtChromium);
    grid->addWidget(m_txtChromium, chromiumRow, 1);
    grid->addWidget(m_cmdBrowseChromium, chromiumRow, 2);

    m_chkUseProxy = new QCheckBox(QStringLiteral("Use proxy"), this);
    m_chkUseProxy->setObjectName(QStringLiteral("chkUseProxy"));
    m_chkOwnLinks = new QCheckBox(QStringLiteral("List links within the page"), this);
    m_chkOwnLinks->setObjectName(QStringLiteral("chkOwnLinks"));
    m_chkRenderScan = new QCheckBox(QStringLiteral("Run page scripts before a scan"), this);
    m_chkRenderScan->setObjectName(QStringLiteral("chkRenderScan"));
    grid->addWidget(m_chkUseProxy, line++, 1, 1, 2);
    grid->addWidget(m_chkOwnLinks, line++, 1, 1, 2);
    grid->addWidget(m_chkRenderScan, line++, 1, 1, 2);
    m_cmdImportCookies = new QPushButton(QStringLiteral("Import cookies..."), this);
    m_cmdImportCookies->setObjectName(QStringLiteral("cmdImportCookies"));
    m_cmdForgetCookies = new QPushButton(QStringLiteral("Forget cookies"), this);
    m_cmdForgetCookies->setObjectName(QStringLiteral("cmdForgetCookies"));
    m_cmdForgetHistory = new QPushButton(QStringLiteral("Forget history"), this);
    m_cmdForgetHistory->setObjectName(QStringLiteral("cmdForgetHistory"));
    auto* cookies = new QHBoxLayout;
    cookies->setSpacing(px(60));
    for (QPushButton* cmd : {m_cmdImportCookies, m_cmdForgetCookies, m_cmdForgetHistory}) {
        cmd->setAutoDefault(false);
        cmd->setVisible(false); // until there is something for it to do
        cookies->addWidget(cmd);
    }
    cookies->addStretch(1);
    grid->addLayout(cookies, line++, 1, 1, 2);
    // What the dialog has beyond its rows' needs lies above the buttons.
    grid->setRowMinimumHeight(line, px(105));
    grid->setRowStretch(line++, 1);

    m_cmdOk = new QPushButton(QStringLiteral("Save"), this);
    m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
    leastSize(m_cmdOk, 975, 375);
    m_command1 = new QPushButton(QStringLiteral("Cancel"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    leastSize(m_command1, 1215, 375);
    for (QPushButton* cmd : {m_cmdOk, m_command1}) {
        // Enter presses the button that has the focus; elsewhere it reaches Save.
        cmd->setAutoDefault(false);
    }
    m_cmdOk->setDefault(true);
    // Cancel under the boxes' left edge, Save at their right.
    grid->addWidget(m_command1, line, 1, Qt::AlignLeft);
    grid->addWidget(m_cmdOk, line, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    // Kept for the record it stands for, never shown: a hidden control takes no room.
    m_chkFetchImages = new QCheckBox(QStringLiteral("Fetch images"), this);
    m_chkFetchImages->setObjectName(QStringLiteral("chkFetchImages"));
    m_chkFetchImages->setVisible(false);
    grid->addWidget(m_chkFetchImages, line, 0);

    // The design's 4455 x 3570 twips, or what the layout needs for the text when that is more.
    setFixedSize(minimumSizeHint().expandedTo(QSize(px(4455), px(3570))));

    const QList<QWidget*> tabOrder{m_txtHomePage, m_txtHelpPage, m_txtProxyName, m_txtProxyPort,
                                   m_txtFetcher,  m_txtStartupFile, m_txtChromium, m_cmdBrowseChromium,
                                   m_cmdOk,       m_command1,    m_chkFetchImages, m_chkUseProxy,
                                   m_chkOwnLinks, m_chkRenderScan, m_cmdImportCookies,
                                   m_cmdForgetCookies, m_cmdForgetHistory};
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(m_cmdOk, &QPushButton::clicked, this, &frmconfig::cmdOkClick);
    connect(m_command1, &QPushButton::clicked, this, &frmconfig::Command1Click);
    connect(m_cmdImportCookies, &QPushButton::clicked, this, &frmconfig::importCookies);
    connect(m_cmdForgetCookies, &QPushButton::clicked, this, &frmconfig::forgetCookies);
    connect(m_cmdForgetHistory, &QPushButton::clicked, this, &frmconfig::forgetHistory);
    connect(m_cmdBrowseChromium, &QPushButton::clicked, this, &frmconfig::browseChromium);
}

void frmconfig::browseChromium()
{
    // The dialog opens where the program named now lies, else in the usual place for programs.
    const QFileInfo named(m_txtChromium->text().trimmed());
    const QString dir = !named.filePath().isEmpty() && named.absoluteDir().exists() ? named.absolutePath()
                                                                                    : QStringLiteral("/usr/bin");
    const QString file = Dialogs::openFileName(this, QStringLiteral("Chromium program"), dir,
                                               QStringLiteral("All files (*)"));
    if (file.isEmpty())
        return; // cancelled: the box keeps what it had
    showText(m_txtChromium, file, kTextLimit);
    m_txtChromium->setFocus();
}

void frmconfig::setHistoryAction(const std::function<QString()>& forget)
{
    m_forgetHistory = forget;
    m_cmdForgetHistory->setVisible(bool(forget));
    layout()->invalidate();
    layout()->activate();
    setFixedSize(minimumSizeHint().expandedTo(QSize(DialogLook::px(4455), DialogLook::px(3570))));
}

void frmconfig::forgetHistory()
{
    if (!m_forgetHistory
        || !Dialogs::askYesNo(QStringLiteral("Forget every page you have viewed?"), QString(), Dialogs::Answer::No))
        return;
    const QString told = m_forgetHistory();
    if (!told.isEmpty())
        Dialogs::message(told, QString(), told.startsWith(QLatin1String("Cannot")) ? Dialogs::Icon::Warning
                                                                                  : Dialogs::Icon::Information);
}

void frmconfig::setCookieActions(const CookieActions& actions)
{
    m_cookieActions = actions;
    m_cmdImportCookies->setVisible(bool(actions.import));
    m_cmdForgetCookies->setVisible(bool(actions.forget));
    // The buttons' row counts only once the layout has taken them in.
    layout()->invalidate();
    layout()->activate();
    setFixedSize(minimumSizeHint().expandedTo(QSize(DialogLook::px(4455), DialogLook::px(3570))));
}

void frmconfig::importCookies()
{
    const QString file = Dialogs::openFileName(this, QStringLiteral("Import cookies"), QDir::homePath(),
                                               QStringLiteral("Cookie files (*.txt);;All files (*)"));
    if (file.isEmpty() || !m_cookieActions.import)
        return;
    const QString told = m_cookieActions.import(file);
    if (!told.isEmpty())
        Dialogs::message(told, QString(), told.startsWith(QLatin1String("Cannot")) ? Dialogs::Icon::Warning
                                                                                  : Dialogs::Icon::Information);
}

void frmconfig::forgetCookies()
{
    if (!m_cookieActions.forget
        || !Dialogs::askYesNo(QStringLiteral("Forget every cookie, also those of sites you are logged in to?"), QString(),
                              Dialogs::Answer::No))
        return;
    const QString told = m_cookieActions.forget();
    if (!told.isEmpty())
        Dialogs::message(told, QString(), told.startsWith(QLatin1String("Cannot")) ? Dialogs::Icon::Warning
                                                                                  : Dialogs::Icon::Information);
}

void frmconfig::Load()
{
    WindowPlacement::centre(this);
}

void frmconfig::setReturnFocus(QWidget* control)
{
    m_returnFocus = control;
}

void frmconfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        fill();
}

void frmconfig::fill()
{
    try {
        const ConfigRecord record = ConfigRecord::read(m_store.settings());
        showText(m_txtHomePage, record.homePage, kTextLimit);
        showText(m_txtHelpPage, record.helpPage, kTextLimit);
        showText(m_txtProxyName, record.proxyName, kTextLimit);
        showText(m_txtProxyPort, record.proxyPort, kPortLimit);
        showText(m_txtFetcher, record.fetcherProgram, kTextLimit);
        showText(m_txtStartupFile, record.startupFile, kTextLimit);
        showText(m_txtChromium, record.chromium, kTextLimit);
        m_chkFetchImages->setChecked(record.fetchImages);
        m_chkUseProxy->setChecked(record.useProxy);
        m_chkOwnLinks->setChecked(record.ownLinks);
        m_chkRenderScan->setChecked(record.renderScan);
        m_cmdOk->setEnabled(true);
    } catch (const std::exception& error) {
        // Boxes that could not be filled must not be saved over the record.
        m_cmdOk->setEnabled(false);
        Dialogs::message(QStringLiteral("Cannot read the configuration: ") + QString::fromUtf8(error.what()));
    }
    m_txtHomePage->setFocus();
}

void frmconfig::cmdOkClick()
{
    ConfigRecord record;
    record.homePage = m_txtHomePage->text();
    record.helpPage = m_txtHelpPage->text();
    record.proxyName = m_txtProxyName->text();
    record.proxyPort = m_txtProxyPort->text();
    record.fetcherProgram = m_txtFetcher->text();
    record.startupFile = m_txtStartupFile->text();
    record.chromium = m_txtChromium->text();
    record.fetchImages = m_chkFetchImages->checkState() == Qt::Checked;
    record.useProxy = m_chkUseProxy->checkState() == Qt::Checked;
    record.ownLinks = m_chkOwnLinks->checkState() == Qt::Checked;
    record.renderScan = m_chkRenderScan->checkState() == Qt::Checked;
    try {
        record.save(m_store.settings());
    } catch (const std::exception& error) {
        // The dialog stays open with everything the user typed.
        Dialogs::message(QStringLiteral("Cannot store the configuration: ") + QString::fromUtf8(error.what()));
        return;
    }
    finish(QDialog::Accepted);
}

void frmconfig::Command1Click()
{
    finish(QDialog::Rejected);
}

void frmconfig::finish(int result)
{
    done(result);
    if (m_returnFocus)
        m_returnFocus->setFocus();
}

// Closing the window by other means is the same as Cancel.
void frmconfig::reject()
{
    Command1Click();
}

void frmconfig::keyPressEvent(QKeyEvent* event)
{
    if (!DialogLook::handleKey(this, event))
        QDialog::keyPressEvent(event);
}

bool frmconfig::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (box && FocusChain::isEnter(key)) {
            // Enter moves on as Tab would, and is typed nowhere. From the last box it goes
            // on to Save, past Browse..., as from every other box.
            FocusChain::moveToNext(box == m_txtChromium ? static_cast<QWidget*>(m_cmdBrowseChromium) : box);
            return true;
        }
        if (box == m_txtProxyPort && typesNonDigit(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
