#include "frmwritelinks.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "dialoglook.h"
#include "dialogs.h"
#include "focuschain.h"
#include "savedlinks.h"
#include "twips.h"
#include "windowplacement.h"

namespace {

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

// The design's widths were measured for a smaller font: a caption never gets less than it needs.
void fitCaption(QWidget* widget)
{
    widget->resize(qMax(widget->width(), widget->sizeHint().width()), qMax(widget->height(), widget->sizeHint().height()));
}

} // namespace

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
    m_lblComments->setGeometry(twipsRect(120, 120, 855, 255));
    fitCaption(m_lblComments);

    m_txtComments = new QPlainTextEdit(this);
    m_txtComments->setObjectName(QStringLiteral("txtComments"));
    m_txtComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtComments->setTabChangesFocus(true);
    m_txtComments->setGeometry(twipsRect(120, 360, 5295, 1095));
    // A label taller than designed pushes its box down; the comments give up that height.
    const int commentsTop = qMax(m_txtComments->y(), m_lblComments->geometry().bottom() + 1);
    m_txtComments->setGeometry(m_txtComments->x(), commentsTop, m_txtComments->width(),
                               m_txtComments->height() - (commentsTop - twipsToPixels(360)));

    m_lblFilename = new QLabel(QStringLiteral("Filename (in download directory)"), this);
    m_lblFilename->setGeometry(twipsRect(120, 1800, 2295, 255));
    fitCaption(m_lblFilename);

    m_txtFilename = new QLineEdit(this);
    m_txtFilename->setObjectName(QStringLiteral("txtFilename"));
    m_txtFilename->setGeometry(twipsRect(120, 2040, 2775, 285));
    m_txtFilename->resize(m_txtFilename->width(), qMax(m_txtFilename->height(), m_txtFilename->sizeHint().height()));
    m_txtFilename->move(m_txtFilename->x(), qMax(m_txtFilename->y(), m_lblFilename->geometry().bottom() + 1));
    m_txtFilename->installEventFilter(this);

    m_cmdClear = new QPushButton(QStringLiteral("Clear comments"), this);
    m_cmdClear->setObjectName(QStringLiteral("Command1"));
    m_cmdClear->setGeometry(twipsRect(3240, 2040, 2175, 375));
    m_cmdWriteLinks = new QPushButton(QStringLiteral("Write links"), this);
    m_cmdWriteLinks->setObjectName(QStringLiteral("cmdWriteLinks"));
    m_cmdWriteLinks->setGeometry(twipsRect(3240, 2520, 975, 495));
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twipsRect(4440, 2520, 975, 495));
    for (QPushButton* button : {m_cmdClear, m_cmdWriteLinks, m_cmdCancel}) {
        // Enter presses the button that has the focus; elsewhere outside the comments it
        // writes the links, as it does in the file name box.
        button->setAutoDefault(false);
        button->setDefault(button == m_cmdWriteLinks);
        if (button->sizeHint().width() > button->width()) {
            const int right = button->geometry().right();
            button->setGeometry(right + 1 - button->sizeHint().width(), button->y(), button->sizeHint().width(), button->height());
        }
    }
    // Widened, Write links keeps a gap before Cancel.
    if (m_cmdWriteLinks->geometry().right() + 4 >= m_cmdCancel->x())
        m_cmdWriteLinks->move(m_cmdCancel->x() - 4 - m_cmdWriteLinks->width(), m_cmdWriteLinks->y());

    connect(m_cmdClear, &QPushButton::clicked, this, &frmWriteLinks::ClearComments);
    connect(m_cmdWriteLinks, &QPushButton::clicked, this, &frmWriteLinks::WriteLinks);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmWriteLinks::Cancel);

    setFixedSize(twipsToPixels(5535), twipsToPixels(3135));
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
