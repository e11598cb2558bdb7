/*
 * Checks the record sets and the settings store against real SQLite files. freshDatabase() copies
 * the delivered database under a new name and adds rows; a test opens the copy through RecordSet
 * or SettingsStore, changes it, and compares what the set reports with what query() finds over a
 * separate connection. Two helpers hook into SQLite for the whole process to time a second program
 * exactly: SleepWatch tells when a connection waits for a lock, and Interloper steps in just
 * before an ALTER TABLE. Both have to exist before the connection under test is opened, since they
 * reach later connections alone.
 */
#include <functional>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include "dberror.h"
#include "recordset.h"
#include "settingsstore.h"
#include "sitefilters.h"
#include "testdialogs.h"
#include "unwritablefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests reach the files through connections of their own, so that what a record
// set stores is seen the way another program would see it.
bool execute(const QString& path, const QString& sql, const QList<QVariantList>& rows = {})
{
    // Without rows the text may hold several statements, which sqlite3_exec() runs in turn. With
    // rows it is one statement, prepared once and run for each row. After the first failure no
    // further row is bound or run.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok && rows.isEmpty()) {
        ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    } else if (ok) {
        sqlite3_stmt* statement = nullptr;
        ok = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK;
        for (const QVariantList& row : rows) {
            for (int i = 0; ok && i < row.size(); ++i) {
                // Parameters count from 1, so column i goes to i + 1. Strings are bound as UTF-16
                // with their length in bytes, two for each unit, and SQLITE_TRANSIENT makes SQLite
                // copy them because the string is a temporary. Every other type goes in as an
                // integer.
                if (row.at(i).typeId() == QMetaType::QString)
                    sqlite3_bind_text16(statement, i + 1, row.at(i).toString().utf16(),
                                        int(row.at(i).toString().size() * 2), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_int64(statement, i + 1, row.at(i).toLongLong());
            }
            ok = ok && sqlite3_step(statement) == SQLITE_DONE;
            // A statement that has been stepped takes new values only after a reset.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    }
    // The message belongs to the connection, so it is read before the close.
    // olderSettingsFileGainsLinkPages() expects this very warning when a constraint refuses a
    // value.
    if (!ok)
        qWarning("sqlite: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// Every row of a query, each as text with its storage class: "text:abc", "integer:1".
QStringList query(const QString& path, const QString& sql)
{
    // The columns of all rows follow one another in one flat list: two rows of three columns give
    // six entries. A file that cannot be opened or a query that cannot be prepared gives an empty
    // list, just like a query without rows.
    QStringList result;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement, i));
                // The byte count is asked for after the UTF-16 text, so that it measures that
                // form; halved, it is the number of QChars. A NULL has no text and no bytes and
                // comes out as "null:".
                const QString value(text, sqlite3_column_bytes16(statement, i) / 2);
                // SQLite numbers its storage classes from 1 to 5 in this order, so the first slot
                // is a filler.
                const char* kinds[] = {"", "integer", "float", "text", "blob", "null"};
                result << QLatin1String(kinds[sqlite3_column_type(statement, i)]) + u':' + value;
            }
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Reads one field of every row in the set's order. It leaves the set behind its last row, so a
// caller that needs a current row has to move to one afterwards.
QStringList walk(RecordSet& set, const QString& field)
{
    QStringList values;
    for (set.MoveFirst(); !set.isEof(); set.MoveNext())
        values << set.Text(field);
    return values;
}

// While it lives, SQLite's default file layer tells slept whenever a connection sleeps,
// which it does only to wait for a lock another connection holds.
struct SleepWatch {
    // Static because SQLite calls xSleep as a plain function, which cannot reach a particular
    // object. That allows one watch at a time.
    static inline QSemaphore slept{0};
    static inline sqlite3_vfs* real = nullptr;
    sqlite3_vfs watched;

    SleepWatch()
    {
        real = sqlite3_vfs_find(nullptr);
        // A copy of the real layer, so every call except the sleep goes straight to the real
        // functions.
        watched = *real;
        // A name of its own lets it be registered beside the real layer.
        watched.zName = "sleepwatch";
        watched.xSleep = [](sqlite3_vfs*, int microseconds) {
            // Tells first and sleeps afterwards, so the holder of the lock can let go while this
            // connection is still asleep.
            slept.release();
            return real->xSleep(real, microseconds);
        };
        // Clears what an earlier watch left behind; an old permit would report a wait that has not
        // happened yet.
        slept.acquire(slept.available());
        // The 1 makes it the default for connections opened from now on. Those already open keep
        // the layer they were opened with.
        sqlite3_vfs_register(&watched, 1);
    }
    // A connection opened during the watch still points at the watched layer, so it has to be
    // closed first. Declaring the watch before the store gives that order.
    ~SleepWatch()
    {
        sqlite3_vfs_unregister(&watched);
        // Registering a layer a second time is allowed and is the way to make it the default
        // again.
        sqlite3_vfs_register(real, 1);
    }
    // SQLite holds the address of the watched member, so a copy could not take its place.
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;
};

// Runs the step and returns the message of the DbError it throws, or a null string when it goes
// through. Exceptions of other types pass on to the caller.
QString failureOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const DbError& error) {
        return error.message();
    }
    return QString();
}

// Another program that opens the same older settings file at the same moment: it adds
// the field after this one read the file's fields and before this one's ALTER runs.
// SQLite tells a connection's tracer of each statement as it starts, before it takes any
// lock: every connection opened meanwhile gets a tracer that lets the other program in
// at the first ALTER.
class Interloper
{
public:
    explicit Interloper(const QString& path, const QString& sql)
        : m_path(path)
        , m_sql(sql)
    {
        // The callbacks are plain functions and find the object through this pointer, so it is set
        // before SQLite can call them.
        s_self = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Interloper::onOpen));
    }
    // Tracers already given to open connections outlive this object. With s_self null they do
    // nothing, so the store can stay open after the interloper is gone.
    ~Interloper()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Interloper::onOpen));
        s_self = nullptr;
    }
    Interloper(const Interloper&) = delete;
    Interloper& operator=(const Interloper&) = delete;

    int runs() const { return m_runs; }
    bool succeeded() const { return m_succeeded; }

