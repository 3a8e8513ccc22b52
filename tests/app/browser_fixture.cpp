/*
 * Sets up and observes the app's file browser for UI tests. A test normally renames the
 * application first, may seed the cache, and then opens the app over a saved configuration. Once
 * the browser is idle, the remaining helpers read what its screen holds, evaluate QML on its
 * items, record the state in which refreshes begin, or imitate leaving the app and returning.
 * Waiting blocks the caller, through the awaited tasks or Qt's event loop.
 */
#include "browser_fixture.h"

#include "await_task.h"
#include "cache/local_cache.h"
#include "test_store.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QtTest>
#include <QUuid>

// QStandardPaths builds its per-application folders from the application name, so a new UUID on
// each call gives a new place. Call it before seeding or opening the app; paths already worked out
// do not follow the change.
void useFreshCacheFolder()
{
    QCoreApplication::setApplicationName(QStringLiteral("orvik-browser-test-")
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::unique_ptr<AppHarness> openApp(const FilesConfig &config,
                                    std::optional<std::chrono::milliseconds> serviceTimeLimit)
{
    // The save is awaited before the harness exists, because the harness builds its root state
    // from this store straight away.
    KeychainStore &store = freshStore();
    testing::await(config.save(store));
    return std::make_unique<AppHarness>(store, serviceTimeLimit);
}

std::unique_ptr<AppHarness> openBrowser(const FilesConfig &config,
                                        std::optional<std::chrono::milliseconds> serviceTimeLimit)
{
    auto app = openApp(config, serviceTimeLimit);
    // Reaching the route is not enough, as the browser may still be busy then. On failure the
    // local pointer destroys the harness, and the caller gets null.
    if (!app->waitForRoute(RootState::Route::Browsing) || !waitUntilIdle(app->root().browserScreen()))
        return nullptr;
    return app;
}

QString cacheKey(const TestSshServer &server, const QString &path)
{
    return server.host() + u':' + path;
}

void seedListing(const QString &key, const QList<CachedEntry> &rows)
{
    const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load());
    testing::await(cache->updateListingIfChanged(key, rows));
}

void seedFolderSize(const QString &key, qint64 bytes)
{
    const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load());
    testing::await(cache->updateFolderSizeIfChanged(key, bytes));
}

bool waitUntilIdle(BrowserScreen *screen)
{
    return waitUntil(screen, &BrowserScreen::changed, [screen] { return !screen->busy(); });
}

QStringList shownNames(BrowserScreen *screen)
{
    const QAbstractItemModel *model = screen->entries();
    // A reverse lookup by role name; a model without that role would yield 0, which is
    // Qt::DisplayRole.
    const int nameRole = model->roleNames().key("name");
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->data(model->index(row, 0), nameRole).toString());
    return names;
}

QList<QQuickItem *> builtRows(AppHarness &app)
{
    QList<QQuickItem *> rows;
    const QQuickItem *list = app.visibleItem(QStringLiteral("entryList"));
    if (!list)
        return rows;
    const auto *content = list->property("contentItem").value<QQuickItem *>();
    // The content item can hold more than rows, hence the name prefix. Children need not come in
    // row order, and a view builds only the rows near its visible part.
    for (QQuickItem *child : content->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("entry:")))
            rows.append(child);
    }
    return rows;
}

QQuickItem *navigation(AppHarness &app)
{
    return app.item(QStringLiteral("navigation"));
}

int stackDepth(AppHarness &app)
{
    return navigation(app)->property("depth").toInt();
}

QVariant evaluateOn(QQuickItem *item, const QString &expression)
{
    // With the item as scope object, its own properties resolve unqualified, and its context
    // supplies the ids of its QML file. A failed expression warns and returns an invalid value.
    QQmlExpression evaluation(qmlContext(item), item, expression);
    const QVariant value = evaluation.evaluate();
    if (evaluation.hasError())
        qWarning() << evaluation.error();
    return value;
}

RefreshWatch::RefreshWatch(AppHarness &app, BrowserScreen *screen, const QStringList &watched)
    : m_app(app)
    , m_screen(screen)
    , m_watched(watched)
    , m_busy(screen->busy())
{
    connect(screen, &BrowserScreen::changed, this, &RefreshWatch::onChanged);
}

void RefreshWatch::onChanged()
{
    // Counts only the change from idle to busy: busy states false, true, true, false make one
    // start. A refresh already running at construction is not counted. Each start overwrites the
    // recorded visibility and texts, so they describe the latest one.
    const bool began = m_screen->busy() && !m_busy;
    m_busy = m_screen->busy();
    if (!began)
        return;
    ++m_started;
    for (const QString &name : std::as_const(m_watched)) {
        m_shown.insert(name, m_app.visibleItem(name) != nullptr);
        m_texts.insert(name, m_app.text(name));
    }
}

void pushStandInPage(AppHarness &app)
{
    QQuickItem *stack = navigation(app);
    auto *page = new QQuickItem(stack);
    // Lends the page to the expression under a name; the context is needed only while the push is
    // evaluated.
    QQmlContext scope(qmlContext(stack));
    scope.setContextProperty(QStringLiteral("standIn"), page);
    QQmlExpression push(&scope, stack, QStringLiteral("push(standIn)"));
    push.evaluate();
    if (push.hasError())
        qWarning() << push.error();
}

void leaveAndReturn(Away away)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *appWindow = qobject_cast<QQuickWindow *>(window);
        if (!appWindow || !appWindow->isVisible())
            continue;
        // Emitting the signal by hand reaches its listeners but leaves
        // QGuiApplication::applicationState() unchanged.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        if (away == Away::Minimised)
            appWindow->showMinimized();
        else
            appWindow->hide();
        // On a timeout this macro records the failure and returns from this function only, so the
        // window stays away and the caller carries on.
        QTRY_VERIFY_WITH_TIMEOUT(appWindow->visibility() == (away == Away::Minimised ? QWindow::Minimized
                                                                                      : QWindow::Hidden),
                                 10000);
        appWindow->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(appWindow->visibility() == QWindow::Windowed, 10000);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        appWindow->requestActivate();
        (void)QTest::qWaitForWindowExposed(appWindow);
    }
}

void switchAwayAndBack()
{
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
}
