#pragma once

#include "sftp/read_pacing.h"
#include "sftp/sftp_packet.h"
#include "sftp/sftp_reply_future.h"
#include "sftp/sftp_request_group.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class ByteChannel;

// How a request competes with the others on the connection. The server answers in the order it receives, so
// whatever is already sent is ahead of a new request; background work is therefore held back on our side.
enum class SftpPriority {
    Normal,     // sent at once: what the user waits for
    Background, // bulk work such as a folder-size walk: a few in flight, and fewer while a normal request waits
};

// Frames SFTP packets over a ByteChannel and matches replies to requests by id. Any protocol violation
// ends the transport: every pending request fails with SftpError and the channel is closed.
class SftpTransport : public QObject
{
    Q_OBJECT
public:
    explicit SftpTransport(ByteChannel *channel, QObject *parent = nullptr);
    // Pending requests fail, and their waiters resume before the transport is gone.
    ~SftpTransport() override;

    // Sends INIT; the future yields the server's VERSION reply.
    SftpReplyFuture sendInit(quint32 version);

    // Sends a request of `type` whose fields after the id `fields(writer)` appends. The server may answer with
    // a STATUS or with `replyType` (0: STATUS only); a DATA reply may carry at most `maxDataLength` bytes.
    // Background requests keep their order among themselves. A request of a group may be forgotten with it.
    // A read's first request counts as one that a user waits for (`opensRead`), its later ones as bulk work.
    template<typename Fields>
    SftpReplyFuture send(quint8 type, quint8 replyType, quint32 maxDataLength, Fields &&fields,
                         SftpPriority priority = SftpPriority::Normal,
                         std::shared_ptr<SftpRequestGroup> group = {}, bool opensRead = false)
    {
        if (m_failure)
            return failedFuture();
        if (group && group->isAbandoned()) {
            if (type != SftpType::Close)
                return abandonedFuture();
            group.reset(); // a handle of a forgotten operation is still closed
        }
        const quint32 id = nextId();
        SftpPacketWriter packet(type);
        packet.uint32(id);
        fields(packet);
        return transmit(id, packet.take(), Expectation{replyType, maxDataLength, priority, opensRead}, std::move(group));
    }

    // Fails every pending request with SftpError(reason) and closes the channel.
    void shutdown(const QString &reason);
    // Fails every pending request and resumes their waiters at once, leaving the channel as it is; for an
    // owner that is being destroyed and must not be resumed into later.
    void abandon(const QString &reason);
    bool isOpen() const;
    // Normal requests other than reads that wait for their reply (a listing, a stat, an open, a read's first
    // request, ...); background work does not count.
    int normalRequestsWaiting() const { return m_normalNonReadsSent; }
    // How many bytes of reads to keep in flight on this connection, from what its reads have shown so far.
    quint64 readBytesInFlight() const { return m_pacing.bytesInFlight(); }

private:
    friend class SftpRequestGroup;

    // What a request allows as its reply, and how it competes with the others.
    struct Expectation
    {
        quint8 replyType = 0;
        quint32 maxDataLength = 0;
        SftpPriority priority = SftpPriority::Normal;
        bool opensRead = false;
    };

    struct PendingRequest
    {
        std::shared_ptr<SftpReplyState> state;
        Expectation expected;
        bool sent = false; // a held background request cannot be answered yet
        std::shared_ptr<SftpRequestGroup> group;
        bool forgotten = false; // its group was abandoned: the reply is dropped when it comes
        qint64 sentAt = 0; // reads only, for the pacing
        quint64 deliveredAtSend = 0;
    };

    struct HeldRequest
    {
        quint32 id = 0;
        QByteArray packet;
    };

    quint32 nextId();
    SftpReplyFuture transmit(quint32 id, QByteArray packet, const Expectation &expected,
                             std::shared_ptr<SftpRequestGroup> group);
    void sendHeldRequests();
    void countSent(const Expectation &expected, int change);
    void noteReadSent(PendingRequest &request);
    void noteReadAnswered(const PendingRequest &request, const SftpReply &reply);
    SftpReplyFuture failedFuture() const;
    static SftpReplyFuture abandonedFuture();
    void forget(const SftpRequestGroup &group);
    void dropForgottenReply(quint8 type, SftpPacketReader &reader);

    void onReadyRead();
    void onChannelClosed(const QString &reason);
    void onChannelDestroyed();

    void dispatchFrames();
    void dispatch(qsizetype offset, qsizetype length);
    void dispatchVersion(quint8 type, SftpPacketReader &reader);
    bool isShellOutput() const;
    void failOnShellOutput(bool channelEnded);
    void dispatchReply(quint8 type, SftpPacketReader &reader);

    void failPending(const QString &reason);
    void closeChannel();
    void scheduleResume();
    void resumeReady();

    QPointer<ByteChannel> m_channel;
    QByteArray m_buffer;
    QHash<quint32, PendingRequest> m_pending;
    std::deque<HeldRequest> m_held; // background requests not sent yet, in the order they were made
    int m_normalNonReadsSent = 0;
    int m_backgroundSent = 0;
    QElapsedTimer m_clock;
    ReadPacing m_pacing;
    qint64 m_readBytesAsked = 0; // reply bytes that the reads sent may still bring
    std::shared_ptr<SftpReplyState> m_version;
    bool m_versionReceived = false;
    quint32 m_nextId = 1;
    std::optional<QString> m_failure;
    // Completed requests whose waiters resume from the event loop, never from inside the bookkeeping.
    std::deque<std::shared_ptr<SftpReplyState>> m_ready;
    bool m_resumeScheduled = false;
};
