#include "sftp/sftp_transport.h"

#include "channel/byte_channel.h"
#include "channel/link_failures.h"
#include "sftp/shell_output.h"
#include "sftp/sftp_errors.h"

#include <QtEndian>

namespace {

// Enough background requests to keep the server busy on a slow link. A folder listing holds one to three of them
// for about two round trips and its close one more, so a walk needs some 60 in flight to read a few hundred
// folders a second at 20 ms round trip (measured on a 321-folder tree: 16 gave 3.3 s, 32 gave 1.8 s, 64 gave
// 1.2 to 1.4 s, and loopback was no slower). The server answers each of them in well under a millisecond, so a
// user's request that arrives behind all of them waits a few milliseconds more; a 20,000-entry listing beside 20
// walks stayed within 1.3x its idle time. While a normal request waits, a few only: the normal request is then
// queued in the server behind no more than that, and the walks still move on, since each of their listings must
// finish within the runner's time limit, hold-back included.
constexpr int kBackgroundInFlight = 64;
constexpr int kBackgroundInFlightBesideNormal = 4;

// A DATA reply's bytes before its data: length, type, id and the data's length.
constexpr qint64 kDataReplyOverhead = 4 + 1 + 4 + 4;

} // namespace

SftpTransport::SftpTransport(ByteChannel *channel, QObject *parent)
    : QObject(parent)
    , m_channel(channel)
{
    m_clock.start();
    if (!channel || !channel->isOpen()) {
        failPending(linkFailureText(LinkFailure::SftpChannelClosed));
        return;
    }
    connect(channel, &ByteChannel::readyRead, this, &SftpTransport::onReadyRead);
    connect(channel, &ByteChannel::closed, this, &SftpTransport::onChannelClosed);
    connect(channel, &QObject::destroyed, this, &SftpTransport::onChannelDestroyed);
}

SftpTransport::~SftpTransport()
{
    abandon(linkFailureText(LinkFailure::ClientDestroyed));
}

void SftpTransport::abandon(const QString &reason)
{
    if (m_channel)
        m_channel->disconnect(this);
    failPending(reason);
    // Replies not handed over yet would resume their coroutines into a client that is going away; failures
    // already decided keep their own reason.
    const auto error = std::make_exception_ptr(SftpError(reason));
    for (const auto &state : m_ready) {
        if (!state->hasFailed())
            state->fail(error);
    }
    while (!m_ready.empty()) {
        auto state = std::move(m_ready.front());
        m_ready.pop_front();
        state->resumeWaiter();
    }
}

SftpReplyFuture SftpTransport::sendInit(quint32 version)
{
    if (m_failure)
        return failedFuture();
    if (m_version)
        throw SftpError(linkFailureText(LinkFailure::SessionStartedTwice));
    m_version = std::make_shared<SftpReplyState>();
    SftpReplyFuture future(m_version);
    m_channel->write(SftpPacketWriter(SftpType::Init).uint32(version).take());
    return future;
}

void SftpTransport::shutdown(const QString &reason)
{
    failPending(reason);
    scheduleResume();
    closeChannel();
}

bool SftpTransport::isOpen() const
{
    return !m_failure && m_channel && m_channel->isOpen();
}

quint32 SftpTransport::nextId()
{
    quint32 id = m_nextId++;
    while (m_pending.contains(id))
        id = m_nextId++;
    return id;
}

SftpReplyFuture SftpTransport::transmit(quint32 id, QByteArray packet, const Expectation &expected,
                                        std::shared_ptr<SftpRequestGroup> group)
{
    auto state = std::make_shared<SftpReplyState>();
    const bool sendNow = expected.priority == SftpPriority::Normal;
    if (group)
        group->m_transport = this;
    PendingRequest &request = *m_pending.insert(id, PendingRequest{state, expected, sendNow, std::move(group)});
    if (sendNow) {
        countSent(expected, +1);
        noteReadSent(request);
        m_channel->write(packet);
    } else {
        m_held.push_back(HeldRequest{id, std::move(packet)});
        sendHeldRequests();
    }
    return SftpReplyFuture(std::move(state));
}

void SftpTransport::sendHeldRequests()
{
    const int allowed = m_normalNonReadsSent > 0 ? kBackgroundInFlightBesideNormal : kBackgroundInFlight;
    while (!m_held.empty() && m_backgroundSent < allowed && m_channel) {
        HeldRequest next = std::move(m_held.front());
        m_held.pop_front();
        PendingRequest &request = m_pending[next.id];
        request.sent = true;
        countSent(request.expected, +1);
        noteReadSent(request);
        m_channel->write(next.packet);
    }
}

