// Whole-file reads and downloads at internet latency: the service's readBytes() (and readBytes() written to a file)
// against OpenSSH's sftp "get" of the same file, both timed from before connecting to the last byte, straight on
// loopback and through the delaying proxy at several round trips. Then the largest download the browser allows at
// the longest round trip, which must fit in the runner's one attempt of 10 seconds.
#include "benchmarks.h"

#include "bench_measure.h"
#include "delay_proxy.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "native/file_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kFileSize = 100LL << 20;
constexpr qint64 kLargestDownload = 200LL << 20;
constexpr int kRoundTrips[] = {0, 20, 50, 100}; // milliseconds
constexpr int kRounds = 5;

// Seconds from before connecting to the last byte read (and written, when `target` is given); nothing on failure.
QCoro::Task<std::optional<double>> timeOwn(SftpBrowserService *service, QString path, QString target, qint64 size)
{
    QElapsedTimer clock;
    clock.start();
    std::optional<double> seconds;
    try {
        QByteArray bytes = co_await service->readBytes(path, size);
        if (bytes.size() == size) {
            if (!target.isEmpty())
                co_await writeWholeFile(target, std::move(bytes));
            seconds = clock.nsecsElapsed() / 1e9;
        }
    } catch (const SftpConnectionException &error) {
        std::printf("ours failed: %s\n", qPrintable(error.message));
    } catch (const std::exception &error) {
        std::printf("ours failed: %s\n", error.what());
    }
    co_await service->close();
    co_return seconds;
}

std::optional<double> ownRound(BenchContext &context, quint16 port, const QString &path, const QString &target,
                               qint64 size)
{
    SftpBrowserService service(context.configOn(port), context.store);
    const std::optional<double> seconds = testing::await(timeOwn(&service, path, target, size));
    if (!target.isEmpty() && seconds && QFileInfo(target).size() != size)
        return std::nullopt;
    return seconds;
}

// One kind of transfer at one round trip: ours and sftp's rounds interleaved, medians compared.
bench::ReportRow compare(BenchContext &context, quint16 port, int roundTrip, const QString &path, bool toFile,
                         qint64 size, int rounds)
{
    QTemporaryDir folder;
    const QString ownTarget = toFile ? folder.filePath(QStringLiteral("ours.bin")) : QString();
    const QString peerTarget = toFile ? folder.filePath(QStringLiteral("sftp.bin")) : QStringLiteral("/dev/null");
    const QString sftpGet = QStringLiteral("get \"%1\" \"%2\"").arg(path, peerTarget);
    QList<double> own, peer;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<double> ours = ownRound(context, port, path, ownTarget, size);
        const std::optional<double> sftp = bench::timeSftpBatch(context.loginOn(port), sftpGet, 120);
        if (toFile) {
            QFile::remove(ownTarget);
            QFile::remove(peerTarget);
        }
        std::printf("%s, %d ms round trip, round %d: ours %s s, sftp %s s\n", toFile ? "download" : "read", roundTrip,
                    round + 1, ours ? qPrintable(QString::number(*ours, 'f', 2)) : "failed",
                    sftp ? qPrintable(QString::number(*sftp, 'f', 2)) : "failed");
        if (ours)
            own.append(*ours);
        if (sftp)
            peer.append(*sftp);
    }
    const double ownSeconds = bench::median(own);
    const double peerSeconds = bench::median(peer);
    const double ratio = ownSeconds > 0 && own.size() == rounds ? peerSeconds / ownSeconds : 0;
    return {QStringLiteral("%1 %2, %3 ms round trip (s, with connect)")
                .arg(toFile ? QStringLiteral("download") : QStringLiteral("readBytes"), bench::mebibytes(size))
                .arg(roundTrip),
            own.size() == rounds ? QString::number(ownSeconds, 'f', 2) : QStringLiteral("failed"),
            QString::number(peerSeconds, 'f', 2) + QStringLiteral(" (sftp get)"), ratio,
            QStringLiteral(">= 1.5x faster"), ratio >= 1.5};
}

} // namespace

QList<bench::ReportRow> benchmarkReadAtLatency(BenchContext &context)
{
    std::printf("== whole-file reads of %s at round trips of 0 to 100 ms\n", qPrintable(bench::mebibytes(kFileSize)));
    const QString path = context.files.makeFile(QStringLiteral("latency-read.bin"), kFileSize);
    // One untimed read each first: the first large read of a process (and the system's first pages for it) costs
    // more than any later one, and a browser that runs for hours reads many files.
    ownRound(context, context.login.port, path, QString(), kFileSize);
    bench::timeSftpBatch(context.login, QStringLiteral("get \"%1\" /dev/null").arg(path));
    QList<bench::ReportRow> rows;
    std::unique_ptr<DelayProxy> proxy;
    for (const int roundTrip : kRoundTrips) {
        quint16 port = context.login.port;
        if (roundTrip > 0) {
            proxy = std::make_unique<DelayProxy>();
            if (!proxy->start(context.login.port, roundTrip / 2)) {
                std::printf("the delaying proxy did not start: %s\n", qPrintable(proxy->lastError()));
                return rows;
            }
            port = proxy->port();
        }
        rows.append(compare(context, port, roundTrip, path, false, kFileSize, kRounds));
        rows.append(compare(context, port, roundTrip, path, true, kFileSize, kRounds));
    }

    // The largest download at the longest round trip must fit in one attempt: a slower one is read twice and fails.
    const QString large = context.files.makeFile(QStringLiteral("latency-large.bin"), kLargestDownload);
    QTemporaryDir folder;
    QList<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        const auto own = ownRound(context, proxy ? proxy->port() : context.login.port, large,
                                  folder.filePath(QStringLiteral("large.bin")), kLargestDownload);
        QFile::remove(folder.filePath(QStringLiteral("large.bin")));
        std::printf("download %s, 100 ms round trip, round %d: %s s\n", qPrintable(bench::mebibytes(kLargestDownload)),
                    round + 1, own ? qPrintable(QString::number(*own, 'f', 2)) : "failed");
        seconds.append(own.value_or(99));
    }
    const double median = bench::median(seconds);
    rows.append({QStringLiteral("download %1, 100 ms round trip (s, with connect)").arg(bench::mebibytes(kLargestDownload)),
                 QString::number(median, 'f', 2), QStringLiteral("10 s (one attempt)"), median > 0 ? 10 / median : 0,
                 QStringLiteral("< 10 s"), median < 10});
    return rows;
}
