// Reads one large file through the bare SFTP channel of SshConnection (raw SFTP requests, no SftpClient and no
// service) and through OpenSSH's own sftp client, from the same sshd on 127.0.0.1, for two request plans, and
// prints both rates and their ratio: it tells the transport's share from the service's when a read is slow.
// Run as root (the server is sshd). Both rates include connecting.
//
//     ssh_throughput [MiB]      (200 when not given)
#include "bench_measure.h"
#include "openssh_sftp.h"
#include "sftp_transfers_by_hand.h"
#include "await_task.h"
#include "test_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QCoro::Task<qint64> readThroughChannel(SshEndpoint endpoint, QByteArray path, SftpByHand::TransferPlan plan)
{
    using namespace SftpByHand;
    const OpenedFile opened = co_await openRemoteFile(endpoint, path, ReadFlag);
    ChannelReader reader(opened.channel);
    const qint64 received = co_await download(opened.channel, reader, opened.handle, plan, nullptr);
    co_return received;
}

double ownRate(const TestSshServer &server, const QString &path, SftpByHand::TransferPlan plan)
{
    QElapsedTimer clock;
    clock.start();
    const SshEndpoint endpoint{server.host(), server.port(), server.username(), server.password()};
    const auto outcome =
        testing::outcomeOf(readThroughChannel(endpoint, path.toUtf8(), plan), std::chrono::minutes(5));
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!outcome.value || *outcome.value != plan.size)
        return 0;
    return bench::megabytesPerSecond(plan.size, seconds);
}

double openSshRate(const TestSshServer &server, const QString &path, SftpByHand::TransferPlan plan)
{
    const bench::SftpLogin login{server.host(), server.port(), server.username(), server.password()};
    const QStringList requests{QStringLiteral("-B"), QString::number(plan.requestSize), QStringLiteral("-R"),
                               QString::number(plan.inFlight)};
    const auto seconds = bench::timeSftpBatch(login, QStringLiteral("get %1 /dev/null").arg(path), 300, requests);
    return seconds ? bench::megabytesPerSecond(plan.size, *seconds) : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The file size in MiB, 200 unless given.
    const qsizetype fileSize = qsizetype(argc > 1 ? QByteArray(argv[1]).toLongLong() : 200) << 20;
    TestSshServer server;
    TestSshServer::Options openSsh;
    openSsh.kind = TestSshServer::Kind::OpenSsh;
    if (!server.start(openSsh)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.lastError()));
        return 1;
    }
    QTemporaryDir folder;
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString path = folder.filePath(QStringLiteral("large.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(fileSize))
        return 1;
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther);

    for (const SftpByHand::TransferPlan plan : {SftpByHand::TransferPlan{fileSize, 32 * 1024, 64},
                                                SftpByHand::TransferPlan{fileSize, 255 * 1024, 16}}) {
        double own = 0;
        double peer = 0;
        for (int round = 0; round < 3; ++round) {
            own = std::max(own, ownRate(server, path, plan));
            peer = std::max(peer, openSshRate(server, path, plan));
        }
        std::printf("%lld MiB, %lld KiB x %d requests: SshConnection %.0f MB/s, OpenSSH sftp %.0f MB/s, ratio %.2f\n",
                    static_cast<long long>(plan.size >> 20), static_cast<long long>(plan.requestSize >> 10),
                    plan.inFlight, own, peer, peer > 0 ? own / peer : 0.0);
    }
    return 0;
}
