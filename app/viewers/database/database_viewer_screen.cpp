/*
 * Drives a database preview from the download to the table on show. The constructor starts _load,
 * which fetches the bytes, has them opened and reads the first table; settle passes the outcome to
 * showTables or _describeError. Later choices enter at showTable, which answers from _tableCache
 * or starts readAndShow. Rows to be shown pass through keepAndShow, where the chosen table, its
 * rows and its error change together. The workers are given the shared TemporaryDatabase, never
 * the screen.
 */
#include "app/viewers/database/database_viewer_screen.h"

#include "app/remote/remote_errors.h"
#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/limited_read.h"
#include "app/viewers/common/viewer_errors.h"
#include "app/viewers/database/database_opening.h"
#include "app/viewers/database/temporary_database.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>

#include <stdexcept>

namespace database_viewer {

bool _looksLikeSqliteFile(const QByteArray &bytes)
{
    // The length is given because the header's sixteenth byte is a zero, at which a plain C string
    // would end.
    static const QByteArray header("SQLite format 3\0", 16);
    return bytes.startsWith(header);
}

} // namespace database_viewer

DatabaseViewerScreen::DatabaseViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                                           qint64 size, QObject *parent)
    : ViewerScreen(std::move(service), std::move(path), std::move(name), size, parent)
    , m_database(std::make_shared<TemporaryDatabase>())
    , m_grid(new TableGridModel(this))
{
    // A QCoro task runs at once up to its first wait, so _load begins inside this constructor and
    // the members it uses must be initialized by now.
    settle<Opened>(
        _load(), [this](Opened opened) { showTables(std::move(opened)); },
        [](const std::exception_ptr &failure) { return _describeError(failure); });
}

DatabaseViewerScreen::~DatabaseViewerScreen()
{
    // A load still running stops its script and, being the last to hold the database, removes it as it ends.
    m_database->abandoned = true;
}

QCoro::Task<DatabaseViewerScreen::Opened> DatabaseViewerScreen::_load()
{
    // The screen may go at any wait below: only these copies are used after the first one.
    const std::shared_ptr<SftpBrowserService> service = this->service();
    const std::shared_ptr<TemporaryDatabase> database = m_database;
    const QString remotePath = path();
    const QString tooLarge = QStringLiteral("Muy grande para previsualizar (");
    std::function<void(qint64, qint64)> progress = readProgressReporter();

    QByteArray bytes = co_await readWithinLimit(service, remotePath, size(), maxSize, tooLarge, std::move(progress));
    // Named only after the download, so a refused or failed one leaves no temporary file behind.
    const QString file = temporaryDatabasePath();
    // Someone else's file: never written to, nor deleted on close.
    if (QFile::exists(file))
        throw std::runtime_error("el archivo temporal ya existe");
    // Assigned after the check, since from here on the file counts as this database's own.
    database->_tempFile = file;
    OpenedTables opened = co_await openOffThread(database, std::move(bytes));
    if (opened.failure)
        std::rethrow_exception(opened.failure);
    // An opening without a failure has at least one table. If this read fails, the load still
    // succeeds and the failure is shown as that table's error, leaving the other tables to choose
    // from.
    TableRead first = co_await readTableOffThread(database, opened.tables.constFirst());
    co_return Opened{std::move(opened.tables), std::move(first)};
}

// settle calls this before it sets Loaded, so the tables and rows are in place when the view
// leaves its spinner.
void DatabaseViewerScreen::showTables(Opened opened)
{
    m_tables = std::move(opened.tables);
    m_requested = m_tables.constFirst();
    keepAndShow(m_requested, opened.first);
}

void DatabaseViewerScreen::showTable(const QString &table)
{
    // Changed even when the rows must still be read: a read running for another table then no
    // longer takes over the grid when it ends.
    m_requested = table;
    const auto cached = _tableCache.constFind(table);
    if (cached != _tableCache.constEnd())
        return keepAndShow(table, TableRead{*cached, nullptr});
    // A table already being read needs no second read; the running one shows it, as m_requested
    // names it again.
    if (!m_reading.contains(table))
        readAndShow(table);
}

// Takes the name by value, because the reference given to showTable may be gone when the wait
// ends.
QCoro::Task<void> DatabaseViewerScreen::readAndShow(QString table)
{
    const QPointer<DatabaseViewerScreen> self(this);
    m_reading.insert(table);
    const TableRead read = co_await readTableOffThread(m_database, table);
    if (!self)
        co_return;
    // Removed after a failure too, or the table could not be read again.
    m_reading.remove(table);
    // Only the table last asked for is shown: an earlier chip's rows arriving late are kept for later.
    if (m_requested == table)
        keepAndShow(table, read);
    else if (read.data)
        _tableCache.insert(table, read.data);
}

// A table read is kept, so that it is read at most once; one that failed is read again when chosen again.
void DatabaseViewerScreen::keepAndShow(const QString &table, const TableRead &read)
{
    _selectedTable = table;
    // Null after a failed read, which also makes countText empty.
    m_shown = read.data;
    if (read.data) {
        _tableCache.insert(table, read.data);
        m_tableError.clear();
    } else {
        m_tableError = describeTableError(read.failure);
    }
    // The grid and the signal come last, when the table, its rows and its error already agree.
    m_grid->show(m_shown);
    emit tableShown();
}

QString DatabaseViewerScreen::countText() const
{
    if (!m_shown)
        return {};
    // Both places of %1 receive maxRows, since the number of further rows is not known.
    if (m_shown->truncated)
        return QStringLiteral("%1+ filas (mostrando las primeras %1)").arg(TableData::maxRows);
    return QStringLiteral("%1 filas").arg(m_shown->rows.size());
}

QString DatabaseViewerScreen::temporaryFile() const
{
    return m_database->_tempFile;
}

// Needs a failure that is not null; keepAndShow calls it only for a read without data, and such a
// read carries one. Rethrowing is how the type of the exception is recovered.
QString DatabaseViewerScreen::describeTableError(const std::exception_ptr &failure)
{
    const QString prefix = QStringLiteral("No se pudo leer la tabla: ");
    try {
        std::rethrow_exception(failure);
    } catch (const SqliteError &error) {
        return prefix + error.message;
    } catch (...) {
        return describeFailure(std::current_exception(), prefix);
    }
}

// Errors from running a script arrive here as PlainMessageError, so they miss the SqliteError
// branch and its talk of a corrupt database.
QString DatabaseViewerScreen::_describeError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SqliteError &error) {
        return QStringLiteral("Base de datos inválida o corrupta: ") + error.message;
    } catch (...) {
        return describeFailure(std::current_exception(), QStringLiteral("No se pudo abrir: "));
    }
}
