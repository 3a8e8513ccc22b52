#include "ssh/ssh_channel.h"
#include "channel/link_failures.h"

#include "ssh/ssh_connection.h"

#include <QPointer>

#include <libssh/callbacks.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {

// libssh splits a write into packets itself; this only bounds one call.
constexpr qsizetype largestWrite = 1 << 20;

QString channelError(ssh_channel channel)
{
    return libsshFailureText(QString::fromUtf8(ssh_get_error(ssh_channel_get_session(channel))));
}

// A server may write to a channel's stderr (a shell's warnings, a noisy forced command). Nobody reads it, and libssh
// would keep every byte of it for as long as the channel lives; dropped as it arrives, it also frees the channel's
// window at once. One set of callbacks for every channel, alive for the whole run: libssh may still call it for a
// channel it frees only once the server has closed its side.
int dropStderr(ssh_session, ssh_channel, void *, uint32_t length, int isStderr, void *)
{
    return isStderr ? int(length) : 0;
}

ssh_channel_callbacks stderrDropper()
{
    static ssh_channel_callbacks_struct callbacks = [] {
        ssh_channel_callbacks_struct made{};
        ssh_callbacks_init(&made);
        made.channel_data_function = dropStderr;
        return made;
    }();
    return &callbacks;
}

} // namespace

SshChannel::SshChannel(ssh_channel channel, SshConnection *connection)
    : ByteChannel(connection), m_channel(channel), m_connection(connection)
{
    ssh_add_channel_callbacks(m_channel, stderrDropper());
}

SshChannel::~SshChannel()
{
    releaseHandle();
    m_connection->forget(this);
}

void SshChannel::write(const QByteArray &bytes)
{
    if (m_state != State::Open || bytes.isEmpty())
        return;
    m_outbox.append(bytes);
    sendPending();
    // Sending may have read from the socket too; what libssh took in must still reach the reader.
    m_connection->scheduleService();
}

QByteArray SshChannel::readAll()
{
    m_inboxAnnounced = true;
    return std::exchange(m_inbox, {});
}

void SshChannel::close()
{
    if (m_state != State::Open)
        return;
    releaseHandle();
    m_state = State::Ended;
    m_connection->scheduleService();
    emit closed(linkFailureText(LinkFailure::ChannelClosedHere));
}

bool SshChannel::isOpen() const
{
    return m_state == State::Open;
}

void SshChannel::expectIncoming(qint64 bytes)
{
    m_window.expect(bytes);
}

qint64 SshChannel::transfer()
{
    if (m_state == State::Open)
        sendPending();
    return m_state == State::Open ? takeReceived() : 0;
}

void SshChannel::announce()
{
    QPointer<SshChannel> alive(this);
    if (!m_inboxAnnounced && !m_inbox.isEmpty()) {
        m_inboxAnnounced = true;
        emit readyRead();
        if (!alive)
            return;
    }
    if (m_endReason)
        emit closed(*std::exchange(m_endReason, std::nullopt));
}

void SshChannel::endWith(const QString &reason)
{
    const State before = std::exchange(m_state, State::Ended);
    releaseHandle();
    if (before == State::Open)
        m_endReason = reason;
    announce();
}

void SshChannel::sendPending()
{
    while (m_outboxSent < m_outbox.size()) {
        const qsizetype chunk = std::min(m_outbox.size() - m_outboxSent, largestWrite);
        const int sent = m_connection->callLibssh([this, chunk] {
            return ssh_channel_write(m_channel, m_outbox.constData() + m_outboxSent, static_cast<uint32_t>(chunk));
        });
        if (sent < 0) {
            // A server that closed the channel may have said why first (a shell's message, say): what it sent
            // still reaches the reader.
            const QString reason = channelError(m_channel);
            takeReceived();
            return finish(reason);
        }
        if (sent == 0)
            break; // the remote window is full; its adjustment arrives as a socket event
        m_outboxSent += sent;
    }
    if (m_outboxSent == m_outbox.size()) {
        m_outbox.resize(0);
        m_outboxSent = 0;
    } else if (m_outboxSent > largestWrite) {
        m_outbox.remove(0, m_outboxSent);
        m_outboxSent = 0;
    }
}

qint64 SshChannel::takeReceived()
{
    const qsizetype before = m_inbox.size();
    for (;;) {
        // Reads the socket once if libssh holds nothing decrypted for this channel yet.
        const int available = m_connection->callLibssh([this] { return ssh_channel_poll(m_channel, 0); });
        if (available == SSH_EOF)
            finish(linkFailureText(LinkFailure::ServerClosedChannel));
        else if (available < 0)
            finish(channelError(m_channel));
        if (available <= 0)
            return m_inbox.size() - before;
        const qsizetype start = m_inbox.size();
        const int taken = readInto(start, available);
        if (taken < 0) {
            finish(channelError(m_channel));
            return m_inbox.size() - before;
        }
        m_inboxAnnounced = m_inboxAnnounced && taken == 0;
    }
}

// Appends what libssh holds for the channel to the inbox; the number of bytes, or libssh's error.
int SshChannel::readInto(qsizetype start, int available)
{
    if (const std::optional<quint32> window = m_window.growthDue())
        return readGrowingWindow(available, *window);
    m_inbox.resize(start + available);
    const int taken = m_connection->callLibssh([this, start, available] {
        return ssh_channel_read_nonblocking(m_channel, m_inbox.data() + start, static_cast<uint32_t>(available), 0);
    });
    m_inbox.resize(start + std::max(taken, 0));
    m_window.taken(std::max(taken, 0));
    return taken;
}

// libssh grows the window only inside a read asking for more than it holds and the window allow together: such a
// read sends the server the adjustment. It copies no more than it holds, but its buffer must have room for what it
// asks for, so it gets one of its own, whose untouched pages cost nothing; it is needed once per half window.
int SshChannel::readGrowingWindow(int available, quint32 window)
{
    const quint64 asked = std::min<quint64>(quint64(available) + window, std::numeric_limits<uint32_t>::max());
    const auto room = std::make_unique_for_overwrite<char[]>(asked);
    const int taken = m_connection->callLibssh([this, &room, asked] {
        return ssh_channel_read_timeout(m_channel, room.get(), static_cast<uint32_t>(asked), 0, 0);
    });
    if (taken > 0)
        m_inbox.append(room.get(), taken);
    m_window.granted(window);
    m_window.taken(std::max(taken, 0));
    return taken;
}

void SshChannel::finish(const QString &reason)
{
    releaseHandle();
    m_state = State::Ended;
    m_endReason = reason;
}

void SshChannel::releaseHandle()
{
    // Freeing an open channel sends its close message, which may meet a dead socket.
    if (m_channel)
        m_connection->callLibssh([channel = std::exchange(m_channel, nullptr)] { ssh_channel_free(channel); });
}
