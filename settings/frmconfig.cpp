#include "frmconfig.h"

#include <exception>

#include <QCheckBox>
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
    using DialogLook::place;
    using DialogLook::placeCaption;
    using DialogLook::px;

    struct Row {
        QLineEdit** box;
        const char* name;
        const char* label;
        int top;
        int width;
    };
    const Row rows[] = {
        {&m_txtHomePage, "txtHomePage", "Databases file:", 240, 2655},
        {&m_txtHelpPage, "txtHelpPage", "Help file:", 600, 2655},
        {&m_txtProxyName, "txtProxyName", "Proxy name:", 960, 2655},
        {&m_txtProxyPort, "txtProxyPort", "Proxy port:", 1320, 495},
        {&m_txtFetcher, "txtFetcher", "Fetcher program:", 1680, 2655},
        {&m_txtStartupFile, "txtStartupFile", "Startup file:", 2040, 2655},
    };

    // The labels come first: the boxes start where the widest label leaves room.
    QList<QWidget*> column;
    int labelsRight = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(QLatin1String(row.label), this);
        label->setObjectName(QLatin1String("lbl") + QLatin1String(row.name + 3));
        placeCaption(label, 240, row.top, 1275, 255);
        labelsRight = qMax(labelsRight, label->x() + label->width());

        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(row.name));
        box->setMaxLength(kTextLimit);
        DialogLook::paintGrey(box);
        place(box, 1560, row.top, row.width, 285);
        box->installEventFilter(this);
        *row.box = box;
        column.append(box);
    }
    m_txtProxyPort->setMaxLength(kPortLimit);
    FieldWidth::fit(m_txtProxyPort, QString(kPortLimit, QLatin1Char('8')));
    // Keys are filtered as they are typed; the validator also keeps pasted or dropped
    // text to digits.
    m_txtProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_txtProxyPort));

    m_cmdOk = new QPushButton(QStringLiteral("Save"), this);
    m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
    placeCaption(m_cmdOk, 3240, 3120, 975, 375);
    m_command1 = new QPushButton(QStringLiteral("Cancel"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    placeCaption(m_command1, 1560, 3120, 1215, 375);
    for (QPushButton* cmd : {m_cmdOk, m_command1}) {
        // Enter presses the button that has the focus; elsewhere it reaches Save.
        cmd->setAutoDefault(false);
        column.append(cmd);
    }
    m_cmdOk->setDefault(true);

    m_chkFetchImages = new QCheckBox(QStringLiteral("Fetch images"), this);
    m_chkFetchImages->setObjectName(QStringLiteral("chkFetchImages"));
    placeCaption(m_chkFetchImages, 120, 3240, 1335, 255);
    m_chkFetchImages->setVisible(false);
    m_chkUseProxy = new QCheckBox(QStringLiteral("Use proxy"), this);
    m_chkUseProxy->setObjectName(QStringLiteral("chkUseProxy"));
    placeCaption(m_chkUseProxy, 1560, 2400, 1095, 255);
    column.append(m_chkUseProxy);
    m_chkOwnLinks = new QCheckBox(QStringLiteral("List links within the page"), this);
    m_chkOwnLinks->setObjectName(QStringLiteral("chkOwnLinks"));
    placeCaption(m_chkOwnLinks, 1560, 2700, 2655, 255);
    column.append(m_chkOwnLinks);

    const int shift = qMax(0, labelsRight + px(60) - px(1560));
    for (QWidget* control : std::as_const(column))
        control->move(control->x() + shift, control->y());
    // Save stays to the right of Cancel when the captions need more room than designed.
    m_cmdOk->move(qMax(m_cmdOk->x(), m_command1->x() + m_command1->width() + px(120)), m_cmdOk->y());
    const int right = qMax(m_txtHomePage->x() + m_txtHomePage->width(), m_cmdOk->x() + m_cmdOk->width());
    const int widest = qMax(right, m_chkOwnLinks->x() + m_chkOwnLinks->width());
    setFixedSize(qMax(px(4455), widest + px(240)), px(3570));

    const QList<QWidget*> tabOrder{m_txtHomePage, m_txtHelpPage, m_txtProxyName, m_txtProxyPort,
                                   m_txtFetcher,  m_txtStartupFile, m_cmdOk,     m_command1,
                                   m_chkFetchImages, m_chkUseProxy, m_chkOwnLinks};
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(m_cmdOk, &QPushButton::clicked, this, &frmconfig::cmdOkClick);
    connect(m_command1, &QPushButton::clicked, this, &frmconfig::Command1Click);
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
        m_chkFetchImages->setChecked(record.fetchImages);
        m_chkUseProxy->setChecked(record.useProxy);
        m_chkOwnLinks->setChecked(record.ownLinks);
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
    record.fetchImages = m_chkFetchImages->checkState() == Qt::Checked;
    record.useProxy = m_chkUseProxy->checkState() == Qt::Checked;
    record.ownLinks = m_chkOwnLinks->checkState() == Qt::Checked;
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
            // Enter moves on as Tab would, and is typed nowhere.
            FocusChain::moveToNext(box);
            return true;
        }
        if (box == m_txtProxyPort && typesNonDigit(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
