/*
 * Records how far one read has come and whether it was given up. Progress is kept in atomics for a
 * watcher on another thread; the stop callback and its flag are plain members, kept to one thread.
 */
#include "app/remote/read_attempt.h"

#include "sftp/sftp_errors.h"

ReadAttempt::ReadAttempt()
    : m_lastSign(Clock::now().time_since_epoch().count())
{
}

void ReadAttempt::arrived(qint64 received, qint64 total)
{
    // The total first: whoever sees the new count sees its total too.
    m_total.store(total, std::memory_order_relaxed);
    // Pairs with the acquire load in received().
    m_received.store(received, std::memory_order_release);
    m_lastSign.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

std::chrono::milliseconds ReadAttempt::silence() const
{
    const Clock::time_point last{Clock::duration(m_lastSign.load(std::memory_order_relaxed))};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
}

void ReadAttempt::onAbandon(std::function<void()> stop)
{
    m_stop = std::move(stop);
    // A callback registered after abandon() runs at once.
    if (m_abandoned && m_stop)
        m_stop();
}

void ReadAttempt::abandon()
{
    m_abandoned = true;
    if (m_stop)
        m_stop();
}

void ReadAttempt::throwIfAbandoned() const
{
    if (m_abandoned)
        throw SftpAbandoned();
}
