#include "ssh/ssh_agent.h"

#include "channel/link_failures.h"

#include <QLocalSocket>
#include <QProcessEnvironment>

#include <libssh/libssh.h>

namespace {

#ifndef Q_OS_WIN

// How long a local agent may take to accept the connection that shows it is there.
constexpr int agentAnswerMs = 2000;

class SocketAgent final : public SshAgent
{
public:
    std::optional<QString> unreachableReason() const override
    {
        const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SSH_AUTH_SOCK"));
        if (path.isEmpty())
            return linkFailureText(LinkFailure::AgentNotRunning);
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(agentAnswerMs))
            return linkFailureText(LinkFailure::AgentNotAnswering, {probe.errorString()});
        probe.abort();
        return std::nullopt;
    }

    int authenticate(ssh_session_struct *session) override { return ssh_userauth_agent(session, nullptr); }
};

#else

class SocketAgent final : public SshAgent
{
public:
    std::optional<QString> unreachableReason() const override
    {
        return linkFailureText(LinkFailure::AgentNotOnThisSystem);
    }

    int authenticate(ssh_session_struct *) override { return SSH_AUTH_DENIED; }
};

#endif

} // namespace

std::unique_ptr<SshAgent> environmentAgent()
{
    return std::make_unique<SocketAgent>();
}
