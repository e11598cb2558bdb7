#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "dialogs.h"

// Puts recorders in place of every dialog for the life of the object: messages are
// collected, questions, file dialogs and print dialogs take scripted answers.
class TestDialogs
{
public:
    struct Message {
        QString text;
        QString title;
        Dialogs::Icon icon;
    };

    TestDialogs();
    ~TestDialogs();
    TestDialogs(const TestDialogs&) = delete;
    TestDialogs& operator=(const TestDialogs&) = delete;

    QList<Message> messages;
    QStringList questions;
    QList<Dialogs::Answer> questionDefaults; // the answer Enter gives, for each question asked
    QStringList fileDialogDirs;   // the folder each file dialog opened in
    QStringList fileDialogFilters;
    QStringList fileDialogNames;  // the name each save dialog proposed

    QList<bool> yesNoAnswers;     // taken in turn; No when none is left
    QStringList fileNames;        // taken in turn by save and open dialogs; "" (cancel) when none is left
    QStringList fileTypes;        // the type each save dialog's answer chose, in turn; its first when none is left
    QStringList texts;            // taken in turn by text questions; null (cancel) when none is left
    QStringList textLabels;       // the label of each text question asked
    QStringList textStarts;       // the text each text question's box started with
    bool printAccepted = false;
    int printDialogs = 0;

    QStringList messageTexts() const;

private:
    Dialogs::Handlers m_previous;
};
