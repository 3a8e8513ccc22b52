#include "browser_fixture.h"

#include "app/viewers/database/database_viewer_screen.h"
#include "temp_folder.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs SQL on a database file with SQLite alone, outside the viewer; false with a warning when it fails.
bool execute(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool done = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK;
    char *message = nullptr;
    done = done && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!done)
        qWarning() << "SQL failed:" << (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    return done;
}

// A database file made by running the SQL into a new one.
QByteArray databaseFile(const QString &sql)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"made.db"_s);
    if (!execute(file, sql))
        return {};
    QFile made(file);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

QString insertsOf(int rows)
{
    return u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
           "INSERT INTO t SELECT i FROM n;"_s.arg(rows);
}

QStringList firstRowOf(const DatabaseViewerScreen *screen)
{
    QStringList cells;
    const TableGridModel *grid = screen->grid();
    for (int column = 0; grid->rowCount() > 0 && column < grid->columnCount(); ++column)
        cells.append(grid->data(grid->index(0, column)).toString());
    return cells;
}

QList<bool> firstRowMuted(const DatabaseViewerScreen *screen)
{
    QList<bool> muted;
    const TableGridModel *grid = screen->grid();
    for (int column = 0; grid->rowCount() > 0 && column < grid->columnCount(); ++column)
        muted.append(grid->data(grid->index(0, column), TableGridModel::MutedRole).toBool());
    return muted;
}

// The temporary databases the viewers have made, in the test's own temporary folder.
QStringList temporaryDatabases()
{
    return QDir::temp().entryList({u"orvik_files_db_*"_s}, QDir::Files);
}

} // namespace

// The database viewer opened from a file row of the real browser over a real server: what its body shows for
// databases, scripts and broken files, the size limit, its temporary file, and tables read only once.
class DatabaseViewerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsBody_data();
    void showsBody();
    void sizeLimit_data();
    void sizeLimit();
    void temporaryFileGoesWithScreen();
    void scriptStopsWhenClosedDuringLoad();
    void loadEndingAfterItsScreenLeavesNoFile();
    void tableIsReadOnce();
    void unreadableTableSaysWhy();

private:
    // Opens the browser on the tree and clicks the file's row; the viewer once its load has ended.
    DatabaseViewerScreen *openViewer(const QString &fileName,
                                     std::optional<std::chrono::milliseconds> serviceTimeLimit = {});
    void closeViewer();
    // Clicks the table's chip and waits until the screen shows that table; false when it never did.
    bool chooseTable(DatabaseViewerScreen *screen, const QString &table);

    QTemporaryDir m_temp;
    std::unique_ptr<RemoteTree> m_tree;
    std::unique_ptr<TestSshServer> m_server;
    std::unique_ptr<AppHarness> m_app;
};

void DatabaseViewerTest::initTestCase()
{
    // The viewers' temporary files go here, where the test can see every one of them.
    QVERIFY(m_temp.isValid());
    setTempFolder(m_temp.path());
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
}

void DatabaseViewerTest::init()
{
    useFreshCacheFolder();
    QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    m_tree = std::make_unique<RemoteTree>();
    m_server = std::make_unique<TestSshServer>();
    QVERIFY2(startServer(*m_server, ServerKind::AsyncSsh, m_tree->path()), qPrintable(m_server->lastError()));
}

