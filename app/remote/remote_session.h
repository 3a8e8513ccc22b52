#pragma once

#include "ssh/ssh_connection.h"

#include <QCoro/QCoroTask>

#include <memory>

class SftpClient;

// One SSH connection with its SFTP client. Made, used and destroyed on the network thread only; other
// threads hold it by shared pointer and reach it through NetworkThread::start().
class RemoteSession : public std::enable_shared_from_this<RemoteSession>
{
public:
    // Connects, checks the host key, logs in and starts the SFTP subsystem. Throws SshError or SftpError.
    static QCoro::Task<std::shared_ptr<RemoteSession>> open(SshEndpoint endpoint, HostKeyCheck check);
    ~RemoteSession();

    SftpClient &sftp() const { return *m_sftp; }
    // Ends the connection; operations in flight on it fail.
    void close();
    // Checks that the link still lives (SshConnection::probe): a dead one then fails what uses it at once.
    void probe();

private:
    RemoteSession() = default;

    std::unique_ptr<SshConnection> m_connection;
    std::unique_ptr<SftpClient> m_sftp;
};
