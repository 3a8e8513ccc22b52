#include "app/viewers/database/database_viewer_screen.h"

#include "app/remote/remote_errors.h"
#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/limited_read.h"
#include "app/viewers/common/viewer_errors.h"
#include "app/viewers/database/database_opening.h"
#include "app/viewers/database/temporary_database.h"

#include <QCoro/QCoroFuture>
#include <QFile>

#include <stdexcept>

namespace database_viewer {

bool _looksLikeSqliteFile(const QByteArray &bytes)
{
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
    settle<QStringList>(
        _load(), [this](QStringList tables) { showTables(std::move(tables)); },
        [](const std::exception_ptr &failure) { return _describeError(failure); });
}

DatabaseViewerScreen::~DatabaseViewerScreen()
{
    // A load still running stops its script and, being the last to hold the database, removes it as it ends.
    m_database->abandoned = true;
}

QCoro::Task<QStringList> DatabaseViewerScreen::_load()
{
    // The screen may go at any wait below: only these copies are used after the first one.
    const std::shared_ptr<SftpBrowserService> service = this->service();
    const std::shared_ptr<TemporaryDatabase> database = m_database;
    const QString remotePath = path();
    const QString tooLarge = QStringLiteral("Muy grande para previsualizar (");

    QByteArray bytes = co_await readWithinLimit(service, remotePath, size(), maxSize, tooLarge);
    const QString file = temporaryDatabasePath();
    // Someone else's file: never written to, nor deleted on close.
    if (QFile::exists(file))
        throw std::runtime_error("el archivo temporal ya existe");
    database->_tempFile = file;
    OpenedTables opened = co_await openOffThread(database, std::move(bytes));
    if (opened.failure)
        std::rethrow_exception(opened.failure);
    co_return opened.tables;
}

void DatabaseViewerScreen::showTables(QStringList tables)
{
    m_tables = std::move(tables);
    showTable(m_tables.constFirst());
}

void DatabaseViewerScreen::showTable(const QString &table)
{
    _selectedTable = table;
    try {
        m_shown = _dataFor(table);
        m_tableError.clear();
    } catch (const SqliteError &error) {
        m_shown.reset();
        m_tableError = QStringLiteral("No se pudo leer la tabla: ") + error.message;
    }
    m_grid->show(m_shown);
    emit tableShown();
}

std::shared_ptr<const TableData> DatabaseViewerScreen::_dataFor(const QString &table)
{
    const auto cached = _tableCache.constFind(table);
    if (cached != _tableCache.constEnd())
        return *cached;
    auto data = std::make_shared<const TableData>(readTable(m_database->_db->handle(), table));
    _tableCache.insert(table, data);
    return data;
}

QString DatabaseViewerScreen::countText() const
{
    if (!m_shown)
        return {};
    if (m_shown->truncated)
        return QStringLiteral("%1+ filas (mostrando las primeras %1)").arg(TableData::maxRows);
    return QStringLiteral("%1 filas").arg(m_shown->rows.size());
}

QString DatabaseViewerScreen::temporaryFile() const
{
    return m_database->_tempFile;
}

QString DatabaseViewerScreen::_describeError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SftpConnectionException &error) {
        return error.message;
    } catch (const PlainMessageError &error) {
        return error.text;
    } catch (const SqliteError &error) {
        return QStringLiteral("Base de datos inválida o corrupta: ") + error.message;
    } catch (const std::exception &error) {
        return QStringLiteral("No se pudo abrir: ") + QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("No se pudo abrir: fallo desconocido");
    }
}
