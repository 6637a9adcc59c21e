#include "app/store/tabledefinitions.h"

#include "app/store/sqlqueryutils.h"
#include "framework/core/ovassert.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// These strings go into CREATE and ALTER statements as they are. They must stand above
// TableDefinitions, whose initialiser copies them: globals in one source file are built in order
// of definition.
const QString integerPrimaryKey = QStringLiteral("INTEGER PRIMARY KEY");
const QString integer = QStringLiteral("INTEGER");
const QString text = QStringLiteral("TEXT");
const QString blob = QStringLiteral("BLOB");
const QString real = QStringLiteral("REAL");
// The map key, not the SQL name: an in-memory database gets a column called "deleted", a file gets
// none.
const QString memDeleted = QStringLiteral("mem_deleted");

// Declared TEXT: with INTEGER affinity SQLite turns comments such as "0123",
// "  7" or "1e3" into numbers.
const QString commentColumn = QStringLiteral("comment");
const QString itemsTable = QStringLiteral("items");

// Migration reports what it changes or leaves alone under its own name,
// whichever helper finds it.
void logMigrationWarning(const QString& message)
{
    ovassert::logFunctionName("migrateDb");
    QMessageLogger().warning().nospace().noquote() << message;
}

// SQLite reports a column's type without its constraints, so "INTEGER PRIMARY KEY" has to be cut
// to "INTEGER" before the two can be compared.
QString firstWord(const QString& type)
{
    return type.split(QLatin1Char(' ')).first();
}

// The user tables in the file as they were before migration: tables only, no
// views, and none of SQLite's own.
QSqlError listTables(QSqlDatabase& database, QList<QString>& tables)
{
    // An underscore matches any character in LIKE, so it is escaped; otherwise a user table such
    // as "sqlitefoo" would be hidden too.
    return query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
                                "ESCAPE '\\'"),
                 [&](QSqlQuery& rows) {
                     while (rows.next())
                         tables.append(rows.value(0).toString());
                     return QSqlError();
                 },
                 database);
}

// Column name to declared type, in the table's order.
QSqlError listColumns(QSqlDatabase& database, const QString& table, QList<QPair<QString, QString>>& columns)
{
    // A table_info row holds the column's position, name and declared type in that order, hence
    // indexes 1 and 2 below.
    return query(QStringLiteral("PRAGMA table_info(%0)").arg(quoteSqlIdentifier(table)),
                 [&](QSqlQuery& rows) {
                     while (rows.next())
                         columns.append({rows.value(1).toString(), rows.value(2).toString()});
                     return QSqlError();
                 },
                 database);
}

// SQLite cannot change a column's type; the comments move into a fresh TEXT
// column under the old name, keeping their values (numbers become their text).
QSqlError convertCommentToText(QSqlDatabase& database, const QList<QPair<QString, QString>>& columns)
{
    // SQLite ignores ASCII case in column names, so the search for a free name compares lower-case
    // forms. If the table already has "Comment_Before_Text", the scratch name becomes
    // "comment_before_text_1".
    QSet<QString> taken;
    for (const auto& column : columns)
        taken.insert(column.first.toLower());
    QString scratch = QStringLiteral("comment_before_text");
    for (int i = 1; taken.contains(scratch.toLower()); ++i)
        scratch = QStringLiteral("comment_before_text_%1").arg(i);

    const QString table = quoteSqlIdentifier(itemsTable);
    const QString column = quoteSqlIdentifier(commentColumn);
    const QString old = quoteSqlIdentifier(scratch);
    // The order matters: the rename frees the name, the new column takes it, the copy fills it and
    // only then does the old column go. CAST turns the number 7 into '7' and leaves NULL as NULL.
    // A failure halfway is undone by migrateDb's rollback.
    const QList<QString> statements = {
        QStringLiteral("ALTER TABLE %0 RENAME COLUMN %1 TO %2").arg(table, column, old),
        QStringLiteral("ALTER TABLE %0 ADD %1 TEXT").arg(table, column),
        QStringLiteral("UPDATE %0 SET %1 = CAST(%2 AS TEXT)").arg(table, column, old),
        QStringLiteral("ALTER TABLE %0 DROP COLUMN %1").arg(table, old),
    };
    for (const QString& statement : statements) {
        const QSqlError error = query(statement, database);
        if (error.type() != QSqlError::NoError)
            return error;
    }
    return QSqlError();
}

