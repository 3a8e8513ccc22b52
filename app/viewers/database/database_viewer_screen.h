#pragma once

#include "app/viewers/common/viewer_screen.h"
#include "app/viewers/database/database_opening.h"
#include "app/viewers/database/table_grid_model.h"
#include "app/viewers/database/table_reader.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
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
// SQLite runs on worker threads: a table of large values must not freeze the window while it is read.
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

    // A chip was chosen: its table is shown, at once when it was read before, else once it has been read (the
    // table shown until then stays).
    Q_INVOKABLE void showTable(const QString &table);

signals:
    void tableShown();

private:
    // The tables, and the first one read, so that the page shows with its rows.
    struct Opened
    {
        QStringList tables;
        TableRead first;
    };

    QCoro::Task<Opened> _load();
    void showTables(Opened opened);
    QCoro::Task<void> readAndShow(QString table);
    void keepAndShow(const QString &table, const TableRead &read);
    static QString _describeError(const std::exception_ptr &failure);
    static QString describeTableError(const std::exception_ptr &failure);

    std::shared_ptr<TemporaryDatabase> m_database;
    QStringList m_tables;
    QString _selectedTable;
    // The table last asked for, and those being read.
    QString m_requested;
    QSet<QString> m_reading;
    QHash<QString, std::shared_ptr<const TableData>> _tableCache;
    std::shared_ptr<const TableData> m_shown;
    QString m_tableError;
    TableGridModel *const m_grid;
};
