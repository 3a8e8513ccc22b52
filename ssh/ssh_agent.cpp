#include "ssh/ssh_agent.h"

#include "channel/link_failures.h"
#include "ssh/agent_conversation.h"
#include "ssh/ssh_error.h"

#include <QProcessEnvironment>

#include <chrono>

namespace {

SshError unusable(LinkFailure failure)
{
    return SshError(SshError::Kind::AgentUnavailable, linkFailureText(failure));
}

// A local agent lists its keys in milliseconds, without asking anyone; five seconds leave room for a machine under
// load. Past them the agent is taken as wedged, and the login goes on without it.
constexpr std::chrono::seconds listingLimit{5};
// A signature may wait for a person: an agent that asks to confirm each use of a key (ssh-add -c), or a token
// that wants its PIN. Twenty seconds leave time for that, and the server's answers still fit into the login's own
// limit (30 s unless the endpoint says otherwise).
constexpr std::chrono::seconds signingLimit{20};

// Where the user's agent listens: SSH_AUTH_SOCK, as every OpenSSH client reads it. On Windows, where that is
// rarely set, OpenSSH's agent service listens on its named pipe.
QString agentSocketPath()
{
    const QString named = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SSH_AUTH_SOCK"));
#ifdef Q_OS_WIN
    if (named.isEmpty())
        return QStringLiteral(R"(\\.\pipe\openssh-ssh-agent)");
#endif
    return named;
}

class SocketAgent final : public SshAgent
{
public:
    SocketAgent()
        : m_path(agentSocketPath()),
          m_conversation(m_path)
    {
    }

    QCoro::Task<QList<agentprotocol::AgentKey>> keys() override
    {
        if (m_path.isEmpty())
            throw unusable(LinkFailure::AgentNotRunning);
        const QByteArray answer = co_await m_conversation.ask(agentprotocol::requestIdentities(), listingLimit);
        std::optional<QList<agentprotocol::AgentKey>> keys = agentprotocol::keysOf(answer);
        if (!keys)
            throw unusable(LinkFailure::AgentGarbled);
        co_return *std::move(keys);
    }

    QCoro::Task<QByteArray> sign(QByteArray request) override
    {
        const QByteArray answer = co_await m_conversation.ask(std::move(request), signingLimit);
        if (agentprotocol::isFailure(answer))
            throw unusable(LinkFailure::AgentRefusedToSign);
        if (!agentprotocol::isSignature(answer))
            throw unusable(LinkFailure::AgentGarbled);
        co_return answer;
    }

    void abandon(const QString &reason) override { m_conversation.abandon(reason); }

private:
    QString m_path;
    AgentConversation m_conversation;
};

} // namespace

std::unique_ptr<SshAgent> environmentAgent()
{
    return std::make_unique<SocketAgent>();
}
