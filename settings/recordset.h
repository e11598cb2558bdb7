#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// One condition of a search: the field's text equals the value, ignoring letter case.
struct FieldEquals {
    QString field;
    QString value;
};
using Criteria = QList<FieldEquals>;

// An updatable, searchable view of one table of an SQLite file, in rowid order.
// Each record set has its own connection, so that each can be closed on its own.
// Nothing is cached: every read goes to the file, every Update and Delete is
// stored at once. Failures throw DbError; a write the file refuses because it
// cannot be written throws DbError of the kind ReadOnly.
class RecordSet
{
public:
    // Called with the path once per change that a read-only file kept from being
    // stored, when the set keeps such changes (see keepChangesWhenReadOnly).
    using UnstoredNotice = std::function<void(const QString& path)>;

    explicit RecordSet(const QString& table, const QStringList& requiredFields = {},
                       bool requireRow = false);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    void setDatabaseName(const QString& path);
    QString databaseName() const;
    QString tableName() const;

    // A field that files written before it came lack. Refresh adds it to the table
    // (ALTER TABLE ... ADD COLUMN name definition), so every row gets the definition's
    // DEFAULT and every other value stays. Where the file cannot be changed the field
    // stays missing from it: reads give value, and a write of it is refused like any
    // write to a read-only file (kept in memory when the set keeps such changes).
    struct AddedField {
        QString name;
        QString definition;   // type and constraints, with the DEFAULT that value stands for
        QVariant value;
    };
    // Set before Refresh; a field added this way need not be a required one.
    void addWhenMissing(const AddedField& field);

    // Opens the file (shared, read-write where the file can be written, else
    // read-only; never created) and checks that it holds the table with the
    // required fields (and a row when one is required), adding the fields of
    // addWhenMissing that it lacks; the first row becomes current.
    void Refresh();
    bool isOpen() const;

    // Opens the file read-only even where it could be written (set before Refresh).
    void setReadOnly(bool readOnly);
    // True when the open file cannot be written: opened read-only, or a write was refused.
    bool isReadOnly() const;

    // For the settings record: a change of an existing row (Edit, Update) that the
    // file refuses because it cannot be written is kept in memory instead, reads
    // give it back until Close, and notice is called; Update then returns normally.
    // New and deleted rows still throw. Other sets throw on every refused write.
    void keepChangesWhenReadOnly(UnstoredNotice notice);

    // Fields of the current row; while an Edit or AddNew is pending, an assigned
    // value reads back as assigned.
    QVariant Value(const QString& field) const;
    QString Text(const QString& field) const;   // NULL reads as ""
    bool Flag(const QString& field) const;      // NULL reads as false

    void Edit();
    void AddNew();
    void SetValue(const QString& field, const QVariant& value);
    // Stores the pending change at once. After an AddNew the row that was
    // current before stays current.
    void Update();
    void CancelUpdate();
    // Removes the current row; MoveNext and FindNext go on from where it was.
    void Delete();

    void FindFirst(const Criteria& criteria);
    void FindNext(const Criteria& criteria);
    bool NoMatch() const;

    void MoveFirst();
    void MoveNext();
    bool isEof() const;

    qint64 RecordCount() const;
    void Close();

    // The current row's bookmark (its rowid), to come back to that very row later.
    qint64 Bookmark() const;
    // Makes the row of the bookmark current; false, the position unchanged, when
    // that row is gone.
    bool MoveToBookmark(qint64 bookmark);
    // The bookmark of the row the last Update added or changed.
    qint64 LastModified() const;

private:
    enum class EditMode { None, Edit, AddNew };
    using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

    void checkOpen() const;
    void checkCurrent() const;
    void discardEdit();
    [[noreturn]] void fail() const;
    [[noreturn]] void failReadOnly(const QString& reason);
    void runWrite(sqlite3_stmt* statement);
    void addMissingFields();
    // The table's fields as the file holds them now.
    QStringList storedColumns() const;
    Statement prepare(const QString& sql) const;
    bool step(sqlite3_stmt* statement) const;
    // The field's name as the file (or an added field missing from it) spells it.
    QString column(const QString& field) const;
    // The same, for fields the file holds only.
    QString storedColumn(const QString& field) const;
    QVariant read(sqlite3_stmt* statement, int index) const;
    void bind(sqlite3_stmt* statement, int index, const QVariant& value) const;
    void find(const Criteria& criteria, bool onward);
    void moveAfter(bool fromStart);

    QString m_table;
    QString m_quotedTable;
    QStringList m_requiredFields;
    bool m_requireRow;
    QString m_path;
    sqlite3* m_db = nullptr;
    QString m_storedTable;   // the table's name as the file spells it
    QStringList m_columns;
    QList<AddedField> m_addedFields;
    QHash<QString, QVariant> m_missing;   // added fields the open file lacks -> value read

    // Position: the rowid of the current row, or where a deleted current row was.
    qint64 m_rowid = 0;
    bool m_positioned = false;
    bool m_onRow = false;
    bool m_eof = false;
    bool m_noMatch = false;

    qint64 m_lastModified = 0;

    EditMode m_editMode = EditMode::None;
    QList<QPair<QString, QVariant>> m_pending;   // column name, value

    bool m_forceReadOnly = false;
    bool m_readOnly = false;
    UnstoredNotice m_unstoredNotice;
    QHash<qint64, QHash<QString, QVariant>> m_unstored;   // rowid -> column -> value
};
