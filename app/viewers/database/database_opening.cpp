/*
 * Does the SQLite work of a database preview on worker threads. openOffThread tells a database
 * from a script by the first bytes, leaves the open connection in the shared TemporaryDatabase and
 * returns the table names. readTableOffThread uses that connection, so it may be called only after
 * an opening that succeeded. Exceptions do not leave the workers: they travel in the result as an
 * exception_ptr.
 */
#include "app/viewers/database/database_opening.h"

#include "app/viewers/common/viewer_errors.h"
#include "app/viewers/database/database_viewer_screen.h"
#include "app/viewers/database/script_runner.h"
#include "app/viewers/database/sqlite_guard.h"
#include "app/viewers/database/table_reader.h"
#include "app/viewers/database/temporary_database.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

SqliteConnection openCopy(const QString &file, const QByteArray &bytes)
{
    writeNewFile(file, bytes);
    return SqliteConnection::openReadOnly(file);
}

SqliteConnection runIntoNewDatabase(const QString &file, const QByteArray &script,
                                    const std::atomic<bool> &abandoned)
{
    // Made here rather than by SQLite, so that it is readable by this user alone.
    writeNewFile(file, {});
    SqliteConnection connection = SqliteConnection::openForScript(file);
    // Set up before the script starts, so that raising the flag can stop it midway.
    interruptWhen(connection.handle(), abandoned);
    try {
        runScript(connection.handle(), script);
    } catch (const SqliteError &error) {
        // Reworded here because the screen describes a SqliteError from the opening as an invalid
        // or corrupt database, which would mislead for a mistake in a script.
        throw PlainMessageError(QStringLiteral("Error al ejecutar el SQL: ") + error.fullDescription());
    }
    return connection;
}

QStringList openAndList(TemporaryDatabase &database, const QByteArray &bytes)
{
    if (database_viewer::_looksLikeSqliteFile(bytes))
        database._db.emplace(openCopy(database._tempFile, bytes));
    else
        database._db.emplace(runIntoNewDatabase(database._tempFile, bytes, database.abandoned));
    QStringList tables = tableNames(database._db->handle());
    // Callers rely on this: a list returned without a failure has a first table.
    if (tables.isEmpty())
        throw PlainMessageError(QStringLiteral("No se encontraron tablas"));
    return tables;
}

} // namespace

QFuture<OpenedTables> openOffThread(std::shared_ptr<TemporaryDatabase> database, QByteArray bytes)
{
    // The worker holds its own share of the database, so the connection and the file outlast a
    // screen closed meanwhile.
    return QtConcurrent::run([database = std::move(database), bytes = std::move(bytes)] {
        OpenedTables opened;
        try {
            opened.tables = openAndList(*database, bytes);
        } catch (...) {
            opened.failure = std::current_exception();
        }
        return opened;
    });
}

QFuture<TableRead> readTableOffThread(std::shared_ptr<TemporaryDatabase> database, QString table)
{
    return QtConcurrent::run([database = std::move(database), table = std::move(table)] {
        TableRead read;
        try {
            // Several tables may be asked for in quick succession; their reads take turns on the
            // one connection.
            const std::lock_guard<std::mutex> oneQuery(database->queries);
            read.data = std::make_shared<const TableData>(readTable(database->_db->handle(), table));
        } catch (...) {
            // Whatever it is, out of memory included, it becomes the table's error, not the app's.
            read.failure = std::current_exception();
        }
        return read;
    });
}
