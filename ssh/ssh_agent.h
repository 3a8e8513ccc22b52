#pragma once

#include <QString>

#include <memory>
#include <optional>

struct ssh_session_struct;

// The user's SSH agent, which holds keys and signs the login with them; the keys never reach this app.
class SshAgent
{
public:
    virtual ~SshAgent() = default;

    // Why the agent cannot be used now (in Spanish, for the user), or nothing when it answers.
    virtual std::optional<QString> unreachableReason() const = 0;
    // One non-blocking step of the login with the agent's keys, one key after another: libssh's SSH_AUTH_* result,
    // SSH_AUTH_AGAIN until the server has answered.
    virtual int authenticate(ssh_session_struct *session) = 0;
};

// The agent the environment names: SSH_AUTH_SOCK's socket on Unix. On Windows libssh 0.10 has no agent client
// (its ssh_userauth_agent is not built there), and Windows agents listen on a named pipe (OpenSSH's) or behind a
// window (Pageant): that agent says it cannot be reached until one of those is spoken here.
std::unique_ptr<SshAgent> environmentAgent();
