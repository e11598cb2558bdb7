/*
 * Gives row-by-row access to one SQLite table by remembering a rowid and running a fresh short
 * statement for each read, move, search or write. Refresh must succeed first: it opens the
 * connection, learns the table's and fields' stored spelling, adds missing fields and moves to the
 * first row. Edit or AddNew then opens a pending change, SetValue collects assignments in
 * m_pending, and Update turns them into one UPDATE or INSERT. Moves, searches and Close drop a
 * pending change. Changes that a read-only file refuses can live in m_unstored, which Value
 * consults before the file.
 */
#include "recordset.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include "dberror.h"

namespace {

// find puts this name into its SQL without quotes, so it has to remain a plain identifier.
const char* const kNoCase = "quorvel_nocase";
// How long an operation waits for another program's lock before it fails.
const int kBusyTimeoutMs = 5000;

// Text equality of searches: letter case is ignored beyond ASCII too.
int compareNoCase(void*, int leftBytes, const void* left, int rightBytes, const void* right)
{
    // SQLite gives lengths in bytes and QStringView counts UTF-16 units, so "abc" arrives as 6
    // bytes and becomes a view of 3. Nothing is copied, and the views are valid only during the
    // call.
    const QStringView a(static_cast<const QChar*>(left), leftBytes / 2);
    const QStringView b(static_cast<const QChar*>(right), rightBytes / 2);
    return a.compare(b, Qt::CaseInsensitive);
}

// Identifiers come from the program's own constants and are checked against the
// file's schema before use; quoting keeps any name a single identifier.
QString quoted(const QString& identifier)
{
    // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

// Only stores the expectations; no file is touched until Refresh, which checks them each time.
RecordSet::RecordSet(const QString& table, const QStringList& requiredFields, bool requireRow)
    : m_table(table)
    , m_requiredFields(requiredFields)
    , m_requireRow(requireRow)
{
}

RecordSet::~RecordSet()
{
    Close();
}

void RecordSet::setDatabaseName(const QString& path)
{
    // An open connection stays on its old file; the new path counts from the next Refresh.
    m_path = path;
}

QString RecordSet::databaseName() const
{
    return m_path;
}

QString RecordSet::tableName() const
{
    return m_table;
}

void RecordSet::Refresh()
{
    // Closing first means a repeated Refresh starts without the old position, pending edit or
    // changes kept in memory, and this happens even when the path turns out to be empty.
    Close();
    if (m_path.isEmpty())
        throw DbError(QStringLiteral("No database file given for table '%1'").arg(m_table));

    // Without SQLITE_OPEN_CREATE a missing file is an error, never a new empty database.
    // A file that cannot be written opens read-only. The absolute path keeps a name
    // beginning "file:" from being read as an SQLite address with options.
    const int flags = m_forceReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // The encoded path is a temporary that lives until the end of this full expression, long
    // enough for the call to read it.
    const int rc = sqlite3_open_v2(QFile::encodeName(QFileInfo(m_path).absoluteFilePath()).constData(),
                                   &m_db, flags, nullptr);
    // SQLite normally hands back a handle even when opening fails. That handle holds the error
    // message and must still be closed, so the text is copied out before Close. Without a handle
    // only the result code can explain the failure.
    if (rc != SQLITE_OK) {
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                    : QString::fromUtf8(sqlite3_errstr(rc));
        Close();
        throw DbError(QStringLiteral("Can't open database '%1': %2").arg(m_path, reason));
    }

    // A read-write open may succeed as read-only when the file is write-protected, so the
    // connection itself is asked which it got.
    m_readOnly = m_forceReadOnly || sqlite3_db_readonly(m_db, "main") == 1;
    // From here on a failure closes the connection before the error goes on, so a failed Refresh
    // leaves isOpen false and no half-filled state.
    try {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // A collation belongs to one connection, so it has to be registered anew at each open,
        // before find can name it.
        if (sqlite3_create_collation_v2(m_db, kNoCase, SQLITE_UTF16_ALIGNED, nullptr,
                                        compareNoCase, nullptr) != SQLITE_OK)
            fail();

        {
            // The first read of the schema is where a file that is no database shows. The
            // statement ends here, so that no read of it holds the file while fields are added.
            Statement table = prepare(QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
            bind(table.get(), 1, m_table);
            if (!step(table.get()))
                throw DbError(QStringLiteral("Table '%1' is missing").arg(m_table));
            // The name is copied out as a QString before the block ends, because the statement's
            // own buffers go with it.
            m_storedTable = read(table.get(), 0).toString();
        }
        // Two forms are kept: the quoted one goes into SQL text, the plain one is bound as a value
        // in storedColumns.
        m_quotedTable = quoted(m_storedTable);
        m_columns = storedColumns();

        // This runs before addMissingFields, so a field that is both required and listed for
        // adding still fails here when the file lacks it.
        for (const QString& field : std::as_const(m_requiredFields)) {
            if (!m_columns.contains(field, Qt::CaseInsensitive))
                throw DbError(QStringLiteral("Field '%1' is missing from table '%2'")
                                  .arg(field, m_table));
        }
        addMissingFields();

        // Needs m_quotedTable. On an empty table it sets m_eof, which the row check below relies
        // on.
        MoveFirst();
        if (m_requireRow && m_eof)
            throw DbError(QStringLiteral("Table '%1' has no row").arg(m_table));
    } catch (...) {
        Close();
        throw;
    }
}

bool RecordSet::isOpen() const
{
    return m_db != nullptr;
}

void RecordSet::addWhenMissing(const AddedField& field)
{
    // The list survives Close, so each later Refresh applies it to whichever file is then opened.
    m_addedFields.append(field);
}

void RecordSet::setReadOnly(bool readOnly)
{
    // Only Refresh picks the open flags, so a connection that is already open keeps its mode.
    m_forceReadOnly = readOnly;
}

bool RecordSet::isReadOnly() const
{
    return m_db && m_readOnly;
}

void RecordSet::keepChangesWhenReadOnly(UnstoredNotice notice)
{
    m_unstoredNotice = std::move(notice);
}

// Looks in order at the pending assignments, the changes kept in memory, the defaults of fields
// the file lacks, and last the file itself.
QVariant RecordSet::Value(const QString& field) const
{
    // With an edit pending, the check for a current row waits until after the assigned values,
    // because a row being added has no rowid yet.
    if (m_editMode == EditMode::None)
        checkCurrent();
    const QString name = column(field);
    for (const auto& assigned : m_pending) {
        if (assigned.first == name)
            return assigned.second;
    }
    // An unassigned field of a new row reads as null; the column's DEFAULT takes effect only when
    // the INSERT runs.
    if (m_editMode == EditMode::AddNew)
        return QVariant();
    checkCurrent();
    // Kept changes come before m_missing because a kept assignment may be for a field the file
    // lacks, and it must win over that field's default.
    const auto unstored = m_unstored.constFind(m_rowid);
    if (unstored != m_unstored.cend() && unstored->contains(name))
        return unstored->value(name);
    const auto missing = m_missing.constFind(name);
    if (missing != m_missing.cend())
        return *missing;

    Statement select = prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                                   .arg(quoted(name), m_quotedTable));
    sqlite3_bind_int64(select.get(), 1, m_rowid);
    // Another program may have removed the row since it became current.
    if (!step(select.get()))
        throw DbError(QStringLiteral("No current record"));
    return read(select.get(), 0);
}

QString RecordSet::Text(const QString& field) const
{
    return Value(field).toString();
}

bool RecordSet::Flag(const QString& field) const
{
    // QVariant's rules apply: a number is true unless zero, while a text is false when it is
    // empty, "0" or "false" in any letter case.
    return Value(field).toBool();
}

void RecordSet::Edit()
{
    // Checked before the discard, so an Edit that fails for want of a current row leaves an
    // earlier pending change alone.
    checkCurrent();
    discardEdit();
    m_editMode = EditMode::Edit;
}

void RecordSet::AddNew()
{
    // Unlike Edit, this needs no current row, so it works on an empty table.
    checkOpen();
    discardEdit();
    m_editMode = EditMode::AddNew;
}

void RecordSet::SetValue(const QString& field, const QVariant& value)
{
    if (m_editMode == EditMode::None)
        throw DbError(QStringLiteral("Field assignment without Edit or AddNew"));
    // Storing the canonical spelling lets Value and the loop below compare names exactly, whatever
    // case the caller used.
    const QString name = column(field);
    // Assigning a field again replaces its value, which keeps each column at most once in the SQL
    // that Update builds.
    for (auto& assigned : m_pending) {
        if (assigned.first == name) {
            assigned.second = value;
            return;
        }
    }
    m_pending.append({name, value});
}

void RecordSet::Update()
{
    if (m_editMode == EditMode::None)
        throw DbError(QStringLiteral("Update without Edit or AddNew"));
    checkOpen();

    // The names follow the order of m_pending, so name i, parameter i + 1 and pending value i
    // belong together.
    QStringList names;
    for (const auto& assigned : std::as_const(m_pending))
        names << quoted(assigned.first);

    QString sql;
    if (m_editMode == EditMode::Edit) {
        // An Edit without assignments ends here without touching the file or m_lastModified.
        if (m_pending.isEmpty()) {
            discardEdit();
            return;
        }
        QStringList sets;
        // With two assigned fields a and b this gives "a" = ?1, "b" = ?2, and the rowid becomes
        // ?3.
        for (int i = 0; i < names.size(); ++i)
            sets << QStringLiteral("%1 = ?%2").arg(names.at(i)).arg(i + 1);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                  .arg(m_quotedTable, sets.join(QLatin1String(", ")))
                  .arg(names.size() + 1);
    } else if (m_pending.isEmpty()) {
        // SQL has no INSERT with an empty column list, so a new row without assignments takes this
        // form.
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_quotedTable);
    } else {
        QStringList parameters;
        for (int i = 0; i < names.size(); ++i)
            parameters << QStringLiteral("?%1").arg(i + 1);
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(m_quotedTable, names.join(QLatin1String(", ")),
                       parameters.join(QLatin1String(", ")));
    }

    // The check for missing fields sits inside the try so that it is handled exactly like a write
    // the file refused: kept in memory for an Edit where that is enabled, otherwise thrown.
    try {
        // A field the file lacks could not be added to it: the file cannot be changed.
        for (const auto& assigned : std::as_const(m_pending)) {
            if (m_missing.contains(assigned.first))
                failReadOnly(QStringLiteral("field '%1' cannot be added").arg(assigned.first));
        }
        Statement statement = prepare(sql);
        for (int i = 0; i < m_pending.size(); ++i)
            bind(statement.get(), i + 1, m_pending.at(i).second);
        // The row's number comes after the values, matching the last placeholder of the UPDATE; an
        // INSERT has no such placeholder.
        if (m_editMode == EditMode::Edit)
            sqlite3_bind_int64(statement.get(), m_pending.size() + 1, m_rowid);
        runWrite(statement.get());
    } catch (const DbError& error) {
        // Rethrowing leaves the edit mode and assignments as they are, so the caller can try
        // Update again or call CancelUpdate.
        if (!error.isReadOnly() || m_editMode != EditMode::Edit || !m_unstoredNotice)
            throw;
        // The first kept change of a row creates its entry and later ones merge into it: keeping a
        // = 1 and then b = 2 leaves both, and another a replaces the first.
        QHash<QString, QVariant>& row = m_unstored[m_rowid];
        for (const auto& assigned : std::as_const(m_pending))
            row.insert(assigned.first, assigned.second);
        m_lastModified = m_rowid;
        // The edit is finished before the notice runs, so code called from there finds the set
        // with nothing pending.
        discardEdit();
        m_unstoredNotice(m_path);
        return;
    }
    // SQLite counts matched rows even if their values did not differ, so zero means that the row
    // itself is gone. The edit then stays pending.
    if (m_editMode == EditMode::Edit && sqlite3_changes(m_db) == 0)
        throw DbError(QStringLiteral("No current record"));
    // The last insert rowid is tracked per connection, so inserts by other programs do not disturb
    // it. m_rowid is left alone, which keeps the former row current after an AddNew.
    m_lastModified = m_editMode == EditMode::Edit ? m_rowid : sqlite3_last_insert_rowid(m_db);
    discardEdit();
}

void RecordSet::CancelUpdate()
{
    discardEdit();
}

void RecordSet::Delete()
{
    checkCurrent();
    discardEdit();
    Statement statement =
        prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(m_quotedTable));
    sqlite3_bind_int64(statement.get(), 1, m_rowid);
    runWrite(statement.get());
    // Zero changes means another program removed the row first. A refused write throws earlier, in
    // runWrite, and leaves the row current.
    const bool removed = sqlite3_changes(m_db) > 0;
    // m_rowid and m_positioned stay as they are, so moving on still works: with rows 3, 5 and 9,
    // deleting 5 and calling MoveNext leads to 9.
    m_onRow = false;
    if (!removed)
        throw DbError(QStringLiteral("No current record"));
}

