// The database viewer in the app's real window over a throwaway OpenSSH server on 127.0.0.1: a 20 MiB SQL script
// and a 20 MiB database file opened from their rows, from the click to the first frame that paints the grid,
// and the longest gap between frames while the viewer loads (the spinner keeps frames coming unless the GUI
// thread stalls). The peer is OpenSSH's sftp fetching the file plus the sqlite3 shell running it. Run through
// `bench/run.sh database` (root for sshd, a keyring session, Xvfb).
#include "app_window.h"
#include "bench_files.h"
#include "bench_measure.h"
#include "bench_report.h"
#include "frame_watch.h"
#include "openssh_sftp.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "app/root/root.h"
#include "app/viewers/common/viewer_screen.h"
#include "securestore/secure_store.h"
#include "test_servers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// 20,971,520 bytes, the exact length of the script; the database is built from the same rows, so
// its size is whatever sqlite3 makes of them.
constexpr qint64 fileBytes = 20 * 1024 * 1024;
constexpr int rounds = 3;

// INSERT statements of assorted values up to the size, in one transaction as a dump writes them.
QByteArray scriptOf(qint64 bytes)
{
    QByteArray script = "BEGIN TRANSACTION;\nCREATE TABLE medidas(id INTEGER PRIMARY KEY, sensor TEXT, valor REAL, "
                        "nota TEXT);\nCREATE TABLE sensores(nombre TEXT);\nINSERT INTO sensores VALUES('norte');\n";
    const QByteArray end = "COMMIT;\n";
    // The 200 bytes kept free hold one more row (about 100 bytes), the COMMIT line and the final
    // newline, so the padding count below stays positive. Raise the margin if the row text grows.
    for (qint64 id = 1; script.size() + 200 < bytes; ++id) {
        // The values follow from id alone, so each run builds the same script: id 100 gives
        // 'sensor-3' and 37. Twelve significant digits keep binary rounding noise out of the text,
        // so id 3 gives 1.11.
        script += "INSERT INTO medidas VALUES(" + QByteArray::number(id) + ",'sensor-" + QByteArray::number(id % 97)
            + "'," + QByteArray::number(id * 0.37, 'g', 12) + ",'lectura numero " + QByteArray::number(id)
            + " sin incidencias');\n";
    }
    script += end;
    // Spaces after COMMIT bring the script to exactly the requested size without adding a
    // statement.
    script += QByteArray(bytes - script.size() - 1, ' ') + '\n';
    return script;
}

QString writeServerFile(const BenchFiles &files, const QString &name, const QByteArray &bytes)
{
    const QString path = files.path() + u'/' + name;
    QFile file(path);
    // The conditions run in order, so permissions are set only once all the bytes were accepted.
    // Read permission for others lets an account that doesn't own the file open it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther))
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Runs the sqlite3 shell on the database with the input; its wall time in seconds.
std::optional<double> timeSqliteShell(const QString &database, const QByteArray &input)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database});
    shell.write(input);
    // End of input is what makes the shell exit; with the channel left open it would wait for more
    // statements until the timeout.
    shell.closeWriteChannel();
    // The queued input is also sent during this wait. A shell that can't start, runs past 300 s or
    // reports an error yields no time.
    if (!shell.waitForFinished(300000) || shell.exitCode() != 0)
        return std::nullopt;
    return timer.nsecsElapsed() / 1e9;
}

QByteArray databaseOf(const QByteArray &script)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("made.db"));
    if (!timeSqliteShell(file, script))
        throw std::runtime_error("sqlite3 could not make the database");
    // The directory is deleted on return, so the database leaves as bytes in memory; they are
    // empty if the file can't be opened.
    QFile made(file);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

struct Opening
{
    // Both figures count from just before the click, so the wait for the first frame after it is a
    // gap too.
    double paintedMs = 0;
    double longestGapMs = 0;
};

QQuickItem *shownGrid(QQuickWindow *window)
{
    QQuickItem *grid = bench::findItem(bench::currentPage(window), QStringLiteral("dataGrid"));
    // A grid that exists but is hidden or has no rows yet counts as not shown, so the timing runs
    // until there is data to paint.
    return grid && grid->isVisible() && grid->property("rows").toInt() > 0 ? grid : nullptr;
}

std::optional<Opening> openFile(QQuickWindow *window, FrameWatch &frames, const QElapsedTimer &clock,
                                const QString &name)
{
    QQuickItem *startPage = bench::currentPage(window);
    const QQuickItem *row = bench::builtRow(bench::entryList(startPage), name);
    if (!row)
        return std::nullopt;
    qint64 last = 0;
    qint64 longestGap = 0;
    // Context object for the connection: its destruction on return disconnects the lambda, which
    // refers to this function's locals.
    QObject connections;
    QObject::connect(&frames, &FrameWatch::frameSwapped, &connections, [&](qint64 at) {
        longestGap = std::max(longestGap, at - last);
        last = at;
    });
    // Set before the click, so that no frame is missed. The page must also differ from the one
    // clicked on, so a grid found there can't end the timing.
    frames.setMarks({[window, startPage] { return bench::currentPage(window) != startPage && shownGrid(window); }});
    const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    // Restarts the gap measurement at the click. The subtractions hold only if the clock is the
    // one the FrameWatch was given, as main arranges.
    last = clock.nsecsElapsed();
    const qint64 start = last;
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    // Runs until a frame meets the mark; after 300 s without one the opening counts as failed.
    const std::optional<qint64> painted = frames.waitForMark(0, 300s);
    if (!painted)
        return std::nullopt;
    return Opening{(*painted - start) / 1e6, longestGap / 1e6};
}

