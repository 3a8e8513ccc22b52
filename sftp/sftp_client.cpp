#include "sftp/sftp_client.h"

#include "channel/link_failures.h"

#include "channel/byte_channel.h"
#include "sftp/large_buffer.h"
#include "sftp/remote_names.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_packet.h"
#include "sftp/sftp_range_reader.h"
#include "sftp/sftp_read_window.h"

#include <QtEndian>

#include <algorithm>
#include <deque>

namespace {

constexpr quint32 kProtocolVersion = 3;
constexpr quint32 kDefaultReadChunk = 32 * 1024;
// Leaves room for the DATA header inside the largest packet we accept.
constexpr quint32 kLargestReadChunk = kSftpMaxPacketLength - 1024;
// The server answers READDIRs in order, so several in flight hide the round trips of a long listing. The window
// grows by one with each batch that comes back, so it doubles every round trip for as long as the server keeps
// up; past 64 batches of OpenSSH's 100 entries the server itself is the limit (a 20,000-entry folder at 20 ms
// round trip: 0.74 s with 32 at most, 0.46 s with 64, about its time on loopback).
constexpr int kReaddirsInFlight = 64;
// Two from the start: most folders fit in the server's first batch (OpenSSH sends up to 100 entries), and the
// second READDIR brings the end-of-folder status in the same round trip instead of one more.
constexpr int kFirstReaddirs = 2;
// When both first batches hold names the folder is long, and the window jumps to this instead of doubling its
// way up: doubling from two leaves the server idle for most of three round trips (a 20,000-entry folder at 20 ms
// round trip: 0.39 s, 0.35 s with the jump). A folder of two or three batches wastes a dozen tiny READDIRs.
constexpr int kLongFolderReaddirs = 16;
// A size from the server is trusted for one up-front allocation only up to this; larger files grow as they come.
constexpr quint64 kLargestReservation = 256 * 1024 * 1024;

const QByteArray kLimitsExtension = QByteArrayLiteral("limits@openssh.com");

// A name that joined to its folder's path would point somewhere else than into that folder.
bool isUsableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

// What a listing has taken so far, checked against the client's limits as each batch arrives.
class ListingBudget
{
public:
    void spend(const QList<SftpEntry> &batch)
    {
        m_entries += batch.size();
        for (const SftpEntry &entry : batch)
            m_nameUnits += entry.name.size();
        if (m_entries > SftpClient::maxListingEntries)
            throw SftpListingTooLong(QStringLiteral("tiene más de %1 entradas").arg(SftpClient::maxListingEntries));
        if (m_nameUnits > SftpClient::maxListingNameUnits)
            throw SftpListingTooLong(QStringLiteral("sus nombres ocupan más de %1 MiB")
                                         .arg(SftpClient::maxListingNameUnits * 2 / (1024 * 1024)));
    }

private:
    qsizetype m_entries = 0;
    qsizetype m_nameUnits = 0;
};

bool isEndOfFile(const SftpReply &reply)
{
    const auto *status = std::get_if<SftpStatusReply>(&reply);
    return status && status->code == SftpStatusCode::Eof;
}

} // namespace

SftpClient::SftpClient(ByteChannel *channel, QObject *parent)
    : QObject(parent)
    , m_transport(channel, this) // a child, so that moveToThread() takes it along
    , m_readChunkSize(kDefaultReadChunk)
{
}

SftpClient::~SftpClient()
{
    // Here, while every member is still alive, so that failing operations may still look at the client.
    m_transport.abandon(linkFailureText(LinkFailure::ClientDestroyed));
}

QCoro::Task<void> SftpClient::initialize()
{
    auto version = expectPayload<SftpVersionReply>(co_await m_transport.sendInit(kProtocolVersion));
    if (version.version != kProtocolVersion) {
        const QString reason = linkFailureText(LinkFailure::UnsupportedVersion, {QString::number(version.version)});
        m_transport.shutdown(reason);
        throw SftpError(reason);
    }
    m_extensions = version.extensions;
    if (m_extensions.value(kLimitsExtension) == "1")
        co_await applyServerLimits();
    m_initialized = true;
}

QCoro::Task<QString> SftpClient::realpath(const QString &path)
{
    ensureInitialized();
    auto name = expectPayload<SftpNameReply>(co_await sendPathRequest(SftpType::Realpath, SftpType::Name, path));
    if (name.entries.isEmpty())
        throw SftpError(linkFailureText(LinkFailure::PathResolvedToNothing));
    co_return name.entries.first().name;
}

