#pragma once

#include <QByteArray>
#include <QString>

// The members of the browser component that the main window's loading,
// navigation, page commands and busy light call. The window talks to the page
// view only through this, so a stand-in can take the component's place.
class BrowserCommands
{
public:
    virtual ~BrowserCommands() = default;

    virtual QString PageURL() const = 0;
    virtual QString PageTitle() const = 0;
    // 0 loaded, 1 to 4 busy, 5 to 7 failed or cancelled.
    virtual int LoadState() const = 0;
    virtual qsizetype LinkCount() const = 0;
    // Characters of the page on view, and a stretch of its HTML source.
    virtual qsizetype ContentLength() const = 0;
    virtual QString GetContent(qsizetype offset, qsizetype count) const = 0;
    // The page's bytes as they arrived, and its reply's header ("" for a file): what saving
    // it complete stores and reads its character set from. A stand-in has none.
    virtual QByteArray GetRawContent() const { return QByteArray(); }
    virtual QString GetHeader() const { return QString(); }

    virtual void LoadURL(const QString& address) = 0;
    virtual void CancelLoad() = 0;
    virtual void PreviousPage() = 0;
    virtual void NextPage() = 0;
    virtual void Reload() = 0;
    virtual void ShowStatus() = 0;
    virtual void ShowHistory() = 0;
    virtual void OpenSavedFile() = 0;
    // False when the file cannot be written.
    virtual bool SaveToFile(const QString& path) = 0;
    // 0 on failure or cancel.
    // As Webster::PrintPage: 1 printed, 0 failed, Webster::kPrintCancelled cancelled,
    // Webster::kPrintUnavailable no printing (said already).
    virtual int PrintPage() = 0;
    virtual void ShowBookmarks() = 0;
    virtual void AddBookmark() = 0;
};
