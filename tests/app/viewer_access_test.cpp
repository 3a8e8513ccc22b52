#include "browser_fixture.h"

#include "await_task.h"

#include "app/remote/host_key_trust.h"
#include "app/viewers/database/database_viewer_screen.h"
#include "app/viewers/text/text_viewer_screen.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// What the viewers and the messages give the keyboard and a screen reader, in the real window over a real
// server: the first focus on each viewer's main control, the text viewer's text and selection, the database
// grid as a table, the table chips' checked state, failures announced as they appear, and the fixed-pitch font.
class ViewerAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstFocusOnMainControl_data();
    void firstFocusOnMainControl();
    void pictureKeysWorkAfterTab();
    void textIsReadOut();
    void gridIsReadOutAsTable();
    void failuresAreAnnounced_data();
    void failuresAreAnnounced();
    void fingerprintsInFixedPitch();
};

namespace {

QAccessibleInterface *accessibleOf(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Clicks the file's row and waits for its viewer's load to settle; null when no viewer opened or it never
// settled.
ViewerScreen *openViewer(AppHarness &app, const QString &name)
{
    QSignalSpy opened(app.root().browserScreen(), &BrowserScreen::viewerOpened);
    app.click(u"entry:"_s + name);
    if (opened.size() != 1)
        return nullptr;
    auto *viewer = opened.at(0).at(0).value<ViewerScreen *>();
    const bool settled = waitUntil(viewer, &ViewerScreen::statusChanged,
                                   [viewer] { return viewer->status() != ViewerScreen::Status::Loading; });
    return settled ? viewer : nullptr;
}

// Until the database viewer shows a table.
bool waitForTable(DatabaseViewerScreen *viewer)
{
    return waitUntil(viewer, &DatabaseViewerScreen::tableShown, [viewer] { return !viewer->countText().isEmpty(); });
}

const QByteArray twoTables = "CREATE TABLE alfa(id INTEGER, nombre TEXT);"
                             "INSERT INTO alfa VALUES (1, 'uno'), (2, NULL);"
                             "CREATE TABLE beta(x);"
                             "INSERT INTO beta VALUES (7), (8), (9);";

} // namespace

void ViewerAccessTest::init()
{
    useFreshCacheFolder();
    QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    QAccessible::setActive(true);
}

void ViewerAccessTest::firstFocusOnMainControl_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("control");
    QTest::newRow("text") << u"notas.txt"_s << QByteArray("hola\n") << u"textRows"_s;
    QTest::newRow("picture") << u"foto.png"_s << pngOf({40, 30}) << u"pictureBody"_s;
    QTest::newRow("database rows") << u"datos.sql"_s << twoTables << u"dataGrid"_s;
    QTest::newRow("database, first table empty")
        << u"vacia.sql"_s << QByteArray("CREATE TABLE a(x); CREATE TABLE b(y); INSERT INTO b VALUES (1);")
        << u"tableChip:a"_s;
}

