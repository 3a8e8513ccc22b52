#include "browser_fixture.h"

#include "app/browser/snack_bar.h"

#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// The listing under the mouse and the keyboard as in a desktop file list: a double click acts once, the options
// sheet opens only for a file, the page keys and type-ahead move through the rows, and Tab goes round every
// control of the screen.
class BrowserInputTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void doubleClickActsOnce_data();
    void doubleClickActsOnce();
    void optionsOnlyForAFile();
    void pageKeysAndTypeAhead();
    void tabGoesRound_data();
    void tabGoesRound();
};

namespace {

// The control that has the keyboard: the listing when its current row has it.
QString focusedControl(AppHarness &app)
{
    const QQuickItem *focused = app.window()->activeFocusItem();
    const QString name = focused ? focused->objectName() : QString();
    return name.startsWith(u"entry:"_s) ? u"entryList"_s : name;
}

// Presses Tab (or Shift+Tab) until the keyboard focus is back where it started: the controls it went through,
// in order, starting with the one after the start; empty when it never came back.
QStringList tabRound(AppHarness &app, bool backwards)
{
    const QQuickItem *start = app.window()->activeFocusItem();
    QStringList visited;
    for (int press = 0; press < 20; ++press) {
        app.pressKey(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        visited.append(focusedControl(app));
        if (app.window()->activeFocusItem() == start)
            return visited;
    }
    return {};
}

} // namespace

void BrowserInputTest::doubleClickActsOnce_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("message");
    // Folders first: "a" is the first row and "b" the second; in "a" a folder lies where the pointer was, in "b"
    // a text file.
    QTest::newRow("folder, a folder under the pointer in it") << u"a"_s << 2 << QString();
    QTest::newRow("folder, a file under the pointer in it") << u"b"_s << 2 << QString();
    QTest::newRow("file that cannot be previewed") << u"c.zip"_s << 1
                                                   << u"Este tipo de archivo no se puede previsualizar todavía"_s;
}

