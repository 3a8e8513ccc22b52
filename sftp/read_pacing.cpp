#include "sftp/read_pacing.h"

#include <algorithm>

namespace {

// The shortest round trip is kept for long: queues only make round trips longer, never shorter. The fastest rate
// ages sooner, so that a link that slowed down (or a reader that did) is followed within a few seconds.
constexpr qint64 kRoundTripPeriod = 10'000'000'000;
constexpr qint64 kRatePeriod = 2'000'000'000;
constexpr double kGain = 2.0;

} // namespace

void ReadPacing::onReply(quint64 bytes, qint64 sentAt, quint64 deliveredAtSend, qint64 now)
{
    m_delivered += bytes;
    const qint64 elapsed = now - sentAt;
    if (elapsed <= 0)
        return;
    const double seconds = double(elapsed) / 1e9;
    add(m_roundTrip, seconds, now, kRoundTripPeriod, false);
    add(m_rate, double(m_delivered - deliveredAtSend) / seconds, now, kRatePeriod, true);
}

quint64 ReadPacing::bytesInFlight() const
{
    double roundTrip = 0;
    double rate = 0;
    if (!best(m_roundTrip, false, &roundTrip) || !best(m_rate, true, &rate))
        return floorBytes;
    const double wanted = kGain * rate * roundTrip;
    return quint64(std::clamp(wanted, double(floorBytes), double(ceilingBytes)));
}

void ReadPacing::add(Windowed &windowed, double sample, qint64 now, qint64 period, bool keepLarger)
{
    if (windowed.periodStart < 0 || now - windowed.periodStart >= period) {
        // After a pause of two periods or more, the last period is no longer recent either.
        windowed.previous = windowed.current;
        windowed.havePrevious = windowed.haveCurrent && now - windowed.periodStart < 2 * period;
        windowed.current = sample;
        windowed.haveCurrent = true;
        windowed.periodStart = now;
        return;
    }
    windowed.current = keepLarger ? std::max(windowed.current, sample) : std::min(windowed.current, sample);
}

bool ReadPacing::best(const Windowed &windowed, bool keepLarger, double *value)
{
    if (!windowed.haveCurrent)
        return false;
    *value = windowed.current;
    if (windowed.havePrevious)
        *value = keepLarger ? std::max(*value, windowed.previous) : std::min(*value, windowed.previous);
    return true;
}