QCoro::Task<SftpAttributes> SftpClient::stat(const QString &path)
{
    ensureInitialized();
    co_return expectPayload<SftpAttrsReply>(co_await sendPathRequest(SftpType::Stat, SftpType::Attrs, path))
        .attributes;
}

QCoro::Task<QList<SftpEntry>> SftpClient::listDirectory(const QString &path, SftpPriority priority,
                                                       std::shared_ptr<SftpRequestGroup> group)
{
    ensureInitialized();
    SftpReply opened = co_await sendPathRequest(SftpType::Opendir, SftpType::Handle, path, priority, group);
    const QByteArray folder = expectPayload<SftpHandleReply>(std::move(opened)).handle;
    std::exception_ptr failure;
    QList<SftpEntry> entries;
    try {
        entries = co_await readDirectory(folder, priority, group);
    } catch (...) {
        failure = std::current_exception();
    }
    // The listing is complete without the CLOSE reply, which the transport still checks when it comes.
    closeWithoutWaiting(folder, priority);
    if (failure)
        std::rethrow_exception(failure);
    co_return entries;
}

QCoro::Task<SftpHandle> SftpClient::openForReading(const QString &path)
{
    ensureInitialized();
    const QByteArray encodedPath = encodeRemotePath(path);
    auto reply = co_await m_transport.send(SftpType::Open, SftpType::Handle, 0, [&](SftpPacketWriter &packet) {
        packet.string(encodedPath).uint32(SftpOpenFlag::Read).uint32(0);
    });
    co_return registerHandle(expectPayload<SftpHandleReply>(std::move(reply)).handle);
}

QCoro::Task<quint64> SftpClient::sizeForReading(QByteArray remote, qint64 maxSize)
{
    auto reply = co_await m_transport.send(SftpType::Fstat, SftpType::Attrs, 0,
                                           [&](SftpPacketWriter &packet) { packet.string(remote); });
    const SftpAttributes attributes = expectPayload<SftpAttrsReply>(std::move(reply)).attributes;
    if (!attributes.size)
        throw SftpError(linkFailureText(LinkFailure::NoFileSize));
    const quint64 size = std::min<quint64>(*attributes.size, quint64(std::numeric_limits<qint64>::max()));
    if (size > quint64(std::max<qint64>(maxSize, 0)))
        throw SftpFileTooLarge(qint64(size), maxSize);
    co_return size;
}

QCoro::Task<QByteArray> SftpClient::readAll(const SftpHandle &handle, qint64 maxSize)
{
    ensureInitialized();
    const SftpHandle file = handle;
    const quint64 size = co_await sizeForReading(remoteHandle(file), maxSize);

    QByteArray content = reserveLargeBuffer(qsizetype(std::min(size, kLargestReservation)));
    auto window = std::make_shared<SftpReadWindow>(this, file, 0, qint64(size));
    while (auto chunk = co_await SftpReadWindow::next(window))
        content.append(chunk->view());
    co_return content;
}

QCoro::Task<void> SftpClient::readAll(const SftpHandle &handle, qint64 maxSize, ChunkSink sink)
{
    ensureInitialized();
    const SftpHandle file = handle;
    const ChunkSink take = std::move(sink);
    const quint64 size = co_await sizeForReading(remoteHandle(file), maxSize);

    auto window = std::make_shared<SftpReadWindow>(this, file, 0, qint64(size));
    while (auto chunk = co_await SftpReadWindow::next(window))
        take(chunk->view(), qint64(size));
}

std::unique_ptr<SftpRangeReader> SftpClient::readRange(const SftpHandle &handle, qint64 offset, qint64 length)
{
    return std::make_unique<SftpRangeReader>(std::make_shared<SftpReadWindow>(this, handle, offset, length));
}

QCoro::Task<void> SftpClient::close(const SftpHandle &handle)
{
    const auto found = m_remoteHandles.constFind(handle);
    if (found == m_remoteHandles.cend())
        co_return;
    const QByteArray remote = found.value();
    m_remoteHandles.erase(found);
    expectOk(co_await m_transport.send(SftpType::Close, 0, 0,
                                       [&](SftpPacketWriter &packet) { packet.string(remote); }));
}

void SftpClient::shutdown(const QString &reason)
{
    m_transport.shutdown(reason);
}

bool SftpClient::isOpen() const
{
    return m_transport.isOpen();
}

quint32 SftpClient::readChunkSize() const
{
    return m_readChunkSize;
}