// The keyboard is on the viewer's main control once it has loaded, and that control has a name for a screen
// reader.
void ViewerAccessTest::firstFocusOnMainControl()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, control);
    RemoteTree tree;
    tree.file(file, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    ViewerScreen *viewer = openViewer(*app, file);
    QVERIFY(viewer);
    QCOMPARE(viewer->status(), ViewerScreen::Status::Loaded);
    if (auto *database = qobject_cast<DatabaseViewerScreen *>(viewer))
        QVERIFY(waitForTable(database));

    // Placed once the shown body has been laid out.
    const auto focusedName = [&app] {
        const QQuickItem *focused = app->window()->activeFocusItem();
        return focused ? focused->objectName() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(focusedName(), control, 10000);
    QAccessibleInterface *accessible = accessibleOf(app->window()->activeFocusItem());
    QVERIFY(accessible);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
}

// Tab leaves the picture for the back control and comes back to it, and the zoom and pan keys work again.
void ViewerAccessTest::pictureKeysWorkAfterTab()
{
    RemoteTree tree;
    tree.file(u"foto.png"_s, pngOf({2000, 1500}));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QVERIFY(openViewer(*app, u"foto.png"_s));
    const QQuickItem *content = app->visibleItem(u"pictureContent"_s);
    QVERIFY(content);

    app->pressKey(Qt::Key_Tab);
    QCOMPARE(app->window()->activeFocusItem()->objectName(), u"viewerBackButton"_s);
    app->pressKey(Qt::Key_Tab);
    QCOMPARE(app->window()->activeFocusItem()->objectName(), u"pictureBody"_s);
    app->pressKey(Qt::Key_Plus);
    QCOMPARE(content->scale(), 1.25);
    app->pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    app->pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    app->pressKey(Qt::Key_Minus);
    QCOMPARE(content->scale(), 1.0);
}

// The rows' list is one read-only text to a screen reader: its lines and words, and its selection both ways.
// Its rows are drawn in the platform's fixed-pitch font.
void ViewerAccessTest::textIsReadOut()
{
    QByteArray bytes;
    for (int line = 0; line < 3000; ++line)
        bytes += "línea " + QByteArray::number(line) + " con palabras sueltas\n";
    RemoteTree tree;
    tree.file(u"largo.log"_s, bytes);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    auto *viewer = qobject_cast<TextViewerScreen *>(openViewer(*app, u"largo.log"_s));
    QVERIFY(viewer);
    const QString text = QString::fromUtf8(bytes);
    QQuickItem *rows = app->visibleItem(u"textRows"_s);
    QAccessibleInterface *accessible = accessibleOf(rows);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->state().multiLine);
    QCOMPARE(accessible->text(QAccessible::Name), u"Texto del archivo"_s);
    QAccessibleTextInterface *reader = accessible->textInterface();
    QVERIFY(reader);
    QCOMPARE(reader->characterCount(), text.size());
    QCOMPARE(reader->text(0, reader->characterCount()), text);

    // Lines and words, near the start and far into the text.
    for (const int line : {0, 1, 2500, 2999}) {
        const QString wanted = u"línea %1 con palabras sueltas\n"_s.arg(line);
        const int lineStart = int(text.indexOf(wanted));
        int start = -1;
        int end = -1;
        QCOMPARE(reader->textAtOffset(lineStart + 3, QAccessible::LineBoundary, &start, &end), wanted);
        QCOMPARE(start, lineStart);
        QCOMPARE(end, lineStart + wanted.size());
        const int wordAt = lineStart + int(wanted.indexOf(u"palabras"_s)) + 2;
        QCOMPARE(reader->textAtOffset(wordAt, QAccessible::WordBoundary, &start, &end), u"palabras"_s);
        QCOMPARE(text.mid(start, end - start), u"palabras"_s);
        if (line > 0) {
            QCOMPARE(reader->textBeforeOffset(lineStart + 3, QAccessible::LineBoundary, &start, &end),
                     u"línea %1 con palabras sueltas\n"_s.arg(line - 1));
        }
    }

    // The user's selection.
    QCOMPARE(reader->selectionCount(), 0);
    app->pressKey(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(reader->selectionCount(), 1);
    int start = -1;
    int end = -1;
    reader->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(0, int(text.size())));

    // The screen reader's selection is the screen's: copying takes it.
    reader->setSelection(0, 7, 12);
    QCOMPARE(std::pair(viewer->selectionStart(), viewer->selectionEnd()), std::pair(qint64(7), qint64(12)));
    app->pressKey(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(7, 5));

    const QFont rowFont = app->visibleItem(u"textRow:0"_s)->property("font").value<QFont>();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(std::pair(rowFont.family(), rowFont.styleHint()), std::pair(fixed.family(), fixed.styleHint()));
}