private:
    // Called by SQLite for every connection being opened, the interloper's own included. Any
    // result other than SQLITE_OK would make that opening fail.
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Interloper::onStatement, nullptr);
        return SQLITE_OK;
    }
    // For a statement event the last argument is the SQL text. The first 11 characters are
    // compared without regard to case, which is exactly the length of "ALTER TABLE".
    static int onStatement(unsigned, void*, void*, void* sql)
    {
        if (s_self && s_self->m_runs == 0 && qstrnicmp(static_cast<const char*>(sql), "ALTER TABLE", 11) == 0) {
            // Counted before the SQL runs: execute() opens a connection that is traced too, and
            // its own ALTER TABLE would otherwise start the interloper again without end.
            ++s_self->m_runs;
            // Runs inside the tracer, so the other program's change is complete before the traced
            // ALTER goes on.
            s_self->m_succeeded = execute(s_self->m_path, s_self->m_sql);
        }
        return 0;
    }

    static inline Interloper* s_self = nullptr;
    QString m_path;
    QString m_sql;
    int m_runs = 0;
    bool m_succeeded = false;
};

} // namespace

// There is no init() here: all tests share one temporary folder and keep apart by opening a file
// of their own, numbered by m_files.
class TestRecordSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void findMatchesTextAsValue_data();
    void findMatchesTextAsValue();
    void findNextWalksEveryMatch_data();
    void findNextWalksEveryMatch();
    void walkFollowsRowidOrder_data();
    void walkFollowsRowidOrder();
    void addNewStoresAndKeepsCurrentRow();
    void editStoresAtOnce();
    void deleteThenWalk();
    void openFailures_data();
    void openFailures();
    void siteFilters_data();
    void siteFilters();
    void deliveredDefaults_data();
    void deliveredDefaults();
    void scriptsTakeTheirWordsAlone_data();
    void scriptsTakeTheirWordsAlone();
    void updateWaitsForLock();
    void bookmarksFindTheSameRow();
    void readOnlyFile();
    void fieldAddedWhenMissing_data();
    void fieldAddedWhenMissing();
    void olderSettingsFileGainsLinkPages_data();
    void olderSettingsFileGainsLinkPages();
    void fieldAddedMeanwhileByAnotherProgram();

private:
    // A fresh copy of the delivered database, optionally with url and substring rows.
    QString freshDatabase(const QStringList& sites = {},
                          const QList<QStringList>& substrings = {});

    QTemporaryDir m_dir;
    // Path of the delivered database, copied for the tests and never opened itself.
    QString m_delivered;
    // Raised for every file name handed out, also by openFailures(), so no name is used twice.
    int m_files = 0;
};

// A failed check here stops the whole run before its first test.
void TestRecordSet::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The path comes from the environment; when the variable is not set, the check below fails.
    m_delivered = qEnvironmentVariable("QUORVEL_DELIVERED_DB");
    QVERIFY2(QFile::exists(m_delivered), qPrintable(m_delivered));
}

// Returns the path of the copy, or a null string when copying or filling it fails, which is why
// callers check isEmpty() first. A substring row is given as value, then url.
QString TestRecordSet::freshDatabase(const QStringList& sites, const QList<QStringList>& substrings)
{
    const QString path = m_dir.filePath(QStringLiteral("db%1.mdb").arg(++m_files));
    if (!QFile::copy(m_delivered, path))
        return QString();
    QList<QVariantList> siteRows;
    for (const QString& site : sites)
        siteRows.append({site});
    QList<QVariantList> substringRows;
    for (const QStringList& row : substrings)
        substringRows.append({row.at(0), row.at(1)});
    // Empty lists are skipped on purpose: without rows, execute() would run the INSERT once as it
    // stands, with its parameters unbound, and add a row of NULLs.
    if ((!siteRows.isEmpty()
         && !execute(path, QStringLiteral("INSERT INTO url (value) VALUES (?1)"), siteRows))
        || (!substringRows.isEmpty()
            && !execute(path, QStringLiteral("INSERT INTO substring (value, url) VALUES (?1, ?2)"),
                        substringRows)))
        return QString();
    return path;
}

void TestRecordSet::findMatchesTextAsValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found");   // null: no match

    QTest::newRow("same text") << "www.Example.com" << "www.Example.com";
    QTest::newRow("ASCII case") << "WWW.EXAMPLE.COM" << "www.Example.com";
    // SQLite's built-in NOCASE folds ASCII letters alone, so this row and the Cyrillic one need a
    // comparison that knows other letters too.
    QTest::newRow("umlaut case") << u"äpfel.DE"_s << u"ÄPFEL.de"_s;
    QTest::newRow("Cyrillic case") << u"пример.рф"_s << u"ПРИМЕР.РФ"_s;
    QTest::newRow("quote") << "IT'S" << "it's";
    QTest::newRow("percent and underscore") << "100%_DONE" << "100%_done";
    // Under LIKE rules this key would find "100%_done".
    QTest::newRow("percent is no wildcard") << "100%" << QString();
    // As a LIKE pattern the key would also fit "abc", which is stored before "a_c" and would be
    // found first.
    QTest::newRow("underscore is no wildcard") << "a_c" << "a_c";
    QTest::newRow("SQL words") << "x' or '1'='1" << "x' OR '1'='1";
    // Spliced into the SQL text this key would make the condition true for every row; taken as a
    // value it equals none of them.
    QTest::newRow("SQL that would match all") << "' OR ''='" << QString();
    QTest::newRow("double quotes") << "\"quoted\"" << "\"quoted\"";
    QTest::newRow("part of a key") << "example.com" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestRecordSet::findMatchesTextAsValue()
{
    QFETCH(QString, key);
    QFETCH(QString, found);
    const QString path = freshDatabase({"abc", "a_c", "www.Example.com", u"ÄPFEL.de"_s,
                                        u"ПРИМЕР.РФ"_s, "it's", "100%_done", "x' OR '1'='1",
                                        "\"quoted\""});
    QVERIFY(!path.isEmpty());
    RecordSet sites(DbTable::Url);
    sites.setDatabaseName(path);
    sites.Refresh();

    sites.FindFirst({{FilterField::Value, key}});
    // A null expected text stands for no match at all.
    QCOMPARE(sites.NoMatch(), found.isNull());
    if (!found.isNull())
        QCOMPARE(sites.Text(FilterField::Value), found);
    // Nine keys were stored, and a search moves the current row without narrowing the set.
    QCOMPARE(sites.RecordCount(), qint64(9));
}

