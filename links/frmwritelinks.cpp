#include "frmwritelinks.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "backgroundindexer.h"
#include "dialoglook.h"
#include "dialogs.h"
#include "focuschain.h"
#include "savedlinks.h"
#include "twips.h"
#include "windowplacement.h"

frmWriteLinks::frmWriteLinks(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("frmWriteLinks"));
    setWindowTitle(QStringLiteral("Write links"));
    createControls();
    m_txtFilename->setText(QStringLiteral("links"));

    // At its design place, counted from the screen's top left.
    move(WindowPlacement::screenArea(this).topLeft() + QPoint(twipsToPixels(1875), twipsToPixels(1620)));
}

void frmWriteLinks::createControls()
{
    m_lblComments = new QLabel(QStringLiteral("Comments"), this);

    m_txtComments = new QPlainTextEdit(this);
    m_txtComments->setObjectName(QStringLiteral("txtComments"));
    m_txtComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtComments->setTabChangesFocus(true);
    m_txtComments->setMinimumHeight(qMax(3 * m_txtComments->fontMetrics().lineSpacing(),
                                         m_txtComments->minimumSizeHint().height()));

    m_lblFilename = new QLabel(QStringLiteral("Filename (in download directory)"), this);

    m_txtFilename = new QLineEdit(this);
    m_txtFilename->setObjectName(QStringLiteral("txtFilename"));
    m_txtFilename->setMinimumWidth(twipsToPixels(1875));
    m_txtFilename->installEventFilter(this);

    m_cmdClear = new QPushButton(QStringLiteral("Clear comments"), this);
    m_cmdClear->setObjectName(QStringLiteral("Command1"));
    m_cmdWriteLinks = new QPushButton(QStringLiteral("Write links"), this);
    m_cmdWriteLinks->setObjectName(QStringLiteral("cmdWriteLinks"));
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* button : {m_cmdClear, m_cmdWriteLinks, m_cmdCancel}) {
        // Enter presses the button that has the focus; elsewhere outside the comments it
        // writes the links, as it does in the file name box.
        button->setAutoDefault(false);
        button->setDefault(button == m_cmdWriteLinks);
    }
    for (QPushButton* button : {m_cmdWriteLinks, m_cmdCancel})
        button->setMinimumSize(QSize(twipsToPixels(975), twipsToPixels(495)).expandedTo(button->minimumSizeHint()));

    // The comments take what the dialog grows by; the file name row and the buttons keep
    // their height, the buttons their place at the right.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(twipsToPixels(60));
    buttons->addStretch(1);
    buttons->addWidget(m_cmdWriteLinks);
    buttons->addWidget(m_cmdCancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(twipsToPixels(120), twipsToPixels(120), twipsToPixels(120), twipsToPixels(120));
    grid->setHorizontalSpacing(twipsToPixels(345));
    grid->setVerticalSpacing(twipsToPixels(60));
    grid->addWidget(m_lblComments, 0, 0, 1, 2);
    grid->addWidget(m_txtComments, 1, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->addItem(new QSpacerItem(0, twipsToPixels(225)), 2, 0);
    grid->addWidget(m_lblFilename, 3, 0, 1, 2);
    grid->addWidget(m_txtFilename, 4, 0, Qt::AlignTop);
    grid->addWidget(m_cmdClear, 4, 1);
    grid->addLayout(buttons, 5, 1);
    grid->setColumnStretch(0, 1);

    connect(m_cmdClear, &QPushButton::clicked, this, &frmWriteLinks::ClearComments);
    connect(m_cmdWriteLinks, &QPushButton::clicked, this, &frmWriteLinks::WriteLinks);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmWriteLinks::Cancel);

    // The design's 5535 x 3135 twips is the least it takes, unless its text needs more.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(twipsToPixels(5535), twipsToPixels(3135))));
    resize(minimumSize());
}

void frmWriteLinks::setLinks(const QString& directory, const QStringList& rows)
{
    m_directory = directory;
    m_rows = rows;
}

void frmWriteLinks::setReturnFocus(QWidget* widget)
{
    m_returnFocus = widget;
}

void frmWriteLinks::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void frmWriteLinks::WriteLinks()
{
    const QString name = SavedLinks::trimmedName(m_txtFilename->text());
    if (name.isEmpty()) {
        Dialogs::message(QStringLiteral("You must specify a filename"));
        return;
    }
    // The separator is always added, also after the root directory.
    const QString path = m_directory + u'/' + name;
    const QByteArray block = SavedLinks::block(m_clock(), m_txtComments->toPlainText(), m_rows);
    QString reason;
    switch (SavedLinks::append(path, block, &reason)) {
    case SavedLinks::AppendResult::Written:
        // Searchable from now on; the dialog does not wait for it.
        BackgroundIndexer::start({path}, this, {});
        break;
    case SavedLinks::AppendResult::CannotOpen:
        Dialogs::message(QStringLiteral("Cannot open ") + path + QStringLiteral(" file"));
        return;
    case SavedLinks::AppendResult::CannotWrite:
        // Part of the block may be in the file; the dialog stays so the user can try elsewhere.
        Dialogs::message(QStringLiteral("Cannot write ") + path + QStringLiteral(" file - ") + reason);
        return;
    }
    hideAndReturn();
}

void frmWriteLinks::ClearComments()
{
    m_txtComments->clear();
}

void frmWriteLinks::Cancel()
{
    hideAndReturn();
}

void frmWriteLinks::hideAndReturn()
{
    m_txtComments->setFocus();
    hide();
    if (m_returnFocus)
        m_returnFocus->setFocus();
}

bool frmWriteLinks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtFilename && event->type() == QEvent::KeyPress) {
        if (FocusChain::isEnter(static_cast<QKeyEvent*>(event))) {
            WriteLinks();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmWriteLinks::closeEvent(QCloseEvent* event)
{
    // The dialog has no close box: Write links and Cancel are its ways out.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);   // QDialog's would ask reject(), which keeps it open
}

// Escape is Cancel.
void frmWriteLinks::keyPressEvent(QKeyEvent* event)
{
    if (!DialogLook::handleKey(this, event))
        QDialog::keyPressEvent(event);
}

void frmWriteLinks::reject()
{
    Cancel();
}
