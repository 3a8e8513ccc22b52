#include "browser_fixture.h"

#include "await_task.h"

#include "app/remote/host_key_trust.h"
#include "app/remote/sftp_browser_service.h"
#include "cache/local_cache.h"
#include "silent_relay.h"
#include "test_store.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// The browser screen in the real window over a real server: cached then fresh listings, failures and
// "Reintentar", the empty folder, folders pushed and popped, returns to the foreground, keys and mouse.
class BrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useFreshCacheFolder();
        // Whatever QML reports (errors, binding loops) is a fault of the screen.
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void showsCachedListingThenFreshOne_data();
    void showsCachedListingThenFreshOne();
    void failedListing_data();
    void failedListing();
    void retryKeepsMessageUntilOutcome();
    void failedStartPathIsAskedAgainOnRetry();
    void offlineStartShowsRememberedHome_data();
    void offlineStartShowsRememberedHome();
    void emptyFolderRefreshesOnlyOnReturn();
    void returnRefreshesOnlyTopScreen();
    void returnAfterSilentDropReconnects();
    void keysAndMouseNavigate();
    void dragPastTopRefreshes();
    void changedHostKeyIsTrustedFromErrorView();
};

void BrowserTest::showsCachedListingThenFreshOne_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("listing cached") << true;
    QTest::newRow("nothing cached") << false;
}

void BrowserTest::showsCachedListingThenFreshOne()
{
    QFETCH(bool, cached);
    RemoteTree tree;
    tree.folder(u"fotos"_s);
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const QString key = cacheKey(server, tree.path());
    if (cached)
        seedListing(key, {{u"old.txt"_s, false, 5}});
    // The fresh listing comes late, so that the window can be seen while it is on its way.
    QVERIFY(server.addFault({u"opendir"_s, tree.path(), u"hold"_s, 2, 1}));

    const auto app = openApp(configFor(server, tree.path()));
    QVERIFY(app->waitForRoute(RootState::Route::Browsing));
    BrowserScreen *screen = app->root().browserScreen();
    QVERIFY(screen->busy());
    QCOMPARE(bool(app->visibleItem(u"entry:old.txt"_s)), cached);
    QCOMPARE(bool(app->visibleItem(u"refreshBar"_s)), cached);
    QCOMPARE(bool(app->visibleItem(u"waitingIndicator"_s)), !cached);

    QVERIFY(waitUntilIdle(screen));
    QCOMPARE(shownNames(screen), (QStringList{u"fotos"_s, u"a.txt"_s}));
    QVERIFY(app->visibleItem(u"entry:a.txt"_s));
    QVERIFY(!app->visibleItem(u"entry:old.txt"_s));
    QVERIFY(!app->visibleItem(u"refreshBar"_s));
    QVERIFY(!app->visibleItem(u"waitingIndicator"_s));
    const qint64 folderSize = linuxFileSize(tree.path(u"fotos"_s));
    QCOMPARE(app->root().cache()->listing(key),
             (QList<CachedEntry>{{u"fotos"_s, true, folderSize}, {u"a.txt"_s, false, 10}}));
}

void BrowserTest::failedListing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QString>("message");
    for (bool cached : {false, true}) {
        const char *suffix = cached ? "listing cached" : "nothing cached";
        QTest::addRow("refused, %s", suffix) << u"refuse"_s << cached
                                             << u"^No se pudo abrir la carpeta: Permission denied$"_s;
        QTest::addRow("wrong password, %s", suffix) << u"password"_s << cached
                                                    << u"^Usuario o contraseña incorrectos$"_s;
        QTest::addRow("connection lost twice, %s", suffix) << u"drop"_s << cached << u"^Error: .+"_s;
    }
}

// With nothing on screen the failure shows with "Reintentar"; a listing on screen stays and nothing is said.
void BrowserTest::failedListing()
{
    QFETCH(QString, fault);
    QFETCH(bool, cached);
    QFETCH(QString, message);
    RemoteTree tree;
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    if (fault != u"password"_s)
        QVERIFY(server.addFault({u"opendir"_s, tree.path(), fault, 0, fault == u"drop"_s ? 2 : 0}));
    if (cached)
        seedListing(cacheKey(server, tree.path()), {{u"old.txt"_s, false, 5}});

    const QString password = fault == u"password"_s ? u"wrong"_s : server.password();
    const auto app = openBrowser(configFor(server, tree.path(), password));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();

    QVERIFY(!app->visibleItem(u"refreshBar"_s));
    if (cached) {
        QVERIFY(app->visibleItem(u"entry:old.txt"_s));
        QVERIFY(!app->visibleItem(u"errorText"_s));
        QVERIFY(screen->error().isEmpty());
    } else {
        const QString shown = app->text(u"errorText"_s);
        QVERIFY2(QRegularExpression(message).match(shown).hasMatch(), qPrintable(shown));
        QVERIFY(app->visibleItem(u"errorText"_s));
        QVERIFY(app->visibleItem(u"retryButton"_s));
        QVERIFY(!app->visibleItem(u"entryList"_s));
    }
}

