#include "cache/local_cache.h"
#include "crash_sequence.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

// Saves a large cache again and again, a new state each round, and prints "saved N" once round N's save has
// finished. Started again on the same folder, it goes on from the round it finds there. The crash test kills
// it at random moments.

namespace {

QCoro::Task<void> saveForever(QString directory)
{
    const std::shared_ptr<LocalCache> cache = co_await LocalCache::load(directory);
    std::vector<QCoro::Task<void>> totals;
    for (const auto &[key, bytes] : crashSequence::fixedTotals())
        totals.push_back(cache->updateFolderSizeIfChanged(key, bytes));
    for (QCoro::Task<void> &total : totals)
        co_await total;

    const std::optional<QList<CachedEntry>> saved = cache->listing(crashSequence::listingKey());
    for (qint64 round = (saved ? crashSequence::roundOfRows(*saved) : 0) + 1;; ++round) {
        co_await cache->updateListingIfChanged(crashSequence::listingKey(), crashSequence::rowsOfRound(round));
        std::printf("saved %lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QCoro::Task<void> running = saveForever(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
