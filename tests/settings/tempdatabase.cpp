/*
 * Copies the database named by the QUORVEL_DELIVERED_DB environment variable into a temporary
 * folder and reads or changes that copy. The row helpers each open a fresh record set on path()
 * and call Refresh before touching a row, so nothing is held between calls; execute() uses a raw
 * SQLite connection instead. Check isValid() first: after a failed copy path() is empty.
 */
#include "tempdatabase.h"

#include <algorithm>

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include "recordset.h"
#include "settingsstore.h"

TempDatabase::TempDatabase()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    // Resetting m_dir on either failure makes a null pointer the one sign of an unusable copy.
    // QFile::copy carries the source's permissions over, so a read-only delivered file needs the
    // write permission set here.
    if (!m_dir->isValid() || !QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), path()))
        m_dir.reset();
    else
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
}

// Defined here because the header only forward-declares QTemporaryDir, and unique_ptr needs the
// complete type to delete it.
TempDatabase::~TempDatabase() = default;

bool TempDatabase::isValid() const
{
    return m_dir != nullptr;
}

QString TempDatabase::path() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("quorvel.mdb")) : QString();
}

void TempDatabase::addSites(const QStringList& siteKeys)
{
    RecordSet set(DbTable::Url);
    set.setDatabaseName(path());
    set.Refresh();
    for (const QString& key : siteKeys) {
        set.AddNew();
        set.SetValue(FilterField::Value, key);
        set.Update();
    }
}

void TempDatabase::addSubs(const QStringList& subs)
{
    RecordSet set(DbTable::Substring);
    set.setDatabaseName(path());
    set.Refresh();
    for (const QString& row : subs) {
        // Splits at the first bar and trims nothing: "a.com| ads " gives the key "a.com" and the
        // substring " ads ".
        const qsizetype bar = row.indexOf(u'|');
        set.AddNew();
        set.SetValue(FilterField::Url, row.left(bar));
        set.SetValue(FilterField::Value, row.mid(bar + 1));
        set.Update();
    }
}

QStringList TempDatabase::sites() const
{
    RecordSet set(DbTable::Url);
    set.setDatabaseName(path());
    set.Refresh();
    QStringList rows;
    for (set.MoveFirst(); !set.isEof(); set.MoveNext())
        rows << set.Text(FilterField::Value);
    // Plain QString order puts upper case first, so "Mid.org" comes before "alpha.net"; expected
    // lists must follow it.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TempDatabase::subs() const
{
    RecordSet set(DbTable::Substring);
    set.setDatabaseName(path());
    set.Refresh();
    QStringList rows;
    for (set.MoveFirst(); !set.isEof(); set.MoveNext())
        rows << set.Text(FilterField::Url) + u'|' + set.Text(FilterField::Value);
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TempDatabase::deleteSite(const QString& siteKey)
{
    RecordSet set(DbTable::Url);
    set.setDatabaseName(path());
    set.Refresh();
    set.FindFirst({{FilterField::Value, siteKey}});
    if (set.NoMatch())
        return false;
    set.Delete();
    return true;
}

bool TempDatabase::deleteSub(const QString& siteKey, const QString& sub)
{
    RecordSet set(DbTable::Substring);
    set.setDatabaseName(path());
    set.Refresh();
    set.FindFirst({{FilterField::Url, siteKey}, {FilterField::Value, sub}});
    if (set.NoMatch())
        return false;
    set.Delete();
    return true;
}

QVariant TempDatabase::configField(const QString& field) const
{
    RecordSet set(DbTable::Config);
    set.setDatabaseName(path());
    set.Refresh();
    return set.Value(field);
}

void TempDatabase::setConfigField(const QString& field, const QVariant& value)
{
    RecordSet set(DbTable::Config);
    set.setDatabaseName(path());
    set.Refresh();
    set.Edit();
    set.SetValue(field, value);
    set.Update();
}

bool TempDatabase::execute(const QString& sql)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    bool ok = sqlite3_open_v2(QFile::encodeName(path()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // A failed open can still hand back a handle, so this runs either way; closing null does
    // nothing.
    sqlite3_close(db);
    return ok;
}