void BrowserInputTest::doubleClickActsOnce()
{
    QFETCH(QString, clicked);
    QFETCH(int, depth);
    QFETCH(QString, message);
    RemoteTree tree;
    tree.folder(u"a/dentro"_s);
    tree.folder(u"b"_s);
    tree.file(u"b/b0.txt"_s, 3);
    tree.file(u"b/b1.txt"_s, 3);
    tree.file(u"c.zip"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    // Cached, so that the rows of the opened folder are under the pointer at once.
    seedListing(cacheKey(server, tree.path(u"a"_s)), {{u"dentro"_s, true, 0}});
    seedListing(cacheKey(server, tree.path(u"b"_s)), {{u"b0.txt"_s, false, 3}, {u"b1.txt"_s, false, 3}});
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    SnackBar &messages = SnackBar::instance();
    messages.dismiss();

    const QQuickItem *row = app->visibleItem(u"entry:"_s + clicked);
    QVERIFY(row);
    QTest::mouseDClick(app->window(), Qt::LeftButton, {},
                       row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QCOMPARE(stackDepth(*app), depth);
    if (depth > 1)
        QCOMPARE(app->visibleItem(u"browserTitle"_s)->property("text").toString(), clicked);
    QCOMPARE(messages.message(), message);
    // Said once: nothing waits behind it.
    messages.dismiss();
    QCOMPARE(messages.message(), QString());
}

// Dragging up from the window's bottom edge opens nothing; the sheet, once closed, forgets its file, so that a
// "Descargar" that comes later has nothing to act on.
void BrowserInputTest::optionsOnlyForAFile()
{
    RemoteTree tree;
    for (int i = 0; i < 3; ++i)
        tree.file(u"f%1.txt"_s.arg(i), 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    SnackBar &messages = SnackBar::instance();
    messages.dismiss();

    const int bottom = app->window()->height() - 1;
    QPoint at(app->window()->width() / 2, bottom);
    QTest::mousePress(app->window(), Qt::LeftButton, {}, at);
    for (int step = 0; step < 12; ++step) {
        at.ry() -= 20;
        QTest::mouseMove(app->window(), at);
    }
    QVERIFY(!app->visibleItem(u"downloadOption"_s));
    QTest::mouseRelease(app->window(), Qt::LeftButton, {}, at);
    QVERIFY(!app->visibleItem(u"downloadOption"_s));
    QCOMPARE(stackDepth(*app), 1);
    // The listing, dragged past its end, settles back before its rows are clicked.
    const QQuickItem *list = app->visibleItem(u"entryList"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!list->property("moving").toBool(), 30000);

    app->click(u"entry:f1.txt"_s, Qt::RightButton);
    QQuickItem *option = app->visibleItem(u"downloadOption"_s);
    QVERIFY(option);
    app->pressKey(Qt::Key_Escape);
    QVERIFY(waitUntil(option, &QQuickItem::visibleChanged, [&] { return !option->isVisible(); }));
    screen->downloadOffered();
    QCOMPARE(messages.message(), QString());
}

// Home, End and the page keys move the current row; typed letters go to the first row whose name starts with
// them, whatever the case.
void BrowserInputTest::pageKeysAndTypeAhead()
{
    RemoteTree tree;
    for (int i = 0; i < 400; ++i)
        tree.file(u"archivo%1.txt"_s.arg(i, 3, 10, QChar(u'0')), 1);
    tree.file(u"beta.txt"_s, 1);
    tree.file(u"bravo.txt"_s, 1);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    QQuickItem *list = app->visibleItem(u"entryList"_s);
    QVERIFY(list->hasActiveFocus());
    const auto current = [list] { return list->property("currentIndex").toInt(); };
    const auto currentName = [&] { return shownNames(app->root().browserScreen()).value(current()); };
    const int count = list->property("count").toInt();
    QCOMPARE(count, 402);

    app->pressKey(Qt::Key_End);
    QCOMPARE(current(), count - 1);
    QVERIFY(list->property("atYEnd").toBool());
    app->pressKey(Qt::Key_Home);
    QCOMPARE(current(), 0);
    QVERIFY(list->property("atYBeginning").toBool());
    app->pressKey(Qt::Key_PageDown);
    const int page = current();
    QVERIFY2(page > 1 && page < count - 1, qPrintable(QString::number(page)));
    app->pressKey(Qt::Key_PageDown);
    QCOMPARE(current(), 2 * page);
    app->pressKey(Qt::Key_PageUp);
    QCOMPARE(current(), page);
    app->pressKey(Qt::Key_PageUp);
    app->pressKey(Qt::Key_PageUp);
    QCOMPARE(current(), 0);

    app->pressKey(Qt::Key_B, Qt::ShiftModifier);
    QCOMPARE(currentName(), u"beta.txt"_s);
    app->pressKey(Qt::Key_R);
    QCOMPARE(currentName(), u"bravo.txt"_s);
    // No name starts with "brx": the row stays.
    app->pressKey(Qt::Key_X);
    QCOMPARE(currentName(), u"bravo.txt"_s);
    app->pressKey(Qt::Key_Return);
    QCOMPARE(stackDepth(*app), 2);
    QCOMPARE(app->text(u"viewerTitle"_s), u"bravo.txt"_s);
}

void BrowserInputTest::tabGoesRound_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("first folder") << u"first"_s << QStringList{u"settingsButton"_s, u"entryList"_s};
    QTest::newRow("pushed folder") << u"pushed"_s << QStringList{u"backButton"_s, u"entryList"_s};
    QTest::newRow("failed listing") << u"failed"_s << QStringList{u"settingsButton"_s, u"retryButton"_s};
}

// Tab and Shift+Tab go through every control of the screen and come back to where they started, in opposite
// orders.
void BrowserInputTest::tabGoesRound()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, controls);
    RemoteTree tree;
    tree.folder(u"sub"_s);
    tree.file(u"sub/a.txt"_s, 3);
    tree.file(u"b.txt"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    if (screen == u"failed"_s)
        QVERIFY(server.addFault({u"opendir"_s, tree.path(), u"refuse"_s, 0, 0}));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    if (screen == u"pushed"_s) {
        QSignalSpy opened(app->root().browserScreen(), &BrowserScreen::folderOpened);
        app->click(u"entry:sub"_s);
        QCOMPARE(stackDepth(*app), 2);
        QVERIFY(waitUntilIdle(opened.at(0).at(0).value<BrowserScreen *>()));
        QVERIFY(app->visibleItem(u"entryList"_s)->hasActiveFocus());
    }
    if (screen == u"failed"_s)
        app->visibleItem(u"retryButton"_s)->forceActiveFocus();

    const QStringList forwards = tabRound(*app, false);
    QCOMPARE(forwards.size(), controls.size());
    for (const QString &control : controls)
        QVERIFY2(forwards.contains(control), qPrintable(forwards.join(u", "_s)));
    QStringList backwards = tabRound(*app, true);
    QCOMPARE(backwards.size(), forwards.size());
    std::reverse(backwards.begin(), backwards.end() - 1);
    QCOMPARE(backwards, forwards);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    BrowserInputTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "browser_input_test.moc"
