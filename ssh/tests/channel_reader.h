#pragma once

#include "channel/byte_channel.h"
#include "sftp_by_hand.h"
#include "async/wake_list.h"

#include <QCoroTask>

// Collects a channel's bytes into whole SFTP replies.
class ChannelReader
{
public:
    explicit ChannelReader(ByteChannel *channel) : m_channel(channel)
    {
        QObject::connect(channel, &ByteChannel::readyRead, &m_context, [this] { m_wake.wakeAll(); });
        QObject::connect(channel, &ByteChannel::closed, &m_context, [this] { m_wake.wakeAll(); });
    }

    // The next whole reply; std::nullopt once the channel has closed without one.
    QCoro::Task<std::optional<SftpByHand::Reply>> next()
    {
        for (;;) {
            m_buffer += m_channel->readAll();
            if (auto reply = SftpByHand::takeReply(m_buffer))
                co_return reply;
            if (!m_channel->isOpen())
                co_return std::nullopt;
            co_await m_wake.next();
        }
    }

private:
    ByteChannel *m_channel;
    QObject m_context;
    QByteArray m_buffer;
    WakeList m_wake;
};
