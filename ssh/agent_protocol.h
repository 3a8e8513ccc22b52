#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The SSH agent protocol (draft-miller-ssh-agent): every message goes as a uint32 length and that many bytes, the
// first of which is the message's type. Messages here are without their length unless a name says framed.
namespace agentprotocol {

enum MessageType : quint8 {
    Failure = 5,
    RequestIdentities = 11,
    IdentitiesAnswer = 12,
    SignRequest = 13,
    SignResponse = 14,
};

// The longest message taken from an agent: libssh's own bound for an agent's answer.
constexpr quint32 largestMessage = 256 * 1024;

// One key the agent holds: its public key blob and the agent's comment on it.
struct AgentKey
{
    QByteArray blob;
    QByteArray comment;
};

QByteArray framed(const QByteArray &message);

// Splits whole framed messages off the front of a byte stream as they arrive.
class MessageReader
{
public:
    void append(const QByteArray &bytes) { m_pending.append(bytes); }
    // The next whole message; nothing while it has not all arrived.
    std::optional<QByteArray> next();
    // The stream announced a message longer than largestMessage: nothing more can be read from it.
    bool overlong() const;

private:
    QByteArray m_pending;
};

QByteArray requestIdentities();
QByteArray identitiesAnswer(const QList<AgentKey> &keys);
QByteArray failure();
// The keys of an identities answer; an empty list for a failure answer (what some agents say when locked);
// nothing when the answer is malformed.
std::optional<QList<AgentKey>> keysOf(const QByteArray &answer);
// The key blob a sign request names; nothing when the message is not a well-formed sign request.
std::optional<QByteArray> keyToSign(const QByteArray &request);
bool isFailure(const QByteArray &answer);
// A sign response that carries a signature.
bool isSignature(const QByteArray &answer);

} // namespace agentprotocol
