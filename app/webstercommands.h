/*
 * Declares the adapter that lets code written against BrowserCommands drive a Webster, with each
 * override forwarding to the same object.
 */
#pragma once

#include "browsercommands.h"

// A forward declaration is enough, since only a pointer is held here.
class Webster;

// The browser commands carried out by the window's own page view.
class WebsterCommands : public BrowserCommands
{
public:
    // Explicit, so a Webster pointer never turns into a command object by itself.
    explicit WebsterCommands(Webster* webster);

    QString PageURL() const override;
    QString PageTitle() const override;
    int LoadState() const override;
    qsizetype LinkCount() const override;
    qsizetype ContentLength() const override;
    QString GetContent(qsizetype offset, qsizetype count) const override;
    QByteArray GetRawContent() const override;
    QString GetHeader() const override;

    void LoadURL(const QString& address) override;
    void CancelLoad() override;
    void PreviousPage() override;
    void NextPage() override;
    void Reload() override;
    void ShowStatus() override;
    void ShowHistory() override;
    void OpenSavedFile() override;
    bool SaveToFile(const QString& path) override;
    int PrintPage() override;
    void ShowBookmarks() override;
    void AddBookmark() override;

private:
    // Not owned: this class does not delete it.
    Webster* m_webster;
};
