// Listing latency while folder-size walks and a whole-file read share the connection, against the same
// listing on an idle connection, straight on loopback and through a proxy that delays each direction.
#include "benchmarks.h"

#include "bench_measure.h"
#include "delay_proxy.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"

#include <QElapsedTimer>

#include <cstdio>
#include <iterator>

#include <sys/resource.h>
#include <vector>

namespace {

constexpr int walkCount = 20;
constexpr qint64 loadFileSize = 100LL << 20;
constexpr int listingsTimed = 5;
constexpr int smallListings = 10;

// What ran beside the timed listings; the flag tells the load to stop after its current operation.
struct Load
{
    bool stop = false;
    int walksDone = 0;
    int readsDone = 0;
    int failures = 0;
};

QCoro::Task<void> keepWalking(SftpBrowserService *service, QString root, Load *load)
{
    while (!load->stop) {
        try {
            co_await service->folderSize(root);
            ++load->walksDone;
        } catch (...) {
            ++load->failures;
        }
    }
}

QCoro::Task<void> keepReading(SftpBrowserService *service, QString path, Load *load)
{
    while (!load->stop) {
        try {
            const QByteArray bytes = co_await service->readBytes(path, loadFileSize);
            load->readsDone += bytes.size() == loadFileSize ? 1 : 0;
        } catch (...) {
            ++load->failures;
        }
    }
}

QCoro::Task<QList<double>> timeListings(SftpBrowserService *service, QString folder, int count)
{
    QList<double> seconds;
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        clock.start();
        co_await service->list(folder);
        seconds.append(clock.nsecsElapsed() / 1e9);
    }
    co_return seconds;
}

// Which operations run beside the timed listings.
struct LoadMix
{
    const char *name;
    bool walks;
    bool read;
};

// The full load first, then its walks and its read alone, to tell which of them slows a listing down.
constexpr LoadMix loadMixes[] = {{"walks + read", true, true}, {"walks only", true, false}, {"read only", false, true}};

// Timed listings of the wide folder, then of a small one.
struct ListingTimes
{
    QList<double> seconds;
    QList<double> smallSeconds; // listings of a 50-entry folder: about three request round trips each
    double processCpuSeconds = 0; // this process, both threads, while the wide listings ran
    double wallSeconds = 0;
};

struct LoadedRun
{
    ListingTimes times;
    Load load;
};

struct Latencies
{
    ListingTimes idle;
    QList<LoadedRun> loaded; // in the order of loadMixes
};

double processCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QCoro::Task<ListingTimes> timeBothListings(SftpBrowserService *service, QString folder, QString smallFolder)
{
    ListingTimes times;
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    times.seconds = co_await timeListings(service, folder, listingsTimed);
    times.wallSeconds = clock.nsecsElapsed() / 1e9;
    times.processCpuSeconds = processCpuSeconds() - cpuBefore;
    times.smallSeconds = co_await timeListings(service, smallFolder, smallListings);
    co_return times;
}

QCoro::Task<void> listUnderLoad(SftpBrowserService *service, QString folder, QString smallFolder, QStringList roots,
                                QString file, LoadMix mix, LoadedRun *run)
{
    std::vector<QCoro::Task<void>> load;
    for (const QString &root : mix.walks ? roots : QStringList())
        load.push_back(keepWalking(service, root, &run->load));
    if (mix.read)
        load.push_back(keepReading(service, file, &run->load));
    run->times = co_await timeBothListings(service, folder, smallFolder);
    run->load.stop = true;
    for (QCoro::Task<void> &task : load)
        co_await std::move(task);
}

QCoro::Task<void> measure(SftpBrowserService *service, QString folder, QString smallFolder, QStringList roots,
                          QString file, Latencies *result)
{
    co_await service->list(folder); // connects, and warms the server's cache of the folder
    result->idle = co_await timeBothListings(service, folder, smallFolder);

    // Sized before the runs start: each run's load keeps a pointer to its counters.
    result->loaded.resize(std::size(loadMixes));
    for (std::size_t i = 0; i < std::size(loadMixes); ++i)
        co_await listUnderLoad(service, folder, smallFolder, roots, file, loadMixes[i], &result->loaded[qsizetype(i)]);
    co_await service->close();
}

