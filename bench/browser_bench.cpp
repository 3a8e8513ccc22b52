// Benchmarks of the folder browser in the app's real window against a throwaway OpenSSH server on 127.0.0.1:
// start-up to the first cached row, opening a folder of 20,000 entries with its listing cached, and scrolling
// its whole list. Run through `bench/run.sh browser`: it needs root for sshd, a keyring session for the
// settings and host keys, and an X server (Xvfb) so that Qt Quick paints with OpenGL as it does on a desktop.
//
//     browser_bench                    all three, then a summary table
//     browser_bench startup-child      the app as its main() starts it, for the start-up benchmark
//     browser_bench loads-child        the settings and cache loads alone, for the start-up benchmark
#include "app_window.h"
#include "bench_files.h"
#include "browser_benchmarks.h"
#include "frame_watch.h"
#include "startup_children.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "app/root/root.h"
#include "cache/local_cache.h"
#include "securestore/secure_store.h"
#include "test_servers.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int wideEntries = 20000; // one in twenty a folder (BenchFiles::makeWideFolder)
constexpr int startFolderFiles = 4;

FilesConfig configFor(const bench::SftpLogin &login, const QString &startFolder)
{
    return FilesConfig(login.host, login.port, login.username, login.password, startFolder);
}

// The settings as the settings form saves them, in the app's own secure store (the session's throwaway keyring).
void storeSettings(const bench::SftpLogin &login, const QString &startFolder)
{
    testing::await(configFor(login, startFolder).save(SecureStore::app()));
}

// The folders' listings in the app's cache as an earlier run of the app would have left them, under the keys the
// browser looks them up by (host, ":", path). Connecting also has the secure store remember the host key.
QCoro::Task<void> seedCache(FilesConfig config, QStringList folders)
{
    SftpBrowserService service(config);
    const std::shared_ptr<LocalCache> cache = co_await LocalCache::load();
    for (const QString &folder : folders) {
        const QList<BrowserEntry> entries = co_await service.list(folder);
        QList<CachedEntry> rows;
        for (const BrowserEntry &entry : entries)
            rows.append({entry.name, entry.isDir, entry.size});
        co_await cache->updateListingIfChanged(config.host() + u':' + folder, rows);
    }
    co_await service.close();
}

// The window in this process, built as main() builds it, for opening and scrolling the wide folder.
QList<bench::ReportRow> benchmarkInWindow(const BrowserBenchSetup &setup)
{
    RootState root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = bench::loadMainWindow(engine, root);
    if (!window) {
        std::printf("the app's window did not load\n");
        return {};
    }
    FrameWatch frames(window, setup.clock);
    AppInProcess app{root, window, frames};
    const QList<bench::ReportRow> rows = benchmarkOpeningWideFolder(app, setup);
    if (!rows.isEmpty())
        benchmarkScrolling(app, setup);
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    if (argc > 1 && qstrcmp(argv[1], bench::startupChild) == 0)
        return bench::runStartupChild(argc, argv, clock);
    if (argc > 1 && qstrcmp(argv[1], bench::loadsChild) == 0)
        return bench::runLoadsChild(argc, argv);

    // Its data folder is that of the started children too, and with it the cache file.
    bench::WindowBench bench(argc, argv);
    if (!bench.start())
        return 1;
    BenchFiles &files = bench.files();
    const TestSshServer &server = bench.server();
    const QString startFolder = files.makeWideFolder(QStringLiteral("browse"), startFolderFiles);
    const QString wideFolder = files.makeWideFolder(QStringLiteral("browse/wide"), wideEntries);
    const BrowserBenchSetup setup{{server.host(), server.port(), server.username(), server.password()},
                                  startFolder, wideFolder, wideEntries, wideEntries / 20, clock};
    return bench::runReportingFailure([&] {
        testing::await(seedCache(configFor(setup.login, startFolder), {startFolder, wideFolder}));
        QList<bench::ReportRow> rows;
        storeSettings(setup.login, wideFolder);
        rows += benchmarkStartup(setup, QStringLiteral("%1-entry").arg(wideEntries));
        storeSettings(setup.login, startFolder);
        rows += benchmarkStartup(setup, QStringLiteral("%1-entry").arg(startFolderFiles + 1));
        rows += benchmarkInWindow(setup);
        bench::printTable(rows);
        return 0;
    });
}
