#include "app/remote/remote_session.h"

#include "channel/link_failures.h"
#include "ssh/network_thread.h"
#include "sftp/sftp_client.h"

namespace {

// The last owner may let go on any thread, but the session's objects belong to the network thread. Once that
// thread has stopped for good (the application is going away), its connections are closed and the session is
// deleted where it is let go.
void destroyOnNetworkThread(RemoteSession *session)
{
    if (NetworkThread::isCurrentThread()) {
        delete session;
        return;
    }
    // Owned by the queued call, so that it goes even when the thread stops before the call runs.
    auto owned = std::make_shared<std::unique_ptr<RemoteSession>>(session);
    if (!NetworkThread::post([owned] { owned->reset(); }))
        owned->reset();
}

} // namespace

QCoro::Task<std::shared_ptr<RemoteSession>> RemoteSession::open(SshEndpoint endpoint, HostKeyCheck check)
{
    std::shared_ptr<RemoteSession> session(new RemoteSession, destroyOnNetworkThread);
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