void TestRecordSet::findNextWalksEveryMatch_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("value");   // null: not part of the criteria
    QTest::addColumn<QStringList>("matches");

    // Four of the six rows belong to a.com, one of them written "A.COM". The row for "a.comx"
    // begins the same way and must stay out.
    QTest::newRow("one field") << "a.com" << QString() << QStringList{"one", "two", "three", "TWO"};
    // Both fields have to fit, each without regard to case, so "two" under "A.COM" and "TWO" under
    // "a.com" are found.
    QTest::newRow("two fields") << "A.com" << "two" << QStringList{"two", "TWO"};
    QTest::newRow("none") << "c.com" << QString() << QStringList();
}

void TestRecordSet::findNextWalksEveryMatch()
{
    QFETCH(QString, url);
    QFETCH(QString, value);
    QFETCH(QStringList, matches);
    const QString path = freshDatabase({}, {{"one", "a.com"}, {"x", "b.com"}, {"two", "A.COM"},
                                            {"y", "a.comx"}, {"three", "a.com"}, {"TWO", "a.com"}});
    QVERIFY(!path.isEmpty());
    RecordSet substrings(DbTable::Substring);
    substrings.setDatabaseName(path);
    substrings.Refresh();

    Criteria criteria{{FilterField::Url, url}};
    if (!value.isNull())
        criteria.append({FilterField::Value, value});
    QStringList seen;
    // FindFirst() searches from the start and FindNext() goes on behind the row found last. Both
    // report through NoMatch(), so a search that finds nothing never enters the loop.
    for (substrings.FindFirst(criteria); !substrings.NoMatch(); substrings.FindNext(criteria))
        seen << substrings.Text(FilterField::Value);
    QCOMPARE(seen, matches);
}

void TestRecordSet::walkFollowsRowidOrder_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");   // rowid, value
    QTest::addColumn<QStringList>("order");

    // The rows go in with rowids 5, 2 and 9; the walk has to give 2, 5, 9, which is b, e, z.
    QTest::newRow("rows stored out of order")
        << QList<QVariantList>{{5, "e"}, {2, "b"}, {9, "z"}} << QStringList{"b", "e", "z"};
    QTest::newRow("empty table") << QList<QVariantList>() << QStringList();
}

void TestRecordSet::walkFollowsRowidOrder()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QStringList, order);
    const QString path = freshDatabase();
    QVERIFY(!path.isEmpty());
    // With an empty list the INSERT would still run once, so the empty table is left alone.
    if (!rows.isEmpty())
        QVERIFY(execute(path, QStringLiteral("INSERT INTO url (rowid, value) VALUES (?1, ?2)"), rows));
    RecordSet sites(DbTable::Url);
    sites.setDatabaseName(path);
    sites.Refresh();

    QCOMPARE(sites.RecordCount(), qint64(order.size()));
    // Open makes the first row current.
    QCOMPARE(sites.isEof(), order.isEmpty());
    if (!order.isEmpty())
        QCOMPARE(sites.Text(FilterField::Value), order.first());

    QCOMPARE(walk(sites, FilterField::Value), order);
    // After the walk there is no current row: reading a field fails with a fixed message, and
    // moving on once more fails as well.
    QVERIFY(sites.isEof());
    QCOMPARE(failureOf([&] { sites.Value(FilterField::Value); }), QStringLiteral("No current record"));
    QVERIFY(!failureOf([&] { sites.MoveNext(); }).isEmpty());
}

void TestRecordSet::addNewStoresAndKeepsCurrentRow()
{
    const QString path = freshDatabase({"a", "b"});
    QVERIFY(!path.isEmpty());
    RecordSet sites(DbTable::Url);
    sites.setDatabaseName(path);
    sites.Refresh();
    // Makes the second row current, so that a jump to the first or to the new row would be noticed
    // below.
    sites.FindFirst({{FilterField::Value, "b"}});

    sites.AddNew();
    sites.SetValue(FilterField::Value, "it's new");
    // Between AddNew() and Update() a field reads back the value being prepared, not that of the
    // current row.
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("it's new"));
    sites.Update();
    // Once the new row is stored, the row that was current before AddNew() is current again.
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("b"));
    QCOMPARE(query(path, "SELECT value FROM url ORDER BY rowid"),
             QStringList({"text:a", "text:b", "text:it's new"}));

    sites.AddNew();
    sites.SetValue(FilterField::Value, "dropped");
    // The prepared row is dropped: three rows remain, and the walk does not meet it.
    sites.CancelUpdate();
    QCOMPARE(sites.RecordCount(), qint64(3));
    QCOMPARE(walk(sites, FilterField::Value), QStringList({"a", "b", "it's new"}));
}

