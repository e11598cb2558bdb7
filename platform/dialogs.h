#pragma once

#include <functional>

#include <QString>

class QPrinter;
class QWidget;

// Every message box, question, file dialog and print dialog of both programs goes
// through here, so that tests can put recorders in their place and never block.
namespace Dialogs {

enum class Icon { Warning, Information, Critical, Question };
// The answer a question gives when the user just presses Enter.
enum class Answer { Yes, No };

struct Handlers {
    std::function<void(const QString& text, const QString& title, Icon icon)> message;
    std::function<bool(const QString& text, const QString& title, Answer byDefault)> askYesNo;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)> saveFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)> openFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& name,
                          const QString& filter, QString* chosenFilter)>
        saveFileAs;
    std::function<bool(QPrinter* printer, QWidget* parent)> printSetup;
    std::function<QString(QWidget* parent, const QString& label, const QString& title, const QString& text)> askText;
};

// "Quorvel" or "Fetcher": the title of a box that has none of its own.
void setProgramTitle(const QString& title);
QString programTitle();

void message(const QString& text, const QString& title = QString(), Icon icon = Icon::Warning);
// True for Yes. byDefault is the button Enter presses: No for a question whose Yes loses something.
bool askYesNo(const QString& text, const QString& title = QString(), Answer byDefault = Answer::Yes);
QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// As saveFileName, the dialog opening in dir with name proposed and the first of filter's
// types chosen; chosenFilter receives the type chosen with the file ("" when cancelled).
// Without a handler of its own, saveFileName's answers it (proposing nothing).
QString saveFileAs(QWidget* parent, const QString& caption, const QString& dir, const QString& name,
                   const QString& filter, QString* chosenFilter);
// One line of text asked for under label, the box starting with text; null when cancelled.
QString askText(QWidget* parent, const QString& label, const QString& title = QString(), const QString& text = QString());
// Lets the user choose and set up a printer; false when cancelled.
bool printSetup(QPrinter* printer, QWidget* parent);

// Replaces the handlers; returns the previous ones so they can be put back.
Handlers setHandlers(const Handlers& handlers);
Handlers defaultHandlers();

} // namespace Dialogs
