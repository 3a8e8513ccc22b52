#pragma once

#include "bench_files.h"
#include "bench_report.h"
#include "openssh_sftp.h"

#include "app/config/config.h"

class SecureStore;

// What every benchmark gets: the server to reach, the store for host keys and the folder for its files.
struct BenchContext
{
    bench::SftpLogin login; // the OpenSSH server on 127.0.0.1
    SecureStore &store;
    BenchFiles &files;
    int rounds = 5; // medians of five keep one disturbed round from deciding a figure

    // The service's settings for the same server, reached on `port` (a proxy's, say). No start folder, so that
    // startPath() costs one request and thereby connects.
    FilesConfig configOn(quint16 port) const;
    bench::SftpLogin loginOn(quint16 port) const;
};

// Each benchmark prints its rounds as it goes and returns the rows of the summary table.
QList<bench::ReportRow> benchmarkWholeFileRead(BenchContext &context, qint64 fileSize);
QList<bench::ReportRow> benchmarkDownload(BenchContext &context, qint64 fileSize);
// 100 MiB read and downloaded at 0, 20, 50 and 100 ms round trip, and 200 MiB downloaded at 100 ms.
QList<bench::ReportRow> benchmarkReadAtLatency(BenchContext &context);
QList<bench::ReportRow> benchmarkListing(BenchContext &context, int entries, int delayMilliseconds);
QList<bench::ReportRow> benchmarkListingUnderLoad(BenchContext &context, int entries, int delayMilliseconds);
QList<bench::ReportRow> benchmarkWalk(BenchContext &context, int delayMilliseconds);
QList<bench::ReportRow> benchmarkLinks(BenchContext &context);
// 40 and 200 MiB downloads at 10, 24 and 100 Mbit/s, 20 ms round trip, and one at 2 Mbit/s probed throughout.
QList<bench::ReportRow> benchmarkSlowLinks(BenchContext &context);
// 100 MiB read from the asyncssh server (another SSH implementation, the same sftp-server) on loopback.
QList<bench::ReportRow> benchmarkOtherServer(BenchContext &context);
