// Listing of a wide folder: the service's list() against OpenSSH's sftp "ls -l" of the same folder, straight on
// loopback or through a proxy that delays each direction.
#include "benchmarks.h"

#include "bench_measure.h"
#include "delay_proxy.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// Result of one round on one connection. The row count comes from the cold listing and lets the
// caller reject an incomplete one.
struct OwnListing
{
    double coldSeconds = 0; // connecting included, like the sftp client
    double warmSeconds = 0; // the same listing again on the open connection
    qsizetype rows = 0;
};

// The service connects on its first list(), so the cold time covers connecting, login and listing;
// the second call reuses that connection and shows the listing alone.
QCoro::Task<OwnListing> timeOwnListing(SftpBrowserService *service, QString folder)
{
    OwnListing result;
    QElapsedTimer clock;
    clock.start();
    const QList<BrowserEntry> cold = co_await service->list(folder);
    result.coldSeconds = clock.nsecsElapsed() / 1e9;
    result.rows = cold.size();
    clock.restart();
    const QList<BrowserEntry> warm = co_await service->list(folder);
    result.warmSeconds = clock.nsecsElapsed() / 1e9;
    co_await service->close();
    co_return result;
}

OwnListing ownRound(BenchContext &context, quint16 port, const QString &folder)
{
    // A new service for each round, since one that is already connected would have no cold listing
    // to time.
    SftpBrowserService service(context.configOn(port), context.store);
    return testing::await(timeOwnListing(&service, folder));
}

// Runs both clients over the same port and turns the medians into one row. The goal is the lowest
// acceptable speedup, and entries is the exact row count expected from our listing.
bench::ReportRow compareListings(BenchContext &context, quint16 port, const QString &folder, int entries,
                                 const QString &link, double goal)
{
    QList<double> cold, warm, peer;
    for (int round = 0; round < context.rounds; ++round) {
        const OwnListing own = ownRound(context, port, folder);
        const auto sftp = bench::timeSftpBatch(context.loginOn(port), QStringLiteral("ls -l \"%1\"").arg(folder));
        // One failed side discards the round for both, keeping the medians comparable.
        if (own.rows != entries || !sftp) {
            std::printf("%s round %d failed (our rows: %lld, sftp ran: %d)\n", qPrintable(link), round + 1,
                        static_cast<long long>(own.rows), bool(sftp));
            continue;
        }
        cold.append(own.coldSeconds);
        warm.append(own.warmSeconds);
        peer.append(*sftp);
        std::printf("%s round %d: ours %.3f s (again on the open connection %.3f s); sftp %.3f s\n",
                    qPrintable(link), round + 1, own.coldSeconds, own.warmSeconds, *sftp);
    }
    const double ours = bench::median(cold);
    const double theirs = bench::median(peer);
    // sftp's time over ours, so higher is better: 1.2 s against 0.4 s gives 3.0. A zero median
    // gives 0 instead of a division by zero.
    const double speedup = ours > 0 ? theirs / ours : 0;
    std::printf("%s median: ours %.3f s (%.3f s warm), sftp %.3f s\n", qPrintable(link), ours, bench::median(warm),
                theirs);
    // Only the cold listing is judged, because sftp's time includes connecting too; the warm
    // median is just printed.
    return {QStringLiteral("list %1 entries, %2 (s)").arg(entries).arg(link), QString::number(ours, 'f', 3),
            QString::number(theirs, 'f', 3) + QStringLiteral(" (sftp)"), speedup,
            QStringLiteral(">= %1x").arg(goal, 0, 'f', 1), !cold.isEmpty() && speedup >= goal};
}

} // namespace

QList<bench::ReportRow> benchmarkListing(BenchContext &context, int entries, int delayMilliseconds)
{
    std::printf("== listing of a folder of %d entries\n", entries);
    const QString folder = context.files.makeWideFolder(QStringLiteral("wide"), entries);
    QList<bench::ReportRow> rows;
    rows.append(compareListings(context, context.login.port, folder, entries, QStringLiteral("loopback"), 1.0));

    DelayProxy proxy;
    // Without the proxy the loopback row is still returned.
    if (!proxy.start(context.login.port, delayMilliseconds)) {
        std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return rows;
    }
    const QString delayed = QStringLiteral("+%1 ms each way").arg(delayMilliseconds);
    // The delay applies in both directions, so 10 ms adds 20 ms to a round trip.
    rows.append(compareListings(context, proxy.port(), folder, entries, delayed, 3.0));
    return rows;
}
