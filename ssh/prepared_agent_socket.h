#pragma once

#include "ssh/agent_protocol.h"
#include "ssh/native_socket.h"

#include <QByteArray>
#include <QList>

struct ssh_session_struct;

// What libssh takes for the user's agent during one step of the login: one end of a socket pair whose other end
// already holds every answer libssh is to read, and after them the end of the stream. libssh reads an agent's
// answers on the network thread with a wait that has no limit; here each foreseen answer is there at once, and a
// question beyond them meets the end of the stream and fails at once.
class PreparedAgentSocket
{
public:
    // Hands libssh its end. Throws SshError (AgentUnavailable) when no pair can be made here or the answers do not
    // fit into it.
    PreparedAgentSocket(ssh_session_struct *session, const QList<QByteArray> &answers);
    // libssh's end stays with the session unless released: libssh closes it when the session is freed, so that a
    // step ended by the connection's end leaves nothing behind (on Windows, where libssh does not, this closes it).
    ~PreparedAgentSocket();
    PreparedAgentSocket(const PreparedAgentSocket &) = delete;
    PreparedAgentSocket &operator=(const PreparedAgentSocket &) = delete;

    // One non-blocking call of libssh's login with the agent's keys: libssh's SSH_AUTH_* result.
    int offerKeys();
    // The questions libssh has asked since the last call, each once.
    QList<QByteArray> questions();
    // Takes libssh's end back from the session and closes it.
    void release();

private:
    ssh_session_struct *m_session;
    NativeSocket::Descriptor m_ours = NativeSocket::invalidDescriptor;
    NativeSocket::Descriptor m_libssh = NativeSocket::invalidDescriptor;
    agentprotocol::MessageReader m_asked;
};