// Brings one existing table to its definition.
QSqlError migrateTable(QSqlDatabase& database, SceneSerializerSqlite::DBType type, const QString& table,
                       const QHash<QString, QString>& definition)
{
    QList<QPair<QString, QString>> existing;
    QSqlError error = listColumns(database, table, existing);
    if (error.type() != QSqlError::NoError)
        return error;
    // The list keeps the table's order for the later loops; this hash serves the look-ups by name.
    QHash<QString, QString> declared;
    for (const auto& column : std::as_const(existing))
        declared.insert(column.first, column.second);

    bool commentNeedsText = false;
    QSet<QString> known;
    for (auto it = definition.cbegin(); it != definition.cend(); ++it) {
        // Skipped before its name enters known, so a "deleted" column found in a file counts as
        // unknown and is dropped below.
        const bool memory = isMemoryColumn(it.key());
        if (memory && type == SceneSerializerSqlite::DBType::Disk)
            continue;
        const QString name = formatColumnName(it.key());
        known.insert(name);
        const auto found = declared.constFind(name);
        if (found != declared.cend()) {
            const QString expected = firstWord(it.value());
            // Type names are case-insensitive in SQL, so a column declared "integer" already fits
            // INTEGER.
            if (found.value().compare(expected, Qt::CaseInsensitive) == 0)
                continue;
            // Only noted here. The conversion renames and drops columns, so it waits until the
            // additions and removals are done.
            if (table == itemsTable && name == commentColumn) {
                commentNeedsText = true;
                continue;
            }
            // Any other mismatch is only reported: the column keeps its declared type and values,
            // and migration goes on.
            logMigrationWarning(
                QStringLiteral("Wrong data type of column '%0'. The database has it set to '%1', expected '%2'")
                    .arg(name, found.value(), expected));
            continue;
        }
        // Existing rows read NULL in the added column. SQLite refuses to add a PRIMARY KEY column
        // this way, so a table without its id column ends the migration with an error.
        error = query(QStringLiteral("ALTER TABLE %0 ADD %1 %2")
                          .arg(quoteSqlIdentifier(table), quoteSqlIdentifier(name), it.value()),
                      database);
        if (error.type() != QSqlError::NoError)
            return error;
    }

    // Walks the columns as they were read at the start, so those added above are not looked at
    // again.
    for (const auto& column : std::as_const(existing)) {
        if (known.contains(column.first))
            continue;
        logMigrationWarning(QStringLiteral("Encountered unknown column '%0' in table '%1' it will be dropped on save.")
                                   .arg(column.first, table));
        // A column SQLite refuses to drop (indexed, say) just stays.
        query(QStringLiteral("ALTER TABLE %0 DROP COLUMN %1")
                  .arg(quoteSqlIdentifier(table), quoteSqlIdentifier(column.first)),
              database);
    }

    // The column list is passed on so that the scratch name can avoid names already in use.
    if (commentNeedsText)
        return convertCommentToText(database, existing);
    return QSqlError();
}

// QHash iterates in no fixed order, so the columns may be created in any order; statements on
// these tables must name their columns rather than count on positions.
QSqlError createTable(QSqlDatabase& database, SceneSerializerSqlite::DBType type, const QString& table,
                      const QHash<QString, QString>& definition)
{
    QList<QString> columns;
    for (auto it = definition.cbegin(); it != definition.cend(); ++it) {
        if (isMemoryColumn(it.key()) && type == SceneSerializerSqlite::DBType::Disk)
            continue;
        columns.append(quoteSqlIdentifier(formatColumnName(it.key())) + QLatin1Char(' ') + it.value());
    }
    return query(QStringLiteral("CREATE TABLE %0 (%1)")
                     .arg(quoteSqlIdentifier(table), columns.join(QLatin1Char(','))),
                 database);
}

QSqlError migrateSchema(QSqlDatabase& database, SceneSerializerSqlite::DBType type)
{
    // Read before anything is created, so the drop loop at the end sees only tables that were
    // there beforehand.
    QList<QString> tables;
    QSqlError error = listTables(database, tables);
    if (error.type() != QSqlError::NoError)
        return error;

    // This table is not in TableDefinitions; without the entry here the last loop would drop it
    // along with its rows.
    QSet<QString> known{QStringLiteral("lost_and_found")};
    for (auto it = TableDefinitions.cbegin(); it != TableDefinitions.cend(); ++it) {
        known.insert(it.key());
        error = tables.contains(it.key()) ? migrateTable(database, type, it.key(), it.value())
                                          : createTable(database, type, it.key(), it.value());
        if (error.type() != QSqlError::NoError)
            return error;
    }

    for (const QString& table : std::as_const(tables)) {
        if (known.contains(table))
            continue;
        logMigrationWarning(QStringLiteral("Encountered unknown table '%0' it will be dropped on save.").arg(table));
        // Unlike a column that cannot be dropped, a table that cannot be dropped ends the
        // migration.
        error = query(QStringLiteral("DROP TABLE %0").arg(quoteSqlIdentifier(table)), database);
        if (error.type() != QSqlError::NoError)
            return error;
    }
    return QSqlError();
}

// Storing an image looks its row up by checksum or by source. A scene holds
// hundreds of megabytes of image bytes, and without an index the look-up
// would walk every row's payload to reach those columns; with one it reads
// the index alone.
QSqlError createImageIndexes(QSqlDatabase& database)
{
    // Runs after migrateSchema, which ensures the table and its columns exist, and IF NOT EXISTS
    // lets later migrations repeat it. As id is the rowid, an index entry already carries it, so
    // finding an id by checksum and source_type needs no table row.
    QSqlError error = query(
        QStringLiteral("CREATE INDEX IF NOT EXISTS images_checksum ON images(checksum, source_type)"), database);
    if (error.type() != QSqlError::NoError)
        return error;
    return query(QStringLiteral("CREATE INDEX IF NOT EXISTS images_source ON images(source, source_type)"), database);
}

} // namespace

