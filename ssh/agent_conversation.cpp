#include "ssh/agent_conversation.h"

#include "channel/link_failures.h"

#include <QTimer>

namespace {

SshError unusable(LinkFailure failure, const QStringList &details = {})
{
    return SshError(SshError::Kind::AgentUnavailable, linkFailureText(failure, details));
}

QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(std::chrono::duration<double>(limit).count());
}

} // namespace

AgentConversation::AgentConversation(QString socketPath) : m_path(std::move(socketPath))
{
    QObject::connect(&m_socket, &QLocalSocket::connected, [this] { m_wake.wakeAll(); });
    QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] {
        m_answers.append(m_socket.readAll());
        m_wake.wakeAll();
    });
    QObject::connect(&m_socket, &QLocalSocket::errorOccurred, [this](QLocalSocket::LocalSocketError error) {
        onError(error);
    });
    QObject::connect(&m_socket, &QLocalSocket::disconnected, [this] { onError(QLocalSocket::PeerClosedError); });
}

AgentConversation::~AgentConversation()
{
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
}

QCoro::Task<QByteArray> AgentConversation::ask(QByteArray message, std::chrono::milliseconds limit)
{
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this, &timedOut] {
        timedOut = true;
        m_wake.wakeAll();
    });
    deadline.start(limit);
    if (m_socket.state() == QLocalSocket::UnconnectedState && !m_failure)
        m_socket.connectToServer(m_path);
    bool sent = false;
    for (;;) {
        if (m_abandoned)
            throw SshError(SshError::Kind::Other, *m_abandoned);
        if (!sent && m_socket.state() == QLocalSocket::ConnectedState) {
            m_socket.write(agentprotocol::framed(message));
            sent = true;
        }
        if (std::optional<QByteArray> answer = m_answers.next())
            co_return *std::move(answer);
        if (m_answers.overlong())
            m_failure = unusable(LinkFailure::AgentGarbled);
        // A late answer must never be taken for the answer to a later question: the conversation ends here.
        if (timedOut && !m_failure)
            m_failure = unusable(LinkFailure::AgentNotAnswering, {seconds(limit)});
        if (m_failure) {
            m_socket.abort();
            throw *m_failure;
        }
        co_await m_wake.next();
    }
}

void AgentConversation::abandon(const QString &reason)
{
    m_abandoned = reason;
    m_wake.wakeAll();
}

// A socket that is not there, or that nothing listens on any more, is an agent that has gone (its socket left
// behind when it stopped, or SSH_AUTH_SOCK inherited from a session that ended).
void AgentConversation::onError(QLocalSocket::LocalSocketError error)
{
    if (m_failure)
        return;
    if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
        m_failure = unusable(LinkFailure::AgentNotFound, {m_path});
    else if (error == QLocalSocket::PeerClosedError)
        m_failure = unusable(LinkFailure::AgentHungUp);
    else
        m_failure = unusable(LinkFailure::AgentSocketFailed, {systemText()});
    m_wake.wakeAll();
}

// Qt puts the name of its own function before the operating system's words.
QString AgentConversation::systemText() const
{
    const QString text = m_socket.errorString();
    const qsizetype colon = text.indexOf(u": ");
    return text.startsWith(u"QLocalSocket") && colon >= 0 ? text.mid(colon + 2) : text;
}
