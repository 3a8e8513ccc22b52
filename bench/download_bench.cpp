// Download: a file read whole through the service and written where the user chose (what the browser does once
// the save dialog has answered), against OpenSSH's sftp "get" of the same file into a file of the same folder.
#include "benchmarks.h"

#include "bench_measure.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "native/file_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Seconds from asking for the file to its last byte saved, on a connection already open; nothing on failure.
QCoro::Task<std::optional<double>> timeOwnDownload(SftpBrowserService *service, QString path, QString target,
                                                   qint64 size)
{
    // Awaited before the clock starts, so that connecting is not part of our time.
    co_await service->startPath();
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes = co_await service->readBytes(path, size);
    co_await writeWholeFile(target, std::move(bytes));
    // Taken before close(), so that ending the session is not counted, but after the write has
    // been awaited.
    const double seconds = clock.nsecsElapsed() / 1e9;
    co_await service->close();
    co_return seconds;
}

// Each round gets a service of its own. An exception from any step is printed and becomes an empty
// result, so one bad round does not end the benchmark.
std::optional<double> ownRound(BenchContext &context, const QString &path, const QString &target, qint64 size)
{
    SftpBrowserService service(context.configOn(context.login.port), context.store);
    try {
        return testing::await(timeOwnDownload(&service, path, target, size));
    } catch (const std::exception &error) {
        std::printf("our download failed: %s\n", error.what());
        return std::nullopt;
    }
}

// Compares the size only, not the contents; a missing file has size 0 and so fails for any larger
// size. Removing the file keeps a later round from passing on what this one left behind.
bool savedWhole(const QString &target, qint64 size)
{
    const bool whole = QFileInfo(target).size() == size;
    QFile::remove(target);
    return whole;
}

} // namespace

QList<bench::ReportRow> benchmarkDownload(BenchContext &context, qint64 fileSize)
{
    std::printf("== download of %s to a file\n", qPrintable(bench::mebibytes(fileSize)));
    const QString path = context.files.makeFile(QStringLiteral("download.bin"), fileSize);
    QTemporaryDir saveFolder;
    const QString ownTarget = saveFolder.filePath(QStringLiteral("ours.bin"));
    const QString peerTarget = saveFolder.filePath(QStringLiteral("sftp.bin"));
    const QString sftpGet = QStringLiteral("get \"%1\" \"%2\"").arg(path, peerTarget);
    QList<double> own, peer;
    for (int round = 0; round < context.rounds; ++round) {
        const std::optional<double> ours = ownRound(context, path, ownTarget, fileSize);
        const bool oursWhole = savedWhole(ownTarget, fileSize);
        const std::optional<double> sftp = bench::timeSftpBatch(context.login, sftpGet);
        const bool sftpWhole = savedWhole(peerTarget, fileSize);
        // A failure on either side drops the round for both, so the two medians cover the same
        // rounds.
        if (!ours || !oursWhole || !sftp || !sftpWhole) {
            std::printf("round %d failed\n", round + 1);
            continue;
        }
        own.append(*ours);
        peer.append(*sftp);
        std::printf("round %d: ours %.3f s, sftp %.3f s (with its connect)\n", round + 1, *ours, *sftp);
    }
    const double ownRate = bench::megabytesPerSecond(fileSize, bench::median(own));
    const double peerRate = bench::megabytesPerSecond(fileSize, bench::median(peer));
    std::printf("median: ours %.0f MB/s, sftp %.0f MB/s\n", ownRate, peerRate);
    // Above 1 means ours is faster: 300 against 250 MB/s gives 1.2. A peer rate of 0 gives ratio
    // 0, and the row then fails instead of dividing by zero.
    const double ratio = peerRate > 0 ? ownRate / peerRate : 0;
    // The row passes only if at least one round succeeded on both sides.
    return {{QStringLiteral("download %1 to a file (MB/s)").arg(bench::mebibytes(fileSize)),
             QString::number(ownRate, 'f', 0), QString::number(peerRate, 'f', 0) + QStringLiteral(" (sftp get)"),
             ratio, QStringLiteral(">= 1.0x"), !own.isEmpty() && ratio >= 1.0}};
}