// The message stays while the retry runs; its outcome is the new failure's message, then the listing.
void BrowserTest::retryKeepsMessageUntilOutcome()
{
    RemoteTree tree;
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault({u"opendir"_s, tree.path(), u"refuse"_s, 0, 1}));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    const QString refused = u"No se pudo abrir la carpeta: Permission denied"_s;
    QCOMPARE(app->text(u"errorText"_s), refused);

    QVERIFY(server.addFault({u"opendir"_s, tree.path(), u"drop"_s, 0, 2}));
    const QStringList watched{u"errorText"_s, u"retryButton"_s, u"refreshBar"_s, u"waitingIndicator"_s};
    RefreshWatch retry(*app, screen, watched);
    app->click(u"retryButton"_s);
    QCOMPARE(retry.started(), 1);
    QCOMPARE(retry.textWas(u"errorText"_s), refused);
    QVERIFY(retry.wasShown(u"retryButton"_s));
    QVERIFY(!retry.wasShown(u"refreshBar"_s));
    QVERIFY(!retry.wasShown(u"waitingIndicator"_s));
    QVERIFY(waitUntilIdle(screen));
    QVERIFY2(app->text(u"errorText"_s).startsWith(u"Error: "_s), qPrintable(app->text(u"errorText"_s)));

    app->click(u"retryButton"_s);
    QVERIFY(waitUntilIdle(screen));
    QVERIFY(app->visibleItem(u"entry:a.txt"_s));
    QVERIFY(!app->visibleItem(u"errorText"_s));
}

void BrowserTest::failedStartPathIsAskedAgainOnRetry()
{
    RemoteTree tree;
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    QVERIFY(server.addFault({u"realpath"_s, u"*"_s, u"drop"_s, 0, 2}));
    const auto app = openApp(configFor(server)); // no start folder: the server's default folder
    QVERIFY(app->waitForRoute(RootState::Route::Browsing));
    BrowserScreen *screen = app->root().browserScreen();
    QVERIFY(waitUntil(screen, &BrowserScreen::changed, [screen] { return !screen->error().isEmpty(); }));
    const QString failure = app->text(u"errorText"_s);
    QVERIFY(!failure.isEmpty());
    QVERIFY(app->visibleItem(u"retryButton"_s));
    const int realpaths = server.requestCount(u"realpath"_s);

    RefreshWatch retry(*app, screen, {u"errorText"_s});
    app->click(u"retryButton"_s);
    QCOMPARE(retry.textWas(u"errorText"_s), failure);
    QVERIFY(waitUntil(screen, &BrowserScreen::changed, [screen] { return !shownNames(screen).isEmpty(); }));
    QVERIFY(server.requestCount(u"realpath"_s) > realpaths);
    QCOMPARE(shownNames(screen), QStringList{u"a.txt"_s});
    QVERIFY(!app->visibleItem(u"errorText"_s));
    QVERIFY(waitUntilIdle(screen));
}

void BrowserTest::offlineStartShowsRememberedHome_data()
{
    // What differs at the second start from the first, which reached the server and cached its home's listing.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("showsHome");
    QTest::newRow("server out of reach") << u"stopped"_s << true;
    QTest::newRow("another port, out of reach") << u"port"_s << false;
    QTest::newRow("another user, out of reach") << u"user"_s << false;
    QTest::newRow("server reached, password refused") << u"password"_s << false;
}

