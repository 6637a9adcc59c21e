#pragma once

#include "app/store/sceneserializersqlite.h"

#include <QHash>
#include <QSqlError>
#include <QString>

class QSqlDatabase;

// The one description of the store's schema: table name to column name to
// the SQL type that follows the column's name in its definition. Columns
// whose names begin with "mem_" exist only in the in-memory databases, there
// without the prefix.
using TableDefinitionMap = QHash<QString, QHash<QString, QString>>;
extern const TableDefinitionMap TableDefinitions;

// The file format version the store writes (2.1.1 as a·100000 + b·100 + c).
constexpr int StoreFormatVersion = 200101;
constexpr int StoreApplicationId = 940753918;

bool isMemoryColumn(const QString& column);
// A memory column's name without its prefix; any other name unchanged.
QString formatColumnName(const QString& column);

// Brings an open database to the schema in one comparison: missing tables
// and columns are created, tables and columns the schema does not know are
// dropped ("lost_and_found", where recovery collects salvaged rows, is kept),
// and the version pragmas are written. The database is left as it was when a
// step fails (apart from the first two pragmas).
QSqlError migrateDb(QSqlDatabase database, SceneSerializerSqlite::DBType type);