void RecordSet::FindFirst(const Criteria& criteria)
{
    find(criteria, false);
}

void RecordSet::FindNext(const Criteria& criteria)
{
    find(criteria, true);
}

bool RecordSet::NoMatch() const
{
    return m_noMatch;
}

void RecordSet::MoveFirst()
{
    checkOpen();
    discardEdit();
    moveAfter(true);
}

void RecordSet::MoveNext()
{
    checkOpen();
    discardEdit();
    // Moving beyond the end is an error, so a loop has to test isEof before each MoveNext.
    if (m_eof)
        throw DbError(QStringLiteral("No current record"));
    moveAfter(!m_positioned);
}

bool RecordSet::isEof() const
{
    return m_eof;
}

qint64 RecordSet::RecordCount() const
{
    checkOpen();
    Statement count = prepare(QStringLiteral("SELECT count(*) FROM %1").arg(m_quotedTable));
    // An aggregate without GROUP BY yields exactly one row, even for an empty table, so the result
    // of step needs no test.
    step(count.get());
    return sqlite3_column_int64(count.get(), 0);
}

void RecordSet::Close()
{
    discardEdit();
    if (m_db) {
        // Every statement is finalised as soon as it is used, so nothing holds the file.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    // Only what belongs to the open file is reset. The path, required fields, added fields, forced
    // read-only mode and notice remain, so Refresh can open again.
    m_storedTable.clear();
    m_quotedTable.clear();
    m_columns.clear();
    m_missing.clear();
    m_readOnly = false;
    // Changes that a read-only file refused are lost here.
    m_unstored.clear();
    m_lastModified = 0;
    m_rowid = 0;
    m_positioned = false;
    m_onRow = false;
    m_eof = false;
    m_noMatch = false;
}

qint64 RecordSet::Bookmark() const
{
    checkCurrent();
    return m_rowid;
}

bool RecordSet::MoveToBookmark(qint64 bookmark)
{
    checkOpen();
    // The pending edit is dropped even if the bookmarked row no longer exists; only the position
    // survives that case.
    discardEdit();
    Statement select =
        prepare(QStringLiteral("SELECT rowid FROM %1 WHERE rowid = ?1").arg(m_quotedTable));
    sqlite3_bind_int64(select.get(), 1, bookmark);
    if (!step(select.get()))
        return false;
    m_rowid = bookmark;
    m_positioned = true;
    m_onRow = true;
    m_eof = false;
    return true;
}

qint64 RecordSet::LastModified() const
{
    // Stays 0 after opening until an Update stores or keeps a change.
    return m_lastModified;
}

void RecordSet::checkOpen() const
{
    if (!m_db)
        throw DbError(QStringLiteral("Table '%1' is not open").arg(m_table));
}

void RecordSet::checkCurrent() const
{
    // A closed set is reported in the same way as a missing row, so callers need no separate open
    // check.
    if (!m_db || !m_onRow)
        throw DbError(QStringLiteral("No current record"));
}

void RecordSet::discardEdit()
{
    m_editMode = EditMode::None;
    m_pending.clear();
}

void RecordSet::fail() const
{
    // The message belongs to the connection's latest call, so this has to run before another
    // SQLite call replaces it.
    throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

RecordSet::Statement RecordSet::prepare(const QString& sql) const
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr)
        != SQLITE_OK) {
        // On an error SQLite leaves the pointer null and finalising null does nothing, so the
        // message for fail is preserved.
        sqlite3_finalize(statement);
        fail();
    }
    // The deleter finalises the statement when it goes out of scope, also during an exception.
    return Statement(statement, sqlite3_finalize);
}