void TestRecordSet::editStoresAtOnce()
{
    const QString path = freshDatabase();
    QVERIFY(!path.isEmpty());
    SettingsStore store;
    store.open(path);
    RecordSet& config = store.settings();

    // A value can be set only between Edit() or AddNew() and the end of that change.
    QVERIFY(!failureOf([&] { config.SetValue(ConfigField::HomePage, "x"); }).isEmpty());

    config.Edit();
    config.SetValue(ConfigField::HomePage, u"/home/zoë/it's 100%.htm"_s);
    // A null QString is stored as empty text, not as NULL: the query below expects "text:".
    config.SetValue(ConfigField::LinkTimeout, QString());
    // Flags are written as the integers 0 and 1.
    config.SetValue(ConfigField::ShowImages, false);
    config.SetValue(ConfigField::AdjustImageLinks, true);
    config.SetValue(ConfigField::ProxyPort, 8080);
    config.Update();
    // Stored at once, as another program sees the file.
    QCOMPARE(query(path, "SELECT HomePage, LinkTimeout, showimages, adjustimagelinks, ProxyPort "
                         "FROM config"),
             QStringList({u"text:/home/zoë/it's 100%.htm"_s, "text:", "integer:0", "integer:1",
                          "integer:8080"}));
    QCOMPARE(config.Text(ConfigField::HomePage), u"/home/zoë/it's 100%.htm"_s);
    QCOMPARE(config.Flag(ConfigField::ShowImages), false);
    QCOMPARE(config.Value(ConfigField::ProxyPort).toInt(), 8080);

    config.Edit();
    config.SetValue(ConfigField::HomePage, "never stored");
    config.CancelUpdate();
    // Cancelling brings back the value stored before this second Edit().
    QCOMPARE(config.Text(ConfigField::HomePage), u"/home/zoë/it's 100%.htm"_s);
    QCOMPARE(config.RecordCount(), qint64(1));
}

void TestRecordSet::deleteThenWalk()
{
    const QString path = freshDatabase({"a", "b", "c", "d"});
    QVERIFY(!path.isEmpty());
    RecordSet sites(DbTable::Url);
    sites.setDatabaseName(path);
    sites.Refresh();

    sites.FindFirst({{FilterField::Value, "b"}});
    sites.Delete();
    QCOMPARE(query(path, "SELECT value FROM url ORDER BY rowid"),
             QStringList({"text:a", "text:c", "text:d"}));
    // After a delete no row is current, so neither reading nor editing is possible until the set
    // moves.
    QCOMPARE(failureOf([&] { sites.Value(FilterField::Value); }), QStringLiteral("No current record"));
    QVERIFY(!failureOf([&] { sites.Edit(); }).isEmpty());
    // The walk goes on from where the deleted row was.
    sites.MoveNext();
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("c"));

    // "c" is deleted as well, and the search starts from its place: "a" lies before it and is not
    // found, as FindNext() does not wrap around.
    sites.Delete();
    sites.FindNext({{FilterField::Value, "a"}});
    QVERIFY(sites.NoMatch());
    // The failed search did not lose the place, so "d" behind it can still be found.
    sites.FindNext({{FilterField::Value, "D"}});
    QVERIFY(!sites.NoMatch());
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("d"));

    QCOMPARE(sites.RecordCount(), qint64(2));
    QCOMPARE(walk(sites, FilterField::Value), QStringList({"a", "d"}));
}

// What lies at the path when the store opens it: a copy of the delivered database, a file that is
// no database, or nothing.
enum class Source { Delivered, TextFile, NoFile };
Q_DECLARE_METATYPE(Source)

void TestRecordSet::openFailures_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("change");   // run on the delivered copy before opening
    QTest::addColumn<QString>("error");    // part of the message; empty: opens

    QTest::newRow("delivered") << Source::Delivered << QString() << QString();
    // Column names are compared without regard to case, so this file opens like the delivered one.
    QTest::newRow("field names in other case")
        << Source::Delivered << "ALTER TABLE config RENAME COLUMN HomePage TO HOMEPAGE" << QString();
    QTest::newRow("text file") << Source::TextFile << QString() << "file is not a database";
    QTest::newRow("no file") << Source::NoFile << QString() << "unable to open database file";
    QTest::newRow("no url table")
        << Source::Delivered << "DROP TABLE url" << "Table 'url' is missing";
    QTest::newRow("no substring table")
        << Source::Delivered << "DROP TABLE substring" << "Table 'substring' is missing";
    QTest::newRow("no config table")
        << Source::Delivered << "DROP TABLE config" << "Table 'config' is missing";
    // The view answers the same queries as the table, but a config that is not a table counts as
    // missing.
    QTest::newRow("config as a view")
        << Source::Delivered << "ALTER TABLE config RENAME TO c; CREATE VIEW config AS SELECT * FROM c"
        << "Table 'config' is missing";
    // This field is not one of those added when missing, unlike linkpages, so its absence is an
    // error.
    QTest::newRow("config field missing")
        << Source::Delivered << "ALTER TABLE config DROP COLUMN maxDLFilesize"
        << "Field 'maxDLFilesize' is missing from table 'config'";
    QTest::newRow("substring field missing")
        << Source::Delivered << "ALTER TABLE substring DROP COLUMN url"
        << "Field 'url' is missing from table 'substring'";
    QTest::newRow("empty config")
        << Source::Delivered << "DELETE FROM config" << "Table 'config' has no row";
}

void TestRecordSet::openFailures()
{
    QFETCH(Source, source);
    QFETCH(QString, change);
    QFETCH(QString, error);
    // No file has this name yet, and for NoFile it stays that way. The delivered case replaces it
    // with the path of a fresh copy.
    QString path = m_dir.filePath(QStringLiteral("other%1.mdb").arg(++m_files));
    if (source == Source::Delivered) {
        path = freshDatabase();
        QVERIFY(!path.isEmpty());
        if (!change.isEmpty())
            QVERIFY(execute(path, change));
    } else if (source == Source::TextFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>Not a settings database, just a page.</body></html>\r\n");
    }

    SettingsStore store;
    const QString message = failureOf([&] { store.open(path); });
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        QVERIFY(store.isOpen());
        // Read through the store as a sign that the config row is really there.
        QCOMPARE(store.settings().Text(ConfigField::HomePage), QString());
        return;
    }
    QVERIFY2(message.contains(error), qPrintable(message));
    // A failed opening leaves all three sets closed, even when the fault lies in one table.
    QVERIFY(!store.sites().isOpen());
    QVERIFY(!store.substrings().isOpen());
    QVERIFY(!store.settings().isOpen());
    // Opening must not create a missing file, nor remove one it cannot use.
    QCOMPARE(QFile::exists(path), source != Source::NoFile);
}