// Without a start folder, a start while the server cannot be reached shows the cached listing of the folder that
// server last gave as home for that user, remembered in the secure store; whatever else fails is shown.
void BrowserTest::offlineStartShowsRememberedHome()
{
    QFETCH(QString, change);
    QFETCH(bool, showsHome);
    RemoteTree tree;
    tree.file(u"casa.txt"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    KeychainStore &store = freshStore();
    const FilesConfig first = configFor(server);
    testing::await(first.save(store));
    {
        AppHarness app(store);
        QVERIFY(app.waitForRoute(RootState::Route::Browsing));
        QVERIFY(waitUntilIdle(app.root().browserScreen()));
        QCOMPARE(shownNames(app.root().browserScreen()), QStringList{u"casa.txt"_s});
    }
    // The home is in the store, not in the cache file.
    const QString cacheFile = testing::await(LocalCache::load())->filePath();
    QFile cached(cacheFile);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QVERIFY(!cached.readAll().contains("vps_home"));

    FilesConfig second = first;
    if (change == u"password") {
        second = configFor(server, QString(), u"otra"_s);
    } else {
        server.stop();
        if (change == u"port") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            second = FilesConfig(first.host(), port, first.username(), first.password(), QString());
        } else if (change == u"user") {
            second = FilesConfig(first.host(), first.port(), first.username() + u'2', first.password(), QString());
        }
    }
    testing::await(second.save(store));
    AppHarness app(store);
    QVERIFY(app.waitForRoute(RootState::Route::Browsing));
    BrowserScreen *screen = app.root().browserScreen();
    QVERIFY(waitUntil(screen, &BrowserScreen::changed,
                      [screen] { return !screen->busy() && (!screen->error().isEmpty() || !shownNames(screen).isEmpty()); }));
    if (showsHome) {
        QCOMPARE(shownNames(screen), QStringList{u"casa.txt"_s});
        QVERIFY(app.visibleItem(u"entry:casa.txt"_s));
        QVERIFY(!app.visibleItem(u"errorText"_s));
    } else {
        QVERIFY(shownNames(screen).isEmpty());
        QVERIFY(app.visibleItem(u"errorText"_s));
        const QString expected = change == u"password" ? u"Usuario o contraseña incorrectos"_s : u"No se pudo conectar a "_s;
        QVERIFY2(app.text(u"errorText"_s).startsWith(expected), qPrintable(app.text(u"errorText"_s)));
    }
}

// No pull-to-refresh on an empty folder, but a return to the foreground refreshes it; a switch to another window
// and back is no return.
void BrowserTest::emptyFolderRefreshesOnlyOnReturn()
{
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QCOMPARE(app->text(u"emptyText"_s), u"Carpeta vacía"_s);
    QVERIFY(app->visibleItem(u"emptyText"_s));
    QVERIFY(!app->visibleItem(u"entryList"_s));

    RefreshWatch refreshes(*app, screen);
    app->pressKey(Qt::Key_F5);
    QCOMPARE(refreshes.started(), 0);
    switchAwayAndBack();
    QCOMPARE(refreshes.started(), 0);
    leaveAndReturn();
    QCOMPARE(refreshes.started(), 1);
    switchAwayAndBack();
    QCOMPARE(refreshes.started(), 1);
    QVERIFY(waitUntilIdle(screen));
    QVERIFY(app->visibleItem(u"emptyText"_s));
}

