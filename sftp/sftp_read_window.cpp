#include "sftp/sftp_read_window.h"

#include "channel/link_failures.h"

#include "sftp/sftp_client.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_packet.h"

#include <algorithm>

namespace {

// OpenSSH's sftp keeps up to 64 reads of 32 KiB in flight; with larger reads the same bytes in flight are
// spread over fewer requests, so a listing queued behind a big read never waits for more than this.
constexpr quint64 kBytesInFlight = 64 * 32 * 1024;
constexpr int kMostReadsInFlight = 64;
// A server that returns less than asked is asked for no less than this afterwards.
constexpr quint32 kSmallestChunk = 512;

// While another request the user waits for is pending (a listing, a stat, an open), a read keeps only one
// request of this size in flight: the request's reply is then not queued in the server behind megabytes of file
// data, and the read leaves the CPU to it. Background walks do not slow a read down.
constexpr quint64 kBytesInFlightBesideOthers = 32 * 1024;

int windowCap(quint32 chunkSize, quint64 bytesInFlight = kBytesInFlight)
{
    return int(std::clamp<quint64>(bytesInFlight / chunkSize, 1, kMostReadsInFlight));
}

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
    , m_maxWindow(windowCap(m_chunkSize))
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
        const Read read = self->m_outstanding.front();
        SftpReply reply = co_await read.reply;
        if (self->m_finished)
            co_return std::nullopt; // cancelled while waiting
        self->m_outstanding.pop_front();
        co_return self->accept(read, std::move(reply));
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
    const bool othersWaiting = m_client && m_client->m_transport.hasNormalRequestsWaiting();
    const int window = othersWaiting ? std::min(m_window, windowCap(m_chunkSize, kBytesInFlightBesideOthers)) : m_window;
    const quint32 chunk = othersWaiting ? std::min<quint32>(m_chunkSize, kBytesInFlightBesideOthers) : m_chunkSize;
    while (int(m_outstanding.size()) < window && m_nextOffset < m_end) {
        const auto length = quint32(std::min<quint64>(chunk, m_end - m_nextOffset));
        m_outstanding.push_back(request(m_nextOffset, length));
        m_nextOffset += length;
    }
}

SftpReadWindow::Read SftpReadWindow::request(quint64 offset, quint32 length)
{
    if (!m_client)
        throw SftpError(linkFailureText(LinkFailure::ClientDestroyed));
    return Read{offset, length, m_client->sendRead(m_handle, offset, length)};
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
        m_outstanding.push_front(request(read.offset + received, read.length - received));
        m_chunkSize = std::max(kSmallestChunk, std::min(m_chunkSize, received));
    }
    m_window = std::min(m_window + 1, m_maxWindow);
    return data;
}

void SftpReadWindow::finish()
{
    m_finished = true;
    m_outstanding.clear();
}
