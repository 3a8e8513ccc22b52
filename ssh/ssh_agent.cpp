#include "ssh/ssh_agent.h"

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
            return QStringLiteral("no hay ningún agente en marcha (SSH_AUTH_SOCK está vacío)");
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(agentAnswerMs))
            return QStringLiteral("el agente no responde (") + probe.errorString() + u')';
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
        return QStringLiteral("esta versión aún no habla con los agentes de Windows");
    }

    int authenticate(ssh_session_struct *) override { return SSH_AUTH_DENIED; }
};

#endif

} // namespace

std::unique_ptr<SshAgent> environmentAgent()
{
    return std::make_unique<SocketAgent>();
}