// Editing this map changes existing databases at their next migration: a new column is added to
// them, and a removed one is dropped together with its data. Changing only a type does not convert
// stored columns, except for the comment in items.
const TableDefinitionMap TableDefinitions = {
    {QStringLiteral("metadata"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("application_version"), text},
         {QStringLiteral("scene_rect"), text},
         {QStringLiteral("view_transform"), text},
         {QStringLiteral("horizontal_scroll"), integer},
         {QStringLiteral("vertical_scroll"), integer},
         {QStringLiteral("last_save_path"), text},
         {QStringLiteral("last_load_path"), text},
         {QStringLiteral("last_load_checksum"), text},
         {QStringLiteral("saved"), integer},
         {QStringLiteral("thumbnail"), blob},
         {memDeleted, integer},
     }},
    {QStringLiteral("items"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("name"), text},
         {QStringLiteral("transform"), blob},
         {QStringLiteral("sort_order"), blob},
         {QStringLiteral("z"), real},
         {QStringLiteral("opacity"), real},
         {QStringLiteral("parent"), integer},
         {QStringLiteral("locked"), integer},
         {QStringLiteral("comment"), text},
         {memDeleted, integer},
     }},
    {QStringLiteral("items_images"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("image"), integer},
         {QStringLiteral("image_transform"), blob},
         {QStringLiteral("image_bounds"), blob},
         {QStringLiteral("flags"), integer},
         {QStringLiteral("playback_state"), integer},
         {QStringLiteral("playback_frame"), integer},
         {QStringLiteral("playback_speed"), real},
         {memDeleted, integer},
     }},
    {QStringLiteral("items_notes"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("text"), text},
         {QStringLiteral("text_color"), text},
         {QStringLiteral("background_color"), text},
         {QStringLiteral("style"), integer},
         {QStringLiteral("fixed_size"), text},
         {memDeleted, integer},
     }},
    {QStringLiteral("items_drawings"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("strokes"), blob},
         {memDeleted, integer},
     }},
    {QStringLiteral("items_groups"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("background_color"), text},
         {QStringLiteral("lock_mode"), integer},
         {memDeleted, integer},
     }},
    {QStringLiteral("images"),
     {
         {QStringLiteral("id"), integerPrimaryKey},
         {QStringLiteral("origin"), text},
         {QStringLiteral("source"), text},
         {QStringLiteral("format"), text},
         {QStringLiteral("checksum"), text},
         {QStringLiteral("source_type"), integer},
         {QStringLiteral("data"), blob},
         {QStringLiteral("width"), integer},
         {QStringLiteral("height"), integer},
         {memDeleted, integer},
     }},
};

// The case must match: a column named "MEM_x" would count as an ordinary one and be written to
// files.
bool isMemoryColumn(const QString& column)
{
    return column.startsWith(QLatin1String("mem_"), Qt::CaseSensitive);
}

// Cuts the four characters of "mem_", so "mem_deleted" becomes "deleted" while "name" comes back
// as it is.
QString formatColumnName(const QString& column)
{
    return isMemoryColumn(column) ? column.mid(4) : column;
}

QSqlError migrateDb(QSqlDatabase database, SceneSerializerSqlite::DBType type)
{
    QSqlError error = query(QStringLiteral("PRAGMA auto_vacuum = 1"), database);
    if (error.type() != QSqlError::NoError)
        return error;
    error = query(QStringLiteral("PRAGMA encoding = 'UTF-8'"), database);
    if (error.type() != QSqlError::NoError)
        return error;
    if (!database.transaction())
        return database.lastError();

    // The two header fields go in the same transaction as the tables: a
    // file never claims a version whose schema it lacks, and the autosave
    // is set up with one synced commit instead of three.
    error = migrateSchema(database, type);
    // From here on a step runs only while error is still clear, so the first failure skips the
    // rest and reaches the single rollback below.
    if (error.type() == QSqlError::NoError && type == SceneSerializerSqlite::DBType::Disk)
        error = createImageIndexes(database);
    if (error.type() == QSqlError::NoError)
        error = query(QStringLiteral("PRAGMA application_id = %0").arg(StoreApplicationId), database);
    if (error.type() == QSqlError::NoError)
        error = query(QStringLiteral("PRAGMA user_version = %0").arg(StoreFormatVersion), database);
    if (error.type() != QSqlError::NoError) {
        database.rollback();
        // Returns the error of the step that failed, held since before the rollback, so the caller
        // learns the cause.
        return error;
    }
    if (!database.commit())
        return database.lastError();
    return QSqlError();
}
