#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>

// One attempt of a whole-file read, shared by the network thread that runs it and the GUI thread that waits for it.
// The GUI side learns from it how far the read has come and how long it has heard nothing of it; the network side
// learns from it that the attempt was given up.
class ReadAttempt
{
public:
    ReadAttempt();
    ReadAttempt(const ReadAttempt &) = delete;
    ReadAttempt &operator=(const ReadAttempt &) = delete;

    // Network thread: bytes of the read came; `received` of `total` so far.
    void arrived(qint64 received, qint64 total);
    // Any thread: the time since the attempt started or since its last bytes came, whichever is later.
    std::chrono::milliseconds silence() const;
    // Any thread: how far the read has come; with received() read first, total() belongs to it.
    qint64 received() const { return m_received.load(std::memory_order_acquire); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }

    // Network thread: what must end at once when the attempt is given up (its local file), not at its next chunk.
    void onAbandon(std::function<void()> stop);
    // Network thread: gives the attempt up; its work ends with SftpAbandoned at its next step.
    void abandon();
    bool isAbandoned() const { return m_abandoned; }
    // Network thread: throws SftpAbandoned once the attempt was given up.
    void throwIfAbandoned() const;

private:
    using Clock = std::chrono::steady_clock;

    std::atomic<Clock::rep> m_lastSign;
    std::atomic<qint64> m_received = 0;
    std::atomic<qint64> m_total = 0;
    std::function<void()> m_stop;
    bool m_abandoned = false;
};
