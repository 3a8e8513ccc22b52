/*
 * Builds and takes apart the messages exchanged with an SSH agent. Bytes from the stream gather in
 * a MessageReader, which hands out whole messages without their length; the parsing functions then
 * check the type byte and read the fields behind it. Field parsing is strict: a missing field or
 * bytes left over make the message malformed.
 */
#include "ssh/agent_protocol.h"

#include "ssh/ssh_wire.h"

namespace agentprotocol {
namespace {

QByteArray message(MessageType type)
{
    return QByteArray(1, char(type));
}

bool hasType(const QByteArray &message, MessageType type)
{
    // The cast keeps a type byte of 128 or more from comparing as negative where char is signed.
    return !message.isEmpty() && quint8(message.front()) == type;
}

} // namespace

QByteArray framed(const QByteArray &message)
{
    QByteArray bytes;
    sshwire::putString(bytes, message);
    return bytes;
}

std::optional<QByteArray> MessageReader::next()
{
    if (overlong())
        return std::nullopt;
    sshwire::Reader reader(m_pending);
    const std::optional<QByteArray> whole = reader.string();
    // The length prefix goes together with its message: a 3-byte message takes 7 bytes off the
    // front, so the next prefix comes first.
    if (whole)
        m_pending.remove(0, 4 + whole->size());
    return whole;
}

bool MessageReader::overlong() const
{
    // Decided as soon as the four length bytes are in, without waiting for the body: 262144 still
    // passes, 262145 does not.
    sshwire::Reader reader(m_pending);
    const std::optional<quint32> length = reader.uint32();
    return length && *length > largestMessage;
}

QByteArray requestIdentities()
{
    return message(RequestIdentities);
}

QByteArray identitiesAnswer(const QList<AgentKey> &keys)
{
    QByteArray answer = message(IdentitiesAnswer);
    sshwire::putUint32(answer, quint32(keys.size()));
    for (const AgentKey &key : keys) {
        sshwire::putString(answer, key.blob);
        sshwire::putString(answer, key.comment);
    }
    return answer;
}

QByteArray failure()
{
    return message(Failure);
}

std::optional<QList<AgentKey>> keysOf(const QByteArray &answer)
{
    if (isFailure(answer))
        return QList<AgentKey>();
    if (!hasType(answer, IdentitiesAnswer))
        return std::nullopt;
    const QByteArray fields = answer.mid(1);
    sshwire::Reader reader(fields);
    const std::optional<quint32> count = reader.uint32();
    if (!count)
        return std::nullopt;
    QList<AgentKey> keys;
    // Nothing is reserved by the count: it may claim more keys than the answer holds.
    for (quint32 i = 0; i < *count; ++i) {
        std::optional<QByteArray> blob = reader.string();
        std::optional<QByteArray> comment = reader.string();
        if (!blob || !comment)
            return std::nullopt;
        keys.append(AgentKey{*std::move(blob), *std::move(comment)});
    }
    // A count lower than the keys sent leaves bytes over here, and a higher one fails inside the
    // loop, so a partial list is never returned.
    if (!reader.atEnd())
        return std::nullopt;
    return keys;
}

std::optional<QByteArray> keyToSign(const QByteArray &request)
{
    if (!hasType(request, SignRequest))
        return std::nullopt;
    const QByteArray fields = request.mid(1);
    sshwire::Reader reader(fields);
    std::optional<QByteArray> blob = reader.string();
    const std::optional<QByteArray> data = reader.string();
    const std::optional<quint32> flags = reader.uint32();
    // Data and flags are read just to prove the request well formed; the caller gets the blob
    // alone.
    if (!blob || !data || !flags || !reader.atEnd())
        return std::nullopt;
    return blob;
}

bool isFailure(const QByteArray &answer)
{
    return hasType(answer, Failure);
}

bool isSignature(const QByteArray &answer)
{
    if (!hasType(answer, SignResponse))
        return false;
    const QByteArray fields = answer.mid(1);
    sshwire::Reader reader(fields);
    const std::optional<QByteArray> signature = reader.string();
    return signature && !signature->isEmpty() && reader.atEnd();
}

} // namespace agentprotocol
