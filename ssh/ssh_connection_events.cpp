#include "ssh/ssh_connection.h"
#include "channel/link_failures.h"

#include "ssh/ssh_channel.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <libssh/libssh.h>

namespace {

const QString connectionClosedText = linkFailureText(LinkFailure::ConnectionClosed);

// Bytes taken in for the channels in one wake-up before other work of the thread gets its turn.
constexpr qint64 largestIntakePerWakeUp = 4 << 20;
constexpr int roundsBetweenIntakeChecks = 8;

} // namespace

QCoro::Task<void> SshConnection::untilDone(const LibsshStep &step)
{
    for (;;) {
        const int result = callLibssh(step);
        if (result == SSH_OK)
            co_return;
        if (result != SSH_AGAIN)
            throw libsshFailure();
        co_await waitForSocket();
    }
}

QCoro::Task<void> SshConnection::waitForSocket()
{
    throwIfClosed();
    if (!m_readable)
        throw libsshFailure(); // the socket is gone: nothing would ever wake this
    m_readable->setEnabled(true);
    m_writable->setEnabled(outputPending());
    const WakeList::Reason reason = co_await m_waiting.next();
    if (reason == WakeList::Reason::OwnerGone)
        throw SshError(SshError::Kind::Other, connectionClosedText);
    throwIfClosed();
}

void SshConnection::onSocketEvent()
{
    if (!m_open)
        return;
    QPointer<SshConnection> alive(this);
    if (m_event)
        serveChannels();
    if (!alive || !m_open)
        return;
    m_waiting.wakeAll();
    updateInterest();
}

// Drives libssh until the socket holds nothing more it takes, moves every channel's bytes, then tells the readers.
void SshConnection::serveChannels()
{
    qint64 taken = 0;
    qint64 unread = -1;
    for (int round = 1;; ++round) {
        const int polled = callLibssh([this] { return ssh_event_dopoll(m_event, 0); });
        for (SshChannel *channel : m_channels)
            taken += channel->transfer();
        if (polled == SSH_ERROR || sessionEnded())
            return end(libsshFailureText(QString::fromUtf8(ssh_get_error(m_session.get()))));
        // libssh reads the socket 4 KiB at a time; go on while it finds the socket ready, so that one wake-up
        // takes in a whole burst.
        if (polled == SSH_AGAIN || taken >= largestIntakePerWakeUp)
            break;
        // Asking the kernel what is left costs a system call of its own, so only every few rounds: enough to
        // stop when libssh leaves the bytes where they are.
        if (round % roundsBetweenIntakeChecks == 0) {
            const qint64 left = NativeSocket::bytesAvailable(m_socket);
            if (left == 0 || left == unread)
                break;
            unread = left;
        }
    }
    if (taken > 0)
        noteArrival();
    QPointer<SshConnection> alive(this);
    for (SshChannel *channel : std::vector(m_channels)) {
        channel->announce();
        if (!alive || !m_open)
            return;
    }
}

// Called after the channels' own writes and closes: what libssh took in meanwhile must still reach the readers.
void SshConnection::scheduleService()
{
    if (!m_open || m_serviceScheduled)
        return;
    m_serviceScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_serviceScheduled = false;
            onSocketEvent();
        },
        Qt::QueuedConnection);
}

// Readiness is listened to only while someone will act on it: a waiting step, or the channels once authenticated.
// Otherwise a level-triggered notifier would fire again and again for bytes nobody takes.
void SshConnection::updateInterest()
{
    if (!m_open || !m_readable)
        return;
    const bool acting = m_event || !m_waiting.isEmpty();
    m_readable->setEnabled(acting);
    m_writable->setEnabled(acting && outputPending());
}

// Unlike ssh_get_poll_flags(), which keeps asking for writability after every write, this is true only while
// libssh really holds unsent bytes.
bool SshConnection::outputPending() const
{
    return ssh_get_status(m_session.get()) & SSH_WRITE_PENDING;
}

bool SshConnection::sessionEnded() const
{
    return (ssh_get_status(m_session.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR))
        || ssh_get_fd(m_session.get()) == SSH_INVALID_SOCKET;
}

void SshConnection::throwIfClosed() const
{
    if (!m_open)
        throw SshError(SshError::Kind::Other, connectionClosedText);
}

SshError SshConnection::libsshFailure() const
{
    return SshError(SshError::Kind::Other, libsshFailureText(QString::fromUtf8(ssh_get_error(m_session.get()))));
}
