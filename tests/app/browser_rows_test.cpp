#include "browser_fixture.h"

#include "app/browser/file_kind.h"
#include "cache/local_cache.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(FileKind)

// What the browser's rows show: kinds and icons, size texts, and folder totals computed in the background
// for the rows that are built, in the real window over a real server.
class BrowserRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        // Whatever QML reports (errors, binding loops) is a fault of the screen.
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void classifiesByLastExtension_data();
    void classifiesByLastExtension();
    void formatsSizes_data();
    void formatsSizes();
    void rowsShowIconNameAndSize();
    void walksOnlyBuiltRowsOncePerListing();
    void truncatedTotalShowsPlusAndIsNotCached();
    void failedWalkCountsUntilNextRefresh();
    void largeFolderBuildsOnlyRowsInView();
};

void BrowserRowsTest::classifiesByLastExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileKind>("kind");
    const QList<std::pair<const char *, FileKind>> cases{
        {"notes.txt", FileKind::text},       {"Makefile", FileKind::text},         {"README", FileKind::text},
        {".gitignore", FileKind::text},      {".env", FileKind::text},             {"script.SH", FileKind::text},
        {"main.cpp", FileKind::text},        {"build.gradle", FileKind::text},     {"app.properties", FileKind::text},
        {"PHOTO.JPG", FileKind::image},      {"a.webp", FileKind::image},          {"icon.bmp", FileKind::image},
        {"Song.FLAC", FileKind::audio},      {"voice.m4a", FileKind::audio},       {"x.oga", FileKind::audio},
        {"dump.sql", FileKind::database},    {"data.SQLITE3", FileKind::database}, {"old.db3", FileKind::database},
        {".bashrc", FileKind::unsupported},  {"backup.tar.gz", FileKind::unsupported},
        {"notes.", FileKind::unsupported},   {"archive.zip", FileKind::unsupported},
        {"movie.mp4", FileKind::unsupported}, {"paper.pdf", FileKind::unsupported},
        {"txt.", FileKind::unsupported},     {"photo.png.bak", FileKind::unsupported},
    };
    for (const auto &[name, kind] : cases)
        QTest::newRow(name) << QString::fromUtf8(name) << kind;
}

void BrowserRowsTest::classifiesByLastExtension()
{
    QFETCH(QString, name);
    QFETCH(FileKind, kind);
    QCOMPARE(classify(name), kind);
}

void BrowserRowsTest::formatsSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << u"0 B"_s;
    QTest::newRow("largest in bytes") << qint64(1023) << u"1023 B"_s;
    QTest::newRow("one KiB") << qint64(1024) << u"1.0 KB"_s;
    QTest::newRow("exact half rounds up") << qint64(1280) << u"1.3 KB"_s;
    QTest::newRow("just below a half") << qint64(1279) << u"1.2 KB"_s;
    QTest::newRow("one and a half KiB") << qint64(1536) << u"1.5 KB"_s;
    QTest::newRow("unit chosen before rounding") << qint64(1048575) << u"1024.0 KB"_s;
    QTest::newRow("one MiB") << qint64(1048576) << u"1.00 MB"_s;
    QTest::newRow("one and a half MiB") << qint64(1572864) << u"1.50 MB"_s;
    QTest::newRow("two decimals") << qint64(12939428) << u"12.34 MB"_s;
    QTest::newRow("exact half of a hundredth rounds up") << qint64(1179648) << u"1.13 MB"_s;
    QTest::newRow("200 MiB") << qint64(209715200) << u"200.00 MB"_s;
    QTest::newRow("a byte over 200 MiB") << qint64(209715201) << u"200.00 MB"_s;
    QTest::newRow("no unit above MB") << qint64(5) * 1024 * 1024 * 1024 << u"5120.00 MB"_s;
    QTest::newRow("largest size") << std::numeric_limits<qint64>::max() << u"8796093022208.00 MB"_s;
}

void BrowserRowsTest::formatsSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(BrowserScreen::_formatSize(bytes), text);
}

