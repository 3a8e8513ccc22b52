#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

struct sqlite3;

// A BLOB as the grid shows it: its length alone, its bytes never copied.
struct BlobSize
{
    qint64 bytes = 0;

    friend bool operator==(const BlobSize &, const BlobSize &) = default;
};

// One value as the grid shows it: NULL, INTEGER, REAL, TEXT (at most shownTextLength characters of it, then "…")
// or a BLOB's length.
using SqlValue = std::variant<std::monostate, qint64, double, QString, BlobSize>;

// One table's preview: its first rows, as read once.
struct TableData
{
    // Rows shown at most; one more is read to learn whether there are more.
    static constexpr int maxRows = 500;
    // A cell shows this much of a TEXT: a script's database can hold values of many megabytes.
    static constexpr qsizetype shownTextLength = 1000;

    QStringList columns;
    QList<QList<SqlValue>> rows;
    // The table has more rows than maxRows.
    bool truncated = false;
};

// The user tables, ignoring letter case in their order; SQLite's own tables, views, indexes and triggers left out.
QStringList tableNames(sqlite3 *db);

// The table's first rows in the order SQLite gives them, each value taken as far as it is shown, so that the
// memory held stays within rows times columns times a cell's text. Throws SqliteError when the table cannot be
// read. Blocks while SQLite reads: call it off the GUI thread.
TableData readTable(sqlite3 *db, const QString &table);

// The name as an SQL identifier: in double quotes, each double quote in it doubled.
QString quotedIdentifier(const QString &name);
