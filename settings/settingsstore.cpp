/*
 * Treats three record sets on one database file as a single unit, opened, closed and switched to
 * read-only together. The constructor registers the added config fields and the unstored-change
 * notice, so both are in place before open calls Refresh. When the file refuses a change of the
 * settings record, m_settings keeps the value and calls the lambda, which shows the message once
 * per store object. The two static readers serve other record sets, which have no added fields
 * registered.
 */
#include "settingsstore.h"

#include "dberror.h"
#include "dialogs.h"
#include "paths.h"

SettingsStore::SettingsStore()
    : m_sites(DbTable::Url, {FilterField::Value})
    , m_substrings(DbTable::Substring, {FilterField::Value, FilterField::Url})
    , m_settings(DbTable::Config, configFields(), true)
{
    for (const RecordSet::AddedField& field : addedConfigFields())
        m_settings.addWhenMissing(field);
    // The lambda captures this, so the store has to stay at one address for as long as m_settings
    // can call it.
    m_settings.keepChangesWhenReadOnly([this](const QString& path) {
        if (m_unstoredNoticeShown)
            return;
        // Set before the message goes up, so that a second unstored change arriving while it is
        // shown is not announced as well.
        m_unstoredNoticeShown = true;
        Dialogs::message(unstoredMessage(path));
    });
}

void SettingsStore::open(const QString& path)
{
    close();
    try {
        for (RecordSet* set : {&m_sites, &m_substrings, &m_settings}) {
            set->setDatabaseName(path);
            set->Refresh();
        }
    } catch (...) {
        // Refresh may have failed on the second or third set; closing all three leaves none open,
        // and the caller still gets the original error.
        close();
        throw;
    }
}

void SettingsStore::close()
{
    m_sites.Close();
    m_substrings.Close();
    m_settings.Close();
}

bool SettingsStore::isOpen() const
{
    return m_sites.isOpen() && m_substrings.isOpen() && m_settings.isOpen();
}

void SettingsStore::setReadOnly(bool readOnly)
{
    for (RecordSet* set : {&m_sites, &m_substrings, &m_settings})
        set->setReadOnly(readOnly);
}

bool SettingsStore::isReadOnly() const
{
    return m_sites.isReadOnly() || m_substrings.isReadOnly() || m_settings.isReadOnly();
}

QString SettingsStore::unstoredMessage(const QString& path)
{
    // The per-user folder is where the program looks first when QUORVDB is unset.
    const QString dir = Paths::configDir();
    // Plain concatenation, so configDir has to return its folder with the trailing separator, or
    // an empty string for none. In the empty case, or when the refused file already is that copy,
    // the message suggests a folder of the user's own instead.
    const QString inDir = dir + QStringLiteral("quorvel.mdb");
    const QString ownCopy = dir.isEmpty() || inDir == path
        ? QStringLiteral("a folder of your own and set QUORVDB to the copy")
        : inDir;
    return QStringLiteral("The settings database %1 cannot be written: changed settings last only until "
                          "Quorvel ends.")
               .arg(path)
        + QLatin1Char('\r')
        + QStringLiteral("To keep them, make the file writable, or copy it to %1, and start Quorvel again.")
              .arg(ownCopy);
}

RecordSet& SettingsStore::sites()
{
    return m_sites;
}

RecordSet& SettingsStore::substrings()
{
    return m_substrings;
}

RecordSet& SettingsStore::settings()
{
    return m_settings;
}

QStringList SettingsStore::configFields()
{
    using namespace ConfigField;
    return {HomePage,    HelpPage,    ProxyName,    ProxyPort,    UseProxy,
            FetcherProgram, StartupFile, FetchImages, ShowImages, DownloadDir,
            LinkTimeout, MaxDLFilesize, OriginalPage, AdjustImageLinks, IndexFileName};
}

QList<RecordSet::AddedField> SettingsStore::addedConfigFields()
{
    return {
        {ConfigField::LinkPages, QStringLiteral("BOOLEAN NOT NULL DEFAULT 1 CHECK (linkpages IN (0, 1))"),
         QVariant(qlonglong(1))},
        {ConfigField::OwnLinks, QStringLiteral("BOOLEAN NOT NULL DEFAULT 0 CHECK (ownlinks IN (0, 1))"),
         QVariant(qlonglong(0))},
        {ConfigField::Requisites, QStringLiteral("BOOLEAN NOT NULL DEFAULT 1 CHECK (requisites IN (0, 1))"),
         QVariant(qlonglong(1))},
        {ConfigField::Scripts, QStringLiteral("TEXT NOT NULL DEFAULT '' CHECK (scripts IN ('', 'run', 'keep', 'drop'))"),
         QVariant(QString(QLatin1String("")))},
        {ConfigField::Warc, QStringLiteral("BOOLEAN NOT NULL DEFAULT 0 CHECK (warc IN (0, 1))"), QVariant(qlonglong(0))},
        {ConfigField::Chromium, QStringLiteral("TEXT NOT NULL DEFAULT ''"), QVariant(QStringLiteral(""))},
        {ConfigField::RenderScan, QStringLiteral("BOOLEAN NOT NULL DEFAULT 1 CHECK (renderscan IN (0, 1))"),
         QVariant(qlonglong(1))},
    };
}

bool SettingsStore::addedFlag(RecordSet& settings, const QString& field)
{
    try {
        return settings.Flag(field);
    } catch (const DbError&) {
        // Reached on any DbError, for example when the set lacks the column. Names match ignoring
        // letter case, so "LinkPages" finds linkpages and gives its default 1, read as true; a
        // field outside the list rethrows the set's own error.
        for (const RecordSet::AddedField& added : addedConfigFields()) {
            if (added.name.compare(field, Qt::CaseInsensitive) == 0)
                return added.value.toBool();
        }
        throw;
    }
}

QString SettingsStore::addedText(RecordSet& settings, const QString& field)
{
    try {
        return settings.Text(field);
    } catch (const DbError&) {
        for (const RecordSet::AddedField& added : addedConfigFields()) {
            if (added.name.compare(field, Qt::CaseInsensitive) == 0)
                return added.value.toString();
        }
        throw;
    }
}
