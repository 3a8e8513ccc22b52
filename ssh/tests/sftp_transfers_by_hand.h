#pragma once

#include "channel_reader.h"
#include "sftp_by_hand.h"
#include "ssh/ssh_connection.h"

#include <QCoroTask>

#include <memory>

// Pipelined SFTP transfers over a bare channel, for checks and measurements of the channel itself.
namespace SftpByHand {

struct TransferPlan
{
    qsizetype size;        // bytes to move
    qsizetype requestSize; // bytes per READ or WRITE request
    int inFlight;          // requests sent ahead of the replies
};

// The INIT/VERSION exchange that opens every SFTP session; the version the server answered, or 0.
inline QCoro::Task<quint32> exchangeVersion(ByteChannel *channel)
{
    ChannelReader reader(channel);
    channel->write(init());
    const std::optional<Reply> reply = co_await reader.next();
    co_return reply && reply->type == Version ? u32At(reply->body, 0) : 0;
}

// The handle of path opened with flags, or empty when the server refused.
inline QCoro::Task<QByteArray> openRemote(ByteChannel *channel, ChannelReader &reader, QByteArray path, quint32 flags)
{
    channel->write(open(1, path, flags));
    const std::optional<Reply> reply = co_await reader.next();
    co_return reply && reply->type == Handle ? reply->stringAfterId() : QByteArray();
}

struct OpenedFile
{
    std::unique_ptr<SshConnection> connection;
    ByteChannel *channel = nullptr;
    QByteArray handle;
};

// Connects (trusting whatever host key the throwaway server offers), opens the SFTP channel, exchanges versions
// and opens path on the server with flags.
inline QCoro::Task<OpenedFile> openRemoteFile(SshEndpoint endpoint, QByteArray path, quint32 flags)
{
    const HostKeyCheck trustAny = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    OpenedFile opened;
    opened.connection = co_await SshConnection::connect(endpoint, trustAny);
    opened.channel = co_await opened.connection->openSftpChannel();
    co_await exchangeVersion(opened.channel);
    ChannelReader reader(opened.channel);
    opened.handle = co_await openRemote(opened.channel, reader, path, flags);
    co_return opened;
}

// True when the server confirmed every WRITE of content.
inline QCoro::Task<bool> upload(ByteChannel *channel, ChannelReader &reader, QByteArray handle, QByteArray content,
                                TransferPlan plan)
{
    qsizetype nextOffset = 0;
    int pending = 0;
    bool allConfirmed = true;
    while (nextOffset < content.size() || pending > 0) {
        for (; pending < plan.inFlight && nextOffset < content.size(); ++pending, nextOffset += plan.requestSize)
            channel->write(write(2, handle, nextOffset, content.mid(nextOffset, plan.requestSize)));
        const std::optional<Reply> reply = co_await reader.next();
        if (!reply)
            co_return false;
        allConfirmed = allConfirmed && reply->type == Status && u32At(reply->body, 4) == 0;
        --pending;
    }
    co_return allConfirmed;
}

// Reads plan.size bytes and returns how many arrived; keeps them in kept unless it is null. OpenSSH's server
// answers in request order, so the payloads append in file order.
inline QCoro::Task<qint64> download(ByteChannel *channel, ChannelReader &reader, QByteArray handle, TransferPlan plan,
                                    QByteArray *kept)
{
    qint64 received = 0;
    qsizetype nextOffset = 0;
    int pending = 0;
    while (nextOffset < plan.size || pending > 0) {
        for (; pending < plan.inFlight && nextOffset < plan.size; ++pending, nextOffset += plan.requestSize)
            channel->write(read(3, handle, nextOffset, static_cast<quint32>(plan.requestSize)));
        const std::optional<Reply> reply = co_await reader.next();
        if (!reply || reply->type != Data)
            co_return received;
        const QByteArray payload = reply->stringAfterId();
        received += payload.size();
        if (kept)
            kept->append(payload);
        --pending;
    }
    co_return received;
}

} // namespace SftpByHand
