#pragma once

#include "async/wake_list.h"
#include "ssh/agent_protocol.h"
#include "ssh/ssh_error.h"

#include <QCoroTask>
#include <QLocalSocket>
#include <QString>

#include <chrono>
#include <optional>

// Questions to an SSH agent over its local socket, driven by the calling thread's event loop: the thread never
// waits on the agent, and each question has a limit, past which the agent counts as not answering (one waiting for
// a person's confirmation or PIN, or wedged). The socket is opened with the first question.
class AgentConversation
{
public:
    explicit AgentConversation(QString socketPath);
    ~AgentConversation();
    AgentConversation(const AgentConversation &) = delete;
    AgentConversation &operator=(const AgentConversation &) = delete;

    // The agent's answer to one message. Throws SshError: AgentUnavailable with why the agent cannot be used, or
    // Other with the reason abandon() was given.
    QCoro::Task<QByteArray> ask(QByteArray message, std::chrono::milliseconds limit);
    // Ends the question under way, and fails every later one, with reason.
    void abandon(const QString &reason);

private:
    void onError(QLocalSocket::LocalSocketError error);
    QString systemText() const;

    QString m_path;
    agentprotocol::MessageReader m_answers;
    std::optional<SshError> m_failure;
    std::optional<QString> m_abandoned;
    WakeList m_wake;
    QLocalSocket m_socket;
};