// Only the screen on top refreshes: a sub-folder's over the first one, none under another page (a viewer).
// Going back disposes of the sub-folder's screen.
void BrowserTest::returnRefreshesOnlyTopScreen()
{
    RemoteTree tree;
    tree.folder(u"sub"_s);
    tree.file(u"sub/inner.txt"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *root = app->root().browserScreen();
    QCOMPARE(app->text(u"browserTitle"_s), server.username() + u"@127.0.0.1"_s);
    QVERIFY(app->visibleItem(u"settingsButton"_s));
    QCOMPARE(evaluateOn(app->visibleItem(u"settingsButton"_s), u"Accessible.name"_s).toString(), u"Configuración"_s);
    QVERIFY(!app->visibleItem(u"backButton"_s));

    QSignalSpy opened(root, &BrowserScreen::folderOpened);
    app->click(u"entry:sub"_s);
    QCOMPARE(opened.size(), 1);
    QPointer<BrowserScreen> sub = opened.at(0).at(0).value<BrowserScreen *>();
    QCOMPARE(stackDepth(*app), 2);
    QCOMPARE(app->visibleItem(u"browserTitle"_s)->property("text").toString(), u"sub"_s);
    QVERIFY(app->visibleItem(u"backButton"_s));
    QCOMPARE(evaluateOn(app->visibleItem(u"backButton"_s), u"Accessible.name"_s).toString(), u"Atrás"_s);
    QVERIFY(!app->visibleItem(u"settingsButton"_s));
    QVERIFY(waitUntilIdle(sub));
    QCOMPARE(shownNames(sub), QStringList{u"inner.txt"_s});

    RefreshWatch rootRefreshes(*app, root);
    RefreshWatch subRefreshes(*app, sub);
    leaveAndReturn();
    QCOMPARE(subRefreshes.started(), 1);
    QCOMPARE(rootRefreshes.started(), 0);
    QVERIFY(waitUntilIdle(sub));

    app->click(u"backButton"_s);
    QCOMPARE(stackDepth(*app), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(sub.isNull());
    leaveAndReturn(Away::Hidden);
    QCOMPARE(rootRefreshes.started(), 1);
    QVERIFY(waitUntilIdle(root));

    // A page of another kind on top, as a file's viewer will be.
    pushStandInPage(*app);
    QCOMPARE(stackDepth(*app), 2);
    leaveAndReturn();
    QCOMPARE(rootRefreshes.started(), 1);
}

// The window comes back after the link died without a word (the computer slept, the network changed): the refresh
// checks the link first and reconnects, instead of waiting on the dead link. The service's time limit and keep-alive
// are set far past the test's time, so nothing else could end that wait.
void BrowserTest::returnAfterSilentDropReconnects()
{
    RemoteTree tree;
    tree.file(u"a.txt"_s, 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    SilentRelay relay(server.port());
    QVERIFY(relay.isListening());
    const FilesConfig config(server.host(), relay.port(), server.username(), server.password(), tree.path());
    const auto app = openBrowser(config, std::chrono::hours(1));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    screen->service().setConnectionTimes({std::chrono::seconds(30), std::chrono::hours(1), std::chrono::seconds(2)});
    testing::await(screen->service().close());
    leaveAndReturn(); // connects again, with those times
    QVERIFY(waitUntilIdle(screen));
    QCOMPARE(relay.connections(), 2);

    relay.goSilent();
    RefreshWatch refreshes(*app, screen);
    leaveAndReturn();
    QCOMPARE(refreshes.started(), 1);
    QVERIFY(waitUntilIdle(screen));
    QCOMPARE(shownNames(screen), QStringList{u"a.txt"_s});
    QCOMPARE(relay.connections(), 3);
}

void BrowserTest::keysAndMouseNavigate()
{
    RemoteTree tree;
    tree.folder(u"a"_s);
    tree.folder(u"b"_s);
    tree.file(u"c.txt"_s, 1280);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();
    QQuickItem *list = app->visibleItem(u"entryList"_s);
    QVERIFY(list->hasActiveFocus());

    const auto openedTitle = [&app] { return app->visibleItem(u"browserTitle"_s)->property("text").toString(); };
    QCOMPARE(list->property("currentIndex").toInt(), 0);
    app->pressKey(Qt::Key_Down);
    QCOMPARE(list->property("currentIndex").toInt(), 1);
    app->pressKey(Qt::Key_Return);
    QCOMPARE(stackDepth(*app), 2);
    QCOMPARE(openedTitle(), u"b"_s);
    app->pressKey(Qt::Key_Backspace);
    QCOMPARE(stackDepth(*app), 1);
    QVERIFY(list->hasActiveFocus());

    app->pressKey(Qt::Key_Return);
    QCOMPARE(stackDepth(*app), 2);
    app->pressKey(Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(stackDepth(*app), 1);

    app->click(u"entry:a"_s);
    QCOMPARE(stackDepth(*app), 2);
    QCOMPARE(openedTitle(), u"a"_s);
    app->click(u"browserTitle"_s, Qt::BackButton);
    QCOMPARE(stackDepth(*app), 1);
    // The first screen has nowhere to go back to.
    app->pressKey(Qt::Key_Backspace);
    QCOMPARE(stackDepth(*app), 1);

    // A file opens its viewer, which the back key closes; a right click asks for a file's options, and for a
    // folder nothing at all.
    QSignalSpy options(screen, &BrowserScreen::fileOptionsRequested);
    app->click(u"entry:c.txt"_s);
    QCOMPARE(stackDepth(*app), 2);
    app->pressKey(Qt::Key_Backspace);
    QCOMPARE(stackDepth(*app), 1);
    app->click(u"entry:a"_s, Qt::RightButton);
    QCOMPARE(stackDepth(*app), 1);
    QCOMPARE(options.size(), 0);
    app->click(u"entry:c.txt"_s, Qt::RightButton);
    QCOMPARE(options.size(), 1);
    QCOMPARE(options.at(0), (QVariantList{u"c.txt"_s, tree.path(u"c.txt"_s)}));
    // Its sheet goes with Escape and gives the keyboard back to the listing.
    QQuickItem *sheetRow = app->visibleItem(u"downloadOption"_s);
    QVERIFY(sheetRow);
    app->pressKey(Qt::Key_Escape);
    QVERIFY(waitUntil(sheetRow, &QQuickItem::visibleChanged, [&] { return !sheetRow->isVisible(); }));
    QVERIFY(list->hasActiveFocus());

    RefreshWatch refresh(*app, screen, {u"pullIndicator"_s});
    app->pressKey(Qt::Key_F5);
    QCOMPARE(refresh.started(), 1);
    QVERIFY(refresh.wasShown(u"pullIndicator"_s));
    QVERIFY(waitUntilIdle(screen));
    QVERIFY(!app->visibleItem(u"pullIndicator"_s));
}

void BrowserTest::dragPastTopRefreshes()
{
    RemoteTree tree;
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    const auto app = openBrowser(configFor(server, tree.path()));
    QVERIFY(app);
    BrowserScreen *screen = app->root().browserScreen();

    const QQuickItem *list = app->visibleItem(u"entryList"_s);
    QPoint at = list->mapToScene(QPointF(list->width() / 2, 20)).toPoint();
    QTest::mousePress(app->window(), Qt::LeftButton, {}, at);
    for (int step = 0; step < 15; ++step) {
        at.ry() += 20;
        QTest::mouseMove(app->window(), at);
    }
    QVERIFY(app->visibleItem(u"pullIndicator"_s));
    RefreshWatch refresh(*app, screen, {u"pullIndicator"_s});
    QTest::mouseRelease(app->window(), Qt::LeftButton, {}, at);
    QCOMPARE(refresh.started(), 1);
    QVERIFY(refresh.wasShown(u"pullIndicator"_s));
    QVERIFY(waitUntilIdle(screen));
    QVERIFY(!app->visibleItem(u"pullIndicator"_s));
}

// A server whose key is not the remembered one is refused with both fingerprints shown; its key is trusted
// only through the action and its confirmation, and the folder is listed then.
void BrowserTest::changedHostKeyIsTrustedFromErrorView()
{
    RemoteTree tree;
    tree.file(u"a.txt"_s, 10);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh, tree.path()), qPrintable(server.lastError()));
    KeychainStore &store = freshStore();
    testing::await(configFor(server, tree.path()).save(store));
    const QString storeKey = hostKeyStoreKey(server.host(), server.port());
    const QString remembered = u"SHA256:a-key-this-server-showed-before"_s;
    testing::await(store.write(storeKey, remembered));

    AppHarness app(store);
    QVERIFY(app.waitForRoute(RootState::Route::Browsing));
    BrowserScreen *screen = app.root().browserScreen();
    QVERIFY(waitUntilIdle(screen));
    QVERIFY2(app.text(u"errorText"_s).startsWith(u"Error de conexión: "_s), qPrintable(app.text(u"errorText"_s)));
    QCOMPARE(app.text(u"rememberedHostKey"_s), remembered);
    QCOMPARE(app.text(u"offeredHostKey"_s), server.hostKeyFingerprint());

    // The action asks once more in place; cancelling leaves everything as it was.
    QVERIFY(!app.visibleItem(u"confirmTrustButton"_s));
    app.click(u"trustNewKeyButton"_s);
    QVERIFY(app.visibleItem(u"trustQuestion"_s));
    app.click(u"cancelTrustButton"_s);
    QVERIFY(!app.visibleItem(u"trustQuestion"_s));
    QCOMPARE(testing::await(store.read(storeKey)), std::optional(remembered));
    QVERIFY(app.visibleItem(u"errorText"_s));

    app.click(u"trustNewKeyButton"_s);
    app.click(u"confirmTrustButton"_s);
    QVERIFY(waitUntil(screen, &BrowserScreen::changed, [&] { return app.visibleItem(u"entry:a.txt"_s); }));
    QCOMPARE(testing::await(store.read(storeKey)), std::optional(server.hostKeyFingerprint()));
    QVERIFY(!app.visibleItem(u"rememberedHostKey"_s));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpAppStyle();
    BrowserTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "browser_test.moc"