void RecordSet::failReadOnly(const QString& reason)
{
    // The mark lasts until Close, so isReadOnly can turn true only after a first refused write,
    // although the file opened read-write.
    m_readOnly = true;
    throw DbError(QStringLiteral("The settings database %1 cannot be written (%2). To keep changes, "
                                 "make the file writable, or copy it to a folder of your own and "
                                 "set QUORVDB to the copy.")
                      .arg(m_path, reason),
                  DbError::Kind::ReadOnly);
}

// Runs a statement that returns no rows. On failure the low byte of the extended code tells the
// family: 1544, a directory that cannot be written, is 6 * 256 + 8, and 8 is SQLITE_READONLY.
void RecordSet::runWrite(sqlite3_stmt* statement)
{
    if (sqlite3_step(statement) == SQLITE_DONE)
        return;
    // A read-only file, a folder where no journal can be made, a read-only file system.
    if ((sqlite3_extended_errcode(m_db) & 0xff) == SQLITE_READONLY)
        failReadOnly(QString::fromUtf8(sqlite3_errmsg(m_db)));
    fail();
}

void RecordSet::addMissingFields()
{
    for (const AddedField& field : std::as_const(m_addedFields)) {
        if (m_columns.contains(field.name, Qt::CaseInsensitive))
            continue;
        // A file that cannot be written says so when the ALTER is tried; only a set opened
        // read-only on purpose never tries.
        if (!m_forceReadOnly) {
            // A read-only refusal falls out of this block to the m_missing entry below; other
            // errors are either explained by a concurrent addition or passed on.
            try {
                // The multi-argument arg() fills all three at once, whatever the definition holds.
                Statement alter = prepare(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                              .arg(m_quotedTable, quoted(field.name), field.definition));
                runWrite(alter.get());
                // Recorded at once so that column and storedColumn find the new field without
                // reading the schema again.
                m_columns << field.name;
                continue;
            } catch (const DbError& error) {
                if (!error.isReadOnly()) {
                    // Another program opening the same older file may have added the field
                    // since the columns were read: then its ALTER fails as a duplicate.
                    const QStringList columns = storedColumns();
                    if (!columns.contains(field.name, Qt::CaseInsensitive))
                        throw;
                    m_columns = columns;
                    continue;
                }
            }
        }
        // The file stays as it is and keeps working; the field reads as its default.
        m_missing.insert(field.name, field.value);
    }
}

