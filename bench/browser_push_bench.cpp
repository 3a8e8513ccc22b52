// Opening the wide folder by a click on its row in the start folder, its listing in the cache: the time from
// the click to the first frame that paints cached rows, and to the first frame that paints the fresh listing
// (the refresh over). The fresh listing is compared with what OpenSSH's sftp client needs to list the same
// folder: its "ls -l" run less its "pwd" run, since the app is connected already when the folder opens.
// Each round goes back to the start folder and opens the wide one again; the cache holds its listing throughout.
#include "browser_benchmarks.h"

#include "app_window.h"
#include "bench_measure.h"
#include "frame_watch.h"

#include "app/browser/browser_screen.h"
#include "app/root/root.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr double cachedGoalMilliseconds = 100;
constexpr double freshGoalRatio = 1.2;

struct Opening
{
    QPointer<BrowserScreen> screen;
    double cachedMs = 0; // click → first frame with rows, the cached ones
    double freshMs = 0; // click → first frame with the fresh listing
    std::optional<double> refreshedMs; // click → the refresh over, before any frame showed it
    bool cacheShown = false; // the screen held the cached listing while the refresh ran
};

double millisecondsBetween(qint64 start, qint64 end)
{
    return (end - start) / 1e6;
}

bool waitForIdleStartFolder(AppInProcess &app)
{
    app.frames.setMarks({[&app] {
        const BrowserScreen *screen = app.root.browserScreen();
        return screen && !screen->busy() && bench::showsRows(bench::entryList(bench::currentPage(app.window)));
    }});
    return bool(app.frames.waitForMark(0, 60s));
}

std::optional<Opening> openWideFolder(AppInProcess &app, const BrowserBenchSetup &setup)
{
    QQuickItem *startPage = bench::currentPage(app.window);
    const QQuickItem *row = bench::builtRow(bench::entryList(startPage), QFileInfo(setup.wideFolder).fileName());
    BrowserScreen *startScreen = app.root.browserScreen();
    if (!row || !startScreen) {
        std::printf("the start folder shows no row for the wide folder\n");
        return std::nullopt;
    }
    Opening opening;
    qint64 start = 0;
    QObject connections; // they end with this opening
    QObject::connect(startScreen, &BrowserScreen::folderOpened, &connections, [&](BrowserScreen *screen) {
        opening.screen = screen;
        opening.cacheShown = screen->busy() && screen->entries()->rowCount() == setup.wideEntries;
        QObject::connect(screen, &BrowserScreen::changed, &connections, [&opening, &start, &setup, screen] {
            if (!screen->busy() && !opening.refreshedMs)
                opening.refreshedMs = millisecondsBetween(start, setup.clock.nsecsElapsed());
        });
    });
    const auto newPageList = [&app, startPage]() -> QQuickItem * {
        QQuickItem *page = bench::currentPage(app.window);
        return page != startPage ? bench::entryList(page) : nullptr;
    };
    app.frames.setMarks({
        [newPageList] { return bench::showsRows(newPageList()); },
        [newPageList, &opening] { return opening.screen && !opening.screen->busy() && bench::showsRows(newPageList()); },
    });

    const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    start = setup.clock.nsecsElapsed();
    QTest::mouseClick(app.window, Qt::LeftButton, {}, centre);
    const std::optional<qint64> cached = app.frames.waitForMark(0, 10s);
    const std::optional<qint64> fresh = app.frames.waitForMark(1, 60s);
    if (!opening.screen || !cached || !fresh) {
        std::printf("the wide folder did not open and show its rows (opened: %d, cached rows painted: %d, fresh "
                    "rows painted: %d)\n", bool(opening.screen), bool(cached), bool(fresh));
        return std::nullopt;
    }
    opening.cachedMs = millisecondsBetween(start, *cached);
    opening.freshMs = millisecondsBetween(start, *fresh);
    return opening;
}

