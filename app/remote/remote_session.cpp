#include "app/remote/remote_session.h"

#include "channel/link_failures.h"
#include "ssh/network_thread.h"
#include "sftp/sftp_client.h"

QCoro::Task<std::shared_ptr<RemoteSession>> RemoteSession::open(SshEndpoint endpoint, HostKeyCheck check)
{
    // The last owner may let go on any thread, but the session's objects belong to the network thread.
    std::shared_ptr<RemoteSession> session(new RemoteSession, NetworkThreadDeleter());
    session->m_connection = co_await SshConnection::connect(std::move(endpoint), std::move(check));
    ByteChannel *channel = co_await session->m_connection->openSftpChannel();
    session->m_sftp = std::make_unique<SftpClient>(channel);
    co_await session->m_connection->withinHandshakeLimit(session->m_sftp->initialize(), LinkFailure::VersionTimedOut);
    co_return session;
}

RemoteSession::~RemoteSession()
{
    close();
    m_sftp.reset(); // before the connection that owns its channel
}

void RemoteSession::probe()
{
    if (m_connection)
        m_connection->probe();
}

void RemoteSession::close()
{
    if (m_sftp && m_sftp->isOpen())
        m_sftp->shutdown(linkFailureText(LinkFailure::ConnectionClosed));
    if (m_connection && m_connection->isOpen())
        m_connection->close();
}