void DatabaseViewerTest::cleanup()
{
    m_app.reset();
    m_server.reset();
    m_tree.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

DatabaseViewerScreen *DatabaseViewerTest::openViewer(const QString &fileName,
                                                     std::optional<std::chrono::milliseconds> serviceTimeLimit)
{
    m_app = openBrowser(configFor(*m_server, m_tree->path()), serviceTimeLimit);
    if (!m_app)
        return nullptr;
    QSignalSpy opened(m_app->root().browserScreen(), &BrowserScreen::viewerOpened);
    m_app->click(u"entry:"_s + fileName);
    if (opened.size() != 1)
        return nullptr;
    auto *screen = qobject_cast<DatabaseViewerScreen *>(opened.at(0).at(0).value<ViewerScreen *>());
    const bool settled = screen && waitUntil(screen, &ViewerScreen::statusChanged, [screen] {
                             return screen->status() != ViewerScreen::Status::Loading;
                         });
    // Items are laid out with the next frame: clicks before it would land where the chips are not yet. A window
    // with nothing left to draw renders none, so this only waits a while.
    QSignalSpy framed(m_app->window(), &QQuickWindow::frameSwapped);
    if (settled)
        framed.wait(2000);
    return settled ? screen : nullptr;
}

void DatabaseViewerTest::closeViewer()
{
    m_app->pressKey(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool DatabaseViewerTest::chooseTable(DatabaseViewerScreen *screen, const QString &table)
{
    m_app->click(u"tableChip:"_s + table);
    return waitUntil(screen, &DatabaseViewerScreen::tableShown, [=] { return screen->shownTable() == table; });
}

void DatabaseViewerTest::showsBody_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // a pattern; empty when the tables show
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<QList<bool>>("muted");

    const QByteArray header("SQLite format 3\0", 16);
    const QString script = u"CREATE TABLE frutas(nombre TEXT, precio REAL, stock INTEGER);"
                           "INSERT INTO frutas VALUES ('manzana', 1.5, 10), ('pera', 2.0, -3);"_s;
    QTest::newRow("empty file") << u"vacio.sql"_s << QByteArray() << u"^No se encontraron tablas$"_s
                                << QStringList() << QString() << QStringList() << QList<bool>();
    QTest::newRow("prose") << u"prosa.db"_s << QByteArray("Esto no es una base de datos.\n")
                           << u"^Error al ejecutar el SQL: near \"Esto\": syntax error \\(código 1\\) en «Esto no es"_s
                           << QStringList() << QString() << QStringList() << QList<bool>();
    QTest::newRow("damaged database") << u"roto.sqlite"_s << header + QByteArray(4000, '\x07')
                                      << u"^Base de datos inválida o corrupta: [^(]+$"_s << QStringList()
                                      << QString() << QStringList() << QList<bool>();
    QTest::newRow("script") << u"frutas.sql"_s << script.toUtf8() << QString() << QStringList{u"frutas"_s}
                            << u"2 filas"_s << QStringList{u"manzana"_s, u"1.5"_s, u"10"_s}
                            << QList<bool>{false, false, false};
    QTest::newRow("database of one table") << u"frutas.db"_s << databaseFile(script) << QString()
                                           << QStringList{u"frutas"_s} << u"2 filas"_s
                                           << QStringList{u"manzana"_s, u"1.5"_s, u"10"_s}
                                           << QList<bool>{false, false, false};
    QTest::newRow("order ignores case, own tables hidden")
        << u"varias.sqlite3"_s
        << databaseFile(u"CREATE TABLE cherry(a); CREATE TABLE Banana(a); CREATE TABLE apple(a INTEGER PRIMARY KEY "
                        "AUTOINCREMENT); INSERT INTO apple VALUES (NULL); CREATE TABLE SQLiteDatos(a); "
                        "CREATE VIEW vista AS SELECT 1; CREATE INDEX indice ON cherry(a);"_s)
        << QString() << QStringList{u"apple"_s, u"Banana"_s, u"cherry"_s} << u"1 filas"_s << QStringList{u"1"_s}
        << QList<bool>{false};
    QTest::newRow("500 rows") << u"quinientas.db"_s << databaseFile(u"CREATE TABLE t(a);"_s + insertsOf(500))
                              << QString() << QStringList{u"t"_s} << u"500 filas"_s << QStringList{u"1"_s}
                              << QList<bool>{false};
    QTest::newRow("501 rows") << u"mas.db"_s << databaseFile(u"CREATE TABLE t(a);"_s + insertsOf(501)) << QString()
                              << QStringList{u"t"_s} << u"500+ filas (mostrando las primeras 500)"_s
                              << QStringList{u"1"_s} << QList<bool>{false};
    QTest::newRow("empty table") << u"nada.sql"_s << QByteArray("CREATE TABLE t(a, b);") << QString()
                                 << QStringList{u"t"_s} << u"0 filas"_s << QStringList() << QList<bool>();
    QTest::newRow("quoted table name") << u"comillas.sql"_s
                                       << QByteArray("CREATE TABLE \"di\"\"ce\"(a); INSERT INTO \"di\"\"ce\" VALUES (7);")
                                       << QString() << QStringList{u"di\"ce"_s} << u"1 filas"_s
                                       << QStringList{u"7"_s} << QList<bool>{false};
    QTest::newRow("NULL, the text NULL, a blob")
        << u"nulos.sql"_s << QByteArray("CREATE TABLE t(a, b, c); INSERT INTO t VALUES (NULL, 'NULL', x'010203');")
        << QString() << QStringList{u"t"_s} << u"1 filas"_s
        << QStringList{u"NULL"_s, u"NULL"_s, u"<blob 3B>"_s} << QList<bool>{true, false, true};
    QTest::newRow("large values: a TEXT's start, a BLOB's length")
        << u"grandes.sql"_s
        << QByteArray("CREATE TABLE t(a, b); INSERT INTO t VALUES ('\xc3\xb1' || hex(zeroblob(4194304)), zeroblob(20971520));")
        << QString() << QStringList{u"t"_s} << u"1 filas"_s
        << QStringList{u"ñ"_s + QString(999, u'0') + QChar(0x2026), u"<blob 20971520B>"_s} << QList<bool>{false, true};
    QTest::newRow("refused ATTACH") << u"adjunta.sql"_s
                                    << QByteArray("CREATE TABLE t(a); ATTACH 'otra.db' AS otra; CREATE TABLE u(b);")
                                    << u"^Error al ejecutar el SQL: not authorized \\(código 23\\) en «ATTACH 'otra.db' AS otra;»$"_s
                                    << QStringList() << QString() << QStringList() << QList<bool>();
    QTest::newRow("refused VACUUM INTO") << u"copia.sql"_s << QByteArray("CREATE TABLE t(a); VACUUM INTO 'copia.db';")
                                         << u"^Error al ejecutar el SQL: authorization denied \\(código 23\\) en «VACUUM INTO 'copia.db';»$"_s
                                         << QStringList() << QString() << QStringList() << QList<bool>();
}

void DatabaseViewerTest::showsBody()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, tables);
    QFETCH(QString, count);
    QFETCH(QStringList, firstRow);
    QFETCH(QList<bool>, muted);
    m_tree->file(fileName, bytes);

    DatabaseViewerScreen *screen = openViewer(fileName);
    QVERIFY(screen);
    QCOMPARE(m_app->visibleItem(u"viewerTitle"_s)->property("text").toString(), fileName);
    QCOMPARE(bool(m_app->visibleItem(u"viewerError"_s)), !error.isEmpty());
    if (!error.isEmpty()) {
        const QString shown = m_app->text(u"viewerError"_s);
        QVERIFY2(QRegularExpression(error).match(shown).hasMatch(), qPrintable(shown));
        return;
    }
    QCOMPARE(screen->tables(), tables);
    QCOMPARE(bool(m_app->visibleItem(u"tablePicker"_s)), tables.size() >= 2);
    if (tables.size() >= 2) {
        const QQuickItem *chip = m_app->visibleItem(u"tableChip:"_s + tables.first());
        QVERIFY(chip);
        QCOMPARE(chip->property("selected").toBool(), true);
        QCOMPARE(m_app->visibleItem(u"tableChip:"_s + tables.last())->property("selected").toBool(), false);
    }
    QCOMPARE(m_app->text(u"rowCountText"_s), count);
    QCOMPARE(firstRowOf(screen), firstRow);
    QCOMPARE(firstRowMuted(screen), muted);
    QCOMPARE(screen->grid()->rowCount(), qMin(count.section(u' ', 0, 0).remove(u'+').toInt(), 500));
    const bool rows = !firstRow.isEmpty();
    QCOMPARE(bool(m_app->visibleItem(u"emptyTableText"_s)), !rows);
    QCOMPARE(bool(m_app->visibleItem(u"gridHeader"_s)), rows);
    QCOMPARE(bool(m_app->visibleItem(u"dataGrid"_s)), rows);
    // Nothing reached by a refused statement, nothing left in the server's folder.
    QVERIFY(!QFile::exists(m_tree->path(u"otra.db"_s)));
}

