#pragma once

#include "app/viewers/common/viewer_screen.h"
#include "app/viewers/database/table_grid_model.h"
#include "app/viewers/database/table_reader.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <memory>

struct TemporaryDatabase;

namespace database_viewer {
// Whether the bytes begin with SQLite's 16-byte file header; nothing further is looked at.
bool _looksLikeSqliteFile(const QByteArray &bytes);
} // namespace database_viewer

// Previews a database file or an SQL script from the server: the file is copied to a new temporary file and
// opened read-only, or the script is run into a new database there; then the user tables are listed and the
// first rows of the chosen one shown. The database is closed and the file deleted when the screen goes.
class DatabaseViewerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")
    Q_PROPERTY(QStringList tables READ tables NOTIFY tableShown)
    Q_PROPERTY(QString shownTable READ shownTable NOTIFY tableShown)
    Q_PROPERTY(QString countText READ countText NOTIFY tableShown)
    Q_PROPERTY(QString tableError READ tableError NOTIFY tableShown)
    Q_PROPERTY(TableGridModel *grid READ grid CONSTANT)

public:
    // Files listed above this size are not downloaded.
    static constexpr qint64 maxSize = 20 * 1024 * 1024;

    DatabaseViewerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name, qint64 size,
                         QObject *parent = nullptr);
    ~DatabaseViewerScreen() override;

    const QStringList &tables() const { return m_tables; }
    QString shownTable() const { return _selectedTable; }
    QString countText() const;
    // Why the shown table could not be read; empty when it was.
    const QString &tableError() const { return m_tableError; }
    TableGridModel *grid() const { return m_grid; }
    // The temporary file, once the load has named it.
    QString temporaryFile() const;

    // A chip was chosen: its table is shown, read now unless it was read before.
    Q_INVOKABLE void showTable(const QString &table);

signals:
    void tableShown();

private:
    QCoro::Task<QStringList> _load();
    void showTables(QStringList tables);
    std::shared_ptr<const TableData> _dataFor(const QString &table);
    static QString _describeError(const std::exception_ptr &failure);

    std::shared_ptr<TemporaryDatabase> m_database;
    QStringList m_tables;
    QString _selectedTable;
    QHash<QString, std::shared_ptr<const TableData>> _tableCache;
    std::shared_ptr<const TableData> m_shown;
    QString m_tableError;
    TableGridModel *const m_grid;
};
