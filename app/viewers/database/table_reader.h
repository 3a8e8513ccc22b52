#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

struct sqlite3;

// One value as SQLite stored it: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

// One table's preview: its first rows, as read once.
struct TableData
{
    // Rows shown at most; one more is read to learn whether there are more.
    static constexpr int maxRows = 500;

    QStringList columns;
    QList<QList<SqlValue>> rows;
    // The table has more rows than maxRows.
    bool truncated = false;
};

// The user tables, ignoring letter case in their order; SQLite's own tables, views, indexes and triggers left out.
QStringList tableNames(sqlite3 *db);

// The table's first rows in the order SQLite gives them. Throws SqliteError when the table cannot be read.
TableData readTable(sqlite3 *db, const QString &table);

// The name as an SQL identifier: in double quotes, each double quote in it doubled.
QString quotedIdentifier(const QString &name);
