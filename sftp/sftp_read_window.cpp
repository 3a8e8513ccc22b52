#include "sftp/sftp_read_window.h"

#include "channel/link_failures.h"

#include "sftp/sftp_client.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_packet.h"

#include <algorithm>

namespace {

// A bound on the requests of one window, for servers whose reads are small; the byte window of the connection's
// pacing is the usual limit (16 MiB in 32 KiB reads of a server without read limits is 512).
constexpr std::size_t kMostReadsInFlight = 512;
// A server that returns less than asked is asked for no less than this afterwards.
constexpr quint32 kSmallestChunk = 512;

// While another request the user waits for is pending (a listing, a stat, an open), a read keeps only one
// request of this size in flight: the request's reply is then not queued in the server behind megabytes of file
// data, and the read leaves the CPU to it. Background walks do not slow a read down.
constexpr quint64 kBytesInFlightBesideOthers = 32 * 1024;

// Keeps a window from being asked twice at once; the flag is reset however the call ends.
class BusyFlag
{
public:
    explicit BusyFlag(bool &busy)
        : m_busy(busy)
    {
        if (m_busy)
            throw SftpError(QStringLiteral("a range read delivers one chunk at a time"));
        m_busy = true;
    }
    ~BusyFlag() { m_busy = false; }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    bool &m_busy;
};

} // namespace

SftpReadWindow::SftpReadWindow(SftpClient *client, QByteArray handle, qint64 offset, qint64 length)
    : m_client(client)
    , m_handle(std::move(handle))
    , m_length(length)
    , m_nextOffset(quint64(std::max<qint64>(offset, 0)))
    , m_end(m_nextOffset + quint64(std::max<qint64>(length, 0)))
    , m_chunkSize(client->readChunkSize())
{
    if (offset < 0)
        m_length = -1; // fails like a negative length
}

QCoro::Task<std::optional<SftpByteSlice>> SftpReadWindow::next(std::shared_ptr<SftpReadWindow> self)
{
    if (self->m_finished)
        co_return std::nullopt;
    BusyFlag busy(self->m_busy);
    try {
        if (self->m_length < 0)
            throw SftpError(QStringLiteral("a range read needs a length and an offset of at least 0"));
        self->fill();
        if (self->m_outstanding.empty()) {
            self->finish();
            co_return std::nullopt;
        }
        const SftpReplyFuture reply = self->m_outstanding.front().reply;
        SftpReply received = co_await reply;
        if (self->m_finished)
            co_return std::nullopt; // cancelled while waiting
        const Read read = self->popFront();
        co_return self->accept(read, std::move(received));
    } catch (...) {
        self->finish();
        throw;
    }
}

void SftpReadWindow::cancel()
{
    finish();
}

void SftpReadWindow::fill()
{
    // This window's own first request is one of those waited for until its reply is here.
    const int own = m_firstReply && !m_firstReply->isReady() ? 1 : 0;
    const bool othersWaiting = m_client && m_client->m_transport.normalRequestsWaiting() > own;
    const quint64 window = !m_client    ? 0
                           : othersWaiting ? kBytesInFlightBesideOthers
                                           : m_client->m_transport.readBytesInFlight();
    const quint32 chunk = othersWaiting ? std::min<quint32>(m_chunkSize, kBytesInFlightBesideOthers) : m_chunkSize;
    // At least one request, whatever the window: the reader waits for it.
    while ((m_outstanding.empty() || m_outstandingBytes < window) && m_outstanding.size() < kMostReadsInFlight
           && m_nextOffset < m_end) {
        const auto length = quint32(std::min<quint64>(chunk, m_end - m_nextOffset));
        push(request(m_nextOffset, length), false);
        m_nextOffset += length;
    }
}

void SftpReadWindow::push(Read read, bool atFront)
{
    m_outstandingBytes += read.length;
    if (atFront)
        m_outstanding.push_front(std::move(read));
    else
        m_outstanding.push_back(std::move(read));
}

SftpReadWindow::Read SftpReadWindow::popFront()
{
    Read read = std::move(m_outstanding.front());
    m_outstanding.pop_front();
    m_outstandingBytes -= read.length;
    return read;
}

SftpReadWindow::Read SftpReadWindow::request(quint64 offset, quint32 length)
{
    if (!m_client)
        throw SftpError(linkFailureText(LinkFailure::ClientDestroyed));
    const bool first = !m_firstReply;
    Read read{offset, length, m_client->sendRead(m_handle, offset, length, first)};
    if (first)
        m_firstReply = read.reply;
    return read;
}

std::optional<SftpByteSlice> SftpReadWindow::accept(const Read &read, SftpReply reply)
{
    if (const auto *status = std::get_if<SftpStatusReply>(&reply); status && status->code == SftpStatusCode::Eof) {
        finish();
        return std::nullopt;
    }
    SftpByteSlice data = expectPayload<SftpDataReply>(std::move(reply)).data;
    const auto received = quint32(data.size());
    if (received == 0)
        throw SftpError(linkFailureText(LinkFailure::NoDataForRead));
    if (received < read.length) {
        // The remainder comes next in file order, ahead of every read already in flight.
        push(request(read.offset + received, read.length - received), true);
        m_chunkSize = std::max(kSmallestChunk, std::min(m_chunkSize, received));
    }
    return data;
}

void SftpReadWindow::finish()
{
    m_finished = true;
    m_outstanding.clear();
    m_outstandingBytes = 0;
}
