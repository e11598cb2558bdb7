#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include "recordset.h"

// Names of the settings database's tables and fields.
namespace DbTable {
inline constexpr QLatin1String Config{"config"};
inline constexpr QLatin1String Url{"url"};
inline constexpr QLatin1String Substring{"substring"};
} // namespace DbTable

// Fields of the filter tables: url has value (the site key); substring has value
// (the filter text) and url (the site key it belongs to).
namespace FilterField {
inline constexpr QLatin1String Value{"value"};
inline constexpr QLatin1String Url{"url"};
} // namespace FilterField

// Fields of the settings record, the single row of table config.
namespace ConfigField {
inline constexpr QLatin1String HomePage{"HomePage"};
inline constexpr QLatin1String HelpPage{"HelpPage"};
inline constexpr QLatin1String ProxyName{"ProxyName"};
inline constexpr QLatin1String ProxyPort{"ProxyPort"};
inline constexpr QLatin1String UseProxy{"UseProxy"};
inline constexpr QLatin1String FetcherProgram{"FetcherProgram"};
inline constexpr QLatin1String StartupFile{"StartupFile"};
inline constexpr QLatin1String FetchImages{"fetchimages"};
inline constexpr QLatin1String ShowImages{"showimages"};
inline constexpr QLatin1String DownloadDir{"DownloadDir"};
inline constexpr QLatin1String LinkTimeout{"LinkTimeout"};
inline constexpr QLatin1String MaxDLFilesize{"maxDLFilesize"};
inline constexpr QLatin1String OriginalPage{"originalPage"};
inline constexpr QLatin1String AdjustImageLinks{"adjustimagelinks"};
inline constexpr QLatin1String IndexFileName{"indexfilename"};
inline constexpr QLatin1String LinkPages{"linkpages"};
inline constexpr QLatin1String OwnLinks{"ownlinks"};
inline constexpr QLatin1String Requisites{"requisites"};
inline constexpr QLatin1String Scripts{"scripts"}; // "run", "keep", "drop", or "" for the default
inline constexpr QLatin1String Warc{"warc"};
inline constexpr QLatin1String Chromium{"chromium"};
inline constexpr QLatin1String RenderScan{"renderscan"};
} // namespace ConfigField

// The three record sets the main program keeps open on the settings database.
//
// A file that lacks a field of addedConfigFields (written before the field came) gets
// it when it is opened, with its default, so older files need no conversion.
//
// A file that cannot be written (a shared read-only copy, a file or folder without
// write permission, a read-only file system) still opens: everything reads as
// usual, a change of the settings record is kept for this run only and the user
// is told so once per run, and a change of the filters throws DbError of the
// kind ReadOnly for the dialog to report.
class SettingsStore
{
public:
    SettingsStore();

    // Opens sites, substrings and settings in that order; on a failure none stays open.
    void open(const QString& path);
    // Closes url, substring and config in that order.
    void close();
    bool isOpen() const;

    // Opens the file read-only even where it could be written (set before open).
    void setReadOnly(bool readOnly);
    // True when the open file cannot be written.
    bool isReadOnly() const;

    // The one message of a run in which a settings change could not be stored.
    static QString unstoredMessage(const QString& path);

    RecordSet& sites();        // table url
    RecordSet& substrings();   // table substring
    RecordSet& settings();     // table config, its single row current

    // The fields of the settings record a file must hold.
    static QStringList configFields();
    // The fields of the settings record added to a file that lacks them, as the
    // delivered schema declares them.
    static QList<RecordSet::AddedField> addedConfigFields();
    // A yes/no field of addedConfigFields. The store reads it as its default where the
    // file could not take it; another record set on such a file cannot read it at all,
    // and the default stands in there too. Other fields throw what the set throws.
    static bool addedFlag(RecordSet& settings, const QString& field);
    // A text field of addedConfigFields, read as addedFlag reads a yes/no field.
    static QString addedText(RecordSet& settings, const QString& field);

private:
    RecordSet m_sites;
    RecordSet m_substrings;
    RecordSet m_settings;
    bool m_unstoredNoticeShown = false;
};