void DatabaseViewerTest::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");
    QTest::newRow("at the limit") << DatabaseViewerScreen::maxSize << QString();
    QTest::newRow("one byte over") << DatabaseViewerScreen::maxSize + 1
                                   << u"Muy grande para previsualizar (20.0 MB)"_s;
}

// The listed size decides: at the limit the file is read and run, above it nothing is read at all.
void DatabaseViewerTest::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(QString, error);
    QByteArray script = "CREATE TABLE t(a); INSERT INTO t VALUES (1); --";
    script.append(QByteArray(size - script.size(), 'x'));
    m_tree->file(u"grande.sql"_s, script);
    const int opensBefore = m_server->requestCount(u"open"_s);

    DatabaseViewerScreen *screen = openViewer(u"grande.sql"_s, largeTransferTimeLimit);
    QVERIFY(screen);
    QCOMPARE(screen->error(), error);
    if (error.isEmpty())
        QCOMPARE(m_app->text(u"rowCountText"_s), u"1 filas"_s);
    else
        QCOMPARE(m_server->requestCount(u"open"_s), opensBefore);
}

// The copy is the user's alone while the screen shows it, and goes with the screen.
void DatabaseViewerTest::temporaryFileGoesWithScreen()
{
    m_tree->file(u"frutas.db"_s, databaseFile(u"CREATE TABLE t(a); INSERT INTO t VALUES (1);"_s));
    DatabaseViewerScreen *screen = openViewer(u"frutas.db"_s);
    QVERIFY(screen);
    QCOMPARE(screen->status(), ViewerScreen::Status::Loaded);
    const QString file = screen->temporaryFile();
    QVERIFY2(QRegularExpression(u"/orvik_files_db_\\d+\\.sqlite3$"_s).match(file).hasMatch(), qPrintable(file));
    QCOMPARE(temporaryDatabases(), QStringList{QFileInfo(file).fileName()});
#ifndef Q_OS_WIN
    // On Windows the file takes the access list of the user's own temporary folder; Qt shows no modes there.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
#endif

    QPointer<DatabaseViewerScreen> watched(screen);
    closeViewer();
    QVERIFY(watched.isNull());
    QCOMPARE(temporaryDatabases(), QStringList());
    QVERIFY(QFile::exists(m_tree->path(u"frutas.db"_s)));
}

