#pragma once

#include "channel/byte_channel.h"

#include <QList>

#include <optional>

// A ByteChannel whose peer is the test itself: it records what the client writes and hands over bytes the
// test feeds, to show how the client meets replies no real server would send.
class ScriptedChannel : public ByteChannel
{
    Q_OBJECT
public:
    struct Request
    {
        quint8 type = 0;
        quint32 id = 0;
        QByteArray fields; // everything after the id
    };

    using ByteChannel::ByteChannel;

    void feed(const QByteArray &bytes);
    // The requests written so far, in order; INIT is listed with id 0.
    QList<Request> requests() const;
    // The id of the first request of `type`, if one was written.
    std::optional<quint32> idOf(quint8 type) const;

    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void close() override;
    bool isOpen() const override;

signals:
    void written();

private:
    QByteArray m_written;
    QByteArray m_incoming;
    bool m_open = true;
};
