#pragma once

#include "channel/byte_channel.h"

// A ByteChannel whose peer is the fuzz input: what the client writes is thrown away, and the input's bytes
// are handed over as the server's replies.
class MemoryChannel : public ByteChannel
{
public:
    using ByteChannel::ByteChannel;

    void feed(QByteArray bytes)
    {
        m_incoming.append(bytes);
        emit readyRead();
    }

    void write(const QByteArray &) override {}
    QByteArray readAll() override { return std::exchange(m_incoming, {}); }
    void close() override
    {
        if (!m_open)
            return;
        m_open = false;
        emit closed(QStringLiteral("closed by the fuzz run"));
    }
    bool isOpen() const override { return m_open; }

private:
    QByteArray m_incoming;
    bool m_open = true;
};
