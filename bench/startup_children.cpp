/*
 * Runs the two child processes of the start-up measurement and holds both ends of the text line
 * they report with. The start-up child builds the app's window, notes the time of each step and
 * lets the marks of a FrameWatch decide when to report and quit. The loads child times three loads
 * without a window. Both collect name and value pairs and print them as one line, which the parent
 * reads back with parseReportLine.
 */
#include "startup_children.h"

#include "app_window.h"
#include "frame_watch.h"

#include "await_task.h"
#include "app/browser/browser_screen.h"
#include "app/config/config.h"
#include "app/root/root.h"
#include "cache/local_cache.h"
#include "securestore/secure_store.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace bench {

namespace {

// The values are indexes: they must match the order of the conditions given to setMarks, and they
// index `reached` too.
enum Mark { AnyFrame, CachedRows, AnyRows };

double millisecondsSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

void printReport(const QByteArray &tag, const ReportValues &values)
{
    std::printf("%s\n", reportLine(tag, values).constData());
    // Into a pipe stdout is buffered in blocks, so without the flush the line would reach the
    // parent only at exit and its time would include the shutdown.
    std::fflush(stdout);
}

} // namespace

QByteArray reportLine(const QByteArray &tag, const ReportValues &values)
{
    // An empty tag gives a line that starts with a space; the pair cache and 12.34 under the tag
    // loads gives "loads cache=12.3".
    QByteArray line = tag;
    for (const auto &[name, value] : values)
        line += ' ' + name + '=' + QByteArray::number(value, 'f', 1);
    return line;
}

std::optional<ReportValues> parseReportLine(const QByteArray &line, const QByteArray &tag)
{
    // split returns at least one field even for an empty line, so takeFirst has something to take.
    QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.takeFirst() != tag)
        return std::nullopt;
    ReportValues values;
    for (const QByteArray &field : std::as_const(fields)) {
        const QList<QByteArray> pair = field.split('=');
        bool ok = false;
        const double value = pair.value(1).toDouble(&ok);
        // One malformed field rejects the whole line: "a" has no second part, so its conversion
        // fails, and "a=1=2" has three parts.
        if (pair.size() != 2 || !ok)
            return std::nullopt;
        values.append({pair[0], value});
    }
    return values;
}

int runStartupChild(int argc, char *argv[], const QElapsedTimer &sinceMain)
{
    ReportValues steps;
    const auto stepDone = [&steps, &sinceMain](const QByteArray &step) {
        steps.append({step, millisecondsSince(sinceMain)});
    };
    // What the app's main() does, with the time of each step noted.
    QApplication app(argc, argv);
    setUpLikeApp();
    stepDone("application");
    RootState root;
    bool browsing = false;
    // Connected before the window loads, so that a route change during loading is noted too; the
    // flag keeps only the first arrival at Browsing.
    QObject::connect(&root, &RootState::routeChanged, &app, [&root, &browsing, stepDone] {
        if (!browsing && root.route() == RootState::Route::Browsing)
            stepDone("browsing");
        browsing = browsing || root.route() == RootState::Route::Browsing;
    });
    QQmlApplicationEngine engine;
    QQuickWindow *window = loadMainWindow(engine, root);
    if (!window)
        return EXIT_FAILURE;
    stepDone("qml-loaded");

    // The frame probe, set before the first frame: the event loop has not run yet.
    FrameWatch frames(window, sinceMain);
    const auto rowsShown = [window] { return showsRows(entryList(currentPage(window))); };
    frames.setMarks({
        [] { return true; },
        [&root, rowsShown] { return root.browserScreen() && root.browserScreen()->busy() && rowsShown(); },
        rowsShown,
    });
    // How many frames the window painted before its first row: each costs the GUI thread a hand-over.
    int framesSwapped = 0;
    QObject::connect(&frames, &FrameWatch::frameSwapped, &app, [&framesSwapped] { ++framesSwapped; });
    // -1 stands for a mark not reached yet.
    QList<qint64> reached(3, -1);
    QObject::connect(&frames, &FrameWatch::markReached, &app, [&](int mark, qint64 nanoseconds) {
        reached[mark] = nanoseconds;
        if (mark != AnyRows)
            return;
        steps.append({"first-frame", reached[AnyFrame] / 1e6});
        steps.append({"first-row", nanoseconds / 1e6});
        // Equal times mean that one frame met both conditions: the first rows were painted while
        // the screen was still busy.
        steps.append({"cached", reached[CachedRows] == nanoseconds ? 1 : 0});
        steps.append({"frames", framesSwapped});
        printReport(startupReport, steps);
        QCoreApplication::quit();
    });
    // Ends a child that never paints a row; exit code 2 and the absent line tell the parent.
    QTimer::singleShot(30s, &app, [] {
        std::fprintf(stderr, "%s: no row painted within 30 s\n", startupChild);
        QCoreApplication::exit(2);
    });
    return app.exec();
}

int runLoadsChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpLikeApp();
    ReportValues loads;
    QElapsedTimer clock;
    try {
        clock.start();
        testing::await(FilesConfig::load(SecureStore::app()));
        loads.append({"settings", millisecondsSince(clock)});
        clock.restart();
        testing::await(FilesConfig::load(SecureStore::app()));
        loads.append({"settings-again", millisecondsSince(clock)});
        clock.restart();
        testing::await(LocalCache::load());
        loads.append({"cache", millisecondsSince(clock)});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", loadsChild, error.what());
        return EXIT_FAILURE;
    }
    // Reached only when all three loads succeeded, so a failed child prints no partial report.
    printReport(loadsReport, loads);
    return 0;
}

} // namespace bench
