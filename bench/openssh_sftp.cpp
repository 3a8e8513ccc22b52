/*
 * Runs one batch of commands through the command-line sftp client and measures how long the whole
 * process takes. The commands go into a temporary file, an argument list is built around its name,
 * and the process is started with the password and waited for up to a limit. A failure on the way
 * gives an empty result instead of a time.
 */
#include "openssh_sftp.h"

#include "test_servers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <cstdio>

namespace bench {

namespace {

// The extra options come first because OpenSSH keeps the first value it gets for an option, so a
// caller can override the ones below.
QStringList sftpArguments(const SftpLogin &login, const QString &batchFile, const QStringList &extraOptions)
{
    // -b turns BatchMode on, which would stop sshpass from typing the password.
    return extraOptions
        + QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
                      QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                      QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
                      QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                      QStringLiteral("-P"), QString::number(login.port),
                      QStringLiteral("-b"), batchFile,
                      login.username + u'@' + login.host};
}

} // namespace

std::optional<double> timeSftpBatch(const SftpLogin &login, const QString &commands, int limitSeconds,
                                    const QStringList &extraOptions)
{
    QTemporaryFile batch;
    // The client opens the file by name, so the text must be flushed to disk before it starts.
    if (!batch.open() || batch.write(commands.toUtf8() + '\n') < 0 || !batch.flush())
        return std::nullopt;
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    startWithPassword(client, login.password, QStringLiteral("sftp"),
                      sftpArguments(login, batch.fileName(), extraOptions));
    if (!client.waitForFinished(limitSeconds * 1000)) {
        client.kill();
        client.waitForFinished(5000);
        std::fprintf(stderr, "sftp did not finish within %d s\n", limitSeconds);
        return std::nullopt;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    // In batch mode sftp exits with an error when a transfer or listing fails, so a failed command
    // is not reported as a fast one.
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        std::fprintf(stderr, "sftp failed with exit code %d\n", client.exitCode());
        return std::nullopt;
    }
    return seconds;
}

} // namespace bench