// Reads do not count as normal requests here: a large read is bulk work as much as a walk is. Only a read's first
// request does: someone waits for it (an audio range after a seek, say), and other reads make way for it.
void SftpTransport::countSent(const Expectation &expected, int change)
{
    if (expected.priority == SftpPriority::Background)
        m_backgroundSent += change;
    else if (expected.replyType != SftpType::Data || expected.opensRead)
        m_normalNonReadsSent += change;
}

// The channel learns how many reply bytes the reads sent may still bring, so that its flow control never holds
// them back; the pacing learns when each read went out.
void SftpTransport::noteReadSent(PendingRequest &request)
{
    if (request.expected.replyType != SftpType::Data)
        return;
    request.sentAt = m_clock.nsecsElapsed();
    request.deliveredAtSend = m_pacing.delivered();
    m_readBytesAsked += request.expected.maxDataLength + kDataReplyOverhead;
    m_channel->expectIncoming(m_readBytesAsked);
}

void SftpTransport::noteReadAnswered(const PendingRequest &request, const SftpReply &reply)
{
    if (request.expected.replyType != SftpType::Data)
        return;
    m_readBytesAsked -= request.expected.maxDataLength + kDataReplyOverhead;
    if (const auto *data = std::get_if<SftpDataReply>(&reply))
        m_pacing.onReply(quint64(data->data.size()), request.sentAt, request.deliveredAtSend, m_clock.nsecsElapsed());
    if (m_channel)
        m_channel->expectIncoming(m_readBytesAsked);
}

SftpReplyFuture SftpTransport::failedFuture() const
{
    auto state = std::make_shared<SftpReplyState>();
    state->fail(std::make_exception_ptr(SftpError(*m_failure)));
    return SftpReplyFuture(std::move(state));
}

SftpReplyFuture SftpTransport::abandonedFuture()
{
    auto state = std::make_shared<SftpReplyState>();
    state->fail(std::make_exception_ptr(SftpAbandoned()));
    return SftpReplyFuture(std::move(state));
}

// The group's waiters resume with SftpAbandoned. What was sent stays pending, forgotten, so that its reply is
// still recognised when it comes; what was held back is never sent.
void SftpTransport::forget(const SftpRequestGroup &group)
{
    const auto abandoned = std::make_exception_ptr(SftpAbandoned());
    for (auto request = m_pending.begin(); request != m_pending.end();) {
        if (request->group.get() != &group || request->forgotten) {
            ++request;
            continue;
        }
        request->state->fail(abandoned);
        m_ready.push_back(std::exchange(request->state, std::make_shared<SftpReplyState>()));
        if (request->sent) {
            request->forgotten = true;
            ++request;
            continue;
        }
        const quint32 id = request.key();
        std::erase_if(m_held, [id](const HeldRequest &held) { return held.id == id; });
        request = m_pending.erase(request);
    }
    scheduleResume();
}

void SftpRequestGroup::abandon()
{
    m_abandoned = true;
    if (m_transport)
        m_transport->forget(*this);
}

void SftpTransport::onReadyRead()
{
    QByteArray incoming = m_channel->readAll();
    if (m_failure)
        return;
    if (m_buffer.isEmpty())
        m_buffer = std::move(incoming);
    else
        m_buffer.append(incoming);
    try {
        dispatchFrames();
    } catch (const SftpError &error) {
        shutdown(error.message);
        return;
    }
    sendHeldRequests();
    scheduleResume();
}

void SftpTransport::onChannelClosed(const QString &reason)
{
    // A shell that printed a line and ended: what it printed says more than the end of the channel.
    if (isShellOutput()) {
        try {
            failOnShellOutput(true);
        } catch (const SftpError &error) {
            failPending(error.message);
        }
    }
    failPending(reason.isEmpty() ? linkFailureText(LinkFailure::SftpChannelClosed) : reason);
    scheduleResume();
}

void SftpTransport::onChannelDestroyed()
{
    failPending(linkFailureText(LinkFailure::SftpChannelClosed));
    scheduleResume();
}

bool SftpTransport::isShellOutput() const
{
    return !m_versionReceived && looksLikeShellOutput(m_buffer);
}

// Throws once the shell's first line is known; returns while it is still coming. A shell that showed nothing is
// not quoted: once it has ended, the channel's own reason says more than empty quotes.
void SftpTransport::failOnShellOutput(bool channelEnded)
{
    const std::optional<QString> line = firstPrintedLine(m_buffer, channelEnded);
    if (!line)
        return;
    if (!line->isEmpty())
        throw SftpError(linkFailureText(LinkFailure::ShellPrinted, {*line}));
    if (!channelEnded)
        throw SftpError(linkFailureText(LinkFailure::ShellPrintedNothingVisible));
}

