#pragma once

#include <QString>

class QQmlApplicationEngine;
class QTemporaryDir;
class TestSshServer;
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
