#include "app/viewers/database/table_reader.h"

#include "app/viewers/database/sqlite_connection.h"
#include "app/viewers/database/sqlite_statement.h"

#include <algorithm>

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

// The text's first shownTextLength characters, followed by "…" when there is more. Only a prefix of the bytes is
// decoded: no UTF-8 character takes more than 3 bytes per UTF-16 unit, so this many bytes hold one unit more than
// is kept whenever the text is longer, and a character cut at the end of the prefix lies beyond that.
QString shownTextOf(sqlite3_stmt *statement, int column)
{
    constexpr qsizetype prefixBytes = 3 * (TableData::shownTextLength + 2);
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const qsizetype size = sqlite3_column_bytes(statement, column);
    QString shown = QString::fromUtf8(text, std::min(size, prefixBytes));
    if (shown.size() <= TableData::shownTextLength)
        return shown;
    shown.truncate(TableData::shownTextLength);
    if (shown.back().isHighSurrogate())
        shown.chop(1);
    return shown + QChar(0x2026);
}

SqlValue valueOf(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return shownTextOf(statement, column);
    case SQLITE_BLOB:
        // The length alone: sqlite3_column_blob would hand out the bytes.
        return BlobSize{sqlite3_column_bytes(statement, column)};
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
