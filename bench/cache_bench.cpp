// Times the listing cache on a file of 100,000 rows in 2,000 folders (with a total for every folder), the size
// the cache reaches after a long use of the app: a load (read and parse on a worker thread), a save of one
// changed folder (the whole file encoded, written, synced and renamed into place), the part of a save that
// runs on the GUI thread, and how much the peak resident memory grows during a load. Medians of 5 rounds.
// Linux only: memory comes from /proc/self/status.

#include "bench_measure.h"
#include "cache/cache_file.h"
#include "cache/local_cache.h"

#include "await_task.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int folderCount = 2000;
constexpr int rowsPerFolder = 50;
constexpr int rounds = 5;
constexpr double goalMilliseconds = 100;
const char *const measureLoadMemory = "--measure-load-memory";

QString folderKey(int folder)
{
    return QStringLiteral("203.0.113.7:/home/ana/archivo/%1/fotos y música").arg(folder);
}

// Names of the kinds a real tree has: long and short, ASCII and not, some needing escapes.
QList<CachedEntry> folderRows(int folder)
{
    QList<CachedEntry> rows;
    rows.reserve(rowsPerFolder);
    for (int i = 0; i < rowsPerFolder; ++i) {
        const qint64 id = qint64(folder) * rowsPerFolder + i;
        switch (i % 5) {
        case 0:
            rows.append({QStringLiteral("subcarpeta %1").arg(id), true, 0});
            break;
        case 1:
            rows.append({QStringLiteral("IMG_%1.jpg").arg(id, 6, 10, QLatin1Char('0')), false, 2'000'000 + id * 37});
            break;
        case 2:
            rows.append({QStringLiteral("canción «%1» – versión final.mp3").arg(id), false, 4'500'000 + id});
            break;
        case 3:
            rows.append({QStringLiteral("informe \"%1\"\tborrador.pdf").arg(id), false, 120'000 + id * 3});
            break;
        default:
            rows.append({QStringLiteral("datos_%1.sqlite3").arg(id), false, 10'000'000'000 + id});
            break;
        }
    }
    return rows;
}

qint64 writeLargeCache(const QString &directory)
{
    CacheContent content;
    for (int folder = 0; folder < folderCount; ++folder) {
        content.listings.insertOrAssign(folderKey(folder), folderRows(folder));
        content.folderSizes.insertOrAssign(folderKey(folder), qint64(folder) * 1'000'003);
    }
    const QString path = directory + QStringLiteral("/browse_cache.json");
    if (!writeCacheFile(path, content))
        qFatal("could not write %s", qPrintable(path));
    return QFileInfo(path).size();
}

double millisecondsSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double loadMilliseconds(const QString &directory)
{
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(directory));
    const double elapsed = millisecondsSince(timer);
    if (cache->content().listings.size() != folderCount)
        qFatal("the cache did not load");
    return elapsed;
}

struct SaveTiming
{
    double total;      // from the update call until it completes
    double guiThread;  // from the update call until the GUI thread is free again
};

SaveTiming saveOneFolder(LocalCache &cache, int round)
{
    // The last row changes, so the comparison walks the whole listing before it finds the change.
    QList<CachedEntry> rows = folderRows(round);
    rows.last().size += round + 1;
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<void> update = cache.updateListingIfChanged(folderKey(round), rows);
    const double guiThread = millisecondsSince(timer);
    testing::await(std::move(update));
    return {millisecondsSince(timer), guiThread};
}

double encodeMilliseconds(const LocalCache &cache)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray text = encodeCacheContent(cache.content());
    const double elapsed = millisecondsSince(timer);
    if (text.isEmpty())
        qFatal("nothing encoded");
    return elapsed;
}

// Run in a fresh process, so that nothing allocated before (the cache written for the timing) hides the
// load's own peak.
int printLoadMemoryGrowth(const QString &directory)
{
    const std::optional<qint64> before = bench::peakResidentBytes();
    const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(directory));
    const std::optional<qint64> after = bench::peakResidentBytes();
    if (!before || !after || cache->content().listings.size() != folderCount)
        return 1;
    std::printf("%lld\n", static_cast<long long>(*after - *before));
    return 0;
}

std::optional<qint64> loadMemoryGrowth(const QString &directory)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(measureLoadMemory), directory});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const qint64 growth = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? std::optional(growth) : std::nullopt;
}

void printFigure(const char *measure, double milliseconds)
{
    std::printf("%-44s %8.1f ms   %4.0f%% of the %.0f ms goal\n", measure, milliseconds,
                100 * milliseconds / goalMilliseconds, goalMilliseconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], measureLoadMemory) == 0)
        return printLoadMemoryGrowth(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir directory;
    const qint64 fileSize = writeLargeCache(directory.path());
    std::printf("cache file: %d folders, %d rows, %s\n", folderCount, folderCount * rowsPerFolder,
                qPrintable(bench::mebibytes(fileSize)));

    QList<double> loads;
    for (int round = 0; round < rounds; ++round)
        loads.append(loadMilliseconds(directory.path()));

    const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(directory.path()));
    QList<double> saves;
    QList<double> guiThreadShares;
    QList<double> encodes;
    for (int round = 0; round < rounds; ++round) {
        const SaveTiming timing = saveOneFolder(*cache, round);
        saves.append(timing.total);
        guiThreadShares.append(timing.guiThread);
        encodes.append(encodeMilliseconds(*cache));
    }

    printFigure("load (read + parse on a worker thread)", bench::median(loads));
    printFigure("save of one changed folder (whole file)", bench::median(saves));
    printFigure("  of which encoding alone", bench::median(encodes));
    printFigure("  of which on the GUI thread", bench::median(guiThreadShares));
    const std::optional<qint64> growth = loadMemoryGrowth(directory.path());
    std::printf("%-44s %s\n", "peak resident memory growth of a load",
                growth ? qPrintable(bench::mebibytes(*growth)) : "not available");
    return 0;
}
