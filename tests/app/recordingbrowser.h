/*
 * Lets a test drive a window without loading real pages. The test sets the public fields, the
 * window reads them through the const getters, and each command passes through record(), which
 * adds one entry to calls and one to hourglass. No command changes the other fields, so a test
 * that wants a load to end sets loadState itself.
 */
#pragma once

#include <QApplication>
#include <QCursor>
#include <QStringList>

#include "browsercommands.h"

// Takes the browser component's place: answers the window's questions from its
// fields and records every command, with whether the hourglass was on during it.
class RecordingBrowser : public BrowserCommands
{
public:
    QString pageUrl = QStringLiteral("http://127.0.0.1:1/page.htm");
    QString pageTitle = QStringLiteral("A page");
    int loadState = 0;
    qsizetype linkCount = 0;
    QString content;
    bool saveResult = true;
    int printResult = 1;

    QStringList calls;           // "Reload", "LoadURL http://...", "SaveToFile /tmp/x.htm", ...
    // Entry i belongs to calls[i]; record() and clear() change both lists together to keep that
    // pairing.
    QList<bool> hourglass;       // one per call

    QString PageURL() const override { return pageUrl; }
    QString PageTitle() const override { return pageTitle; }
    int LoadState() const override { return loadState; }
    qsizetype LinkCount() const override { return linkCount; }
    qsizetype ContentLength() const override { return content.size(); }
    // An offset past the end gives an empty string and a count past the end is cut: with content
    // "abcdef", offset 4 and count 10 give "ef".
    QString GetContent(qsizetype offset, qsizetype count) const override { return content.mid(offset, count); }

    void LoadURL(const QString& address) override { record(QStringLiteral("LoadURL ") + address); }
    void CancelLoad() override { record(QStringLiteral("CancelLoad")); }
    void PreviousPage() override { record(QStringLiteral("PreviousPage")); }
    void NextPage() override { record(QStringLiteral("NextPage")); }
    void Reload() override { record(QStringLiteral("Reload")); }
    void ShowStatus() override { record(QStringLiteral("ShowStatus")); }
    void ShowHistory() override { record(QStringLiteral("ShowHistory")); }
    void OpenSavedFile() override { record(QStringLiteral("OpenSavedFile")); }
    bool SaveToFile(const QString& path) override
    {
        record(QStringLiteral("SaveToFile ") + path);
        return saveResult;
    }
    int PrintPage() override
    {
        record(QStringLiteral("PrintPage"));
        return printResult;
    }
    void ShowBookmarks() override { record(QStringLiteral("ShowBookmarks")); }
    void AddBookmark() override { record(QStringLiteral("AddBookmark")); }

    void clear()
    {
        calls.clear();
        hourglass.clear();
    }

private:
    void record(const QString& call)
    {
        calls.append(call);
        // Null while no override cursor is set, hence the test of the pointer before its shape is
        // read.
        const QCursor* cursor = QApplication::overrideCursor();
        hourglass.append(cursor && cursor->shape() == Qt::WaitCursor);
    }
};
