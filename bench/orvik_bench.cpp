// Times the SFTP service against OpenSSH's own sftp client on a throwaway sshd on 127.0.0.1, and prints a
// summary table of ratios. Run through bench/run.sh (it needs root for sshd and a keyring session).
//
//     orvik_bench [read] [download] [latency] [listing] [load] [walk] [links] [slow] [servers]   (all but
//     download, latency, links, slow and servers when none is named)
#include "benchmarks.h"

#include "securestore/keychain_store.h"
#include "app/remote/sftp_browser_service.h"
#include "test_servers.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>
#include <exception>
#include <functional>

namespace {

constexpr qint64 readFileSize = 200LL << 20;
constexpr int wideFolderEntries = 20000;
constexpr int proxyDelayMilliseconds = 10;

// A failing benchmark costs only its own rows.
QList<bench::ReportRow> guarded(const char *name, const std::function<QList<bench::ReportRow>()> &benchmark)
{
    try {
        return benchmark();
    } catch (const SftpConnectionException &error) {
        std::printf("%s failed: %s\n", name, qPrintable(error.message));
    } catch (const std::exception &error) {
        std::printf("%s failed: %s\n", name, error.what());
    }
    return {};
}

} // namespace

FilesConfig BenchContext::configOn(quint16 port) const
{
    return FilesConfig(login.host, port, login.username, login.password, QString());
}

bench::SftpLogin BenchContext::loginOn(quint16 port) const
{
    bench::SftpLogin other = login;
    other.port = port;
    return other;
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows up even when piped
    QStringList chosen = application.arguments().mid(1);
    if (chosen.isEmpty())
        chosen = {QStringLiteral("read"), QStringLiteral("listing"), QStringLiteral("load"), QStringLiteral("walk")};

    TestSshServer server;
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::OpenSsh;
    if (!server.start(options)) {
        std::fprintf(stderr, "the OpenSSH server did not start: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    BenchFiles files;
    KeychainStore store(QStringLiteral("Orvik Files bench ") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    BenchContext context{{server.host(), server.port(), server.username(), server.password()}, store, files};

    QList<bench::ReportRow> rows;
    if (chosen.contains(QStringLiteral("read")))
        rows += guarded("read", [&] { return benchmarkWholeFileRead(context, readFileSize); });
    if (chosen.contains(QStringLiteral("download")))
        rows += guarded("download", [&] { return benchmarkDownload(context, readFileSize); });
    if (chosen.contains(QStringLiteral("latency")))
        rows += guarded("latency", [&] { return benchmarkReadAtLatency(context); });
    if (chosen.contains(QStringLiteral("listing")))
        rows += guarded("listing",
                        [&] { return benchmarkListing(context, wideFolderEntries, proxyDelayMilliseconds); });
    if (chosen.contains(QStringLiteral("load")))
        rows += guarded("load", [&] { return benchmarkListingUnderLoad(context, wideFolderEntries, proxyDelayMilliseconds); });
    if (chosen.contains(QStringLiteral("walk")))
        rows += guarded("walk", [&] { return benchmarkWalk(context, proxyDelayMilliseconds); });
    if (chosen.contains(QStringLiteral("links")))
        rows += guarded("links", [&] { return benchmarkLinks(context); });
    if (chosen.contains(QStringLiteral("slow")))
        rows += guarded("slow", [&] { return benchmarkSlowLinks(context); });
    if (chosen.contains(QStringLiteral("servers")))
        rows += guarded("servers", [&] { return benchmarkOtherServer(context); });
    bench::printTable(rows);
    return 0;
}
