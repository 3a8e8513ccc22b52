#include "app/viewers/database/table_reader.h"

#include "app/viewers/database/sqlite_connection.h"
#include "app/viewers/database/sqlite_statement.h"

namespace {

Statement prepare(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    const int code = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &prepared, nullptr);
    Statement statement(prepared);
    if (code != SQLITE_OK)
        throw lastError(db, code, sql);
    return statement;
}

// Steps to the next row: true on a row, false at the end, throws on a failure.
bool nextRow(sqlite3 *db, sqlite3_stmt *statement, const QString &sql)
{
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw lastError(db, code, sql);
}

QString textOf(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

SqlValue valueOf(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return textOf(statement, column);
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement, column));
    }
    default:
        return std::monostate();
    }
}

QStringList columnNames(sqlite3_stmt *statement)
{
    QStringList names;
    for (int column = 0; column < sqlite3_column_count(statement); ++column)
        names.append(QString::fromUtf8(sqlite3_column_name(statement, column)));
    return names;
}

QList<SqlValue> rowOf(sqlite3_stmt *statement)
{
    QList<SqlValue> row;
    const int columns = sqlite3_column_count(statement);
    row.reserve(columns);
    for (int column = 0; column < columns; ++column)
        row.append(valueOf(statement, column));
    return row;
}

} // namespace

QStringList tableNames(sqlite3 *db)
{
    const QString sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' ORDER BY name COLLATE NOCASE");
    const Statement statement = prepare(db, sql);
    QStringList names;
    while (nextRow(db, statement.get(), sql))
        names.append(textOf(statement.get(), 0));
    return names;
}

TableData readTable(sqlite3 *db, const QString &table)
{
    const QString sql =
        QStringLiteral("SELECT * FROM ") + quotedIdentifier(table) + QStringLiteral(" LIMIT %1").arg(TableData::maxRows + 1);
    const Statement statement = prepare(db, sql);
    TableData data;
    data.columns = columnNames(statement.get());
    while (nextRow(db, statement.get(), sql)) {
        if (data.rows.size() == TableData::maxRows) {
            data.truncated = true;
            break;
        }
        data.rows.append(rowOf(statement.get()));
    }
    return data;
}

QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