// The grid is a table of cells with column headers and counts, the row-count line a text, and each table chip
// says whether its table is the one shown. Another table replaces the cells told before.
void ViewerAccessTest::gridIsReadOutAsTable()
{
    RemoteTree tree;
    tree.file(u"datos.sql"_s, twoTables);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    auto *viewer = qobject_cast<DatabaseViewerScreen *>(openViewer(*app, u"datos.sql"_s));
    QVERIFY(viewer);
    QVERIFY(waitForTable(viewer));

    QQuickItem *grid = app->visibleItem(u"dataGrid"_s);
    QAccessibleInterface *accessible = accessibleOf(grid);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Table);
    QCOMPARE(accessible->text(QAccessible::Name), u"alfa"_s);
    QAccessibleTableInterface *table = accessible->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->columnDescription(1), u"nombre"_s);
    QCOMPARE(accessible->childCount(), 6);
    const QStringList cells{u"1"_s, u"uno"_s, u"2"_s, u"NULL"_s};
    for (int index = 0; index < cells.size(); ++index) {
        QAccessibleInterface *cell = table->cellAt(index / 2, index % 2);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), cells.at(index));
        QCOMPARE(cell->parent(), accessible);
        QCOMPARE(accessible->indexOfChild(cell), 2 + index);
        QAccessibleTableCellInterface *place = cell->tableCellInterface();
        QVERIFY(place);
        QCOMPARE(std::pair(place->rowIndex(), place->columnIndex()), std::pair(index / 2, index % 2));
        const QList<QAccessibleInterface *> headers = place->columnHeaderCells();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.first()->role(), QAccessible::ColumnHeader);
        QCOMPARE(headers.first()->text(QAccessible::Name), index % 2 ? u"nombre"_s : u"id"_s);
    }
    QVERIFY(!table->cellAt(2, 0));

    QAccessibleInterface *count = accessibleOf(app->visibleItem(u"rowCountText"_s));
    QVERIFY(count);
    QCOMPARE(count->role(), QAccessible::StaticText);
    QCOMPARE(count->text(QAccessible::Name), viewer->countText());

    const auto chipChecked = [&app](const QString &name) {
        QAccessibleInterface *chip = accessibleOf(app->visibleItem(u"tableChip:"_s + name));
        return chip && chip->state().checkable ? std::optional(bool(chip->state().checked)) : std::nullopt;
    };
    QCOMPARE(chipChecked(u"alfa"_s), std::optional(true));
    QCOMPARE(chipChecked(u"beta"_s), std::optional(false));

    // From the keyboard: a click could come before the chips are laid out.
    app->visibleItem(u"tableChip:beta"_s)->forceActiveFocus();
    app->pressKey(Qt::Key_Return);
    QVERIFY(waitUntil(viewer, &DatabaseViewerScreen::tableShown, [viewer] { return viewer->shownTable() == u"beta"_s; }));
    QVERIFY(waitForTable(viewer));
    QCOMPARE(chipChecked(u"alfa"_s), std::optional(false));
    QCOMPARE(chipChecked(u"beta"_s), std::optional(true));
    QCOMPARE(std::pair(table->rowCount(), table->columnCount()), std::pair(3, 1));
    QCOMPARE(table->cellAt(2, 0)->text(QAccessible::Name), u"9"_s);
    QCOMPARE(accessible->text(QAccessible::Name), u"beta"_s);
}

void ViewerAccessTest::failuresAreAnnounced_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("item");
    QTest::newRow("listing refused") << u"browser"_s << u"errorText"_s;
    QTest::newRow("file refused") << u"viewer"_s << u"viewerError"_s;
    QTest::newRow("settings left empty") << u"form"_s << u"errorText"_s;
}

// A failure's text is an alert that appears, which screen readers announce, and it reads as shown. (Whether
// the platform's bridge passes the appearance on cannot be seen offscreen, where there is no bridge.)
void ViewerAccessTest::failuresAreAnnounced()
{
    QFETCH(QString, where);
    QFETCH(QString, item);
    RemoteTree tree;
    tree.file(u"a.txt"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    std::unique_ptr<AppHarness> app;
    if (where == u"form"_s) {
        app = openApp(FilesConfig(QString(), 22, QString(), QString(), QString()));
        QVERIFY(app->waitForRoute(RootState::Route::Editing));
        app->click(u"saveButton"_s);
    } else {
        const QString refused = where == u"browser"_s ? tree.path() : tree.path(u"a.txt"_s);
        QVERIFY(server.addFault({where == u"browser"_s ? u"opendir"_s : u"open"_s, refused, u"refuse"_s, 0, 0}));
        app = openBrowser(configFor(server, tree.path()));
        QVERIFY(app);
        if (where == u"viewer"_s)
            QVERIFY(openViewer(*app, u"a.txt"_s));
    }

    QQuickItem *shown = app->visibleItem(item);
    QVERIFY(shown);
    QAccessibleInterface *accessible = accessibleOf(shown);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::AlertMessage);
    QVERIFY(!accessible->state().invisible);
    QVERIFY(!shown->property("text").toString().isEmpty());
    QCOMPARE(accessible->text(QAccessible::Name), shown->property("text").toString());
}

// The host-key view's fingerprints in the platform's fixed-pitch font.
void ViewerAccessTest::fingerprintsInFixedPitch()
{
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    KeychainStore &store = freshStore();
    testing::await(configFor(server, tree.path()).save(store));
    testing::await(store.write(hostKeyStoreKey(server.host(), server.port()), u"SHA256:otra-clave"_s));
    AppHarness app(store);
    QVERIFY(app.waitForRoute(RootState::Route::Browsing));
    QVERIFY(waitUntilIdle(app.root().browserScreen()));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString &name : {u"rememberedHostKey"_s, u"offeredHostKey"_s}) {
        const QQuickItem *fingerprint = app.visibleItem(name);
        QVERIFY(fingerprint);
        const QFont font = fingerprint->property("font").value<QFont>();
        QCOMPARE(std::pair(font.family(), font.styleHint()), std::pair(fixed.family(), fixed.styleHint()));
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    ViewerAccessTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "viewer_access_test.moc"
