#include "ssh/prepared_agent_socket.h"

#include "channel/link_failures.h"
#include "ssh/ssh_error.h"

#include <libssh/libssh.h>

#include <cerrno>
#include <utility>

namespace {

SshError unusable(LinkFailure failure, const QStringList &details = {})
{
    return SshError(SshError::Kind::AgentUnavailable, linkFailureText(failure, details));
}

} // namespace

#ifndef _WIN32

PreparedAgentSocket::PreparedAgentSocket(ssh_session_struct *session, const QList<QByteArray> &answers)
    : m_session(session)
{
    if (!NativeSocket::makeLocalPair(m_ours, m_libssh))
        throw unusable(LinkFailure::AgentSocketFailed, {NativeSocket::errorText(errno)});
    NativeSocket::setNonBlocking(m_ours);
    QByteArray prepared;
    for (const QByteArray &answer : answers)
        prepared += agentprotocol::framed(answer);
    const bool ready = NativeSocket::sendAllNow(m_ours, prepared) && NativeSocket::shutdownWrite(m_ours);
    if (!ready || ssh_set_agent_socket(m_session, static_cast<socket_t>(m_libssh)) != SSH_OK) {
        const int error = errno;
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

#else

// libssh 0.10 has no agent client on Windows (neither ssh_set_agent_socket nor ssh_userauth_agent is built there).
PreparedAgentSocket::PreparedAgentSocket(ssh_session_struct *session, const QList<QByteArray> &)
    : m_session(session)
{
    throw unusable(LinkFailure::AgentNotOnThisSystem);
}

int PreparedAgentSocket::offerKeys()
{
    return SSH_AUTH_DENIED;
}

void PreparedAgentSocket::release() {}

#endif

PreparedAgentSocket::~PreparedAgentSocket()
{
    NativeSocket::close(m_ours);
}

QList<QByteArray> PreparedAgentSocket::questions()
{
    m_asked.append(NativeSocket::receiveAvailable(m_ours));
    QList<QByteArray> asked;
    while (std::optional<QByteArray> question = m_asked.next())
        asked.append(*std::move(question));
    return asked;
}