// A script that would run for ever is stopped when its screen closes, and its file deleted then.
void DatabaseViewerTest::scriptStopsWhenClosedDuringLoad()
{
    m_tree->file(u"eterno.sql"_s, "CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                  "FROM n) SELECT count(*) FROM n;");
    m_app = openBrowser(configFor(*m_server, m_tree->path()));
    QVERIFY(m_app);
    QFileSystemWatcher watcher({QDir::tempPath()});
    m_app->click(u"entry:eterno.sql"_s);
    QVERIFY(waitUntil(&watcher, &QFileSystemWatcher::directoryChanged, [] { return !temporaryDatabases().isEmpty(); }));
    QCOMPARE(stackDepth(*m_app), 2);
    QVERIFY(m_app->visibleItem(u"viewerSpinner"_s));

    closeViewer();
    QCOMPARE(stackDepth(*m_app), 1);
    QVERIFY(waitUntil(&watcher, &QFileSystemWatcher::directoryChanged, [] { return temporaryDatabases().isEmpty(); }));
}

// A screen closed while its file is still on its way from the server: the load goes on without it, and the copy
// it makes is removed as it ends.
void DatabaseViewerTest::loadEndingAfterItsScreenLeavesNoFile()
{
    m_tree->file(u"tarde.db"_s, databaseFile(u"CREATE TABLE t(a); INSERT INTO t VALUES (1);"_s));
    QVERIFY(m_server->addFault({u"open"_s, m_tree->path(u"tarde.db"_s), u"hold"_s, 1, 1}));
    m_app = openBrowser(configFor(*m_server, m_tree->path()));
    QVERIFY(m_app);
    QFileSystemWatcher watcher({QDir::tempPath()});
    QSignalSpy changes(&watcher, &QFileSystemWatcher::directoryChanged);
    QSignalSpy opened(m_app->root().browserScreen(), &BrowserScreen::viewerOpened);
    m_app->click(u"entry:tarde.db"_s);
    QCOMPARE(opened.size(), 1);
    QPointer<ViewerScreen> screen(opened.at(0).at(0).value<ViewerScreen *>());
    QCOMPARE(screen->status(), ViewerScreen::Status::Loading);

    closeViewer();
    QVERIFY(screen.isNull());
    QCOMPARE(temporaryDatabases(), QStringList());
    // The held reply comes a second later; the folder changes as the copy is made, and ends without it.
    QVERIFY(waitUntil(&watcher, &QFileSystemWatcher::directoryChanged,
                      [&] { return !changes.isEmpty() && temporaryDatabases().isEmpty(); }));
    QVERIFY(m_server->requestCount(u"read"_s) > 0); // the load did go on without its screen
}

