/*
 * Estimates speed and remaining time from a sliding window of byte counts, and words that time for
 * the user.
 */
#include "app/browser/transfer_rate.h"

#include <cmath>

void TransferRate::add(qint64 atMs, qint64 received)
{
    // With samples at 0, 1000 and 2000 ms, one at 4000 drops the first, because the second is
    // already a full window old.
    m_samples.append({atMs, received});
    // One sample older than the window stays, so that the average spans the whole window.
    while (m_samples.size() > 2 && atMs - m_samples.at(1).atMs >= windowMs)
        m_samples.removeFirst();
}

std::optional<double> TransferRate::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample &first = m_samples.constFirst();
    const Sample &last = m_samples.constLast();
    const qint64 elapsedMs = last.atMs - first.atMs;
    // Two reports in the same millisecond would divide by zero.
    if (elapsedMs <= 0)
        return std::nullopt;
    return double(last.received - first.received) * 1000.0 / double(elapsedMs);
}

std::optional<qint64> TransferRate::secondsLeft(qint64 total) const
{
    const std::optional<double> speed = bytesPerSecond();
    if (!speed || *speed <= 0 || total <= 0 || m_samples.isEmpty())
        return std::nullopt;
    // A transfer past its total has 0 left, not a negative count.
    const qint64 left = std::max<qint64>(0, total - m_samples.constLast().received);
    return qint64(std::ceil(double(left) / *speed));
}

QString timeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("quedan %1 s").arg(seconds);
    // Rounds up: 61 s gives 2 min, and 3541 s gives 60 min, which goes on to read "1 h".
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("quedan %1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("quedan %1 h").arg(hours);
    return QStringLiteral("quedan %1 h %2 min").arg(hours).arg(rest);
}