QStringList RecordSet::storedColumns() const
{
    Statement info = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    bind(info.get(), 1, m_storedTable);
    QStringList columns;
    while (step(info.get()))
        columns << read(info.get(), 0).toString();
    return columns;
}

// True means a row is ready to read, false that there are no more. Anything else, such as a lock
// that outlasts the busy timeout, throws.
bool RecordSet::step(sqlite3_stmt* statement) const
{
    switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        fail();
    }
}

QString RecordSet::column(const QString& field) const
{
    checkOpen();
    // Fields the file lacks are in m_missing and not in m_columns, so both have to be searched.
    for (auto missing = m_missing.cbegin(); missing != m_missing.cend(); ++missing) {
        if (missing.key().compare(field, Qt::CaseInsensitive) == 0)
            return missing.key();
    }
    return storedColumn(field);
}

QString RecordSet::storedColumn(const QString& field) const
{
    checkOpen();
    for (const QString& name : m_columns) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return name;
    }
    throw DbError(QStringLiteral("Field '%1' is missing from table '%2'").arg(field, m_table));
}

QVariant RecordSet::read(sqlite3_stmt* statement, int index) const
{
    // The stored value's own type decides, not the column's declaration: SQLite lets rows differ,
    // and a BOOLEAN column holding 1 reads as an integer.
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        // The text is fetched before its length, since fetching may convert it to UTF-16. The
        // length is in bytes, so 8 bytes make 4 characters.
        const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement, index));
        return QVariant(QString(text, sqlite3_column_bytes16(statement, index) / 2));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, index));
        return QVariant(QByteArray(data, sqlite3_column_bytes(statement, index)));
    }
    default:
        return QVariant();
    }
}

