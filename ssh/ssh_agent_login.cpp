#include "ssh/ssh_connection.h"
#include "channel/link_failures.h"

#include "ssh/prepared_agent_socket.h"
#include "ssh/ssh_agent.h"
#include "ssh/ssh_wire.h"

#include <libssh/libssh.h>

using agentprotocol::AgentKey;

namespace {

SshError unusable(LinkFailure failure)
{
    return SshError(SshError::Kind::AgentUnavailable, linkFailureText(failure));
}

bool libsshReads(const AgentKey &key)
{
    sshwire::Reader reader(key.blob);
    const std::optional<QByteArray> typeName = reader.string();
    if (!typeName)
        return false;
    const enum ssh_keytypes_e type = ssh_key_type_from_name(typeName->constData());
    if (type == SSH_KEYTYPE_UNKNOWN)
        return false;
    ssh_key imported = nullptr;
    const bool read = ssh_pki_import_pubkey_base64(key.blob.toBase64().constData(), type, &imported) == SSH_OK;
    ssh_key_free(imported);
    return read;
}

// libssh stops at the first key it cannot read, so one of a kind it does not know (a security key's, say) would
// hide every key after it.
QList<AgentKey> keysLibsshReads(const QList<AgentKey> &keys)
{
    QList<AgentKey> readable;
    for (const AgentKey &key : keys) {
        if (libsshReads(key))
            readable.append(key);
    }
    return readable;
}

} // namespace

// libssh offers the agent's keys and builds the signed request itself, but it reads the agent's answers on this
// thread with a wait that has no limit. So libssh only ever talks to a PreparedAgentSocket, and the agent itself is
// asked here, on the event loop and under a limit. First round: libssh gets the agent's keys and a refusal to
// sign; it offers the keys until the server would take one, then asks for that key's signature, which shows what
// is to be signed. The agent signs exactly that request, and the second round offers that key alone with the
// agent's signature ready. Throws SshError (AgentUnavailable) when the agent cannot be used.
QCoro::Task<int> SshConnection::loginWithAgent(bool &keyOffered)
{
    const std::shared_ptr<SshAgent> agent = environmentAgent();
    QObject ending;
    QObject::connect(this, &SshConnection::closed, &ending, [agent](const QString &reason) { agent->abandon(reason); });
    const QList<AgentKey> offered = co_await agent->keys();
    if (offered.isEmpty())
        throw unusable(LinkFailure::AgentOfferedNoKey);
    const QList<AgentKey> keys = keysLibsshReads(offered);
    if (keys.isEmpty())
        throw unusable(LinkFailure::AgentOfferedNoUsableKey);
    throwIfClosed();
    keyOffered = true;
    const std::optional<QByteArray> request = co_await signRequestForTakenKey(keys);
    if (!request)
        co_return SSH_AUTH_DENIED;
    const QByteArray signature = co_await agent->sign(*request);
    throwIfClosed();
    const AgentKey taken{agentprotocol::keyToSign(*request).value_or(QByteArray()), QByteArray()};
    const int result = co_await offerSignedKey(taken, signature);
    co_return result;
}

// The sign request libssh makes for the first key the server would take; nothing when it takes none.
QCoro::Task<std::optional<QByteArray>> SshConnection::signRequestForTakenKey(QList<AgentKey> keys)
{
    PreparedAgentSocket standIn(m_session.get(), {agentprotocol::identitiesAnswer(keys), agentprotocol::failure()});
    const LibsshStep offer = [&standIn] { return standIn.offerKeys(); };
    int result = callLibssh(offer);
    while (result == SSH_AUTH_AGAIN && !sessionEnded()) {
        co_await waitForSocket();
        result = callLibssh(offer);
    }
    const QList<QByteArray> asked = standIn.questions();
    standIn.release();
    // The refusal to sign ends libssh's call with SSH_AUTH_ERROR ("Out of memory"); the session is as it was.
    for (const QByteArray &question : asked) {
        if (agentprotocol::keyToSign(question))
            co_return question;
    }
    if (result == SSH_AUTH_DENIED)
        co_return std::nullopt;
    throw authenticationFailure();
}

QCoro::Task<int> SshConnection::offerSignedKey(AgentKey key, QByteArray signature)
{
    PreparedAgentSocket standIn(m_session.get(), {agentprotocol::identitiesAnswer({key}), signature});
    const LibsshStep offer = [&standIn] { return standIn.offerKeys(); };
    const int result = co_await untilAuthAnswered(offer);
    standIn.release();
    co_return result;
}