void TestRecordSet::siteFilters_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("inDatabase");
    QTest::addColumn<QStringList>("subs");

    QTest::newRow("same case") << "www.example.com" << true << QStringList{"/ads/", "track"};
    QTest::newRow("other case") << "WWW.Example.COM" << true << QStringList{"/ads/", "track"};
    QTest::newRow("site without substrings") << "bare.org" << true << QStringList();
    // The substrings are looked up by their own url field, so they are found although no url row
    // has this key.
    QTest::newRow("substrings without site") << "other.net" << false << QStringList{"x"};
    QTest::newRow("unknown site") << "example.com" << false << QStringList();
    QTest::newRow("empty key") << "" << false << QStringList();
}

void TestRecordSet::siteFilters()
{
    QFETCH(QString, key);
    QFETCH(bool, inDatabase);
    QFETCH(QStringList, subs);
    const QString path = freshDatabase({"www.Example.com", "bare.org"},
                                       {{"/ads/", "www.example.com"}, {"x", "other.net"},
                                        {"track", "WWW.EXAMPLE.COM"}, {"y", "example.com.au"}});
    QVERIFY(!path.isEmpty());
    SettingsStore store;
    store.open(path);

    QCOMPARE(UrlInDatabase(store.sites(), key), inDatabase);
    // A successful lookup leaves the found site as the current row.
    if (inDatabase)
        QCOMPARE(store.sites().Text(FilterField::Value).toLower(), key.toLower());

    // The list starts with an entry of its own: new substrings are appended behind it, and the
    // returned count covers the new ones alone.
    QStringList list{"kept"};
    QCOMPARE(GetSubsForUrl(store.substrings(), key, list), int(subs.size()));
    QCOMPARE(list, QStringList{"kept"} + subs);
}

void TestRecordSet::deliveredDefaults_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");

    const QString empty = QLatin1String("");
    QTest::newRow("HomePage") << QString(ConfigField::HomePage) << QVariant(empty);
    QTest::newRow("HelpPage") << QString(ConfigField::HelpPage) << QVariant(empty);
    QTest::newRow("ProxyName") << QString(ConfigField::ProxyName) << QVariant(empty);
    QTest::newRow("ProxyPort") << QString(ConfigField::ProxyPort) << QVariant(0LL);
    QTest::newRow("UseProxy") << QString(ConfigField::UseProxy) << QVariant(0LL);
    QTest::newRow("FetcherProgram") << QString(ConfigField::FetcherProgram) << QVariant(empty);
    QTest::newRow("StartupFile") << QString(ConfigField::StartupFile) << QVariant(empty);
    QTest::newRow("fetchimages") << QString(ConfigField::FetchImages) << QVariant(0LL);
    QTest::newRow("showimages") << QString(ConfigField::ShowImages) << QVariant(1LL);
    QTest::newRow("DownloadDir") << QString(ConfigField::DownloadDir) << QVariant(empty);
    // This limit and the next one are stored as text, so the expected values are strings and not
    // numbers.
    QTest::newRow("LinkTimeout") << QString(ConfigField::LinkTimeout) << QVariant("30");
    QTest::newRow("maxDLFilesize") << QString(ConfigField::MaxDLFilesize) << QVariant("1000000");
    QTest::newRow("originalPage") << QString(ConfigField::OriginalPage) << QVariant(1LL);
    QTest::newRow("adjustimagelinks") << QString(ConfigField::AdjustImageLinks) << QVariant(1LL);
    QTest::newRow("indexfilename") << QString(ConfigField::IndexFileName) << QVariant("index.htm");
    QTest::newRow("linkpages") << QString(ConfigField::LinkPages) << QVariant(1LL);
    QTest::newRow("requisites") << QString(ConfigField::Requisites) << QVariant(1LL);
    QTest::newRow("scripts") << QString(ConfigField::Scripts) << QVariant(empty);
    QTest::newRow("warc") << QString(ConfigField::Warc) << QVariant(0LL);
    QTest::newRow("chromium") << QString(ConfigField::Chromium) << QVariant(empty);
    QTest::newRow("renderscan") << QString(ConfigField::RenderScan) << QVariant(1LL);
}

void TestRecordSet::deliveredDefaults()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    const QString path = freshDatabase();
    QVERIFY(!path.isEmpty());
    SettingsStore store;
    store.open(path);
    QCOMPARE(store.settings().RecordCount(), qint64(1));
    const QVariant stored = store.settings().Value(field);
    // Compared apart from the value, since variants of different number types can be equal: an int
    // 1 equals a long long 1.
    QCOMPARE(stored.typeId(), value.typeId());
    QCOMPARE(stored, value);
}

void TestRecordSet::scriptsTakeTheirWordsAlone_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the default") << "" << true;
    QTest::newRow("run") << "run" << true;
    QTest::newRow("keep") << "keep" << true;
    QTest::newRow("drop") << "drop" << true;
    QTest::newRow("another word") << "render" << false;
    QTest::newRow("in capitals") << "RUN" << false;
    QTest::newRow("with a blank") << " keep" << false;
}

// The page scripts field holds one of its words or "", as the yes/no fields hold 0 or 1.
void TestRecordSet::scriptsTakeTheirWordsAlone()
{
    QFETCH(QString, value);
    QFETCH(bool, taken);
    const QString path = freshDatabase();
    QVERIFY(!path.isEmpty());
    // A stored value other than the default, so a refused change can be seen to leave "drop" in
    // place and not fall back to "".
    QVERIFY(execute(path, "UPDATE config SET scripts = 'drop'"));
    SettingsStore store;
    store.open(path);
    RecordSet& config = store.settings();
    config.Edit();
    config.SetValue(ConfigField::Scripts, value);
    bool refused = false;
    // The refusal comes from the file when the row is written, so Edit() and SetValue() stand
    // outside the try.
    try {
        config.Update();
    } catch (const DbError&) {
        refused = true;
        // Drops the refused value; after that the field reads as stored again.
        config.CancelUpdate();
    }
    QCOMPARE(refused, !taken);
    QCOMPARE(config.Text(ConfigField::Scripts), taken ? value : QStringLiteral("drop"));
    QCOMPARE(query(path, "SELECT scripts FROM config"), QStringList{QStringLiteral("text:") + (taken ? value : QStringLiteral("drop"))});
}