void RecordSet::bind(sqlite3_stmt* statement, int index, const QVariant& value) const
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else {
        switch (value.typeId()) {
        // Without its own case a bool would reach the default branch and be stored as the text
        // "true" or "false".
        case QMetaType::Bool:
            rc = sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            rc = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            // This copy dies at the end of the block, before the statement runs; SQLITE_TRANSIENT
            // makes SQLite take its own copy during the call.
            const QByteArray data = value.toByteArray();
            rc = sqlite3_bind_blob(statement, index, data.constData(), int(data.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        default: {
            // An empty text stays text, never NULL.
            const QString text = value.toString();
            // A null pointer would bind NULL, so a null string is given a pointer to an empty
            // literal with length 0.
            const void* data = text.isNull() ? static_cast<const void*>(u"") : text.utf16();
            rc = sqlite3_bind_text16(statement, index, data, int(text.size() * 2),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

void RecordSet::find(const Criteria& criteria, bool onward)
{
    checkOpen();
    discardEdit();
    // Past the end there is nothing further to search, so the result is set without a query.
    if (onward && m_eof) {
        m_noMatch = true;
        return;
    }

    QStringList conditions;
    for (int i = 0; i < criteria.size(); ++i) {
        // storedColumn rejects a field the file lacks, even though Value can give its default. The
        // comparison runs in the file, so changes kept in memory are not seen by searches.
        conditions << QStringLiteral("%1 = ?%2 COLLATE %3")
                          .arg(quoted(storedColumn(criteria.at(i).field)))
                          .arg(i + 1)
                          .arg(QLatin1String(kNoCase));
    }
    const bool after = onward && m_positioned;
    if (after)
        conditions << QStringLiteral("rowid > ?%1").arg(criteria.size() + 1);
    // Empty criteria accept every row, so FindFirst then gives the first row and FindNext the
    // following one.
    if (conditions.isEmpty())
        conditions << QStringLiteral("1");

    Statement select = prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY rowid LIMIT 1")
                                   .arg(m_quotedTable, conditions.join(QLatin1String(" AND "))));
    for (int i = 0; i < criteria.size(); ++i)
        bind(select.get(), i + 1, criteria.at(i).value);
    // The rowid limit follows the criteria: with two of them it is ?3.
    if (after)
        sqlite3_bind_int64(select.get(), criteria.size() + 1, m_rowid);

    // When nothing matches the position stays where it was.
    m_noMatch = !step(select.get());
    if (!m_noMatch) {
        m_rowid = sqlite3_column_int64(select.get(), 0);
        m_positioned = true;
        m_onRow = true;
        m_eof = false;
    }
}

// Comparing by rowid instead of counting rows copes with gaps and with a current row that has been
// deleted.
void RecordSet::moveAfter(bool fromStart)
{
    const QString sql = fromStart
        ? QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid LIMIT 1").arg(m_quotedTable)
        : QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ?1 ORDER BY rowid LIMIT 1")
              .arg(m_quotedTable);
    Statement select = prepare(sql);
    if (!fromStart)
        sqlite3_bind_int64(select.get(), 1, m_rowid);
    if (step(select.get())) {
        m_rowid = sqlite3_column_int64(select.get(), 0);
        m_positioned = true;
        m_onRow = true;
        m_eof = false;
        return;
    }
    // The table is empty, so m_rowid marks no place to go on from. After running off the end the
    // last rowid remains.
    if (fromStart)
        m_positioned = false;
    m_onRow = false;
    m_eof = true;
}
