#include "ssh/ssh_connection.h"

#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive, which clients may send as well

#include <algorithm>

// A link can die without a word: a NAT router or firewall forgets an idle mapping, the computer sleeps, the network
// changes. Such a connection would only be found out by the next operation, after the runner's whole time limit.
// So a keep-alive goes out whenever the server has been silent for the interval (which also keeps those mappings
// alive), and when nothing at all arrives within the answer limit after it, the connection ends as dead: what uses
// it fails at once, and its owner reconnects by its own rules. Any byte counts as the answer: libssh reads the
// server's reply to a keep-alive itself and tells nobody.

void SshConnection::startKeepAlive()
{
    m_keepAlive.setSingleShot(true);
    m_keepAlive.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_keepAlive, &QTimer::timeout, this, &SshConnection::onKeepAliveTimer);
    m_sinceArrival.start();
    m_keepAlive.start(m_keepAliveInterval);
}

// Called for every wake-up with bytes to read: only notes the time, the timer decides later.
void SshConnection::noteArrival()
{
    m_sinceArrival.start();
    if (m_sinceProbe.isValid()) {
        m_slowestAnswerMs = std::max(m_slowestAnswerMs, m_sinceProbe.elapsed());
        m_sinceProbe.invalidate();
    }
}

void SshConnection::probe()
{
    if (!m_open || !m_event || m_sinceProbe.isValid())
        return;
    sendKeepAlive();
    if (!m_open)
        return;
    m_sinceProbe.start();
    m_keepAlive.start(answerLimit());
}

void SshConnection::onKeepAliveTimer()
{
    if (!m_open)
        return;
    if (m_sinceProbe.isValid()) {
        if (m_sinceProbe.elapsed() >= answerLimit().count()) {
            const auto seconds = std::chrono::duration<double>(answerLimit()).count();
            end(linkFailureText(LinkFailure::ServerStoppedAnswering, {QString::number(seconds)}));
            return;
        }
        m_keepAlive.start(answerLimit() - std::chrono::milliseconds(m_sinceProbe.elapsed()));
        return;
    }
    const qint64 silentMs = m_sinceArrival.elapsed();
    if (silentMs >= m_keepAliveInterval.count())
        probe();
    else
        m_keepAlive.start(m_keepAliveInterval - std::chrono::milliseconds(silentMs));
}

// libssh 0.10 remembers the state of its last global request: while it awaits an answer a new keep-alive sends
// nothing, and once the answer has come the next call only clears that state. The second call sends then.
void SshConnection::sendKeepAlive()
{
    ssh_session session = m_session.get();
    for (int call = 0; call < 2; ++call)
        callLibssh([session] { ssh_send_keepalive(session); });
    if (sessionEnded())
        return end(libsshFailureText(QString::fromUtf8(ssh_get_error(session))));
    // The calls may have read channel data too, which must reach the readers; and the request may still wait to go.
    scheduleService();
}

std::chrono::milliseconds SshConnection::answerLimit() const
{
    return std::max(m_probeAnswerLimit, std::chrono::milliseconds(4 * m_slowestAnswerMs));
}
