// Reads one large file through the bare SFTP channel of SshConnection (raw SFTP requests, no SftpClient and no
// service) and through OpenSSH's own sftp client, from the same sshd on 127.0.0.1, for two request plans, and
// prints both rates and their ratio: it tells the transport's share from the service's when a read is slow.
// Run as root (the server is sshd). Both rates include connecting.
//
//     ssh_throughput [MiB]      (200 when not given)
#include "channel_reader.h"
#include "sftp_transfers_by_hand.h"
#include "ssh_connection.h"
#include "task_runner.h"
#include "test_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QCoro::Task<qint64> readThroughChannel(SshEndpoint endpoint, QByteArray path, SftpByHand::TransferPlan plan)
{
    using namespace SftpByHand;
    const HostKeyCheck accept = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    std::unique_ptr<SshConnection> connection = co_await SshConnection::connect(endpoint, accept);
    ByteChannel *channel = co_await connection->openSftpChannel();
    ChannelReader reader(channel);
    channel->write(init());
    co_await reader.next();
    const QByteArray handle = co_await openRemote(channel, reader, path, ReadFlag);
    const qint64 received = co_await download(channel, reader, handle, plan, nullptr);
    co_return received;
}

double megabytesPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? bytes / 1e6 / (nanoseconds / 1e9) : 0;
}

double ownRate(const TestSshServer &server, const QString &path, SftpByHand::TransferPlan plan)
{
    QElapsedTimer clock;
    clock.start();
    const SshEndpoint endpoint{server.host(), server.port(), server.username(), server.password()};
    const auto outcome = runTask(readThroughChannel(endpoint, path.toUtf8(), plan), std::chrono::minutes(5));
    const qint64 elapsed = clock.nsecsElapsed();
    if (!outcome->value || *outcome->value != plan.size)
        return 0;
    return megabytesPerSecond(plan.size, elapsed);
}

double openSshRate(const TestSshServer &server, const QString &path, SftpByHand::TransferPlan plan)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    // -b turns BatchMode on, which would stop sshpass from typing the password.
    const QStringList arguments{
        "-p", server.password(), "sftp", "-q", "-o", "BatchMode=no", "-o", "StrictHostKeyChecking=no",
        "-o", "UserKnownHostsFile=/dev/null", "-B", QString::number(plan.requestSize),
        "-R", QString::number(plan.inFlight), "-P", QString::number(server.port()), "-b", "-",
        server.username() + "@" + server.host()};
    client.start(QStringLiteral("sshpass"), arguments);
    client.write(("get " + path + " /dev/null\n").toUtf8());
    client.closeWriteChannel();
    if (!client.waitForFinished(300000) || client.exitCode() != 0)
        return 0;
    return megabytesPerSecond(plan.size, clock.nsecsElapsed());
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
