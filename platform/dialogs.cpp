/*
 * Routes dialog requests through one replaceable table of functions, whose default entries show
 * Qt's own boxes. A call such as message() or askYesNo() looks the table up in current(), puts in
 * the program's title when it was given an empty one, and runs the entry. An entry left empty
 * shows nothing, and the caller gets false or a null string, as if the user had cancelled. The
 * table and the program title are shared by the whole process, so setProgramTitle() and
 * setHandlers() affect every later call.
 */
#include "dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "printing.h"

namespace Dialogs {
namespace {

QString g_title = QStringLiteral("Quorvel");

QMessageBox::Icon toQt(Icon icon)
{
    // No default label, so that a compiler can warn when a new Icon has no case; Warning leaves
    // the switch for the return below it.
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: break;
    }
    return QMessageBox::Warning;
}

Handlers& current()
{
    // Built at the first call, so it does not depend on the order in which static objects are set
    // up. The reference lets setHandlers() assign to it in place.
    static Handlers handlers = defaultHandlers();
    return handlers;
}

QString titleOr(const QString& title)
{
    return title.isEmpty() ? g_title : title;
}

} // namespace

void setProgramTitle(const QString& title)
{
    g_title = title;
}

QString programTitle()
{
    return g_title;
}

Handlers defaultHandlers()
{
    Handlers h;
    h.message = [](const QString& text, const QString& title, Icon icon) {
        // Two-line messages are joined by a carriage return, which the box does not break on.
        QString shown = text;
        // The pair goes first: "a\r\nb" becomes "a\nb", whereas replacing the lone return first
        // would give two line breaks.
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(toQt(icon), title, shown, QMessageBox::Ok, QApplication::activeWindow());
        // Messages quote addresses and pages' text: taken for rich text, an <img> in them would
        // be read by Qt as a local file (a FIFO or a device included).
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    h.askYesNo = [](const QString& text, const QString& title, Answer byDefault) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(byDefault == Answer::No ? QMessageBox::No : QMessageBox::Yes);
        // Anything but Yes is false, so a box dismissed without a choice counts as No, even where
        // Enter would press Yes.
        return box.exec() == QMessageBox::Yes;
    };
    h.saveFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        // "(*.*)" means every file, as it does elsewhere; Qt would hide names without a dot.
        // The extra "(*)" is the pattern Qt applies, while the name keeps showing "(*.*)".
        QString shown = filter;
        // "All files (*.*)" turns into "All files (*.*) (*)". The flag is needed again below,
        // since the details are hidden only when a pattern was added.
        const bool everyFile = shown.contains(QLatin1String("(*.*)"));
        if (everyFile)
            shown.replace(QLatin1String("(*.*)"), QLatin1String("(*.*) (*)"));
        return QFileDialog::getSaveFileName(parent, caption, dir, shown, nullptr,
                                            everyFile ? QFileDialog::HideNameFilterDetails : QFileDialog::Options());
    };
    h.openFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    h.saveFileAs = [](QWidget* parent, const QString& caption, const QString& dir, const QString& name,
                      const QString& filter, QString* chosenFilter) {
        // "/tmp" and "a.txt" start at "/tmp/a.txt". With a name but no folder the home folder is
        // used, because an empty QDir would mean the current directory.
        const QString start = name.isEmpty() ? dir : QDir(dir.isEmpty() ? QDir::homePath() : dir).filePath(name);
        return QFileDialog::getSaveFileName(parent, caption, start, filter, chosenFilter);
    };
    h.printSetup = [](QPrinter* printer, QWidget* parent) {
        // The printer came from the printing module, which is loaded by then.
        const Printing::Functions* printing = Printing::load();
        // A printing module that cannot be loaded gives the same false as a cancelled dialog.
        return printing && printing->setUp(printer, parent);
    };
    h.askText = [](QWidget* parent, const QString& label, const QString& title, const QString& text) {
        bool ok = false;
        const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
        // ok, not the text, tells a cancelled box from one accepted with an empty line.
        return ok ? typed : QString();
    };
    return h;
}

Handlers setHandlers(const Handlers& handlers)
{
    // The whole table is replaced and empty entries are not filled from the defaults. To change
    // one function, start from defaultHandlers() and assign that entry.
    Handlers previous = current();
    current() = handlers;
    return previous;
}

void message(const QString& text, const QString& title, Icon icon)
{
    if (current().message)
        current().message(text, titleOr(title), icon);
}

bool askYesNo(const QString& text, const QString& title, Answer byDefault)
{
    // Without a handler the answer is false, whatever byDefault says.
    return current().askYesNo ? current().askYesNo(text, titleOr(title), byDefault) : false;
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return current().saveFileName ? current().saveFileName(parent, caption, dir, filter) : QString();
}

QString saveFileAs(QWidget* parent, const QString& caption, const QString& dir, const QString& name,
                   const QString& filter, QString* chosenFilter)
{
    // Set before the handler runs, because Qt preselects the type it finds here: "Text
    // (*.txt);;All (*)" gives "Text (*.txt)". It also leaves the fallback below with a type to
    // report.
    if (chosenFilter)
        *chosenFilter = filter.section(QStringLiteral(";;"), 0, 0);
    if (current().saveFileAs)
        return current().saveFileAs(parent, caption, dir, name, filter, chosenFilter);
    // Going through saveFileName() lets a table that replaces only that entry receive these
    // requests too.
    return saveFileName(parent, caption, dir, filter);
}

QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return current().openFileName ? current().openFileName(parent, caption, dir, filter) : QString();
}

QString askText(QWidget* parent, const QString& label, const QString& title, const QString& text)
{
    return current().askText ? current().askText(parent, label, titleOr(title), text) : QString();
}

bool printSetup(QPrinter* printer, QWidget* parent)
{
    return current().printSetup ? current().printSetup(printer, parent) : false;
}

} // namespace Dialogs
