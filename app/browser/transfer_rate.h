#pragma once

#include <QList>
#include <QString>

#include <optional>

// The speed of a transfer, averaged over its last few seconds, from the byte counts it reports as it goes.
class TransferRate
{
public:
    static constexpr qint64 windowMs = 3000;

    // `received` bytes in all at `atMs` on a steady clock.
    void add(qint64 atMs, qint64 received);
    // Bytes per second over the window; none until two reports a moment apart.
    std::optional<double> bytesPerSecond() const;
    // Seconds until `total` bytes, at the present speed; none without a speed or a total.
    std::optional<qint64> secondsLeft(qint64 total) const;

private:
    struct Sample
    {
        qint64 atMs;
        qint64 received;
    };
    QList<Sample> m_samples;
};

// "quedan 12 s", "quedan 3 min", "quedan 1 h 20 min".
QString timeLeftText(qint64 seconds);
