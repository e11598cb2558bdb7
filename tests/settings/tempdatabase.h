#pragma once

#include <memory>

#include <QString>
#include <QStringList>
#include <QVariant>

class QTemporaryDir;

// A copy of the delivered settings database in a folder of its own, with helpers
// that reach it through record sets of their own, the way another program would.
class TempDatabase
{
public:
    TempDatabase();
    ~TempDatabase();

    bool isValid() const;
    QString path() const;

    // Adds url rows, and substring rows written "site key|substring".
    void addSites(const QStringList& siteKeys);
    void addSubs(const QStringList& subs);

    // The url rows' values, and the substring rows as "site key|substring", sorted.
    QStringList sites() const;
    QStringList subs() const;

    // Deletes the first row whose fields are the given texts (letter case ignored).
    bool deleteSite(const QString& siteKey);
    bool deleteSub(const QString& siteKey, const QString& sub);

    QVariant configField(const QString& field) const;
    void setConfigField(const QString& field, const QVariant& value);

    // Runs one SQL statement on a connection of its own.
    bool execute(const QString& sql);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
