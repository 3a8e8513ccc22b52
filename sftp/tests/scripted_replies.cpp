/*
 * Serves one file from memory over a ScriptedChannel, with each read cut to m_replyCap bytes. The
 * written() signal drives it: requests past m_answered are parsed, answered and fed back before
 * the client's write() returns.
 */
#include "scripted_replies.h"

#include "scripted_channel.h"

#include <QtEndian>

#include <algorithm>

TricklingServer::TricklingServer(ScriptedChannel *channel, const QByteArray &content, qsizetype replyCap)
    : m_channel(channel)
    , m_content(content)
    , m_replyCap(replyCap)
{
    QObject::connect(channel, &ScriptedChannel::written, channel, [this] { answerNewRequests(); });
}

void TricklingServer::answerNewRequests()
{
    const auto requests = m_channel->requests();
    while (m_answered < requests.size()) {
        // Counted as answered before feed(), since the reply may cause another write and a nested
        // call.
        const auto &request = requests[m_answered++];
        m_channel->feed(answer(request.type, request.id, request.fields));
    }
}

QByteArray TricklingServer::answer(quint8 type, quint32 id, const QByteArray &fields) const
{
    const QByteArray idBytes = u32(id);
    switch (type) {
    case 1: return packet(2, u32(3)); // INIT: version 3
    case 3: return packet(102, idBytes + str("h")); // OPEN: a handle
    case 8: return packet(105, idBytes + u32(0x1) + u64(quint64(m_content.size()))); // FSTAT: the size
    case 5: return answerRead(idBytes, fields);
    default: return packet(101, idBytes + u32(0) + str("OK") + str(""));
    }
}

QByteArray TricklingServer::answerRead(const QByteArray &id, const QByteArray &fields) const
{
    // The fields are the handle as a string, an eight-byte offset and a four-byte length. For the
    // handle "h" the offset starts at byte 5 and the length at byte 13.
    const auto handleLength = qFromBigEndian<quint32>(fields.constData());
    const auto offset = qFromBigEndian<quint64>(fields.constData() + 4 + handleLength);
    const auto length = qFromBigEndian<quint32>(fields.constData() + 12 + handleLength);
    if (offset >= quint64(m_content.size()))
        return packet(101, id + u32(1) + str("EOF") + str(""));
    // mid() cuts further at the end of the content: 5 bytes before it, a cap of 7 still gives 5.
    const qsizetype size = std::min<qsizetype>(length, m_replyCap);
    return packet(103, id + str(m_content.mid(qsizetype(offset), size)));
}