void TestRecordSet::updateWaitsForLock()
{
    const QString path = freshDatabase();
    QVERIFY(!path.isEmpty());
    const SleepWatch watch; // before the store's connection is opened, so that it is watched
    SettingsStore store;
    store.open(path);

    // Another program takes the file for itself and lets it go once the store waits for it.
    QSemaphore locked;
    // Plain variables are enough: the other thread writes them, and they are read after join().
    bool lockTaken = false;
    bool storeWaited = false;
    std::thread other([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        lockTaken = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
        // Released even if the lock was not obtained, so the main thread cannot hang here;
        // lockTaken reports the failure later.
        locked.release();
        // Holds the lock until the store's connection goes to sleep for it. The limit of 10000
        // milliseconds ends the wait if the store never does.
        storeWaited = SleepWatch::slept.tryAcquire(1, 10000);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    // The change starts once the file is locked, so the Update() below has to meet the lock.
    locked.acquire();

    const QString message = failureOf([&] {
        store.settings().Edit();
        store.settings().SetValue(ConfigField::DownloadDir, "/tmp/downloads");
        store.settings().Update();
    });
    // Joined before the first check: a failed QVERIFY returns from the function, and destroying a
    // thread that is not joined ends the program.
    other.join();

    QVERIFY(lockTaken);
    QVERIFY(storeWaited);
    QCOMPARE(message, QString());
    QCOMPARE(query(path, "SELECT DownloadDir FROM config"), QStringList{"text:/tmp/downloads"});
}

void TestRecordSet::bookmarksFindTheSameRow()
{
    // "B" and "b" differ in case alone, so a text search for either stops at "B". A bookmark has
    // to lead back to the exact row.
    const QString path = freshDatabase({"a", "B", "b"});
    QVERIFY(!path.isEmpty());
    RecordSet sites(DbTable::Url);
    sites.setDatabaseName(path);
    sites.Refresh();

    sites.MoveFirst();
    sites.MoveNext();
    sites.MoveNext();
    const qint64 lower = sites.Bookmark();
    sites.MoveFirst();
    QVERIFY(sites.MoveToBookmark(lower));
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("b"));

    sites.AddNew();
    sites.SetValue(FilterField::Value, "c");
    sites.Update();
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("b"));
    // The current row did not move to the new one, so its bookmark comes from LastModified().
    const qint64 added = sites.LastModified();
    QVERIFY(sites.MoveToBookmark(added));
    QCOMPARE(sites.Text(FilterField::Value), QStringLiteral("c"));

    QVERIFY(sites.MoveToBookmark(lower));
    sites.Delete();
    // The bookmark of a deleted row is answered with false, not with a neighbouring row.
    QVERIFY(!sites.MoveToBookmark(lower));
    QCOMPARE(walk(sites, FilterField::Value), QStringList({"a", "B", "c"}));
}

// A file that cannot be written still opens; the settings record keeps its changes
// for the run with one notice in all, the filters refuse every change.
void TestRecordSet::readOnlyFile()
{
    const QString path = freshDatabase({"a"}, {{"x", "a"}});
    QVERIFY(!path.isEmpty());
    const QStringList before = query(path, "SELECT HomePage, showimages FROM config");
    // Made before the store, so the refusal is in force during the opening and is lifted after the
    // store is gone.
    const UnwritableFile unwritable(path);
    TestDialogs dialogs;
    SettingsStore store;
    store.open(path);
    // Proves that a write was really tried and refused, so isReadOnly() below rests on that
    // refusal.
    QVERIFY(unwritable.refusals() > 0);
    QVERIFY(store.isReadOnly());

    RecordSet& config = store.settings();
    // Two changes, so that a second notice would show in the list compared afterwards.
    for (const QString& page : {u"/a.htm"_s, u"/b.htm"_s}) {
        config.Edit();
        config.SetValue(ConfigField::HomePage, page);
        config.SetValue(ConfigField::ShowImages, false);
        config.Update();
        QCOMPARE(config.Text(ConfigField::HomePage), page);
        QVERIFY(!config.Flag(ConfigField::ShowImages));
    }
    QCOMPARE(dialogs.messageTexts(), QStringList{SettingsStore::unstoredMessage(path)});
    QVERIFY2(dialogs.messages.first().text.contains(path), qPrintable(dialogs.messages.first().text));

    // True when the step fails with an error marked as read-only that also says so in its text;
    // any other outcome counts as false.
    auto refusedAsReadOnly = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const DbError& error) {
            return error.isReadOnly() && error.message().contains(QLatin1String("cannot be written"));
        }
        return false;
    };
    RecordSet& sites = store.sites();
    // AddNew() and SetValue() only prepare the row. The file is touched by Update(), and there the
    // refusal comes.
    sites.AddNew();
    sites.SetValue(FilterField::Value, "b");
    QVERIFY(refusedAsReadOnly([&] { sites.Update(); }));
    sites.CancelUpdate();
    sites.MoveFirst();
    // A delete has no preparing step and is refused at once.
    QVERIFY(refusedAsReadOnly([&] { sites.Delete(); }));
    RecordSet& substrings = store.substrings();
    substrings.MoveFirst();
    substrings.Edit();
    substrings.SetValue(FilterField::Url, "b");
    QVERIFY(refusedAsReadOnly([&] { substrings.Update(); }));
    substrings.CancelUpdate();

    // The refused changes left no trace in the sets: the deleted row is still there and the edited
    // one has its old value.
    QCOMPARE(walk(sites, FilterField::Value), QStringList{"a"});
    QCOMPARE(substrings.Text(FilterField::Url), QStringLiteral("a"));
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(query(path, "SELECT HomePage, showimages FROM config"), before);
}

