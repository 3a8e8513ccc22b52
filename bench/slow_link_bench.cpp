// Downloads over slow links: 40 and 200 MiB at 10, 24 and 100 Mbit/s with a 20 ms round trip, through the delaying
// proxy with a bandwidth limit. The service's downloadToFile() against OpenSSH's sftp "get" on the same proxy, both
// timed from before connecting to the last byte on disk, and both against the link's own time (size ÷ rate); the
// memory a 200 MiB download takes. Then a download at 2 Mbit/s while the window's return probes the link over and
// over: the probe's answer waits behind seconds of queued data, and the download must end on its one connection.
#include "benchmarks.h"

#include "bench_measure.h"
#include "delay_proxy.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The proxy is given half of this for each direction.
constexpr int kRoundTrip = 20; // milliseconds
constexpr qint64 kRatesKilobits[] = {10000, 24000, 100000};
// The largest size has to stay last: compare() adds the memory row only for the last entry.
constexpr qint64 kSizes[] = {40LL << 20, 200LL << 20};
constexpr qint64 kProbedRateKilobits = 2000;
constexpr qint64 kProbedSize = 4LL << 20;
// Slow cases take minutes per client: one round each.
constexpr int kRounds = 1;
// The goal text in compare() spells out 1.15 by itself, and the memory row does the same with 40
// MiB, so change the number and its text together.
constexpr double kLinkTimeGoal = 1.15;
constexpr qint64 kMemoryGoal = 40LL << 20;

// The shortest time the link allows. Sizes are in bytes and a kilobit is 1000 bits, so 40 MiB at
// 10000 kbit/s is 335544320 bits over 10000000 per second, about 33.55 s.
double linkSeconds(qint64 size, qint64 rateKilobits)
{
    return double(size) * 8 / (double(rateKilobits) * 1000);
}

// Outcome of one download by our client. The seconds are empty when it failed, and a peakGrowth of
// -1 means that the peak could not be measured, which is different from a growth of 0.
struct OwnRun
{
    std::optional<double> seconds;
    qint64 peakGrowth = 0;
};

// Seconds from before connecting to the download's end; `probe` makes every progress report probe the link.
QCoro::Task<std::optional<double>> timeDownload(SftpBrowserService *service, QString path, QString target,
                                                qint64 size, bool probe)
{
    QElapsedTimer clock;
    clock.start();
    std::optional<double> seconds;
    // Holds the bare service pointer, which stays valid because ownRound() waits for this task
    // before it destroys the service.
    const SftpBrowserService::ReadProgress probeEachTime = [service](qint64, qint64) { service->probeConnection(); };
    // Errors are caught here so that the service is closed on both paths. The close() stands after
    // the handlers because a coroutine cannot co_await inside one.
    try {
        co_await service->downloadToFile(path, size, target, probe ? probeEachTime : SftpBrowserService::ReadProgress());
        seconds = clock.nsecsElapsed() / 1e9;
    } catch (const SftpConnectionException &error) {
        std::printf("ours failed: %s\n", qPrintable(error.message));
    } catch (const std::exception &error) {
        std::printf("ours failed: %s\n", error.what());
    }
    co_await service->close();
    co_return seconds;
}

OwnRun ownRound(BenchContext &context, quint16 port, const QString &path, const QString &target, qint64 size,
                bool probe = false)
{
    // Taken before the service exists, so the memory for connecting counts as growth along with
    // the download's own.
    const qint64 before = bench::residentBytes().value_or(0);
    // Without a reset the peak is the whole run's, which says nothing of this download.
    const bool peakMeasurable = bench::resetPeakResident();
    OwnRun run;
    {
        // The inner block destroys the service before the target's size is checked and the file is
        // removed.
        SftpBrowserService service(context.configOn(port), context.store);
        run.seconds = testing::await(timeDownload(&service, path, target, size, probe));
    }
    // A peak below the baseline is raised to 0, which leaves negative values free to mean not
    // measurable.
    run.peakGrowth = peakMeasurable ? std::max<qint64>(0, bench::peakResidentBytes().value_or(0) - before) : -1;
    // A download that ended without an error but left a file of the wrong size counts as failed.
    if (run.seconds && QFileInfo(target).size() != size)
        run.seconds.reset();
    // Removed after failures too, so a leftover file cannot pass the size check of a later round.
    QFile::remove(target);
    return run;
}