void goBack(QQuickWindow *window)
{
    // The folder's page has to be current again before the next round, because openFile looks for
    // the row there.
    QMetaObject::invokeMethod(bench::currentPage(window), "goBack");
    QEventLoop settle;
    QTimer::singleShot(500ms, &settle, &QEventLoop::quit); // the popped page's clean-up, before the next click
    settle.exec();
}

bench::ReportRow measure(QQuickWindow *window, FrameWatch &frames, const QElapsedTimer &clock,
                         const QString &name, double peerMs)
{
    QList<double> painted, gaps;
    for (int round = 1; round <= rounds; ++round) {
        const std::optional<Opening> opening = openFile(window, frames, clock, name);
        if (!opening) {
            std::printf("%s: the grid was not painted\n", qPrintable(name));
            // One failed opening gives up the remaining rounds and leaves a default row in the
            // table.
            return {};
        }
        std::printf("%s round %d: grid painted %.1f ms after the click, longest frame gap %.1f ms\n",
                    qPrintable(name), round, opening->paintedMs, opening->longestGapMs);
        painted.append(opening->paintedMs);
        gaps.append(opening->longestGapMs);
        goBack(window);
    }
    const double ours = bench::median(painted);
    std::printf("%s median: grid painted %.1f ms, longest frame gap %.1f ms; peer (sftp get + sqlite3) %.1f ms\n",
                qPrintable(name), ours, bench::median(gaps), peerMs);
    // The ratio is our median over the peer's time, so 300 ms against 600 ms gives 0.5; it is 0
    // when the peer has no time. The row carries no limit and passes whatever the ratio.
    return {name + QStringLiteral(": open to grid (ms)"), QString::number(ours, 'f', 1),
            QString::number(peerMs, 'f', 1) + QStringLiteral(" (sftp + sqlite3)"), peerMs > 0 ? ours / peerMs : 0,
            QStringLiteral("report"), true};
}

double peerMilliseconds(const bench::SftpLogin &login, const QString &remote, const QByteArray &sqliteInput,
                        bool copyFirst)
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("peer.db"));
    const auto fetch = bench::timeSftpBatch(login, QStringLiteral("get \"%1\" \"%2\"").arg(remote, local));
    // The fetch is timed in both cases. For a database the shell then queries the fetched copy;
    // for a script it runs the statements from memory into a new database.
    const auto run = timeSqliteShell(copyFirst ? local : dir.filePath(QStringLiteral("new.db")), sqliteInput);
    // Seconds to milliseconds: 0.4 s and 0.3 s give 700. A failure of either part gives 0, which
    // measure takes as no peer time.
    return fetch && run ? (*fetch + *run) * 1000 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    // Started once and never restarted: frame times and click times are compared as offsets from
    // this moment.
    clock.start();
    bench::WindowBench bench(argc, argv);
    if (!bench.start())
        return 1;
    BenchFiles &files = bench.files();
    const TestSshServer &server = bench.server();
    return bench::runReportingFailure([&] {
        const QByteArray script = scriptOf(fileBytes);
        const QByteArray database = databaseOf(script);
        const QString scriptPath = writeServerFile(files, QStringLiteral("medidas.sql"), script);
        const QString databasePath = writeServerFile(files, QStringLiteral("medidas.db"), database);
        std::printf("script %lld bytes, database %lld bytes\n", qlonglong(script.size()), qlonglong(database.size()));
        const bench::SftpLogin login{server.host(), server.port(), server.username(), server.password()};
        // The peer is timed before the app's window exists, so the two don't compete for the
        // machine.
        const double scriptPeer = peerMilliseconds(login, scriptPath, script, false);
        const double databasePeer = peerMilliseconds(login, databasePath, "SELECT * FROM medidas LIMIT 501;", true);

        // Nothing below logs in or picks a folder, so the configuration has to be stored before
        // the window loads.
        bench::rememberAsApp(bench.configFor(files.path()));
        // Declared before the engine, so it is destroyed after the engine and the QML that uses
        // it.
        RootState root;
        QQmlApplicationEngine engine;
        QQuickWindow *window = bench::loadMainWindow(engine, root);
        if (!window)
            throw std::runtime_error("the app's window did not load");
        FrameWatch frames(window, clock);
        // openFile gives up at once when the row isn't built, so the first click waits for a frame
        // with the script's row.
        frames.setMarks({[window] { return bench::builtRow(bench::entryList(bench::currentPage(window)),
                                                           QStringLiteral("medidas.sql")); }});
        if (!frames.waitForMark(0, 60s))
            throw std::runtime_error("the folder was not shown");
        QList<bench::ReportRow> rows;
        rows.append(measure(window, frames, clock, QStringLiteral("medidas.sql"), scriptPeer));
        rows.append(measure(window, frames, clock, QStringLiteral("medidas.db"), databasePeer));
        bench::printTable(rows);
        return 0;
    });
}
