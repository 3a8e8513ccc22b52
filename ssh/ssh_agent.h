#pragma once

#include "ssh/agent_protocol.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

// The user's SSH agent, which holds keys and signs the login with them; the keys never reach this app. Every
// question is answered within a limit on the calling thread's event loop, or the agent counts as unusable.
class SshAgent
{
public:
    virtual ~SshAgent() = default;

    // The keys the agent offers. Throws SshError: AgentUnavailable with why the agent cannot be used (in Spanish,
    // for the user), or Other after abandon().
    virtual QCoro::Task<QList<agentprotocol::AgentKey>> keys() = 0;
    // The agent's sign response to a sign request (agent messages, without their length). Throws SshError as keys()
    // does; an agent that refuses to sign is one that cannot be used.
    virtual QCoro::Task<QByteArray> sign(QByteArray request) = 0;
    // Ends the question under way at once, and fails every later one, with reason: the connection has ended.
    virtual void abandon(const QString &reason) = 0;
};

// The agent the environment names: SSH_AUTH_SOCK's socket on Unix. On Windows libssh 0.10 has no agent client
// (its ssh_userauth_agent is not built there), and Windows agents listen on a named pipe (OpenSSH's) or behind a
// window (Pageant): that agent says it cannot be reached until one of those is spoken here.
std::unique_ptr<SshAgent> environmentAgent();