QString secondsText(std::optional<double> seconds)
{
    return seconds ? QString::number(*seconds, 'f', 2) : QStringLiteral("failed");
}

// One size at one rate: ours and sftp's, each against the link's time and against each other.
QList<bench::ReportRow> compare(BenchContext &context, quint16 port, qint64 rateKilobits, const QString &path,
                                qint64 size)
{
    QTemporaryDir folder;
    const QString ownTarget = folder.filePath(QStringLiteral("ours.bin"));
    const QString peerTarget = folder.filePath(QStringLiteral("sftp.bin"));
    QList<double> own, peer;
    qint64 peakGrowth = 0; // -1: not measurable here
    for (int round = 0; round < kRounds; ++round) {
        const OwnRun ours = ownRound(context, port, path, ownTarget, size);
        // The default limit of 120 s would be too short here: 200 MiB at 10 Mbit/s takes about 168
        // s on the link alone.
        const std::optional<double> sftp = bench::timeSftpBatch(
            context.loginOn(port), QStringLiteral("get \"%1\" \"%2\"").arg(path, peerTarget), 600);
        QFile::remove(peerTarget);
        std::printf("download %s at %lld Mbit/s, %d ms round trip, round %d: ours %s s (peak memory +%s), sftp %s s, "
                    "link %.2f s\n",
                    qPrintable(bench::mebibytes(size)), rateKilobits / 1000, kRoundTrip, round + 1,
                    qPrintable(secondsText(ours.seconds)), ours.peakGrowth < 0 ? "?" : qPrintable(bench::mebibytes(ours.peakGrowth)),
                    qPrintable(secondsText(sftp)), linkSeconds(size, rateKilobits));
        // Cases run for minutes, so the line is pushed out at once.
        std::fflush(stdout);
        if (ours.seconds)
            own.append(*ours.seconds);
        if (sftp)
            peer.append(*sftp);
        peakGrowth = ours.peakGrowth < 0 ? -1 : std::max(peakGrowth, ours.peakGrowth);
    }
    // One failed round of ours fails the whole case, unlike in a benchmark that goes on with the
    // rounds that worked.
    const bool complete = own.size() == kRounds;
    const double ownSeconds = bench::median(own);
    const double peerSeconds = bench::median(peer);
    const double link = linkSeconds(size, rateKilobits);
    const QString what = QStringLiteral("download %1 at %2 Mbit/s, %3 ms round trip")
                             .arg(bench::mebibytes(size))
                             .arg(rateKilobits / 1000)
                             .arg(kRoundTrip);
    const QString ours = complete ? QString::number(ownSeconds, 'f', 2) : QStringLiteral("failed");
    QList<bench::ReportRow> rows;
    // Our time over the link's, so lower is better and 1 is the floor: 36.9 s against 33.55 s
    // gives about 1.10, within the goal.
    const double linkRatio = complete ? ownSeconds / link : 0;
    rows.append({what + QStringLiteral(" (s, vs link's own time)"), ours,
                 QString::number(link, 'f', 2) + QStringLiteral(" (link)"), linkRatio,
                 QStringLiteral("<= 1.15x the link's time"), complete && linkRatio <= kLinkTimeGoal});
    // Here sftp's time is on top, so higher is better: 35 s against our 34 s gives about 1.03 and
    // passes.
    const double peerRatio = complete && ownSeconds > 0 ? peerSeconds / ownSeconds : 0;
    rows.append({what + QStringLiteral(" (s, vs sftp)"), ours,
                 QString::number(peerSeconds, 'f', 2) + QStringLiteral(" (sftp get)"), peerRatio,
                 QStringLiteral(">= 1x sftp"), complete && peerRatio >= 1});
    // Memory is reported for the largest size only. The ratio is goal over growth, so a growth of
    // 20 MiB shows 2.0, while the verdict compares the growth itself with the goal.
    if (size == kSizes[std::size(kSizes) - 1])
        rows.append({what + QStringLiteral(" (peak memory growth)"),
                     peakGrowth < 0 ? QStringLiteral("not measurable") : bench::mebibytes(peakGrowth),
                     bench::mebibytes(kMemoryGoal) + QStringLiteral(" (goal)"),
                     peakGrowth > 0 ? double(kMemoryGoal) / double(peakGrowth) : 0, QStringLiteral("<= 40 MiB"),
                     complete && peakGrowth >= 0 && peakGrowth <= kMemoryGoal});
    return rows;
}

