/*
 * Swaps the program's dialog handlers for lambdas that record what they were asked and take the
 * answer from the front of a scripted list. The constructor installs them and keeps the former
 * handlers, which the destructor puts back. The lambdas hold a pointer to this object, so objects
 * that overlap must end in the reverse order of their making.
 */
#include "testdialogs.h"

TestDialogs::TestDialogs()
{
    Dialogs::Handlers h;
    h.message = [this](const QString& text, const QString& title, Dialogs::Icon icon) {
        messages.append({text, title, icon});
    };
    // The default is only recorded: with no answer left the reply is No, even where Enter would
    // give Yes.
    h.askYesNo = [this](const QString& text, const QString&, Dialogs::Answer byDefault) {
        questions.append(text);
        questionDefaults.append(byDefault);
        return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
    };
    auto file = [this](QWidget*, const QString&, const QString& dir, const QString& filter) {
        fileDialogDirs.append(dir);
        fileDialogFilters.append(filter);
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    };
    h.saveFileName = file;
    h.openFileName = file;
    h.saveFileAs = [this, file](QWidget* parent, const QString& caption, const QString& dir, const QString& name,
                                const QString& filter, QString* chosenFilter) {
        fileDialogNames.append(name);
        const QString answer = file(parent, caption, dir, filter);
        // A cancelled dialog takes nothing from fileTypes. With fileTypes empty, the filter "A
        // (*.a);;B (*.b)" yields "A (*.a)".
        if (chosenFilter)
            *chosenFilter = answer.isEmpty() ? QString()
                            : fileTypes.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0)
                                                  : fileTypes.takeFirst();
        return answer;
    };
    h.printSetup = [this](QPrinter*, QWidget*) {
        ++printDialogs;
        return printAccepted;
    };
    h.askText = [this](QWidget*, const QString& label, const QString&, const QString& text) {
        textLabels.append(label);
        textStarts.append(text);
        return texts.isEmpty() ? QString() : texts.takeFirst();
    };
    m_previous = Dialogs::setHandlers(h);
}

TestDialogs::~TestDialogs()
{
    Dialogs::setHandlers(m_previous);
}

QStringList TestDialogs::messageTexts() const
{
    QStringList texts;
    for (const Message& m : messages)
        texts.append(m.text);
    return texts;
}
