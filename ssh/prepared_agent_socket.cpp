#include "ssh/prepared_agent_socket.h"

#include "channel/link_failures.h"
#include "ssh/ssh_error.h"

#include <libssh/libssh.h>

#include <utility>

namespace {

SshError unusable(LinkFailure failure, const QStringList &details = {})
{
    return SshError(SshError::Kind::AgentUnavailable, linkFailureText(failure, details));
}

} // namespace

PreparedAgentSocket::PreparedAgentSocket(ssh_session_struct *session, const QList<QByteArray> &answers)
    : m_session(session)
{
    if (!NativeSocket::makeLocalPair(m_ours, m_libssh))
        throw unusable(LinkFailure::AgentSocketFailed, {NativeSocket::errorText(NativeSocket::lastError())});
    NativeSocket::setNonBlocking(m_ours);
    QByteArray prepared;
    for (const QByteArray &answer : answers)
        prepared += agentprotocol::framed(answer);
    const bool ready = NativeSocket::sendAllNow(m_ours, prepared) && NativeSocket::shutdownWrite(m_ours);
    if (!ready || ssh_set_agent_socket(m_session, static_cast<socket_t>(m_libssh)) != SSH_OK) {
        const int error = NativeSocket::lastError();
        NativeSocket::close(std::exchange(m_ours, NativeSocket::invalidDescriptor));
        NativeSocket::close(std::exchange(m_libssh, NativeSocket::invalidDescriptor));
        throw unusable(LinkFailure::AgentSocketFailed, {NativeSocket::errorText(error)});
    }
}

int PreparedAgentSocket::offerKeys()
{
    return ssh_userauth_agent(m_session, nullptr);
}

void PreparedAgentSocket::release()
{
    if (m_libssh == NativeSocket::invalidDescriptor)
        return;
    ssh_set_agent_socket(m_session, SSH_INVALID_SOCKET);
    NativeSocket::close(std::exchange(m_libssh, NativeSocket::invalidDescriptor));
}

PreparedAgentSocket::~PreparedAgentSocket()
{
    NativeSocket::close(m_ours);
#ifdef _WIN32
    // libssh frees a session's agent, and closes its socket with it, on other systems only.
    NativeSocket::close(m_libssh);
#endif
}

QList<QByteArray> PreparedAgentSocket::questions()
{
    m_asked.append(NativeSocket::receiveAvailable(m_ours));
    QList<QByteArray> asked;
    while (std::optional<QByteArray> question = m_asked.next())
        asked.append(*std::move(question));
    return asked;
}