void TestRecordSet::fieldAddedWhenMissing_data()
{
    QTest::addColumn<QString>("change");         // run on the fresh copy before opening
    QTest::addColumn<QString>("unwritable");     // "": writable; "opened": opened read-only; "file", "folder": refused
    QTest::addColumn<QStringList>("read");       // the field of each row as the set reads it
    QTest::addColumn<QStringList>("declared");   // its name, type, NOT NULL and default in the file afterwards

    // The column's name, type, NOT NULL mark and default, written the way query() returns them.
    const QStringList added{"text:visits", "text:INTEGER", "integer:1", "text:7"};
    QTest::newRow("missing: added with its default") << QString() << "" << QStringList{"7", "7"} << added;
    // The column exists with another default and one changed value. Both have to survive: "a"
    // reads 3, "b" reads 5, and the default stays 3.
    QTest::newRow("there already: left as it is")
        << "ALTER TABLE url ADD COLUMN visits INTEGER NOT NULL DEFAULT 3; UPDATE url SET visits = 5 WHERE value = 'b'"
        << "" << QStringList{"3", "5"} << QStringList{"text:visits", "text:INTEGER", "integer:1", "text:3"};
    // SQLite treats VISITS and visits as the same column, so adding it again would fail. Its NULLs
    // read as empty text.
    QTest::newRow("there in other case: not added twice")
        << "ALTER TABLE url ADD COLUMN VISITS TEXT" << "" << QStringList{"", ""}
        << QStringList{"text:VISITS", "text:TEXT", "integer:0", "null:"};
    // The file never gains the column, so the query for its declaration finds nothing, while each
    // row still reads 7.
    QTest::newRow("opened read-only: read as its default") << QString() << "opened" << QStringList{"7", "7"} << QStringList();
    // The set is not told: its ALTER is refused by the file system.
    QTest::newRow("file cannot be written: read as its default") << QString() << "file" << QStringList{"7", "7"} << QStringList();
    QTest::newRow("folder cannot be written: read as its default") << QString() << "folder" << QStringList{"7", "7"} << QStringList();
}

void TestRecordSet::fieldAddedWhenMissing()
{
    QFETCH(QString, change);
    QFETCH(QString, unwritable);
    QFETCH(QStringList, read);
    QFETCH(QStringList, declared);
    const QString path = freshDatabase({"a", "b"});
    QVERIFY(!path.isEmpty());
    if (!change.isEmpty())
        QVERIFY(execute(path, change));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes before the set touches the file, compared at the end for the rows that cannot
    // write it.
    const QByteArray bytes = file.readAll();
    file.close();

    std::unique_ptr<UnwritableFile> refusal;
    if (unwritable == QLatin1String("file"))
        refusal = std::make_unique<UnwritableFile>(path, UnwritableFile::Refused::File);
    else if (unwritable == QLatin1String("folder"))
        refusal = std::make_unique<UnwritableFile>(path, UnwritableFile::Refused::Folder);
    RecordSet sites(DbTable::Url);
    // The default is given twice: in the definition for a file that can take the column, and as a
    // value for reading when it cannot. The two have to agree.
    sites.addWhenMissing({QStringLiteral("visits"), QStringLiteral("INTEGER NOT NULL DEFAULT 7"), QVariant(7LL)});
    sites.setDatabaseName(path);
    sites.setReadOnly(unwritable == QLatin1String("opened"));
    // Opens the file and adds the column, so the field, the path and the read-only mark are all
    // set before it.
    sites.Refresh();
    if (refusal)
        QVERIFY(refusal->refusals() > 0);
    QCOMPARE(walk(sites, QStringLiteral("visits")), read);
    QCOMPARE(walk(sites, FilterField::Value), QStringList({"a", "b"}));
    // Compared without regard to case so that the existing VISITS is found as well.
    QCOMPARE(query(path, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('url') "
                         "WHERE name = 'visits' COLLATE NOCASE"),
             declared);
    // Refreshed again, the file is as the first open left it.
    sites.Refresh();
    QCOMPARE(walk(sites, QStringLiteral("visits")), read);
    if (unwritable.isEmpty())
        return;

    // The file cannot take the field: a write of it is refused like any write to a read-only
    // file, and a search cannot look at it.
    QVERIFY(sites.isReadOnly());
    sites.MoveFirst();
    sites.Edit();
    sites.SetValue(QStringLiteral("visits"), 8);
    try {
        sites.Update();
        QFAIL("stored a field the file lacks");
    } catch (const DbError& error) {
        QVERIFY(error.isReadOnly());
        QVERIFY2(error.message().contains(QLatin1String("field 'visits' cannot be added")), qPrintable(error.message()));
    }
    sites.CancelUpdate();
    // With the change cancelled, the field reads as its default again.
    QCOMPARE(sites.Value(QStringLiteral("visits")), QVariant(7LL));
    QCOMPARE(failureOf([&] { sites.FindFirst({{QStringLiteral("visits"), QStringLiteral("7")}}); }),
             QStringLiteral("Field 'visits' is missing from table 'url'"));
    // The set lets go of the file before its bytes are read for the comparison.
    sites.Close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes); // not a byte changed
}

void TestRecordSet::olderSettingsFileGainsLinkPages_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("refused");   // UnwritableFile::Refused, when the file cannot be written
    QTest::newRow("writable file") << false << 0;
    QTest::newRow("file that cannot be written") << true << int(UnwritableFile::Refused::File);
    QTest::newRow("in a folder that cannot be written") << true << int(UnwritableFile::Refused::Folder);
}

