/*
 * Sets up a benchmark process around the app's real window and finds items inside it. WindowBench
 * starts the server and applies the app's names and style, rememberAsApp stores the settings, and
 * loadMainWindow then builds the window over a root state. The look-ups go from the window to the
 * current page, to its entry list and to a built row. Those that take an item accept null and pass
 * the miss on, so they can be chained while the window is still filling.
 */
#include "app_window.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "securestore/secure_store.h"

#include <cstdio>

// The one place of this program that loads the app's QML, hence the one that imports its modules.
#include "app/qml_modules.h"
#include "app/root/root.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

namespace bench {

bool startBenchServer(const QTemporaryDir &dataHome, TestSshServer &server)
{
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::OpenSsh;
    if (!dataHome.isValid() || !server.start(options)) {
        std::fprintf(stderr, "the OpenSSH server did not start: %s\n", qPrintable(server.lastError()));
        return false;
    }
    return true;
}

WindowBench::WindowBench(int &argc, char **argv)
    : m_application(argc, argv)
{
    // setvbuf has to come before the first output on the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

bool WindowBench::start()
{
    if (!startBenchServer(m_dataHome, m_server))
        return false;
    // files() dereferences this optional, so it may be called only after start() has returned
    // true.
    m_files.emplace();
    setUpLikeApp();
    return true;
}

FilesConfig WindowBench::configFor(const QString &startFolder, std::optional<quint16> port) const
{
    return FilesConfig(m_server.host(), port.value_or(m_server.port()), m_server.username(), m_server.password(),
                       startFolder);
}

void rememberAsApp(const FilesConfig &config)
{
    SftpBrowserService service(config);
    testing::await(service.list(config.startDir()));
    testing::await(service.close());
    // Saved last, so that a listing that throws leaves the settings unsaved.
    testing::await(config.save(SecureStore::app()));
}

int runReportingFailure(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const SftpConnectionException &error) {
        // The reason is taken from this type's own QString message, not from what().
        std::fprintf(stderr, "failed: %s\n", qPrintable(error.message));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
    }
    return 1;
}

void setUpLikeApp()
{
    QApplication::setApplicationName(QStringLiteral("Orvik Files"));
    QApplication::setOrganizationName(QStringLiteral("Orvik"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine, RootState &root)
{
    // Connected before loading, as the failure is signalled while loading. exit() has no effect
    // until the event loop runs, so the queued call waits for it.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, qApp,
                     [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    loadAppWindow(engine, &root);
    return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
}

// By child items rather than object children: views (loaders, the navigation stack, lists) build items
// whose object parent is not their visual parent.
QQuickItem *findItem(QQuickItem *from, const QString &objectName)
{
    if (!from)
        return nullptr;
    // The starting item itself counts as a match, then the search goes depth first, so an item
    // deep under the first child wins over the second child.
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *currentPage(QQuickWindow *window)
{
    const QQuickItem *navigation = findItem(window->contentItem(), QStringLiteral("navigation"));
    return navigation ? navigation->property("currentItem").value<QQuickItem *>() : nullptr;
}

QQuickItem *entryList(QQuickItem *page)
{
    return findItem(page, QStringLiteral("entryList"));
}

QQuickItem *builtRow(QQuickItem *list, const QString &name)
{
    const auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return nullptr;
    // The list's rows are children of its contentItem. For "a.txt" the row is named "entry:a.txt";
    // a hidden row of that name is passed over.
    for (QQuickItem *row : content->childItems()) {
        if (row->objectName() == QStringLiteral("entry:") + name && row->isVisible())
            return row;
    }
    return nullptr;
}

// Asks the list itself which built row sits at its top: rows kept for reuse are built too, but the list no
// longer counts them as shown.
bool showsRows(QQuickItem *list)
{
    if (!list || !list->isVisible() || list->width() <= 0 || list->height() <= 0)
        return false;
    // Stays -1 when no row lies at the point. indexAt takes content coordinates, so the scroll
    // offset is added: a list 400 wide scrolled to 300 is asked about (200, 301), one pixel below
    // its visible top.
    int top = -1;
    const qreal contentY = list->property("contentY").toReal();
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, contentY + 1));
    QQuickItem *row = nullptr;
    if (top >= 0)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, top));
    return row && row->isVisible() && row->height() > 0;
}

} // namespace bench