QString secondsList(const QList<double> &values)
{
    QStringList texts;
    for (double value : values)
        texts.append(QString::number(value, 'f', 3));
    return texts.join(u' ');
}

double cpuPercent(const ListingTimes &times)
{
    return times.wallSeconds > 0 ? 100 * times.processCpuSeconds / times.wallSeconds : 0.0;
}

void printLoadedRun(const LoadMix &mix, const LoadedRun &run, double idle)
{
    std::printf("%-13s listings (s): %s; median %.2fx idle; meanwhile %d walks and %d reads finished, %d failed; "
                "this process used %.0f%% of one core; 50-entry listing %.1f ms\n",
                mix.name, qPrintable(secondsList(run.times.seconds)),
                idle > 0 ? bench::median(run.times.seconds) / idle : 0.0, run.load.walksDone, run.load.readsDone,
                run.load.failures, cpuPercent(run.times), 1000 * bench::median(run.times.smallSeconds));
}

// The files the listings and their load work on.
struct LoadFiles
{
    QString folder;
    QString smallFolder;
    QStringList roots;
    QString file;
};

bench::ReportRow listingsUnderLoad(BenchContext &context, quint16 port, const QString &link, const LoadFiles &files,
                                   int entries)
{
    std::printf("-- %s\n", qPrintable(link));
    SftpBrowserService service(context.configOn(port), context.store);
    Latencies latencies;
    testing::await(measure(&service, files.folder, files.smallFolder, files.roots, files.file, &latencies));
    const double idle = bench::median(latencies.idle.seconds);
    // OpenSSH's client on the same folder: (21 listings - 1 listing) / 20 is its time per small listing.
    const QString small = QStringLiteral("ls -l \"%1\"").arg(files.smallFolder);
    const auto once = bench::timeSftpBatch(context.loginOn(port), small);
    const auto many = bench::timeSftpBatch(context.loginOn(port), QStringList(21, small).join(u'\n'));
    if (once && many)
        std::printf("sftp 50-entry listing on an idle connection: %.1f ms\n", 1000 * (*many - *once) / 20);
    std::printf("idle          listings (s): %s; this process used %.0f%% of one core; 50-entry listing %.1f ms\n",
                qPrintable(secondsList(latencies.idle.seconds)), cpuPercent(latencies.idle),
                1000 * bench::median(latencies.idle.smallSeconds));
    for (std::size_t i = 0; i < std::size(loadMixes); ++i)
        printLoadedRun(loadMixes[i], latencies.loaded[qsizetype(i)], idle);

    const double loaded = bench::median(latencies.loaded[0].times.seconds);
    const double slowdown = idle > 0 ? loaded / idle : 0;
    return {QStringLiteral("list %1 under load, %2 (s)").arg(entries).arg(link), QString::number(loaded, 'f', 3),
            QString::number(idle, 'f', 3) + QStringLiteral(" (idle)"), slowdown, QStringLiteral("<= 1.5x"),
            idle > 0 && slowdown <= 1.5};
}

} // namespace

QList<bench::ReportRow> benchmarkListingUnderLoad(BenchContext &context, int entries, int delayMilliseconds)
{
    std::printf("== listing of %d entries beside %d folder-size walks and a %s read\n", entries, walkCount,
                qPrintable(bench::mebibytes(loadFileSize)));
    LoadFiles files;
    files.folder = context.files.makeWideFolder(QStringLiteral("wide"), entries);
    files.roots = context.files.makeTrees(QStringLiteral("trees"), walkCount, 20, 50);
    files.smallFolder = files.roots.first() + QStringLiteral("/folder-0");
    files.file = context.files.makeFile(QStringLiteral("load-read.bin"), loadFileSize);
    QList<bench::ReportRow> rows;
    rows.append(listingsUnderLoad(context, context.login.port, QStringLiteral("loopback"), files, entries));

    DelayProxy proxy;
    if (!proxy.start(context.login.port, delayMilliseconds)) {
        std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return rows;
    }
    rows.append(listingsUnderLoad(context, proxy.port(), QStringLiteral("+%1 ms each way").arg(delayMilliseconds),
                                  files, entries));
    return rows;
}