// A settings file from before linkpages, as every user has one: it opens, gains the field
// with the default where it can be written, and keeps every other value.
void TestRecordSet::olderSettingsFileGainsLinkPages()
{
    QFETCH(bool, readOnly);
    QFETCH(int, refused);
    const QString path = freshDatabase({"a"});
    QVERIFY(!path.isEmpty());
    const QString declaration =
        QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_info('config') ORDER BY cid");
    // The column numbers are part of this list, so the fields added later have to end up in the
    // same positions as in the delivered file, not merely be present.
    const QStringList delivered = query(path, declaration);
    QVERIFY(delivered.contains(QStringLiteral("text:linkpages")));
    // Such a file lacks every field that came later.
    QVERIFY(execute(path, "ALTER TABLE config DROP COLUMN renderscan; ALTER TABLE config DROP COLUMN chromium; "
                          "ALTER TABLE config DROP COLUMN warc; ALTER TABLE config DROP COLUMN scripts; "
                          "ALTER TABLE config DROP COLUMN requisites; ALTER TABLE config DROP COLUMN ownlinks; "
                          "ALTER TABLE config DROP COLUMN linkpages; "
                          "UPDATE config SET HomePage = '/home/me/dbs.htm', adjustimagelinks = 0, ProxyPort = 3128"));
    // The row without the dropped fields: the base for both endings of the test.
    const QStringList before = query(path, "SELECT * FROM config");
    QVERIFY(!before.isEmpty());

    TestDialogs dialogs;
    SettingsStore store;
    std::unique_ptr<UnwritableFile> unwritable;
    if (readOnly)
        unwritable = std::make_unique<UnwritableFile>(path, UnwritableFile::Refused(refused));
    store.open(path);
    RecordSet& config = store.settings();
    // The missing fields read as their defaults either way, whether they were added to the file or
    // only supplied by the set.
    QCOMPARE(config.Value(ConfigField::LinkPages), QVariant(1LL));
    QCOMPARE(config.Value(ConfigField::Requisites), QVariant(1LL));
    QCOMPARE(config.Value(ConfigField::Scripts), QVariant(QLatin1String("")));
    QCOMPARE(config.Value(ConfigField::Warc), QVariant(0LL));
    QCOMPARE(config.Text(ConfigField::Chromium), QString());
    QCOMPARE(config.Value(ConfigField::RenderScan), QVariant(1LL));
    QCOMPARE(config.Text(ConfigField::HomePage), QStringLiteral("/home/me/dbs.htm"));
    QVERIFY(!config.Flag(ConfigField::AdjustImageLinks));
    QCOMPARE(config.Value(ConfigField::ProxyPort).toInt(), 3128);
    QCOMPARE(store.isReadOnly(), readOnly);

    // Ends on false, the opposite of the default, so that reopening shows whether the value was
    // stored. Three changes also give a repeated notice the chance to appear.
    for (const bool value : {false, true, false}) {
        config.Edit();
        config.SetValue(ConfigField::LinkPages, value);
        config.Update();
        QCOMPARE(config.Flag(ConfigField::LinkPages), value);
    }
    store.close();

    if (!readOnly) {
        // Declared as in the delivered file, every other value as it was, changes stored.
        QCOMPARE(query(path, declaration), delivered);
        // The added columns follow the old ones: linkpages with the 0 stored last, then ownlinks,
        // requisites, scripts, warc, chromium and renderscan with their defaults.
        QCOMPARE(query(path, "SELECT * FROM config"),
                 (before + QStringList{"integer:0", "integer:0", "integer:1", "text:", "integer:0", "text:", "integer:1"}));
        QCOMPARE(dialogs.messageTexts(), QStringList());
        // The added columns have to bring their constraints along. execute() prints a warning when
        // it fails, and that warning is announced here as expected.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CHECK constraint failed"));
        QVERIFY(!execute(path, "UPDATE config SET linkpages = 2"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CHECK constraint failed"));
        QVERIFY(!execute(path, "UPDATE config SET scripts = 'render'"));
        // Opened a second time, the file already has the fields: the stored false stays and the
        // declarations do not change.
        store.open(path);
        QVERIFY(!store.settings().Flag(ConfigField::LinkPages));
        QCOMPARE(query(path, declaration), delivered);
        return;
    }
    // The changes lasted for the run, with the one notice; the file is untouched and the
    // next run reads the default again.
    QCOMPARE(dialogs.messageTexts(), QStringList{SettingsStore::unstoredMessage(path)});
    QCOMPARE(query(path, "SELECT * FROM config"), before);
    store.open(path);
    QCOMPARE(store.settings().Value(ConfigField::LinkPages), QVariant(1LL));
}

// Two programs open an older file at once: the second one's ALTER meets the field the
// first one has just added, and it carries on with the field as stored.
void TestRecordSet::fieldAddedMeanwhileByAnotherProgram()
{
    const QString path = freshDatabase({"a"});
    QVERIFY(!path.isEmpty());
    QVERIFY(execute(path, "ALTER TABLE config DROP COLUMN linkpages"));
    // The test takes the first added field to be linkpages; the check below fails if that list is
    // ever reordered.
    const RecordSet::AddedField linkPages = SettingsStore::addedConfigFields().first();
    QCOMPARE(linkPages.name, QString(ConfigField::LinkPages));

    TestDialogs dialogs;
    SettingsStore store;
    {
        // The other program adds the column by the same definition but stores 0, while the default
        // is 1. Reading false later shows that the value came from the file.
        const Interloper other(path, QStringLiteral("ALTER TABLE config ADD COLUMN linkpages %1; UPDATE config SET linkpages = 0")
                                         .arg(linkPages.definition));
        store.open(path);
        // Shows that the store really came to its ALTER and that the other program got in there,
        // once.
        QCOMPARE(other.runs(), 1);
        QVERIFY(other.succeeded());
    }
    // The store's ALTER failed because the column was there already, which must not be taken for a
    // file that cannot be written.
    QVERIFY(!store.isReadOnly());
    // The other program's value, read from the file: the field is the stored one.
    QVERIFY(!store.settings().Flag(ConfigField::LinkPages));
    store.settings().Edit();
    store.settings().SetValue(ConfigField::LinkPages, true);
    store.settings().Update();
    QCOMPARE(query(path, "SELECT linkpages FROM config"), QStringList{"integer:1"});
    // The column exists once, not twice.
    QCOMPARE(query(path, "SELECT count(*) FROM pragma_table_info('config') WHERE name = 'linkpages'"),
             QStringList{"integer:1"});
    QCOMPARE(dialogs.messageTexts(), QStringList());
}

// Runs with a QCoreApplication alone, so these tests need no display.
QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
