/*
 * Passes each browser command straight on to the Webster it was given and returns that object's
 * answer, keeping no page state of its own. Where Webster's method takes more arguments than the
 * command offers, a fixed value is filled in here.
 */
#include "webstercommands.h"

#include "webster.h"

// The pointer is kept without a null check and never deleted here, so webster must outlive the
// calls made through this object.
WebsterCommands::WebsterCommands(Webster* webster)
    : m_webster(webster)
{
}

QString WebsterCommands::PageURL() const { return m_webster->PageURL(); }
QString WebsterCommands::PageTitle() const { return m_webster->PageTitle(); }
int WebsterCommands::LoadState() const { return m_webster->LoadState(); }
qsizetype WebsterCommands::LinkCount() const { return m_webster->LinkCount(QString()); }

qsizetype WebsterCommands::ContentLength() const
{
    // The command has no parameter for Webster's first argument, so the length, content and header
    // calls pass the same QString() and stay consistent with each other.
    return m_webster->ContentLength(QString());
}

QString WebsterCommands::GetContent(qsizetype offset, qsizetype count) const
{
    return m_webster->GetContent(QString(), offset, count);
}

QByteArray WebsterCommands::GetRawContent() const
{
    return m_webster->GetRawContent(QString());
}

QString WebsterCommands::GetHeader() const
{
    return m_webster->GetHeader(QString());
}

void WebsterCommands::LoadURL(const QString& address) { m_webster->LoadURL(address, 0); }
void WebsterCommands::CancelLoad() { m_webster->CancelLoad(); }
void WebsterCommands::PreviousPage() { m_webster->PreviousPage(); }
void WebsterCommands::NextPage() { m_webster->NextPage(); }
void WebsterCommands::Reload() { m_webster->Reload(); }
void WebsterCommands::ShowStatus() { m_webster->ShowStatus(); }
void WebsterCommands::ShowHistory() { m_webster->ShowHistory(); }
void WebsterCommands::OpenSavedFile() { m_webster->OpenSavedFile(); }
bool WebsterCommands::SaveToFile(const QString& path) { return m_webster->SaveToFile(path); }
int WebsterCommands::PrintPage() { return m_webster->PrintPage(true, 0, 0); }
void WebsterCommands::ShowBookmarks() { m_webster->ShowBookmarks(); }
void WebsterCommands::AddBookmark() { m_webster->AddBookmark(QString(), true); }
