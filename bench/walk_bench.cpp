// Folder-size walks on loopback and through a proxy that delays each direction: a tree of 321 folders and 3,321
// entries, wide enough to read many folders at once, and a chain of 200 nested folders, where the next folder
// to read is known only once the one before is listed. A walk that waited for one folder at a time would cost
// about three round trips per folder on the slow link.
#include "benchmarks.h"

#include "bench_measure.h"
#include "delay_proxy.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

// 20 folders of 15 folders of 10 files, and one file at the top.
constexpr int branches = 20;
constexpr int subfoldersEach = 15;
constexpr int filesEach = 10;
constexpr int treeEntries = branches + branches * subfoldersEach * (1 + filesEach) + 1;
constexpr int treeFolders = 1 + branches + branches * subfoldersEach;
// 200 folders one inside the other, 10 files in each.
constexpr int chainDepth = 200;
constexpr int chainFilesEach = 10;
constexpr int chainEntries = chainDepth * (1 + chainFilesEach);
constexpr int chainFolders = 1 + chainDepth;
constexpr int roundTripsPerFolder = 3; // open, read, read to the end; the close is not waited for

// One tree to walk, and what a walk of it must give.
struct WalkedTree
{
    QString name; // for the report, "walk 3321 entries" say
    QString folder;
    int folders = 0;
    qint64 expectedBytes = 0;
};

// The sizes of the files below `folder` on disk, which a complete walk must add up to.
qint64 bytesOnDisk(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

struct OwnWalk
{
    double seconds = 0; // on an open connection: the connection is timed by the listing benchmark
    FolderSize size;
};

QCoro::Task<OwnWalk> timeOwnWalk(SftpBrowserService *service, QString folder)
{
    co_await service->startPath(); // connects
    OwnWalk result;
    QElapsedTimer clock;
    clock.start();
    result.size = co_await service->folderSize(folder);
    result.seconds = clock.nsecsElapsed() / 1e9;
    co_await service->close();
    co_return result;
}

// `goalSeconds` 0: no goal of its own, only no slower than a walk of one folder at a time.
bench::ReportRow timeWalks(BenchContext &context, quint16 port, const WalkedTree &tree, const QString &link,
                           double oneAtATime, double goalSeconds)
{
    QList<double> seconds;
    for (int round = 0; round < context.rounds; ++round) {
        SftpBrowserService service(context.configOn(port), context.store);
        const OwnWalk walk = testing::await(timeOwnWalk(&service, tree.folder));
        if (walk.size.bytes != tree.expectedBytes || walk.size.truncated) {
            std::printf("%s, %s round %d: wrong total %lld (truncated: %d)\n", qPrintable(tree.name),
                        qPrintable(link), round + 1,
                        static_cast<long long>(walk.size.bytes), walk.size.truncated);
            continue;
        }
        seconds.append(walk.seconds);
        std::printf("%s, %s round %d: %.3f s\n", qPrintable(tree.name), qPrintable(link), round + 1, walk.seconds);
    }
    const double median = bench::median(seconds);
    std::printf("%s, %s median: %.3f s\n", qPrintable(tree.name), qPrintable(link), median);
    const bool met = goalSeconds > 0 ? median <= goalSeconds : oneAtATime == 0 || median <= oneAtATime;
    return {QStringLiteral("%1, %2 (s)").arg(tree.name, link), QString::number(median, 'f', 3),
            oneAtATime > 0 ? QString::number(oneAtATime, 'f', 3) + QStringLiteral(" (one at a time)") : QString(),
            median > 0 ? oneAtATime / median : 0,
            goalSeconds > 0 ? QStringLiteral("<= %1 s").arg(goalSeconds, 0, 'f', 1) : QStringLiteral(">= 1x"),
            !seconds.isEmpty() && met};
}

// The least a walk of `folders` folders that waits for each folder's round trips in turn could take on a link
// of `delayMilliseconds` each way; 0 on loopback, where round trips cost next to nothing.
double oneAtATimeSeconds(int folders, int delayMilliseconds)
{
    return folders * roundTripsPerFolder * 2 * delayMilliseconds / 1000.0;
}

} // namespace

QList<bench::ReportRow> benchmarkWalk(BenchContext &context, int delayMilliseconds)
{
    std::printf("== folder-size walks: a tree of %d folders and %d entries, a chain of %d folders and %d entries\n",
                treeFolders, treeEntries, chainFolders, chainEntries);
    const QString treeFolder =
        context.files.makeNestedTree(QStringLiteral("walk"), branches, subfoldersEach, filesEach);
    const QString chainFolder = context.files.makeChain(QStringLiteral("chain"), chainDepth, chainFilesEach);
    const WalkedTree tree{QStringLiteral("walk %1 entries").arg(treeEntries), treeFolder, treeFolders,
                          bytesOnDisk(treeFolder)};
    const WalkedTree chain{QStringLiteral("walk chain of %1 folders").arg(chainDepth), chainFolder, chainFolders,
                           bytesOnDisk(chainFolder)};
    constexpr double treeGoalSeconds = 2.0;
    QList<bench::ReportRow> rows;
    const QString loopback = QStringLiteral("loopback");
    rows.append(timeWalks(context, context.login.port, tree, loopback, 0, treeGoalSeconds));
    rows.append(timeWalks(context, context.login.port, chain, loopback, 0, 0));

    DelayProxy proxy;
    if (!proxy.start(context.login.port, delayMilliseconds)) {
        std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return rows;
    }
    const QString delayed = QStringLiteral("+%1 ms each way").arg(delayMilliseconds);
    rows.append(timeWalks(context, proxy.port(), tree, delayed, oneAtATimeSeconds(tree.folders, delayMilliseconds),
                          treeGoalSeconds));
    rows.append(
        timeWalks(context, proxy.port(), chain, delayed, oneAtATimeSeconds(chain.folders, delayMilliseconds), 0));
    return rows;
}