SftpReplyFuture SftpClient::sendRead(const SftpHandle &handle, quint64 offset, quint32 length, bool opensRead)
{
    ensureInitialized();
    const QByteArray remote = remoteHandle(handle);
    const auto fields = [&](SftpPacketWriter &packet) { packet.string(remote).uint64(offset).uint32(length); };
    return m_transport.send(SftpType::Read, SftpType::Data, length, fields, SftpPriority::Normal, {}, opensRead);
}

QCoro::Task<void> SftpClient::applyServerLimits()
{
    auto reply = co_await m_transport.send(SftpType::Extended, SftpType::ExtendedReply, 0,
                                           [](SftpPacketWriter &packet) { packet.string(kLimitsExtension); });
    if (std::holds_alternative<SftpStatusReply>(reply))
        co_return; // offered but refused: the default read size is safe
    const QByteArray limits = expectPayload<SftpExtendedReply>(std::move(reply)).payload;
    quint64 readLength = 0;
    try {
        SftpPacketReader reader(limits);
        reader.uint64(); // the longest packet; our requests are all small
        readLength = reader.uint64();
        reader.uint64(); // the longest write
        reader.uint64(); // the most open handles
    } catch (const SftpError &error) {
        m_transport.shutdown(error.message);
        throw;
    }
    // Zero means the server sets no limit of its own.
    if (readLength > 0)
        m_readChunkSize = quint32(std::min<quint64>(readLength, kLargestReadChunk));
}

QCoro::Task<QList<SftpEntry>> SftpClient::readDirectory(QByteArray remoteHandle, SftpPriority priority,
                                                       std::shared_ptr<SftpRequestGroup> group)
{
    QList<SftpEntry> entries;
    ListingBudget budget;
    std::deque<SftpReplyFuture> inFlight;
    int window = kFirstReaddirs;
    int batchesWithNames = 0;
    for (;;) {
        // A reply already here goes first: it may be the end of the folder, which makes more READDIRs a waste.
        const bool nextIsHere = !inFlight.empty() && inFlight.front().isReady();
        while (!nextIsHere && int(inFlight.size()) < window) {
            const auto fields = [&](SftpPacketWriter &packet) { packet.string(remoteHandle); };
            inFlight.push_back(m_transport.send(SftpType::Readdir, SftpType::Name, 0, fields, priority, group));
        }
        SftpReplyFuture next = std::move(inFlight.front());
        inFlight.pop_front();
        SftpReply reply = co_await next;
        // Replies to the READDIRs sent after this point are dropped with `inFlight`.
        if (isEndOfFile(reply))
            break;
        SftpNameReply batch = expectPayload<SftpNameReply>(std::move(reply));
        if (batch.entries.isEmpty())
            break;
        budget.spend(batch.entries);
        for (SftpEntry &entry : batch.entries) {
            if (isUsableName(entry.name))
                entries.append(std::move(entry));
        }
        ++batchesWithNames;
        const bool provedLong = batchesWithNames == kFirstReaddirs;
        window = std::min(provedLong ? std::max(window + 1, kLongFolderReaddirs) : window + 1, kReaddirsInFlight);
    }
    co_return entries;
}

SftpReplyFuture SftpClient::sendPathRequest(quint8 type, quint8 replyType, const QString &path,
                                            SftpPriority priority, std::shared_ptr<SftpRequestGroup> group)
{
    const QByteArray encodedPath = encodeRemotePath(path);
    const auto fields = [&](SftpPacketWriter &packet) { packet.string(encodedPath); };
    return m_transport.send(type, replyType, 0, fields, priority, std::move(group));
}

void SftpClient::closeWithoutWaiting(const QByteArray &remoteHandle, SftpPriority priority)
{
    const auto fields = [&](SftpPacketWriter &packet) { packet.string(remoteHandle); };
    m_transport.send(SftpType::Close, 0, 0, fields, priority);
}

SftpHandle SftpClient::registerHandle(const QByteArray &remoteHandle)
{
    SftpHandle handle(sizeof(quint64), Qt::Uninitialized);
    qToBigEndian(++m_handleSerial, handle.data());
    handle.append(remoteHandle);
    m_remoteHandles.insert(handle, remoteHandle);
    return handle;
}

QByteArray SftpClient::remoteHandle(const SftpHandle &handle) const
{
    const auto found = m_remoteHandles.constFind(handle);
    if (found == m_remoteHandles.cend())
        throw SftpError(linkFailureText(LinkFailure::HandleNotOpen));
    return found.value();
}

void SftpClient::ensureInitialized() const
{
    if (!m_initialized)
        throw SftpError(m_transport.isOpen() ? linkFailureText(LinkFailure::SessionNotStarted)
                                             : linkFailureText(LinkFailure::SessionClosed));
}
