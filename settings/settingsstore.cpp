#include "settingsstore.h"

SettingsStore::SettingsStore()
    : m_sites(DbTable::Url, {FilterField::Value})
    , m_substrings(DbTable::Substring, {FilterField::Value, FilterField::Url})
    , m_settings(DbTable::Config, configFields(), true)
{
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
