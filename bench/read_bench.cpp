// Whole-file read: the service's readBytes() against OpenSSH's sftp "get" of the same file from the same sshd,
// and the read's peak memory against the file size.
#include "benchmarks.h"

#include "bench_measure.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// One round of our client, with connecting and reading timed apart. A round that leaves complete
// false is not counted.
struct OwnRead
{
    double connectSeconds = 0;
    double readSeconds = 0;
    qint64 peakGrowth = 0; // peak resident size during the read minus the resident size before it
    qint64 pageFaults = 0;
    bool complete = false;
};

QCoro::Task<OwnRead> timeOwnRead(SftpBrowserService *service, QString path, qint64 expectedSize)
{
    OwnRead result;
    QElapsedTimer clock;
    clock.start();
    // Asking for the start path forces the connection and login, so that the read below is timed
    // on an open connection.
    co_await service->startPath();
    result.connectSeconds = clock.nsecsElapsed() / 1e9;

    // The peak has to be reset before the read, or an earlier and larger peak of the process would
    // show up as this read's growth.
    bench::resetPeakResident();
    const qint64 before = bench::residentBytes().value_or(0);
    const qint64 faultsBefore = bench::minorPageFaults();
    clock.restart();
    QByteArray bytes = co_await service->readBytes(path, expectedSize);
    result.readSeconds = clock.nsecsElapsed() / 1e9;
    result.peakGrowth = bench::peakResidentBytes().value_or(0) - before;
    result.pageFaults = bench::minorPageFaults() - faultsBefore;
    result.complete = bytes.size() == expectedSize;
    co_await service->close();
    co_return result;
}

OwnRead ownRound(BenchContext &context, const QString &path, qint64 size)
{
    // A service per round, so that connecting is measured again each time.
    SftpBrowserService service(context.configOn(context.login.port), context.store);
    return testing::await(timeOwnRead(&service, path, size));
}

} // namespace

QList<bench::ReportRow> benchmarkWholeFileRead(BenchContext &context, qint64 fileSize)
{
    std::printf("== whole-file read of %s\n", qPrintable(bench::mebibytes(fileSize)));
    const QString path = context.files.makeFile(QStringLiteral("whole-read.bin"), fileSize);
    const QString sftpGet = QStringLiteral("get \"%1\" /dev/null").arg(path);
    QList<double> ownTotal, ownRead, peer, growth;
    // One untimed round each first: the first large read of a process (and the system's first huge pages for
    // it) costs more than any later one, and a browser that runs for hours reads many files.
    ownRound(context, path, fileSize);
    // Warms up the sftp side as well; its time is dropped.
    bench::timeSftpBatch(context.login, sftpGet);
    for (int round = 0; round < context.rounds; ++round) {
        const OwnRead own = ownRound(context, path, fileSize);
        const auto sftp = bench::timeSftpBatch(context.login, sftpGet);
        if (!own.complete || !sftp) {
            std::printf("round %d failed (ours complete: %d, sftp ran: %d)\n", round + 1, own.complete, bool(sftp));
            continue;
        }
        // sftp's time includes connecting, so only this sum is comparable with it. The read alone
        // is kept for the printed rate without connecting.
        ownTotal.append(own.connectSeconds + own.readSeconds);
        ownRead.append(own.readSeconds);
        peer.append(*sftp);
        growth.append(double(own.peakGrowth));
        std::printf("round %d: ours %.3f s (connect %.3f + read %.3f), peak +%s, %lld page faults; sftp %.3f s\n",
                    round + 1, own.connectSeconds + own.readSeconds, own.connectSeconds, own.readSeconds,
                    qPrintable(bench::mebibytes(own.peakGrowth)), static_cast<long long>(own.pageFaults), *sftp);
    }
    const double ownRate = bench::megabytesPerSecond(fileSize, bench::median(ownTotal));
    const double readOnlyRate = bench::megabytesPerSecond(fileSize, bench::median(ownRead));
    const double peerRate = bench::megabytesPerSecond(fileSize, bench::median(peer));
    const double peakGrowth = bench::median(growth);
    // Allows a tenth more than the file size plus 30 MiB: for a 200 MiB file the process may grow
    // by 250 MiB.
    const double memoryGoal = 1.1 * double(fileSize) + 30.0 * 1048576;
    std::printf("median: ours %.0f MB/s (%.0f MB/s without connecting), sftp %.0f MB/s; peak growth %s\n", ownRate,
                readOnlyRate, peerRate, qPrintable(bench::mebibytes(qint64(peakGrowth))));

    // These are rates, not times, so ours goes on top: 300 MB/s against 200 MB/s gives 1.5.
    const double rateRatio = peerRate > 0 ? ownRate / peerRate : 0;
    // Shown in the table but not judged, as the verdict compares the growth itself with
    // memoryGoal. For a 200 MiB file a growth of 230 MiB shows 1.15 and passes.
    const double memoryRatio = peakGrowth / double(fileSize);
    // Both rows also need at least one successful round, so a run in which nothing worked cannot
    // pass on the medians of empty lists.
    return {
        {QStringLiteral("read %1 (MB/s, with connect)").arg(bench::mebibytes(fileSize)),
         QString::number(ownRate, 'f', 0), QString::number(peerRate, 'f', 0) + QStringLiteral(" (sftp)"), rateRatio,
         QStringLiteral(">= 1.0x"), !ownTotal.isEmpty() && rateRatio >= 1.0},
        {QStringLiteral("read peak memory / file size"), bench::mebibytes(qint64(peakGrowth)),
         bench::mebibytes(fileSize) + QStringLiteral(" (file)"), memoryRatio,
         QStringLiteral("<= ") + bench::mebibytes(qint64(memoryGoal)),
         !growth.isEmpty() && peakGrowth <= memoryGoal},
    };
}