// Back to the start folder the way the back control goes, until the wide folder's screen is gone.
bool goBack(AppInProcess &app, const QPointer<BrowserScreen> &screen)
{
    QMetaObject::invokeMethod(bench::currentPage(app.window), "goBack");
    if (!screen)
        return true;
    QEventLoop loop;
    QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    return !screen;
}

struct Peer
{
    double listingMs = 0; // "ls -l" less connecting and logging in
    double wholeRunMs = 0;
};

std::optional<Peer> timeSftpListing(const BrowserBenchSetup &setup)
{
    const auto listing = bench::timeSftpBatch(setup.login, QStringLiteral("ls -l \"%1\"").arg(setup.wideFolder));
    const auto loginOnly = bench::timeSftpBatch(setup.login, QStringLiteral("pwd"));
    // What piled up while the clients ran (the GUI thread waited for them) is handled before the next click.
    QCoreApplication::processEvents();
    if (!listing || !loginOnly)
        return std::nullopt;
    return Peer{(*listing - *loginOnly) * 1000, *listing * 1000};
}

} // namespace

QList<bench::ReportRow> benchmarkOpeningWideFolder(AppInProcess &app, const BrowserBenchSetup &setup)
{
    std::printf("== opening a folder of %d entries with its listing cached\n", setup.wideEntries);
    if (!waitForIdleStartFolder(app)) {
        std::printf("the start folder was not shown within 60 s\n");
        return {};
    }
    QList<double> cached, fresh, refreshed, peerListing, peerWhole;
    for (int round = 1; round <= setup.rounds; ++round) {
        const std::optional<Peer> peer = timeSftpListing(setup);
        const std::optional<Opening> opening = openWideFolder(app, setup);
        if (!peer || !opening)
            break;
        cached.append(opening->cachedMs);
        fresh.append(opening->freshMs);
        refreshed.append(opening->refreshedMs.value_or(0));
        peerListing.append(peer->listingMs);
        peerWhole.append(peer->wholeRunMs);
        std::printf("round %d: cached rows painted %.1f ms, refresh over %.1f ms, fresh rows painted %.1f ms%s; "
                    "sftp ls -l %.1f ms (%.1f ms with connecting and logging in)\n",
                    round, opening->cachedMs, opening->refreshedMs.value_or(-1), opening->freshMs,
                    opening->cacheShown ? "" : " (NO cached listing shown)", peer->listingMs, peer->wholeRunMs);
        // The last round's folder stays open for the scrolling benchmark.
        if (round < setup.rounds && !goBack(app, opening->screen)) {
            std::printf("going back did not dispose of the folder's screen within 10 s\n");
            break;
        }
    }
    if (cached.size() < setup.rounds)
        return {};

    const double cachedMs = bench::median(cached);
    const double freshMs = bench::median(fresh);
    const double peerMs = bench::median(peerListing);
    std::printf("median: cached rows painted %.1f ms, refresh over %.1f ms, fresh rows painted %.1f ms; sftp ls -l "
                "%.1f ms (%.1f ms with connecting and logging in)\n",
                cachedMs, bench::median(refreshed), freshMs, peerMs, bench::median(peerWhole));
    const QString what = QStringLiteral("open %1 entries: ").arg(setup.wideEntries);
    return {
        {what + QStringLiteral("cached rows (ms)"), QString::number(cachedMs, 'f', 1),
         QString::number(cachedGoalMilliseconds, 'f', 0) + QStringLiteral(" (budget)"), cachedMs / cachedGoalMilliseconds,
         QStringLiteral("<= 1.00x"), cachedMs <= cachedGoalMilliseconds},
        {what + QStringLiteral("fresh rows (ms)"), QString::number(freshMs, 'f', 1),
         QString::number(peerMs, 'f', 1) + QStringLiteral(" (sftp ls)"), peerMs > 0 ? freshMs / peerMs : 0,
         QStringLiteral("<= %1x").arg(freshGoalRatio, 0, 'f', 2), peerMs > 0 && freshMs <= freshGoalRatio * peerMs},
    };
}
