#pragma once

#include <QtGlobal>

// How many bytes of reads one connection keeps in flight: bandwidth × delay, as the reads' own replies show them,
// with room to grow, between a floor and a bound on memory. Each reply of a read gives a round trip (from its
// request to its arrival) and a delivery rate (the reply bytes of every read that arrived in that time, divided by
// it). The shortest round trip and the fastest rate seen lately make the estimate; twice their product lets the
// window double every round trip until the link is full, when the round trips grow instead. A reader slower than
// the link brings the rate down with it, so the window shrinks to what the reader takes.
class ReadPacing
{
public:
    // Below this, a loopback or LAN link gains nothing from less; what a listing beside a read waits behind.
    static constexpr quint64 floorBytes = 1u << 20;
    // A bound on the bytes of one read on their way, and so on what a reader slower than the link holds.
    static constexpr quint64 ceilingBytes = 16u << 20;

    // Reply bytes of reads that arrived so far; noted with each request when it is sent.
    quint64 delivered() const { return m_delivered; }
    // A read sent at `sentAt` (nanoseconds on the caller's clock), when delivered() was `deliveredAtSend`, got a
    // reply with `bytes` bytes at `now`.
    void onReply(quint64 bytes, qint64 sentAt, quint64 deliveredAtSend, qint64 now);
    // The bytes to keep in flight.
    quint64 bytesInFlight() const;

private:
    // A minimum (or maximum) over the last two periods: old samples age out, recent ones stay.
    struct Windowed
    {
        double current = 0;
        double previous = 0;
        qint64 periodStart = -1;
        bool haveCurrent = false;
        bool havePrevious = false;
    };
    static void add(Windowed &windowed, double sample, qint64 now, qint64 period, bool keepLarger);
    static bool best(const Windowed &windowed, bool keepLarger, double *value);

    quint64 m_delivered = 0;
    Windowed m_roundTrip; // seconds, the shortest
    Windowed m_rate;      // bytes per second, the fastest
};