// Each kind's icon, a folder's by being a folder whatever its name, the size label, and what a screen
// reader says of the row.
void BrowserRowsTest::rowsShowIconNameAndSize()
{
    RemoteTree tree;
    tree.folder(u"photos.png"_s);
    tree.file(u"photos.png/a"_s, 1536);
    tree.file(u"script.SH"_s, 1023);
    tree.file(u"PHOTO.JPG"_s, 1280);
    tree.file(u"Song.FLAC"_s, 1048576);
    tree.file(u"data.SQLITE3"_s, 0);
    tree.file(u"movie.mp4"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QQuickItem *folder = app->visibleItem(u"entry:photos.png"_s);
    QVERIFY(folder);
    QVERIFY(waitUntil(screen->entries(), &QAbstractItemModel::dataChanged,
                      [folder] { return folder->property("sizeLabel") == u"1.5 KB"_s; }));

    const QList<QStringList> rows{
        {u"photos.png"_s, u"folder"_s, u"1.5 KB"_s, u"photos.png, carpeta, 1.5 KB"_s},
        {u"data.SQLITE3"_s, u"table"_s, u"0 B"_s, u"data.SQLITE3, 0 B"_s},
        {u"movie.mp4"_s, u"blank-file"_s, u"10 B"_s, u"movie.mp4, 10 B"_s},
        {u"PHOTO.JPG"_s, u"picture"_s, u"1.3 KB"_s, u"PHOTO.JPG, 1.3 KB"_s},
        {u"script.SH"_s, u"document"_s, u"1023 B"_s, u"script.SH, 1023 B"_s},
        {u"Song.FLAC"_s, u"music-note"_s, u"1.00 MB"_s, u"Song.FLAC, 1.00 MB"_s},
    };
    QCOMPARE(shownNames(screen).size(), rows.size());
    for (const QStringList &expected : rows) {
        QQuickItem *row = app->visibleItem(u"entry:"_s + expected.at(0));
        QVERIFY2(row, qPrintable(expected.at(0)));
        QCOMPARE(row->property("icon").toString(), expected.at(1));
        QCOMPARE(row->property("sizeLabel").toString(), expected.at(2));
        QCOMPARE(evaluateOn(row, u"Accessible.name"_s).toString(), expected.at(3));
        QCOMPARE(evaluateOn(row, u"Accessible.role"_s).toInt(), int(QAccessible::ListItem));
    }
}

// Many sub-folders: only the rows the list builds start a walk, each once per listing, also when scrolled
// away and back; a successful refresh starts them again for the rows in view.
void BrowserRowsTest::walksOnlyBuiltRowsOncePerListing()
{
    constexpr int folders = 300;
    RemoteTree tree;
    for (int i = 0; i < folders; ++i)
        tree.folder(u"d%1"_s.arg(i, 3, 10, QChar(u'0')));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();

    // Every walk of an empty folder lists it once; the listings of the folder itself are the others.
    int listings = 1;
    qsizetype earlierJobs = 0; // computations of listings no longer shown
    const auto walks = [&server, &listings] { return server.requestCount(u"opendir"_s) - listings; };
    // A walk's request reaches the server before its outcome reaches the row; one that ends before it ever
    // waits tells no row.
    const auto allWalked = [&] {
        return waitUntil(screen->entries(), &QAbstractItemModel::dataChanged,
                         [&] { return walks() >= screen->sizeJobCount() + earlierJobs; });
    };
    QVERIFY(allWalked());
    QVERIFY(waitUntil(screen->entries(), &QAbstractItemModel::dataChanged, [&app] {
        const QList<QQuickItem *> rows = builtRows(*app);
        return std::all_of(rows.begin(), rows.end(),
                           [](const QQuickItem *row) { return row->property("sizeLabel") == u"0 B"_s; });
    }));
    const qsizetype inView = builtRows(*app).size();
    QVERIFY(inView > 0);
    QVERIFY(inView < folders);
    QCOMPARE(screen->sizeJobCount(), inView);
    QCOMPARE(walks(), inView);

    QQuickItem *list = app->visibleItem(u"entryList"_s);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QVERIFY(app->visibleItem(u"entry:d299"_s));
    QVERIFY(allWalked());
    const qsizetype afterEnd = screen->sizeJobCount();
    QVERIFY(afterEnd > inView);
    QVERIFY(afterEnd < folders);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QVERIFY(app->visibleItem(u"entry:d000"_s));
    QCOMPARE(screen->sizeJobCount(), afterEnd);
    QCOMPARE(walks(), afterEnd);

    app->pressKey(Qt::Key_F5);
    QVERIFY(waitUntilIdle(screen));
    ++listings;
    earlierJobs = afterEnd;
    QVERIFY(allWalked());
    // Rows beyond the view's edge are built as time allows, so only the count in view is known.
    const qsizetype newJobs = screen->sizeJobCount();
    QVERIFY(newJobs > 0);
    QVERIFY(newJobs <= inView);
    // On a slow machine the view may still be building rows of the old listing beyond its edge while the new one
    // is on its way; their walks start and then belong to no job. At most a view's worth of them, never all rows.
    const int walksNow = walks();
    QVERIFY2(walksNow >= afterEnd + newJobs && walksNow <= afterEnd + newJobs + inView,
             qPrintable(u"%1 walks, %2 jobs before the refresh, %3 after"_s.arg(walksNow).arg(afterEnd).arg(newJobs)));
}

// A folder past the walk's limit shows its partial total with "+"; the cache keeps the complete total it had.
// A folder without a cached total reads "calculando…" until its walk ends, and its complete total is cached.
void BrowserRowsTest::truncatedTotalShowsPlusAndIsNotCached()
{
    RemoteTree tree;
    tree.folder(u"big"_s);
    for (int i = 0; i < 4001; ++i)
        tree.file(u"big/f%1"_s.arg(i), 3);
    tree.folder(u"small"_s);
    tree.file(u"small/f"_s, 1536);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const QString bigKey = cacheKey(server, tree.path(u"big"_s));
    const QString smallKey = cacheKey(server, tree.path(u"small"_s));
    seedFolderSize(bigKey, 999);
    // The walks come back late, so that the labels can be seen before they end.
    QVERIFY(server.addFault({u"opendir"_s, tree.path(u"big"_s), u"hold"_s, 1, 1}));
    QVERIFY(server.addFault({u"opendir"_s, tree.path(u"small"_s), u"hold"_s, 1, 1}));

    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QQuickItem *big = app->visibleItem(u"entry:big"_s);
    QQuickItem *small = app->visibleItem(u"entry:small"_s);
    QVERIFY(big && small);
    QCOMPARE(big->property("sizeLabel").toString(), u"999 B"_s);
    QCOMPARE(small->property("sizeLabel").toString(), u"calculando…"_s);

    QVERIFY(waitUntil(screen->entries(), &QAbstractItemModel::dataChanged, [big, small] {
        return big->property("sizeLabel") != u"999 B"_s && small->property("sizeLabel") != u"calculando…"_s;
    }));
    QCOMPARE(big->property("sizeLabel").toString(), u"11.7 KB+"_s); // 4000 files of 3 bytes
    QCOMPARE(small->property("sizeLabel").toString(), u"1.5 KB"_s);
    QCOMPARE(app->root().cache()->folderSize(bigKey), 999);
    QCOMPARE(app->root().cache()->folderSize(smallKey), 1536);
}

// A failed walk drops even the cached total and reads "calculando…" until a refresh succeeds.
void BrowserRowsTest::failedWalkCountsUntilNextRefresh()
{
    RemoteTree tree;
    tree.folder(u"d"_s);
    tree.file(u"d/f"_s, 2048);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault({u"opendir"_s, tree.path(u"d"_s), u"drop"_s, 0, 2}));
    const QString key = cacheKey(server, tree.path(u"d"_s));
    seedFolderSize(key, 100);

    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QQuickItem *row = app->visibleItem(u"entry:d"_s);
    QVERIFY(row);
    QCOMPARE(row->property("sizeLabel").toString(), u"100 B"_s);
    QVERIFY(waitUntil(screen->entries(), &QAbstractItemModel::dataChanged,
                      [row] { return row->property("sizeLabel") != u"100 B"_s; }));
    QCOMPARE(row->property("sizeLabel").toString(), u"calculando…"_s);
    QCOMPARE(app->root().cache()->folderSize(key), 100);

    app->pressKey(Qt::Key_F5);
    QVERIFY(waitUntilIdle(screen));
    row = app->visibleItem(u"entry:d"_s);
    QVERIFY(waitUntil(screen->entries(), &QAbstractItemModel::dataChanged,
                      [row] { return row->property("sizeLabel") == u"2.0 KB"_s; }));
    QCOMPARE(app->root().cache()->folderSize(key), 2048);
}

// The list holds a row item for the rows in view only, not one for each of 20,000 files.
void BrowserRowsTest::largeFolderBuildsOnlyRowsInView()
{
    constexpr int files = 20000;
    RemoteTree tree;
    for (int i = 0; i < files; ++i)
        tree.file(u"f%1"_s.arg(i, 5, 10, QChar(u'0')), 1);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QCOMPARE(screen->entries()->rowCount(), files);
    QVERIFY(builtRows(*app).size() < 60);

    QMetaObject::invokeMethod(app->visibleItem(u"entryList"_s), "positionViewAtEnd");
    QVERIFY(app->visibleItem(u"entry:f19999"_s));
    QVERIFY(builtRows(*app).size() < 60);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    BrowserRowsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "browser_rows_test.moc"