void SftpTransport::dispatchFrames()
{
    if (isShellOutput())
        return failOnShellOutput(false);
    qsizetype position = 0;
    while (m_buffer.size() - position >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + position);
        // Judged on the length field alone, so a lying peer never makes us buffer more than the cap.
        if (length > kSftpMaxPacketLength)
            throw SftpError(linkFailureText(LinkFailure::PacketTooLarge,
                                            {QString::number(length), QString::number(kSftpMaxPacketLength)}));
        if (quint64(m_buffer.size() - position - 4) < length)
            break;
        dispatch(position + 4, qsizetype(length));
        position += 4 + qsizetype(length);
    }
    // DATA replies may still point into the buffer; then only the unread rest is copied.
    if (position == m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.remove(0, position);
}

void SftpTransport::dispatch(qsizetype offset, qsizetype length)
{
    SftpPacketReader reader(m_buffer, offset, length);
    const quint8 type = reader.byte();
    if (m_versionReceived)
        dispatchReply(type, reader);
    else
        dispatchVersion(type, reader);
}

void SftpTransport::dispatchVersion(quint8 type, SftpPacketReader &reader)
{
    if (!m_version || type != SftpType::Version)
        throw SftpError(linkFailureText(LinkFailure::PacketBeforeVersion, {QString::number(type)}));
    m_version->complete(decodeReply(type, reader));
    m_versionReceived = true;
    m_ready.push_back(m_version);
}

void SftpTransport::dispatchReply(quint8 type, SftpPacketReader &reader)
{
    if (type == SftpType::Version)
        throw SftpError(linkFailureText(LinkFailure::VersionTwice));
    const quint32 id = reader.uint32();
    const auto found = m_pending.constFind(id);
    if (found == m_pending.cend() || !found->sent)
        throw SftpError(linkFailureText(LinkFailure::ReplyNotPending, {QString::number(id)}));
    const PendingRequest request = found.value();
    if (type != SftpType::Status && type != request.expected.replyType)
        throw SftpError(linkFailureText(LinkFailure::WrongReplyType, {QString::number(id), QString::number(type)}));
    if (request.forgotten) {
        m_pending.erase(found);
        countSent(request.expected, -1);
        return dropForgottenReply(type, reader);
    }
    SftpReply reply = decodeReply(type, reader);
    if (const auto *data = std::get_if<SftpDataReply>(&reply);
        data && data->data.size() > request.expected.maxDataLength)
        throw SftpError(linkFailureText(LinkFailure::ReadTooLong, {QString::number(data->data.size()),
                                                       QString::number(request.expected.maxDataLength)}));
    m_pending.erase(found);
    countSent(request.expected, -1);
    noteReadAnswered(request, reply);
    request.state->complete(std::move(reply));
    m_ready.push_back(request.state);
}

// Nobody waits for the reply any more; a handle it carries would stay open on the server for the whole session.
void SftpTransport::dropForgottenReply(quint8 type, SftpPacketReader &reader)
{
    if (type != SftpType::Handle)
        return;
    const QByteArray handle = expectPayload<SftpHandleReply>(decodeReply(type, reader)).handle;
    send(SftpType::Close, 0, 0, [&](SftpPacketWriter &packet) { packet.string(handle); });
}

void SftpTransport::failPending(const QString &reason)
{
    if (m_failure)
        return;
    m_failure = reason;
    m_buffer.clear();
    const auto error = std::make_exception_ptr(SftpError(reason));
    for (const PendingRequest &request : std::as_const(m_pending)) {
        request.state->fail(error);
        m_ready.push_back(request.state);
    }
    m_pending.clear();
    m_held.clear();
    m_normalNonReadsSent = 0;
    m_backgroundSent = 0;
    m_readBytesAsked = 0;
    if (m_version && !m_versionReceived) {
        m_version->fail(error);
        m_ready.push_back(m_version);
    }
}

void SftpTransport::closeChannel()
{
    if (m_channel && m_channel->isOpen())
        m_channel->close();
}

void SftpTransport::scheduleResume()
{
    if (m_ready.empty() || m_resumeScheduled)
        return;
    m_resumeScheduled = true;
    QMetaObject::invokeMethod(this, &SftpTransport::resumeReady, Qt::QueuedConnection);
}

void SftpTransport::resumeReady()
{
    m_resumeScheduled = false;
    // A resumed coroutine may destroy the client, and this transport with it.
    QPointer<SftpTransport> alive(this);
    while (alive && !m_ready.empty()) {
        auto state = std::move(m_ready.front());
        m_ready.pop_front();
        state->resumeWaiter();
    }
}