// A table shown before comes back as it was first read, though its file has changed since; a table not yet
// shown is read as the file is now.
void DatabaseViewerTest::tableIsReadOnce()
{
    m_tree->file(u"dos.db"_s, databaseFile(u"CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO a VALUES (1);"_s));
    DatabaseViewerScreen *screen = openViewer(u"dos.db"_s);
    QVERIFY(screen);
    QCOMPARE(screen->shownTable(), u"a"_s);
    QCOMPARE(m_app->text(u"rowCountText"_s), u"1 filas"_s);

    QVERIFY(execute(screen->temporaryFile(), u"INSERT INTO a VALUES (2); INSERT INTO b VALUES (3), (4);"_s));
    QVERIFY(chooseTable(screen, u"b"_s));
    QCOMPARE(m_app->text(u"rowCountText"_s), u"2 filas"_s);
    QVERIFY(m_app->visibleItem(u"tableChip:b"_s)->property("selected").toBool());
    QVERIFY(chooseTable(screen, u"a"_s));
    QCOMPARE(m_app->text(u"rowCountText"_s), u"1 filas"_s);
    QCOMPARE(firstRowOf(screen), QStringList{u"1"_s});
}

// A table SQLite lists but cannot read: a virtual table of a module this SQLite does not have.
void DatabaseViewerTest::unreadableTableSaysWhy()
{
    m_tree->file(u"hostil.db"_s, databaseFile(u"CREATE TABLE bien(a); INSERT INTO bien VALUES (1); "
                                              "PRAGMA writable_schema = ON; INSERT INTO sqlite_master "
                                              "VALUES ('table', 'mal', 'mal', 0, 'CREATE VIRTUAL TABLE mal USING nada(a)');"_s));
    DatabaseViewerScreen *screen = openViewer(u"hostil.db"_s);
    QVERIFY(screen);
    QCOMPARE(screen->tables(), (QStringList{u"bien"_s, u"mal"_s}));
    QVERIFY(chooseTable(screen, u"mal"_s));
    QCOMPARE(m_app->text(u"tableError"_s), u"No se pudo leer la tabla: no such module: nada"_s);
    QVERIFY(m_app->visibleItem(u"tableError"_s));
    QVERIFY(!m_app->visibleItem(u"rowCountText"_s));
    QVERIFY(!m_app->visibleItem(u"dataGrid"_s));
    QVERIFY(!m_app->visibleItem(u"emptyTableText"_s));
    QVERIFY(chooseTable(screen, u"bien"_s));
    QVERIFY(!m_app->visibleItem(u"tableError"_s));
    QCOMPARE(m_app->text(u"rowCountText"_s), u"1 filas"_s);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    DatabaseViewerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "database_viewer_test.moc"
