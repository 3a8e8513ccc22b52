#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// OpenSSH's own sftp client as the peer to compare with, run once per measurement through sshpass.
namespace bench {

struct SftpLogin
{
    QString host;
    quint16 port = 0;
    QString username;
    QString password;
};

// Runs the batch commands (one a line) in a new sftp session and gives the wall time in seconds, connecting and
// logging in included; nothing when the client failed or took longer than `limitSeconds`. `extraOptions` go to
// sftp before the usual ones.
std::optional<double> timeSftpBatch(const SftpLogin &login, const QString &commands, int limitSeconds = 120,
                                    const QStringList &extraOptions = {});

} // namespace bench