// Checks that probing a busy link does not make the service drop it. 4 MiB at 2 Mbit/s takes about
// 16.8 s, during which the progress reports keep sending probes.
bench::ReportRow probedDownload(BenchContext &context)
{
    const QString path = context.files.makeFile(QStringLiteral("slow-probed.bin"), kProbedSize);
    DelayProxy proxy;
    if (!proxy.start(context.login.port, kRoundTrip / 2, kProbedRateKilobits)) {
        std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return {};
    }
    QTemporaryDir folder;
    const OwnRun ours = ownRound(context, proxy.port(), path, folder.filePath(QStringLiteral("probed.bin")),
                                 kProbedSize, true);
    // The proxy serves this one download only, so its count is the number of connections our
    // client made. Had a late probe answer led to a reconnect, it would be more than 1.
    const int connections = proxy.connections();
    const double link = linkSeconds(kProbedSize, kProbedRateKilobits);
    std::printf("download %s at 2 Mbit/s, probed at every progress report: %s s on %d connection(s), link %.2f s\n",
                qPrintable(bench::mebibytes(kProbedSize)), qPrintable(secondsText(ours.seconds)), connections, link);
    // The verdict rests on completion and the connection count. The ratio of link time to ours is
    // only shown: 16.8 s against 18 s gives about 0.93.
    return {QStringLiteral("download %1 at 2 Mbit/s with probes (s, connections)").arg(bench::mebibytes(kProbedSize)),
            secondsText(ours.seconds) + QStringLiteral(", %1").arg(connections),
            QString::number(link, 'f', 2) + QStringLiteral(" (link), 1"), ours.seconds ? link / *ours.seconds : 0,
            QStringLiteral("completes on 1 connection"), ours.seconds.has_value() && connections == 1};
}

} // namespace

QList<bench::ReportRow> benchmarkSlowLinks(BenchContext &context)
{
    std::printf("== downloads over slow links, %d ms round trip\n", kRoundTrip);
    QList<bench::ReportRow> rows;
    rows.append(probedDownload(context));
    QList<QString> paths;
    // The files are made once and shared by the rates, in the order of kSizes, which the index in
    // the loop below relies on.
    for (const qint64 size : kSizes)
        paths.append(context.files.makeFile(QStringLiteral("slow-%1.bin").arg(size), size));
    for (const qint64 rate : kRatesKilobits) {
        // The rate is fixed when a proxy starts, so each rate gets its own, shared by both clients
        // and sizes.
        DelayProxy proxy;
        // A proxy that fails to start ends the benchmark, but the rows gathered so far are kept.
        if (!proxy.start(context.login.port, kRoundTrip / 2, rate)) {
            std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy.lastError()));
            return rows;
        }
        for (qsizetype i = 0; i < paths.size(); ++i)
            rows.append(compare(context, proxy.port(), rate, paths[i], kSizes[i]));
    }
    return rows;
}
