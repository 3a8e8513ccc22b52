// Folder-size walk of a tree of 321 folders and 3,321 entries, on loopback and through a proxy that delays each
// direction. A walk that waited for one folder at a time would cost about three round trips per folder there.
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
constexpr int roundTripsPerFolder = 3; // open, read, read to the end; the close is not waited for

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

// `oneAtATime`: the least a walk that waits for each folder's three round trips in turn could take on the link;
// 0 on loopback, where round trips cost next to nothing.
bench::ReportRow timeWalks(BenchContext &context, quint16 port, const QString &folder, qint64 expectedBytes,
                           const QString &link, double oneAtATime, double goalSeconds)
{
    QList<double> seconds;
    for (int round = 0; round < context.rounds; ++round) {
        SftpBrowserService service(context.configOn(port), context.store);
        const OwnWalk walk = testing::await(timeOwnWalk(&service, folder));
        if (walk.size.bytes != expectedBytes || walk.size.truncated) {
            std::printf("%s round %d: wrong total %lld (truncated: %d)\n", qPrintable(link), round + 1,
                        static_cast<long long>(walk.size.bytes), walk.size.truncated);
            continue;
        }
        seconds.append(walk.seconds);
        std::printf("%s round %d: %.3f s\n", qPrintable(link), round + 1, walk.seconds);
    }
    const double median = bench::median(seconds);
    std::printf("%s median: %.3f s\n", qPrintable(link), median);
    return {QStringLiteral("walk %1 entries, %2 (s)").arg(treeEntries).arg(link), QString::number(median, 'f', 3),
            oneAtATime > 0 ? QString::number(oneAtATime, 'f', 3) + QStringLiteral(" (one at a time)") : QString(),
            median > 0 ? oneAtATime / median : 0, QStringLiteral("<= %1 s").arg(goalSeconds, 0, 'f', 1),
            !seconds.isEmpty() && median <= goalSeconds};
}

} // namespace

QList<bench::ReportRow> benchmarkWalk(BenchContext &context, int delayMilliseconds)
{
    std::printf("== folder-size walk of %d folders and %d entries\n", treeFolders, treeEntries);
    const QString folder = context.files.makeNestedTree(QStringLiteral("walk"), branches, subfoldersEach, filesEach);
    const qint64 expectedBytes = bytesOnDisk(folder);
    QList<bench::ReportRow> rows;
    rows.append(timeWalks(context, context.login.port, folder, expectedBytes, QStringLiteral("loopback"), 0, 2.0));

    DelayProxy proxy;
    if (!proxy.start(context.login.port, delayMilliseconds)) {
        std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return rows;
    }
    const QString delayed = QStringLiteral("+%1 ms each way").arg(delayMilliseconds);
    const double oneAtATime = treeFolders * roundTripsPerFolder * 2 * delayMilliseconds / 1000.0;
    rows.append(timeWalks(context, proxy.port(), folder, expectedBytes, delayed, oneAtATime, 2.0));
    return rows;
}
