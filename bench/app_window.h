#pragma once

#include "bench_files.h"
#include "test_servers.h"

#include "app/config/config.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;
class RootState;

// The app's window made the way the app's main() makes it, and the look-ups in it that the browser
// benchmarks need. Items are found from outside, through the item tree, by the objectNames the views give.
namespace bench {

// The application's names (they place the cache file) and the style, as main() sets them.
void setUpLikeApp();
// Makes `dataHome` the data folder, and with it the cache file, of this process and of the children it starts,
// and starts an OpenSSH server on 127.0.0.1 for the benchmark's files; false, with the reason printed, when either
// is missing.
bool startBenchServer(const QTemporaryDir &dataHome, TestSshServer &server);
// What every window benchmark's main() starts with, made in this order: the application (standard output
// line-buffered, so that progress shows even when piped), the data folder and the OpenSSH server of
// startBenchServer, the folder of the benchmark's files, and the app's names and style, which come last:
// temporary folders are named after the application, and sshd takes no space in its paths.
class WindowBench
{
public:
    WindowBench(int &argc, char **argv);

    // False, with the reason printed, when the server did not start.
    bool start();
    TestSshServer &server() { return m_server; }
    BenchFiles &files() { return *m_files; }
    // The server's settings with that start folder, on another port (a proxy's) when one is given.
    FilesConfig configFor(const QString &startFolder, std::optional<quint16> port = std::nullopt) const;

private:
    QApplication m_application;
    QTemporaryDir m_dataHome;
    TestSshServer m_server;
    std::optional<BenchFiles> m_files;
};

// Connects once, so that the secure store remembers the host key as an earlier run of the app would have, and
// stores the settings as the app's own. Throws what connecting throws.
void rememberAsApp(const FilesConfig &config);

// Runs the benchmark's body; 1, with "failed: " and the reason printed, when it throws.
int runReportingFailure(const std::function<int()> &body);

// Loads Main.qml over the root as main() does; the window, or null when loading failed.
QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine, RootState &root);

// The first item of that objectName below `from` in the item tree, or null.
QQuickItem *findItem(QQuickItem *from, const QString &objectName);
// The page on top of the navigation stack.
QQuickItem *currentPage(QQuickWindow *window);
// The listing on a page, or null.
QQuickItem *entryList(QQuickItem *page);
// The row the list has built for the entry of that name, or null.
QQuickItem *builtRow(QQuickItem *list, const QString &name);
// Whether the list is shown with a built row at its top.
bool showsRows(QQuickItem *list);

} // namespace bench
