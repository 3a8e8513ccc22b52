#include "ssh/ssh_connection.h"

#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive, which clients may send as well

// A link can die without a word: a NAT router or firewall forgets an idle mapping, the computer sleeps, the network
// changes. Such a connection would only be found out by the next operation, after the runner's whole time limit.
// So a keep-alive goes out whenever the server has been silent for the interval (which also keeps those mappings
// alive), or when asked (probe()); when it has no answer within the answer limit, the connection ends as dead: what
// uses it fails at once, and its owner reconnects by its own rules.
//
// The answer to that keep-alive decides, not just any bytes arriving after it: bytes the server sent before the
// link died (the reply to a request made just before) may still arrive after the keep-alive went out. But on a slow
// link the answer waits behind every byte queued ahead of it (a read keeps megabytes in flight: at 2 Mbit/s that is
// seconds), so a link that keeps delivering is given more time: only silence for the whole answer limit ends it.
// Bytes that were on their way when a link died run out soon after, and the silence that follows then counts.

void SshConnection::startKeepAlive()
{
    m_keepAlive.setSingleShot(true);
    m_keepAlive.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_keepAlive, &QTimer::timeout, this, &SshConnection::onKeepAliveTimer);
    m_sinceArrival.start();
    m_keepAlive.start(m_keepAliveInterval);
}

// Called for every wake-up with bytes to read: only notes the time for the next keep-alive, the timer decides.
void SshConnection::noteArrival()
{
    m_sinceArrival.start();
}

void SshConnection::probe()
{
    if (!m_open || !m_event || m_sinceProbe.isValid())
        return;
    // When an earlier keep-alive is still unanswered none goes out, and the answer limit runs for that one.
    renewKeepAlive();
    if (!m_open)
        return;
    m_sinceProbe.start();
    m_keepAlive.start(m_probeAnswerLimit);
}

// While the keep-alive is unanswered and bytes still arrive, waits for the answer until the link has been silent
// for the answer limit. True when it waits on.
bool SshConnection::stillDelivering()
{
    const auto silent = std::chrono::milliseconds(m_sinceArrival.elapsed());
    if (silent >= m_probeAnswerLimit)
        return false;
    m_keepAlive.start(m_probeAnswerLimit - silent);
    return true;
}

void SshConnection::onKeepAliveTimer()
{
    if (!m_open)
        return;
    if (m_sinceProbe.isValid()) {
        // Whatever is readable is taken in first, so that an answer that has just come counts.
        onSocketEvent();
        if (!m_open)
            return;
        // True when the answer has come: a new keep-alive went out then, whose answer nobody waits for.
        if (!renewKeepAlive()) {
            if (m_open && stillDelivering())
                return;
            if (m_open) {
                const auto seconds = std::chrono::duration<double>(m_probeAnswerLimit).count();
                end(linkFailureText(LinkFailure::ServerStoppedAnswering, {QString::number(seconds)}));
            }
            return;
        }
        m_sinceProbe.invalidate();
    }
    const qint64 silentMs = m_sinceArrival.elapsed();
    if (silentMs >= m_keepAliveInterval.count())
        probe();
    else
        m_keepAlive.start(m_keepAliveInterval - std::chrono::milliseconds(silentMs));
}

// Sends a keep-alive unless the last one is still unanswered; true when it was answered (or none was out), false
// when nothing went out. libssh 0.10 remembers its last global request and tells nobody how it ended: while the
// answer is awaited a call sends nothing, and once it has come a call only clears that state, so the second call
// sends then. Whether a packet went out tells which.
bool SshConnection::renewKeepAlive()
{
    const bool sent = sendKeepAlivePacket() || sendKeepAlivePacket();
    if (m_open && sessionEnded()) {
        end(libsshFailureText(QString::fromUtf8(ssh_get_error(m_session.get()))));
        return false;
    }
    // The calls may have read channel data too, which must reach the readers; and the request may wait to go out.
    scheduleService();
    return sent;
}

bool SshConnection::sendKeepAlivePacket()
{
    ssh_session session = m_session.get();
    const uint64_t before = m_traffic->out_packets;
    callLibssh([session] { ssh_send_keepalive(session); });
    return m_traffic->out_packets != before;
}
